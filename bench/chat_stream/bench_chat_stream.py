"""A long agent message streaming into the chat view: the application under
Xvfb with the fake harness, one chat resumed and a message sent from the
page, then one agent message of about 160 000 characters of Markdown
(paragraphs, lists, code blocks, file paths) written by the harness as
20 000 "item/agentMessage/delta" notifications as fast as it can.

Measured in the page: the time from asking for the stream until the last
delta is on screen (drawn in a frame), and the longest frame meanwhile (the
gaps between animation frames, and long tasks where the engine reports
them). The floor, in the same run: the same deltas addressed to a chat the
page does not show, timed until the last one reaches a listener of the
page, and its longest frame. Each run of the application times the floor
and then the stream; 13 runs, and the medians are judged. Goal: on screen
within 1.3x the floor (the median of the runs' ratios), the longest frame at
most 100 ms (the median of the runs' longest frames, while the message
streams in and in the floor run alike). Exits 1 when a goal is missed or a
run does not show the message whole.

Run through the generated wrapper bench_chat_stream in the build folder,
which names the application and the fake harness. G_RESOURCE_OVERLAYS is
passed on to the application, so a front end built elsewhere can be tried
without relinking (/dev/brivane/desktop/frontend=<dist folder>)."""

import json
import os
import re
import sys
import time

import interleaved
import rig
from app_env import AppFolders

sys.dont_write_bytecode = True  # the message module sits in the source tree
import agent_message  # noqa: E402

COUNT = 20_000
LENGTH = 160_000
RATIO_GOAL = 1.3
FRAME_GOAL_MS = 100
# A stream's time to screen moves by a display frame or two (a tenth of the
# floor each) from one run to the next, and single runs reach 1.6x: more runs
# than most benchmarks take, so the median moves less.
RUNS = 13

THREAD, TURN, ITEM = "t-report", "turn-1", "msg-1"
FLOOR_THREAD, FLOOR_TURN = "t-elsewhere", "turn-elsewhere"
PROMPT = "Walk me through the code base and report what you find."
NOW = int(time.time())


def delta_lines(pieces, thread, turn):
    return [json.dumps({"method": "item/agentMessage/delta",
                        "params": {"threadId": thread, "turnId": turn, "itemId": ITEM, "delta": piece}},
                       separators=(",", ":"), ensure_ascii=False) for piece in pieces]


def written(lines):
    """The lines as the fake harness's raw writes of a thousand lines each,
    so the harness side is never what holds the stream back."""
    return [{"stdout": "\n".join(lines[i:i + 1000])} for i in range(0, len(lines), 1000)]


def notify(method, params):
    return {"notify": {"method": method, "params": params}}


def scenario(project, text):
    pieces = agent_message.deltas(text, COUNT)
    thread = {"id": THREAD, "name": "Review the code base", "preview": PROMPT, "cwd": project,
              "updatedAt": NOW - 60, "createdAt": NOW - 600}
    user = {"type": "userMessage", "id": "user-1", "content": [{"type": "text", "text": PROMPT}]}
    agent = {"type": "agentMessage", "id": ITEM, "text": ""}
    model = {"id": "gpt-5", "model": "gpt-5", "displayName": "GPT-5", "isDefault": True,
             "inputModalities": ["text"], "supportedReasoningEfforts": [{"reasoningEffort": "medium"}],
             "defaultReasoningEffort": "medium"}
    return {"config": {"model": "gpt-5"}, "methods": {
        "model/list": [{"result": {"data": [model]}}],
        "account/read": [{"result": {"account": {"type": "apiKey"}}}],
        "thread/list": [{"result": {"data": [dict(thread, status={"type": "notLoaded"})]}}],
        "thread/loaded/list": [{"result": {"data": []}}],
        "thread/read": [{"result": {"thread": dict(thread, status={"type": "notLoaded"}, turns=[])}}],
        "thread/resume": [{"result": {"thread": dict(thread, status={"type": "idle"})}}],
        "config/batchWrite": [{"result": {}}],
        "config/mcpServer/reload": [{"result": {}}],
        "plugin/list": [{"result": {"marketplaces": []}}],
        "turn/start": [
            {"result": {"turn": {"id": TURN, "status": "inProgress", "items": []}}},
            notify("turn/started", {"threadId": THREAD, "turn": {"id": TURN, "status": "inProgress", "startedAt": NOW}}),
            notify("item/started", {"threadId": THREAD, "turnId": TURN, "item": user}),
            notify("item/completed", {"threadId": THREAD, "turnId": TURN, "item": user}),
        ],
        "fake/floor": [{"result": {}}] + written(delta_lines(pieces, FLOOR_THREAD, FLOOR_TURN)),
        "fake/stream": [
            {"result": {}},
            notify("item/started", {"threadId": THREAD, "turnId": TURN, "item": agent}),
            *written(delta_lines(pieces, THREAD, TURN)),
            notify("item/completed", {"threadId": THREAD, "turnId": TURN, "item": dict(agent, text=text)}),
            notify("turn/completed", {"threadId": THREAD, "turn": {"id": TURN, "status": "completed",
                                                                   "durationMs": 42_000}}),
        ],
    }}


