"""The cost of the desktop pet while a chat streams: bench/chat_stream's
workload (one agent message of about 160 000 characters of Markdown in
20 000 deltas) run twice in one run of this program, once with the pet
switched off (the floor) and once with the pet shown, which then receives a
"pet-state" at most every 120 ms and animates its figure meanwhile.

Reported: both runs' time until the last delta is on screen and their
longest frame, and the two ratios of pet shown to pet off. The two run in
turn, 21 times each, every other pair with the pet shown first, and the
medians of the pairs' ratios are judged.
Goal: both at most 1.1x. Exits 1 when a goal is missed or a message is not
shown whole.

Run through the generated wrapper bench_pet_stream in the build folder."""

import os
import sys

import interleaved
import rig

sys.dont_write_bytecode = True  # the chat stream's modules sit in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "chat_stream"))
import agent_message  # noqa: E402
import bench_chat_stream as chat  # noqa: E402

RATIO_GOAL = 1.1
# The pet costs the stream next to nothing, so each pair's ratios sit near 1
# and spread by a fifth either way: the longest frame is the longest of about
# eight, and its ratio is one of two such maxima. Nine pairs let a median of
# that spread pass 1.1x in one run out of seven; 21 bring it to about one in
# seventeen.
PAIRS = 21

# Ctrl+Alt+P, the main window's shortcut that switches the pet on and off.
TOGGLE_PET = """
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, altKey: true,
                                                      bubbles: true, cancelable: true }));
"""


def pet_mapped(run):
    try:
        return run.window("pet")["mapped"]
    except rig.RigError:
        return False


def pet_shown(run):
    run.wait_for(lambda: pet_mapped(run), "the pet window")
    # The pet follows the chat: a card for the running chat once it started.
    run.wait_for(lambda: run.execute("return document.querySelector('.timeline .turn') !== null"), "the turn")


def pet_off(run):
    run.wait_for(lambda: pet_mapped(run), "the pet window")
    run.execute(TOGGLE_PET)
    run.wait_for(lambda: not pet_mapped(run), "the pet window to hide")


def measure(prepare, label):
    text = agent_message.message(chat.LENGTH)
    b, shown = chat.run_bench(text, prepare=prepare, label=label)
    expected = chat.expected_shape(text)
    complete = all(shown[k] == v for k, v in expected.items())
    screen = (b["onScreen"] - b["start"]) / 1000
    frames, longest = chat.describe(chat.frames_between(b, b["start"], b["onScreen"]))
    return screen, longest, frames, complete


def main():
    print(f"{chat.COUNT} deltas, {chat.LENGTH} characters of Markdown; {PAIRS} pairs of runs, "
          "pet off first in odd pairs, shown first in even ones", flush=True)
    off, on = interleaved.interleaved(lambda: measure(pet_off, "bench-pet-off"),
                                      lambda: measure(pet_shown, "bench-pet-shown"), pairs=PAIRS, alternate=True)
    for n, (floor, shown) in enumerate(zip(off, on)):
        print(f"run {n + 1}: pet off (floor) {floor[2]}; pet shown {shown[2]}")
    screen_ratios = interleaved.ratios([r[0] for r in on], [r[0] for r in off])
    frame_ratios = interleaved.ratios([r[1] for r in on], [r[1] for r in off])
    print("last delta on screen in s, longest frame in ms")
    interleaved.print_runs([("pet off s", [r[0] for r in off], 3), ("pet off frame", [r[1] for r in off], 0),
                            ("pet shown s", [r[0] for r in on], 3), ("pet shown frame", [r[1] for r in on], 0),
                            ("screen ratio", screen_ratios, 2), ("frame ratio", frame_ratios, 2)])
    screen_ratio = interleaved.median(screen_ratios)
    frame_ratio = interleaved.median(frame_ratios)
    met = screen_ratio <= RATIO_GOAL and frame_ratio <= RATIO_GOAL
    complete = all(r[3] for r in off + on)
    if not complete:
        print("wrong result: a message was not shown whole")
    print(f"median: time to screen {screen_ratio:.2f}x the floor, longest frame {frame_ratio:.2f}x the floor "
          f"(goal: both at most {RATIO_GOAL}x): {'met' if met else 'missed'}")
    return 0 if met and complete else 1


if __name__ == "__main__":
    sys.exit(main())
