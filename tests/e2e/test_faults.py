"""Faults and load end to end: the desktop application with the fake harness
killed in the middle of a request, of a streamed turn and of an automation run,
writing one 64 MiB line, answering nothing, flooding notifications through a
page reload, and a thousand calls from the page at once; the application itself
killed while it saves automations and records runs; a full file system under
its configuration and the harness home. Each asserts what a user would care
about: nothing is lost, the app keeps answering, and its memory stays bounded."""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import time
import tomllib
import unittest

import rig
from app_env import IDENTIFIER, AppFolders, pid_alive
from page_env import fill as fill_field, press, ready_scenario, text, wait_synced
from test_harness import EVENTS, EXITED, FAKE, HarnessPage, failed, ok

MIB = 1024 * 1024


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise rig.RigError(f"no VmRSS for {pid}")


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


APP_CLOSED = "The app closed before this run finished."
NO_SPACE = "No space left on device"


def automation(name, prompt):
    """A new record; paused, so the timer never starts it behind a test's back."""
    return {"version": 1, "id": "", "kind": "cron", "name": name, "prompt": prompt, "status": "PAUSED",
            "rrule": "FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;BYMINUTE=0", "model": None, "reasoning_effort": None,
            "access": "workspace-write", "cwds": [], "created_at": 0, "updated_at": 0}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def stored(root):
    """Every automation folder under `root`: {folder: (record, runs, other files)}, the
    record read from automation.toml and the runs from runs.json, either None when
    missing; a file that does not parse fails the calling test."""
    out = {}
    for entry in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        folder = os.path.join(root, entry)
        record = runs = None
        if os.path.exists(os.path.join(folder, "automation.toml")):
            record = tomllib.loads(read_bytes(os.path.join(folder, "automation.toml")).decode())
        if os.path.exists(os.path.join(folder, "runs.json")):
            runs = json.loads(read_bytes(os.path.join(folder, "runs.json")))
        others = sorted(set(os.listdir(folder)) - {"automation.toml", "runs.json"})
        out[entry] = (record, runs, others)
    return out