# Counts the deltas of both streams as they reach a listener of the page.
LISTENER = """
  const done = arguments[arguments.length - 1];
  const [count, floorThread, thread] = arguments;
  const b = window.__chatBench = { floorCount: 0, count: 0 };
  window.__BRIVANE__.listen('rpc-notification', (message) => {
    const p = message.payload;
    if (p.method !== 'item/agentMessage/delta') return;
    const now = performance.now();
    if (p.params.threadId === floorThread) {
      if (++b.floorCount === count) b.floorEnd = now;
    } else if (p.params.threadId === thread) {
      if (++b.count === count) b.lastArrival = now;
    }
  }).then(() => done(null), (e) => done(String(e)));
  // Frames from here on: [when, how long since the one before], as the
  // page's thread sees them.
  // Once the last words are on screen, each frame also checks whether the
  // rest of the message is drawn as Markdown and the turn has ended; then
  // the probe stops.
  b.frames = [];
  const plain = document.getElementsByClassName('markdown-plain');
  const footers = document.getElementsByClassName('divider-label');
  let previous = performance.now();
  const frame = () => {
    const now = performance.now();
    b.frames.push([now, now - previous]);
    previous = now;
    if (b.onScreen && plain.length === 0 && footers.length > 0) {
      b.whole = now;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  b.longTasks = [];
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    b.longTaskProbe = true;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) b.longTasks.push([e.startTime + e.duration, e.duration]);
    }).observe({ entryTypes: ['longtask'] });
  }
"""

START_FLOOR = """
  const b = window.__chatBench;
  b.floorStart = performance.now();
  window.__BRIVANE__.invoke('rpc', { method: 'fake/floor', params: {} }).catch((e) => { b.error = String(e); });
"""

# Starts the stream and watches for the first frame that draws the
# message's last words: after the commit that put them into the document, a
# new intersection observer reports the element holding them in the next
# frame's rendering update, after layout, and stamps that moment itself
# (the report may be delivered later, behind other tasks).
START_STREAM = """
  const [ending] = arguments;
  const b = window.__chatBench;
  const timeline = document.querySelector('.timeline');
  const pieces = timeline.getElementsByClassName('markdown');
  const seen = new MutationObserver(() => {
    const last = pieces[pieces.length - 1];
    if (b.inDocument || !last || !last.textContent.includes(ending)) return;
    b.inDocument = performance.now();
    seen.disconnect();
    const drawn = new IntersectionObserver((entries) => {
      b.onScreen = entries[0].time;
      drawn.disconnect();
    });
    drawn.observe(last.lastElementChild || last);
  });
  seen.observe(timeline, { childList: true, subtree: true, characterData: true });
  b.start = performance.now();
  window.__BRIVANE__.invoke('rpc', { method: 'fake/stream', params: {} }).catch((e) => { b.error = String(e); });
"""


# What the page shows of the finished message.
SHOWN = """
  const turn = document.querySelector('.timeline .turn:last-of-type');
  return {
    codeBlocks: turn.querySelectorAll('.code-block').length,
    listItems: turn.querySelectorAll('.markdown li').length,
    fileLinks: turn.querySelectorAll('.file-link').length,
  };
"""


def expected_shape(text):
    lines = text.split("\n")
    fences = sum(1 for line in lines if line.startswith("```")) // 2
    in_code, items = False, 0
    for line in lines:
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and re.match(r"(- |\d+\. )", line):
            items += 1
    return {"codeBlocks": fences, "listItems": items}


def poll(run, condition, what, every=0.25):
    """Polls the page gently: a WebDriver call runs on the page's thread."""
    deadline = time.monotonic() + rig.PATIENCE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise rig.RigError(f"gave up waiting for {what}")
        time.sleep(every)


def bench_value(run, *names):
    """Values of the page's probe; small, so that asking stays cheap."""
    return run.execute("const b = window.__chatBench; return arguments[0].map((n) => b[n]);", list(names))


def bench_state(run):
    return run.execute("return window.__chatBench;")


def type_into(run, selector, text):
    """Types through WebDriver, as a user would."""
    found = run._session("POST", "/element", {"using": "css selector", "value": selector})
    element = next(iter(found.values()))
    run._session("POST", f"/element/{element}/value", {"text": text})


def open_chat_and_send(run):
    run.wait_for(lambda: run.invoke("server_status")["state"] == "ready", "the harness")
    run.wait_for(lambda: run.execute(
        "const row = document.querySelector('.chat-row-open'); if (row) row.click(); return !!row;"), "the chat list")
    run.wait_for(lambda: run.execute("return !!document.querySelector('.chat-view textarea.composer-input');"),
                 "the chat view")
    type_into(run, ".chat-view textarea.composer-input", PROMPT + "\ue007")
    run.wait_for(lambda: run.execute(
        "const t = document.querySelector('.timeline .turn'); return !!t && t.textContent.includes(arguments[0]);",
        PROMPT), "the turn to start")


