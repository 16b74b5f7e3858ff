"""Harness notifications per second reaching the page: the application under
Xvfb with the fake harness, which writes 200 000 notifications of about 300
bytes when asked; a listener in the main page counts them and checks their
order. The floor is the fake harness's own flood read through a pipe into
nothing, in the same run. The two run in turn, five times, the floods to the
page in one run of the application. Goal: a median of at least 20 000 per
second on the page, none lost, in order. Exits 1 when the goal is missed or a
notification is lost.

Run through the generated wrapper bench_harness_relay_e2e in the build folder,
which names the application and the fake harness."""

import json
import os
import subprocess
import sys
import tempfile
import time

import interleaved
import rig
from app_env import AppFolders

COUNT = 200_000
SIZE = 300
GOAL = 20_000  # per second on the page


def floor_seconds():
    """The fake harness writing the same flood into a pipe read into nothing."""
    with tempfile.TemporaryDirectory() as folder:
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"start": [{"flood": {"count": COUNT, "size": SIZE}}, {"exit": 0}]}, f)
        env = dict(os.environ, FAKE_BRIVANE_SCENARIO=scenario)
        env.pop("FAKE_BRIVANE_LOG", None)
        start = time.monotonic()
        child = subprocess.Popen([sys.executable, os.environ["BRIVANE_FAKE_HARNESS"], "app-server"], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        lines = 0
        while True:
            chunk = child.stdout.read1(1 << 16)
            if not chunk:
                break
            lines += chunk.count(b"\n")
        seconds = time.monotonic() - start
        child.wait()
    if lines != COUNT:
        raise SystemExit(f"the fake harness wrote {lines} lines, not {COUNT}")
    return seconds


# Registered once; each flood starts from fresh counts.
COUNTER = """
  const done = arguments[arguments.length - 1];
  const total = arguments[0];
  window.__BRIVANE__.listen('rpc-notification', (message) => {
    const p = message.payload;
    if (p.method !== 'fake/flood') return;
    const b = window.__bench;
    if (p.params.n !== b.next) b.bad++;
    b.next = p.params.n + 1;
    if (++b.count === total) b.end = performance.now();
  }).then(() => done(null), (e) => done(String(e)));
"""

START = """
  window.__bench = { count: 0, next: 0, bad: 0, end: 0, start: performance.now() };
  window.__BRIVANE__.invoke('rpc', { method: 'fake/flood', params: {} })
    .then(() => { window.__bench.answered = true; }, (e) => { window.__bench.error = String(e); });
  return true;
"""


def main():
    folders = AppFolders("bench-relay", scenario={
        "methods": {"fake/flood": [{"flood": {"count": COUNT, "size": SIZE}}, {"result": "sent"}]}})
    # The fake harness's log would record nothing of the flood; leave it out.
    env = dict(folders.env)
    env.pop("FAKE_BRIVANE_LOG")
    with rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env, name="bench-harness-relay") as run:
        run.wait_for(lambda: run.invoke("server_status")["state"] == "ready", "the harness")
        error = run.execute_async(COUNTER, COUNT)
        if error:
            raise SystemExit(f"cannot listen: {error}")

        def flood():
            run.execute(START)
            bench = run.wait_for(lambda: (lambda b: b if b["count"] >= COUNT or b.get("error") else None)(
                run.execute("return window.__bench;")), "the flood to reach the page")
            if bench.get("error"):
                raise SystemExit(f"the flood failed: {bench['error']}")
            # The flood's answer comes after its last notification: the next flood starts clean.
            run.wait_for(lambda: run.execute("return window.__bench.answered === true;"), "the flood's answer")
            return (bench["end"] - bench["start"]) / 1000, bench

        floors, pages = interleaved.interleaved(floor_seconds, flood)
    seconds = [s for s, _ in pages]
    print(f"{COUNT} notifications of {SIZE} bytes")
    interleaved.print_runs([("floor s", floors, 3), ("page s", seconds, 3),
                            ("page lines/s", [COUNT / s for s in seconds], 0),
                            ("ratio", interleaved.ratios(seconds, floors), 2)])
    floor, page = interleaved.median(floors), interleaved.median(seconds)
    print(f"{'fake harness into a pipe (floor)':<40} {COUNT / floor:>10.0f} lines/s  {floor:.3f} s (median)")
    print(f"{'to the page under Xvfb':<40} {COUNT / page:>10.0f} lines/s  {page:.3f} s (median)")
    for n, (_, bench) in enumerate(pages):
        if bench["count"] != COUNT or bench["bad"]:
            print(f"wrong result in run {n + 1}: {bench['count']} received, {bench['bad']} out of order")
            return 1
    rate = interleaved.median([COUNT / s for s in seconds])
    met = rate >= GOAL
    print(f"median rate {rate:.0f}/s (goal: at least {GOAL}/s on the page): {'met' if met else 'missed'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