class Faults(HarnessPage):
    folders = AppFolders("faults", scenario={})
    env = folders.env

    def ready(self, scenario):
        self.assertEqual(self.restart(scenario)["state"], "ready")
        return self.folders.harness_starts()[-1]

    def answers_quickly(self):
        """`server_status` answers within a second (the page's own call, timed in the page)."""
        took = self.rig.execute_async("""
            const done = arguments[arguments.length - 1];
            const started = performance.now();
            window.__BRIVANE__.invoke('server_status', {}).then(() => done(performance.now() - started),
                                                              (e) => done('failed: ' + e));
        """)
        self.assertIsInstance(took, (int, float), took)
        self.assertLess(took, 1000)

    def test_a_a_harness_killed_mid_request_stops_and_restarts(self):
        start = self.ready({"methods": {"fake/hang": []}})
        known = len(self.folders.harness_log())
        waiting = self.start_call("rpc", {"method": "fake/hang", "params": {}})
        rig.wait_until(lambda: self.requests_after(known, "fake/hang"), "the harness to get the request")
        os.kill(start["pid"], signal.SIGKILL)
        self.assertEqual(self.outcome(waiting), failed("app-server exited"))
        status = self.rig.wait_for(lambda: (lambda s: s if s["state"] == "stopped" else None)(self.value("server_status")),
                                   "the stopped status")
        self.assertTrue(status["message"].startswith(EXITED), status["message"])
        self.answers_quickly()
        self.assertEqual(self.call("restart_server"), ok(None))
        self.assertEqual(self.value("server_status")["state"], "ready")
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "back"}), ok("back"))

    def test_b_a_64_mib_line_leaves_the_app_answering_and_bounded(self):
        flood = [{"result": None}, {"flood": {"count": 1, "method": "fake/huge", "size": 64 * MIB}}]
        start = self.ready({"methods": {"fake/huge": flood}})
        app = parent_of(start["pid"])
        before = rss_mib(app)
        self.assertEqual(self.call("rpc", {"method": "fake/huge", "params": None}), ok(None))
        self.answers_quickly()
        # The line is read, relayed whole and let go; the connection goes on.
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "after"}), ok("after"))
        self.rig.wait_for(lambda: self.rig.execute("""
            return (window.__rigEvents['rpc-notification'] || [])
              .some((n) => n.method === 'fake/huge' && n.params.pad.length > 64 * 1024 * 1024 - 100);
        """), "the 64 MiB notification in the page")
        # The page's copy goes, so later tests do not fetch it through WebDriver.
        self.rig.execute("""
            window.__rigEvents['rpc-notification'] = window.__rigEvents['rpc-notification']
              .filter((n) => n.method !== 'fake/huge');
        """)
        self.answers_quickly()
        # Reading, parsing and handing one line to the page costs a few copies
        # of it at most, and no more than that stays behind.
        self.assertLess(rss_mib(app) - before, 8 * 64)

    def test_c_a_harness_that_answers_nothing_leaves_the_app_answering(self):
        self.ready({"methods": {"fake/silent": []}})
        waiting = [self.start_call("rpc", {"method": "fake/silent", "params": i}) for i in range(20)]
        self.answers_quickly()
        self.assertEqual(self.call("restart_server"), ok(None))
        for key in waiting:
            self.assertEqual(self.outcome(key), failed("app-server stopped"))
        self.answers_quickly()

    def test_d_a_thousand_calls_at_once_are_each_answered_once_in_place(self):
        self.ready({})
        answers = self.rig.execute_async("""
            const done = arguments[arguments.length - 1];
            const calls = [];
            for (let i = 0; i < 1000; i++) {
              calls.push(i % 2
                ? window.__BRIVANE__.invoke('rpc', { method: 'fake/echo', params: { i } })
                : window.__BRIVANE__.invoke('server_status', {}).then((s) => ({ i, state: s.state })));
            }
            Promise.allSettled(calls).then((all) => done(all.map((r) => r.status === 'fulfilled' ? r.value : 'failed: ' + r.reason)));
        """)
        self.assertEqual(len(answers), 1000)
        for i, answer in enumerate(answers):
            expected = {"i": i} if i % 2 else {"i": i, "state": "ready"}
            self.assertEqual(answer, expected)

    def test_e_fifty_terminals_leave_nothing_behind(self):
        self.ready({})
        app = parent_of(self.folders.harness_starts()[-1]["pid"])

        def counts():
            ours = [t for t in descriptors().values() if not memory_monitor_file(t)]
            return len(ours), len(os.listdir(f"/proc/{app}/task"))

        def children():
            return [p for p in os.listdir("/proc") if p.isdigit() and pid_alive(int(p)) and _ppid(int(p)) == app]

        def _ppid(pid):
            try:
                return parent_of(pid)
            except (FileNotFoundError, ProcessLookupError):
                return None

        def descriptors():
            out = {}
            for fd in os.listdir(f"/proc/{app}/fd"):
                try:
                    out[fd] = os.readlink(f"/proc/{app}/fd/{fd}")
                except FileNotFoundError:
                    pass
            return out

        before_children = set(children())
        before = counts()
        open_before = descriptors()
        for _ in range(50):
            opened = self.value("terminal_create", {"cols": 80, "rows": 24})
            self.assertEqual(self.call("terminal_close", {"id": opened["id"]}), ok(None))
        rig.wait_until(lambda: set(children()) <= before_children, "the shells to be gone")
        try:
            rig.wait_until(lambda: counts() <= before, "descriptors and threads back")
        except rig.RigError:
            added = {fd: target for fd, target in descriptors().items() if open_before.get(fd) != target}
            self.fail(f"descriptors and threads {counts()}, {before} before; descriptors added: {added}")

    def test_f_a_harness_killed_mid_stream_and_mid_automation_run_settles_both(self):
        start = self.ready({"turn": "stream"})
        saved = self.value("automation_save", {"automation": automation("Nightly audit", "Audit the dependencies.")})
        # Answered once the run's turn has started: its deltas are streaming.
        run = self.value("automation_run_now", {"id": saved["id"]})
        chat = self.value("rpc", {"method": "thread/start", "params": {}})["thread"]["id"]
        self.value("rpc", {"method": "turn/start", "params": {"threadId": chat, "input": []}})

        def streamed():
            last = {}
            for entry in self.folders.harness_log():
                if entry["event"] == "streamed" and entry["params"]["threadId"] in (chat, run["threadId"]):
                    last[entry["params"]["threadId"]] = entry["n"]
            return last

        rig.wait_until(lambda: len(streamed()) == 2 and min(streamed().values()) >= 20, "both turns streaming")
        os.kill(start["pid"], signal.SIGKILL)
        self.rig.wait_for(lambda: text(self.rig, ".gate h1") == "The harness stopped", "the stopped gate")
        status = self.value("server_status")
        self.assertEqual(status["state"], "stopped")
        self.assertTrue(status["message"].startswith(EXITED), status["message"])
        self.assertEqual(text(self.rig, ".gate .log-block"), status["message"])
        self.answers_quickly()

        # Every delta the harness wrote before it died reached the page, once and in order.
        written = streamed()[chat]
        heard = [n["params"]["n"] for n in self.heard("rpc-notification")
                 if n["method"] == "item/agentMessage/delta" and n["params"]["threadId"] == chat]
        self.assertEqual(heard, list(range(len(heard))))
        self.assertGreater(len(heard), written)

        # The run stays as last written until a harness is ready again, then the
        # start-up repair settles it; the history parses all along.
        runs = os.path.join(self.folders.harness_home(), "automations", saved["id"], "runs.json")
        history = json.loads(read_bytes(runs))
        self.assertEqual([(r["id"], r["status"], r["threadId"]) for r in history],
                         [(run["id"], "running", run["threadId"])])
        press(self.rig, "Restart", ".gate")
        self.rig.wait_for(lambda: self.value("server_status")["state"] == "ready", "the restarted harness")
        settled = self.rig.wait_for(lambda: (lambda h: h if h[0]["status"] != "running" else None)(
            json.loads(read_bytes(runs))), "the run settled")
        self.assertEqual([(r["id"], r["status"], r["error"]) for r in settled], [(run["id"], "interrupted", APP_CLOSED)])
        self.assertGreaterEqual(settled[0]["finishedAt"], run["startedAt"])
        listed, = self.value("automation_list")
        self.assertEqual(listed["runs"], settled)
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "back"}), ok("back"))

    def test_g_a_notification_flood_through_a_page_reload_leaves_the_app_answering_and_bounded(self):
        flood = {"method": "fake/flood", "size": 300, "seconds": 6}
        start = self.ready({"methods": {"fake/flood": [{"result": None}, {"stream": flood}]}})
        app = parent_of(start["pid"])
        # A fresh page, without the collectors of this class, which would keep
        # every notification of the flood.
        self.rig.reload()
        before = peak = rss_mib(app)
        known = len(self.folders.harness_log())
        logged = lambda event: any(e["event"] == event for e in self.folders.harness_log()[known:])
        self.rig.execute("window.__BRIVANE__.invoke('rpc', {method: 'fake/flood', params: null}); return null;")
        rig.wait_until(lambda: logged("stream-start"), "the flood")
        reloaded = False
        while not logged("stream-end"):
            self.answers_quickly()
            peak = max(peak, rss_mib(app))
            if not reloaded:
                # The page goes while notifications pour in, and comes back.
                self.rig.reload()
                reloaded = True
        self.assertTrue(reloaded)
        self.answers_quickly()
        for event in EVENTS:
            self.rig.listen(event)
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "after"}), ok("after"))
        # The app relays the flood as it comes; what waits for the page stays small.
        self.assertLess(peak - before, 64, f"RSS {before:.0f} MiB before, {peak:.0f} MiB at the peak")