def run_bench(text, prepare=None, label="bench-chat-stream"):
    """One run of the application; `prepare(run)`, when given, runs once the
    chat is open and before the streams start."""
    folders = AppFolders(label)
    project = os.path.join(folders.root, "project")
    for name in agent_message.FILES:
        os.makedirs(os.path.dirname(os.path.join(project, name)), exist_ok=True)
        open(os.path.join(project, name), "w").close()
    path = os.path.join(folders.root, "scenario.json")
    with open(path, "w") as f:
        json.dump(scenario(project, text), f, ensure_ascii=False)
    env = dict(folders.env, FAKE_BRIVANE_SCENARIO=path)
    # The log would hold nothing of the streams but their requests; leave it out.
    env.pop("FAKE_BRIVANE_LOG")
    if os.environ.get("G_RESOURCE_OVERLAYS"):
        env["G_RESOURCE_OVERLAYS"] = os.environ["G_RESOURCE_OVERLAYS"]
    with rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env, name=label) as run:
        open_chat_and_send(run)
        if prepare:
            prepare(run)
        error = run.execute_async(LISTENER, COUNT, FLOOR_THREAD, THREAD)
        if error:
            raise SystemExit(f"cannot listen: {error}")

        run.execute(START_FLOOR)
        poll(run, lambda: any(bench_value(run, "floorEnd", "error")), "the floor stream")
        run.execute(START_STREAM, agent_message.ENDING)
        poll(run, lambda: any(bench_value(run, "whole", "error")), "the whole message drawn as Markdown")
        error, = bench_value(run, "error")
        if error:
            raise SystemExit(f"a stream failed: {error}")
        shown = poll(run, lambda: (lambda s: s if s["fileLinks"] else None)(run.execute(SHOWN)), "links to files")
        run.screenshot(f"{label.removeprefix('bench-')}-end")
        return bench_state(run), shown


def frames_between(b, start, end):
    """The lengths of the frames that overlap [start, end], long tasks
    included where reported."""
    return [length for at, length in b["frames"] + b["longTasks"] if at > start and at - length < end]


def describe(frames):
    frames = sorted(frames)
    if not frames:
        return "no frames", 0
    return (f"{len(frames)} frames, median {frames[len(frames) // 2]:.0f} ms, longest {frames[-1]:.0f} ms, "
            f"{sum(f > 100 for f in frames)} over 100 ms"), frames[-1]


def one_run(text, number):
    """The figures of one run of the application: the floor, then the stream."""
    b, shown = run_bench(text)
    floor_frames, floor_longest = describe(frames_between(b, b["floorStart"], b["floorEnd"]))
    stream_frames, longest = describe(frames_between(b, b["start"], b["onScreen"]))
    after_frames, _ = describe(frames_between(b, b["onScreen"], b["whole"]))
    print(f"run {number}: floor {floor_frames}; stream {stream_frames}; {after_frames} after the last delta"
          + ("" if b.get("longTaskProbe") else " (gaps between animation frames; no long tasks reported)"))
    expected = expected_shape(text)
    complete = all(shown[k] == v for k, v in expected.items())
    if not complete:
        print(f"wrong result: the page shows {shown}, the message has {expected}")
    return {
        "floor": (b["floorEnd"] - b["floorStart"]) / 1000,
        "floor_longest": floor_longest,
        "arrival": (b["lastArrival"] - b["start"]) / 1000,
        "screen": (b["onScreen"] - b["start"]) / 1000,
        "longest": longest,
        "whole": (b["whole"] - b["start"]) / 1000,
        "complete": complete,
    }


def main():
    text = agent_message.message(LENGTH)
    print(f"{COUNT} deltas of about {len(text) / COUNT:.0f} characters, {len(text)} characters of Markdown; "
          f"{RUNS} runs of the application, each the floor and then the stream", flush=True)
    runs = [one_run(text, n + 1) for n in range(RUNS)]

    def each(key):
        return [r[key] for r in runs]

    ratios = interleaved.ratios(each("screen"), each("floor"))
    print("floor: the deltas reach the page; stream: the last delta is on screen (reaches the page: arrival); "
          "whole: drawn as Markdown; frames in ms")
    interleaved.print_runs([("floor s", each("floor"), 3), ("floor frame", each("floor_longest"), 0),
                            ("arrival s", each("arrival"), 3), ("stream s", each("screen"), 3),
                            ("stream frame", each("longest"), 0), ("whole s", each("whole"), 3),
                            ("ratio", ratios, 2)])
    ratio = interleaved.median(ratios)
    longest = interleaved.median(each("longest"))
    floor_longest = interleaved.median(each("floor_longest"))
    met = ratio <= RATIO_GOAL and max(longest, floor_longest) <= FRAME_GOAL_MS
    print(f"median: on screen {ratio:.2f}x the floor (goal: at most {RATIO_GOAL}x), longest frame {longest:.0f} ms, "
          f"in the floor run {floor_longest:.0f} ms (goal: at most {FRAME_GOAL_MS} ms): {'met' if met else 'missed'}")
    return 0 if met and all(each("complete")) else 1


if __name__ == "__main__":
    sys.exit(main())
