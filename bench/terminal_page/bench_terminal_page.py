"""`cat` of a 64 MiB file of 100-byte lines, then an end marker, typed into
the workspace dock's terminal: the application under Xvfb with the fake
harness, the Terminal pane open, timed in the page from the Enter key until
the marker shows in the widget's rows.

In the same run, bench_terminal_output measures the native side alone on the
same stream (reader, emulator, events) and its floor (a bare pseudo-terminal
read into nothing). The native side and the page run in turn, nine times,
the page's runs in one run of the application. Printed: every run's rates and
end-to-end time over the native side's time, then their medians. Goal: the
median ratio at most 2x. Exits 1 when the goal is missed.

Run through the generated wrapper bench_terminal_page in the build folder."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import interleaved
import rig
from app_env import AppFolders

LINE_LENGTH = 100  # 99 characters and a line feed, as bench_terminal_output writes them
LINES = ((64 << 20) + LINE_LENGTH - 1) // LINE_LENGTH
# The terminal turns every line feed into CR LF.
STREAM = LINES * LINE_LENGTH + LINES
RATIO_GOAL = 2.0
# The page parses at a steady rate, while the native side it is judged
# against moves by a third from one run to the next (the bare terminal under
# it by more): single pairs reach 2.2x where the median reads 1.7x. Nine
# pairs keep that median off the goal.
PAIRS = 9


def write_data(path):
    line = "".join(chr(ord("a") + i % 26) for i in range(LINE_LENGTH - 1)) + "\n"
    block = line * 1024
    with open(path, "w") as f:
        for _ in range(LINES // 1024):
            f.write(block)
        f.write(line * (LINES % 1024))


def native_rates():
    """One pair of bench_terminal_output: (floor, native) in MiB/s."""
    # bench_terminal_output exits 1 when its own goal (against the floor) is
    # missed; its figures are still what this benchmark needs.
    run = subprocess.run([os.environ["BENCH_TERMINAL_OUTPUT"], "1"], capture_output=True, text=True)
    if run.returncode not in (0, 1):
        raise subprocess.CalledProcessError(run.returncode, run.args, run.stdout, run.stderr)
    out = run.stdout
    floor = float(re.search(r"^floor .*?([\d.]+) MiB/s", out, re.M).group(1))
    native = float(re.search(r"^native .*?([\d.]+) MiB/s", out, re.M).group(1))
    return floor, native


def scenario():
    model = {"id": "gpt-5", "model": "gpt-5", "displayName": "GPT-5", "isDefault": True,
             "inputModalities": ["text"], "supportedReasoningEfforts": [{"reasoningEffort": "medium"}],
             "defaultReasoningEffort": "medium"}
    return {"config": {"model": "gpt-5"}, "methods": {
        "model/list": [{"result": {"data": [model]}}],
        "account/read": [{"result": {"account": {"type": "apiKey"}}}],
        "thread/list": [{"result": {"data": []}}],
        "thread/loaded/list": [{"result": {"data": []}}],
        "config/batchWrite": [{"result": {}}],
        "config/mcpServer/reload": [{"result": {}}],
        "plugin/list": [{"result": {"marketplaces": []}}],
    }}


def press(app, keys):
    actions = []
    for key in keys:
        actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    app._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def rows_text(app):
    return app.execute("""
        const r = document.querySelector('.terminal-view:not([hidden]) .xterm-rows');
        return r ? r.textContent : '';
    """).replace("\xa0", " ")


def open_terminal(app):
    app.wait_for(lambda: app.execute("return !!document.querySelector('.app') && !document.querySelector('.gate')"),
                 "the harness to be ready")
    app.execute("document.querySelector(\"button[aria-label='Terminal']\").click();")
    app.wait_for(lambda: "$" in rows_text(app), "the prompt")
    app.execute("document.querySelector('.terminal-view:not([hidden]) .xterm-helper-textarea').focus();")


def end_to_end_seconds(app, data, number):
    """One `cat` of the data, with a marker of its own so that an earlier
    run's marker still in the rows does not end this one."""
    marker = f"END-{100 + number}-MARK"
    press(app, f"cat {data}; echo END-$((99+{1 + number}))-MARK")
    app.wait_for(lambda: f"$((99+{1 + number}))" in rows_text(app), "the typed command")
    # Timed in the page: from the Enter key's press to the first frame
    # whose rows show the marker.
    app.execute("""
        const marker = arguments[0];
        const bench = (window.__bench = { start: 0, end: 0 });
        const rows = document.querySelector('.terminal-view:not([hidden]) .xterm-rows');
        window.addEventListener('keydown', (e) => {
          if (e.key === 'Enter' && !bench.start) bench.start = performance.now();
        }, { capture: true, once: true });
        const look = () => {
          if (bench.start && rows.textContent.includes(marker)) bench.end = performance.now();
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
    """, marker)
    press(app, ["\ue007"])
    done = rig.wait_until(lambda: app.execute("return window.__bench.end ? window.__bench : null"),
                          "the marker", patience=600)
    return (done["end"] - done["start"]) / 1000


def main():
    work = tempfile.mkdtemp(prefix="bench-terminal-page-")
    try:
        data = os.path.join(work, "data.txt")
        write_data(data)
        folders = AppFolders("bench-terminal-page", scenario())
        env = dict(folders.env, SHELL="/bin/sh", ENV="", PS1="$ ")
        with rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env, name="bench_terminal_page") as app:
            open_terminal(app)
            pages = iter(range(PAIRS))
            natives, seconds = interleaved.interleaved(native_rates, lambda: end_to_end_seconds(app, data, next(pages)),
                                                       pairs=PAIRS)
            app.screenshot("bench-terminal-page")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    mib = STREAM / (1 << 20)
    floors = [floor for floor, _ in natives]
    native = [rate for _, rate in natives]
    ratios = interleaved.ratios(seconds, [mib / rate for rate in native])
    interleaved.print_runs([("floor MiB/s", floors, 1), ("native MiB/s", native, 1),
                            ("page MiB/s", [mib / s for s in seconds], 1), ("page s", seconds, 2),
                            ("ratio", ratios, 2)])
    ratio = interleaved.median(ratios)
    print(f"floor (bare pseudo-terminal, read into nothing): {interleaved.median(floors):8.1f} MiB/s (median)")
    print(f"native (reader, emulator, events):                {interleaved.median(native):8.1f} MiB/s (median)")
    print(f"end to end into the dock's terminal widget:       {mib / interleaved.median(seconds):8.1f} MiB/s "
          f"({interleaved.median(seconds):.2f} s, median)")
    print(f"median end-to-end time over the native side's time: {ratio:.2f}x (goal: at most {RATIO_GOAL:.0f}x): "
          f"{'met' if ratio <= RATIO_GOAL else 'missed'}")
    return 0 if ratio <= RATIO_GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