def memory_monitor_file(target):
    """Whether WebKit's memory-pressure monitor holds this file: it opens its
    files on its own schedule, at any point of a test, and keeps them."""
    return (target in ("/proc/meminfo", "/proc/zoneinfo") or target.startswith("/sys/fs/cgroup/")
            or (target.startswith("/proc/") and target.endswith("/cgroup")))


def start_app(folders, name, env=None):
    """The application on `folders`, with its harness ready."""
    app = rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env or folders.env, name=name)
    app.__enter__()
    app.wait_for(lambda: app.invoke("server_status")["state"] == "ready", "the harness")
    return app


# Saves every record over and over from three loops, with a prompt of changing
# length, and runs each 40 times; `window.__stress` tells what was answered so
# far.
SAVE_AND_RUN = """
    const records = arguments[0];
    const s = window.__stress = {saved: {}, runs: [], errors: []};
    const invoke = window.__BRIVANE__.invoke;
    for (const record of records) {
      let round = 0;
      for (let saver = 0; saver < 3; saver++) {
        (async () => {
          for (;;) {
            const i = ++round;
            await invoke('automation_save', {automation: {...record, prompt: `Round ${i}. ` + 'x'.repeat((i * 997) % 6000)}});
            s.saved[record.id] = Math.max(s.saved[record.id] ?? 0, i);
          }
        })().catch((e) => s.errors.push(String(e)));
      }
      (async () => {
        for (let i = 0; i < 40; i++) s.runs.push([record.id, (await invoke('automation_run_now', {id: record.id})).id]);
      })().catch((e) => s.errors.push(String(e)));
    }
    return null;
"""


