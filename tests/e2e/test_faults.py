"""Faults and load end to end: the desktop application with the fake harness
killed in the middle of a request, writing one 64 MiB line, answering nothing,
and a thousand calls from the page at once. Each asserts what a user would care
about: nothing is lost, the app keeps answering, and its memory stays bounded."""

import os
import signal
import time

import rig
from app_env import AppFolders, pid_alive
from test_harness import EXITED, HarnessPage, failed, ok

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
            return len(os.listdir(f"/proc/{app}/fd")), len(os.listdir(f"/proc/{app}/task"))

        def children():
            return [p for p in os.listdir("/proc") if p.isdigit() and pid_alive(int(p)) and _ppid(int(p)) == app]

        def _ppid(pid):
            try:
                return parent_of(pid)
            except (FileNotFoundError, ProcessLookupError):
                return None

        before_children = set(children())
        before = counts()
        for _ in range(50):
            opened = self.value("terminal_create", {"cols": 80, "rows": 24})
            self.assertEqual(self.call("terminal_close", {"id": opened["id"]}), ok(None))
        rig.wait_until(lambda: set(children()) <= before_children, "the shells to be gone")
        rig.wait_until(lambda: counts() <= before, f"descriptors and threads back to {before} (now {counts()})")
