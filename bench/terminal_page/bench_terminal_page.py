"""`cat` of a 64 MiB file of 100-byte lines, then an end marker, typed into
the workspace dock's terminal: the application under Xvfb with the fake
harness, the Terminal pane open, timed in the page from the Enter key until
the marker shows in the widget's rows.

In the same run, bench_terminal_output measures the native side alone on the
same stream (reader, emulator, events) and its floor (a bare pseudo-terminal
read into nothing). Printed: the three rates and the end-to-end time over the
native side's time. Goal: at most 2x. Exits 1 when the goal is missed.

Run through the generated wrapper bench_terminal_page in the build folder."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import rig
from app_env import AppFolders

LINE_LENGTH = 100  # 99 characters and a line feed, as bench_terminal_output writes them
LINES = ((64 << 20) + LINE_LENGTH - 1) // LINE_LENGTH
# The terminal turns every line feed into CR LF.
STREAM = LINES * LINE_LENGTH + LINES
RATIO_GOAL = 2.0
MARKER = "END-42-MARK"


def write_data(path):
    line = "".join(chr(ord("a") + i % 26) for i in range(LINE_LENGTH - 1)) + "\n"
    block = line * 1024
    with open(path, "w") as f:
        for _ in range(LINES // 1024):
            f.write(block)
        f.write(line * (LINES % 1024))


def native_rates():
    # bench_terminal_output exits 1 when its own goal (against the floor) is
    # missed; its figures are still what this benchmark needs.
    run = subprocess.run([os.environ["BENCH_TERMINAL_OUTPUT"]], capture_output=True, text=True)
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


def end_to_end_seconds(data):
    folders = AppFolders("bench-terminal-page", scenario())
    env = dict(folders.env, SHELL="/bin/sh", ENV="", PS1="$ ")
    with rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env, name="bench_terminal_page") as app:
        app.wait_for(lambda: app.execute("return !!document.querySelector('.app') && !document.querySelector('.gate')"),
                     "the harness to be ready")
        app.execute("document.querySelector(\"button[aria-label='Terminal']\").click();")
        app.wait_for(lambda: "$" in rows_text(app), "the prompt")
        app.execute("document.querySelector('.terminal-view:not([hidden]) .xterm-helper-textarea').focus();")
        press(app, f"cat {data}; echo END-$((40+2))-MARK")
        app.wait_for(lambda: "MARK" in rows_text(app), "the typed command")
        # Timed in the page: from the Enter key's press to the first frame
        # whose rows show the marker.
        app.execute("""
            const marker = arguments[0];
            const bench = (window.__bench = { start: 0, end: 0 });
            const rows = document.querySelector('.terminal-view:not([hidden]) .xterm-rows');
            window.addEventListener('keydown', (e) => {
              if (e.key === 'Enter' && !bench.start) bench.start = performance.now();
            }, true);
            const look = () => {
              if (bench.start && rows.textContent.includes(marker)) bench.end = performance.now();
              else requestAnimationFrame(look);
            };
            requestAnimationFrame(look);
        """, MARKER)
        press(app, ["\ue007"])
        done = rig.wait_until(lambda: app.execute("return window.__bench.end ? window.__bench : null"),
                              "the marker", patience=600)
        app.screenshot("bench-terminal-page")
        return (done["end"] - done["start"]) / 1000


def main():
    work = tempfile.mkdtemp(prefix="bench-terminal-page-")
    try:
        data = os.path.join(work, "data.txt")
        write_data(data)
        floor, native = native_rates()
        seconds = end_to_end_seconds(data)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    page = STREAM / (1 << 20) / seconds
    native_seconds = STREAM / (1 << 20) / native
    ratio = seconds / native_seconds
    print(f"floor (bare pseudo-terminal, read into nothing): {floor:8.1f} MiB/s")
    print(f"native (reader, emulator, events):                {native:8.1f} MiB/s")
    print(f"end to end into the dock's terminal widget:       {page:8.1f} MiB/s  ({seconds:.2f} s)")
    print(f"end-to-end time over the native side's time: {ratio:.2f}x (goal: at most {RATIO_GOAL:.0f}x)")
    return 0 if ratio <= RATIO_GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