class AppKilled(unittest.TestCase):
    def test_a_killed_while_saving_and_recording_loses_no_record_or_history(self):
        folders = AppFolders("faults-killed", scenario=ready_scenario())
        root = os.path.join(folders.harness_home(), "automations")
        first = start_app(folders, "faults-killed-first")
        try:
            records = [first.invoke("automation_save", {"automation": automation(f"Audit {i}", "Audit.")})
                       for i in range(4)]
            app = parent_of(folders.harness_starts()[-1]["pid"])
            first.execute(SAVE_AND_RUN, records)
            first.wait_for(lambda: len(first.execute("return window.__stress.runs")) >= 60, "runs being recorded")
            answered = first.execute("return window.__stress")
            os.kill(app, signal.SIGKILL)
        finally:
            first.close()
        self.assertEqual(answered["errors"], [])
        self.assertLess(len(answered["runs"]), 4 * 40, "the kill came after the loops")

        # Every file left parses, and holds at least what was answered.
        left = stored(root)
        self.assertEqual(sorted(left), sorted(r["id"] for r in records))
        for record in records:
            toml, runs, others = left[record["id"]]
            round_ = re.match(r"Round (\d+)\.", toml["prompt"])
            self.assertGreaterEqual(int(round_[1]) if round_ else 0, answered["saved"].get(record["id"], 0))
            self.assertEqual(len({r["id"] for r in runs}), len(runs))
            self.assertLessEqual({run for id, run in answered["runs"] if id == record["id"]}, {r["id"] for r in runs})
            self.assertLessEqual(set(others), {"automation.tmp", "runs.tmp"})

        second = start_app(folders, "faults-killed-second")
        try:
            listed = second.wait_for(lambda: (lambda views: views if all(
                r["status"] != "running" for view in views for r in view["runs"]) else None)(
                second.invoke("automation_list")), "the cut-short runs settled")
            after = stored(root)
            # What the page lists is what the files hold: no temporary file stands in for a record.
            self.assertEqual({v["id"]: (v["prompt"], v["runs"]) for v in listed},
                             {id: (toml["prompt"], runs) for id, (toml, runs, _) in after.items()})
            for id, (_, runs, _) in left.items():
                settled = {r["id"]: r for r in after[id][1]}
                for run in runs:
                    if run["status"] == "running":
                        self.assertEqual((settled[run["id"]]["status"], settled[run["id"]]["error"]),
                                         ("interrupted", APP_CLOSED))
                    else:
                        self.assertEqual(settled[run["id"]], run)
            # And it goes on saving and running.
            again = second.invoke("automation_save", {"automation": dict(records[0], prompt="Once more.")})
            self.assertEqual(again["prompt"], "Once more.")
            self.assertEqual(second.invoke("automation_run_now", {"id": again["id"]})["status"], "running")
        finally:
            second.close()


CLONE_NEWNS = 0x00020000


def private_tmpfs(path, size):
    """Mounts a tmpfs of `size` at `path`, seen only by this process and the
    ones it starts from now on (a mount namespace of its own), or skips."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a tmpfs needs root")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest(f"no mount namespace: {os.strerror(ctypes.get_errno())}")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path], check=True)


def fill(folder):
    """Writes a file in `folder` until its file system has no byte left."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        for size in (1 << 16, 1 << 12, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError as error:
                if error.errno != 28:
                    raise


class FullDisk(unittest.TestCase):
    def test_a_saves_on_a_full_file_system_fail_with_its_text_and_keep_the_files(self):
        folders = AppFolders("faults-full", scenario={})
        full = os.path.join(folders.root, "full")
        os.makedirs(full)
        private_tmpfs(full, "1m")
        self.addCleanup(subprocess.run, ["umount", "-l", full])
        config = os.path.join(full, "config", IDENTIFIER)
        os.makedirs(config)
        shutil.copy(os.path.join(folders.config, IDENTIFIER, "settings.json"), config)
        home = os.path.join(full, "brivane")
        with open(folders.env["FAKE_BRIVANE_SCENARIO"], "w") as f:
            json.dump(ready_scenario(home=home), f)

        app = start_app(folders, "faults-full", dict(folders.env, XDG_CONFIG_HOME=os.path.dirname(config)))
        try:
            wait_synced(folders)
            saved = app.invoke("automation_save", {"automation": automation("Nightly audit", "Audit the dependencies.")})
            app.invoke("automation_run_now", {"id": saved["id"]})
            folder = os.path.join(home, "automations", saved["id"])
            paths = [os.path.join(config, "settings.json")] + [os.path.join(folder, n) for n in ("automation.toml", "runs.json")]
            app.wait_for(lambda: '"completed"' in read_bytes(paths[2]).decode(), "the completed run")
            before = [read_bytes(p) for p in paths]
            app.execute("document.querySelector('.rail [aria-label=Scheduled]').click()")
            app.wait_for(lambda: text(app, ".schedule-card .schedule-name") == "Nightly audit", "the schedule")

            fill(full)
            # A path longer than the file's one page, so the new text needs more room than the old.
            self.assertEqual(app.call("set_brivane_path", {"path": "/opt/" + "brivane-" * 700}),
                             {"ok": False, "error": NO_SPACE, "type": "string"})
            self.assertEqual(app.call("automation_run_now", {"id": saved["id"]}),
                             {"ok": False, "error": f"{NO_SPACE} (os error 28)", "type": "string"})
            press(app, "Edit", ".schedule-card")
            app.wait_for(lambda: app.execute("return !!document.querySelector('.schedule-editor')"), "the editor")
            fill_field(app, "#schedule-prompt", "Audit the dependencies and the licences.")
            press(app, "Save", ".schedule-editor")
            app.wait_for(lambda: text(app, ".schedule-editor .schedule-error") == f"{NO_SPACE} (os error 28)",
                         "the error in the editor")
            self.assertEqual([read_bytes(p) for p in paths], before)
            self.assertEqual(sorted(os.listdir(folder)), ["automation.toml", "runs.json"])
            self.assertEqual(app.invoke("server_status")["state"], "ready")

            # With room again, the same saves go through.
            os.remove(os.path.join(full, "filler"))
            press(app, "Save", ".schedule-editor")
            app.wait_for(lambda: app.execute("return !document.querySelector('.schedule-editor')"), "the editor to close")
            self.assertIn("Audit the dependencies and the licences.", read_bytes(paths[1]).decode())
            self.assertEqual(app.call("set_brivane_path", {"path": FAKE}), {"ok": True, "value": None})
            self.assertEqual(read_bytes(paths[0]), b'{\n  "brivanePath": ' + json.dumps(FAKE).encode() + b"\n}")
        finally:
            app.close()
