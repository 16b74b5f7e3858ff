"""The main page against the fake harness: the start-up sync on every
"ready" as the harness sees it, the page's answers to server requests, the
start-up gate's states with the install flow, the sidebar, the error alert
and the window shortcuts."""

import json
import os
import shutil
import tempfile
import time
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase

NOW = int(time.time())
MODELS = {"data": [
    {"id": "gpt-5", "model": "gpt-5", "displayName": "GPT-5", "isDefault": True, "inputModalities": ["text"],
     "supportedReasoningEfforts": [{"reasoningEffort": "low"}, {"reasoningEffort": "medium"}],
     "defaultReasoningEffort": "medium"},
    {"id": "secret", "model": "secret", "displayName": "Secret", "hidden": True},
]}
THREADS = {"data": [
    {"id": "t-new", "name": "Fix the flaky login test", "cwd": "/srv/app", "updatedAt": NOW - 30, "status": {"type": "idle"}},
    {"id": "t-old", "preview": "$review check the parser", "cwd": "/srv/lib", "updatedAt": NOW - 7200, "status": {"type": "idle"}},
    {"id": "t-child", "name": "A subagent", "parentThreadId": "t-new", "cwd": "/srv/app", "updatedAt": NOW, "status": {"type": "idle"}},
]}


def ages(updated, since, until):
    """Every short age the sidebar may show for a chat updated at `updated`
    while the page's clock reads between `since` and `until` (seconds): how
    long the app takes to get there is the machine's business, not the
    page's."""
    def ago(elapsed):
        return "now" if elapsed < 60 else f"{elapsed // 60}m" if elapsed < 3600 else f"{elapsed // 3600}h"
    return {ago(t - updated) for t in range(int(since), int(until) + 2)}


def ready_harness(**overrides):
    """A signed-in harness that answers every call of the page's sync. When
    the page asks for the models, the harness first sends two server requests
    the page must answer by itself."""
    methods = {
        "model/list": [
            {"request": {"id": 900, "method": "item/teleport/request", "params": {"threadId": "t-new"}}},
            {"request": {"id": 901, "method": "currentTime/read", "params": {}}},
            {"result": MODELS},
        ],
        "account/read": [{"result": {"account": {"type": "apiKey"}}}],
        "thread/list": [{"result": THREADS}],
        "thread/loaded/list": [{"result": {"data": []}}],
        "config/batchWrite": [{"result": {}}],
        "config/mcpServer/reload": [{"result": {}}],
        "plugin/list": [{"result": {"marketplaces": []}}],
    }
    methods.update(overrides)
    return {"config": {"model": "gpt-5"}, "methods": methods}


def click_button(app, text, within="document"):
    """Clicks the first button under `within` (a selector) whose text is
    `text`; returns whether there was one."""
    return app.execute("""
        const root = arguments[1] === 'document' ? document : document.querySelector(arguments[1]);
        const b = root && [...root.querySelectorAll('button')].find((b) => b.textContent === arguments[0]);
        if (b) b.click();
        return !!b;
    """, text, within)


def runs(folders):
    """What the harness received, one list of JSON messages per start."""
    out = []
    for entry in folders.harness_log():
        if entry["event"] == "start":
            out.append([])
        elif entry["event"] == "received" and out:
            out[-1].append(json.loads(entry["line"]))
    return out


def calls(messages):
    return [(m["method"], m.get("params")) for m in messages if "method" in m and "id" in m]


def answers(messages):
    return {m["id"]: m for m in messages if "method" not in m and "id" in m}


class PageSync(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-sync", ready_harness())
    env = folders.env

    def wait_for_run(self, run, condition, what):
        return rig.wait_until(lambda: len(runs(self.folders)) > run and condition(runs(self.folders)[run]), what)

    def wait_synced(self, run):
        return self.wait_for_run(run, lambda got: any(m.get("method") == "plugin/list" for m in got), f"sync {run + 1}")

    def expected_sync(self):
        return [
            ("initialize", None),
            ("model/list", {}), ("account/read", {}), ("config/read", {}),
            ("thread/list", {"limit": 60, "sortKey": "updated_at"}),
            ("config/read", {}),  # computer use: no entry, so nothing is written
            ("config/read", {}),  # workspace tools
            ("config/batchWrite", {"edits": [{"keyPath": "mcp_servers.workspace", "mergeStrategy": "replace",
                                             "value": {"command": os.path.realpath(os.environ["BRIVANE_DESKTOP"]),
                                                       "args": ["--workspace-mcp"],
                                                       "env_vars": ["BRIVANE_WORKSPACE_BRIDGE", "BRIVANE_WORKSPACE_TOKEN"],
                                                       "startup_timeout_sec": 10, "tool_timeout_sec": 180,
                                                       "default_tools_approval_mode": "approve"}}],
                                   "reloadUserConfig": True}),
            ("config/mcpServer/reload", {}),
            ("plugin/list", {"cwds": ["/srv/app"]}),
        ]

    def check_sync(self, run):
        self.wait_synced(run)
        got = [(m, p) for m, p in calls(runs(self.folders)[run]) if m != "thread/loaded/list"]
        got[0] = (got[0][0], None)  # the handshake's own parameters are another test's
        expected = self.expected_sync()
        # The page sends these three together; they reach the harness in any order.
        together = lambda calls: sorted(calls[1:4], key=lambda call: call[0])
        self.assertEqual(together(got), together(expected))
        self.assertEqual(got[:1] + got[4:], expected[:1] + expected[4:])

    def test_a_syncs_on_ready_and_again_after_a_restart(self):
        self.check_sync(0)
        self.rig.invoke("restart_server")
        self.check_sync(1)

    def test_b_answers_server_requests_by_itself(self):
        self.wait_for_run(0, lambda got: {900, 901} <= set(answers(got)), "the answers")
        got = answers(runs(self.folders)[0])
        self.assertEqual(got[900]["error"], {"code": -32601, "message": "Brivane Desktop cannot handle item/teleport/request"})
        self.assertNotIn("result", got[900])
        current = got[901]["result"]["currentTimeAt"]
        self.assertIsInstance(current, int)
        self.assertLessEqual(abs(current - time.time()), 120)

    def test_c_sidebar_lists_top_level_chats_newest_first(self):
        rows = self.rig.wait_for(lambda: self.rig.execute(
            "return [...document.querySelectorAll('.chat-row')].map(r => [r.querySelector('.chat-row-open').textContent,"
            " r.querySelector('.chat-row-status').textContent])") or None, "the chat list")
        until = time.time()
        # The list was written before the app started, and earlier tests may have taken minutes since.
        self.assertEqual([title for title, _ in rows], ["Fix the flaky login test", "check the parser"])
        self.assertIn(rows[0][1], ages(NOW - 30, NOW, until))
        self.assertIn(rows[1][1], ages(NOW - 7200, NOW, until))
        self.rig.screenshot("page-home-with-chats")

    def test_d_shortcuts(self):
        press = """
            const [key, mods] = arguments;
            const e = new KeyboardEvent('keydown', {key, ctrlKey: mods.includes('ctrl'), shiftKey: mods.includes('shift'),
                                                    altKey: mods.includes('alt'), bubbles: true, cancelable: true});
            document.body.dispatchEvent(e);
            const pressed = (label) => document.querySelector(`.titlebar [aria-label="${label}"]`).getAttribute('aria-pressed');
            return {
                prevented: e.defaultPrevented,
                title: document.querySelector('.titlebar-title').textContent,
                sidebar: document.querySelector('.sidebar') !== null,
                panel: pressed('Toggle activity panel') === 'true' && document.querySelector('.panel') !== null,
                terminal: pressed('Terminal') === 'true',
                pet: JSON.parse(localStorage.getItem('pet') || '{"visible": true}').visible,
            };
        """
        start = {"title": "", "sidebar": True, "panel": False, "terminal": False, "pet": True}
        # key, modifiers, whether the page takes the key, what differs from the start afterwards
        cases = [
            # Settings has no chat list beside it.
            (",", "ctrl", True, {"title": "Settings", "sidebar": False}),
            ("N", "ctrl shift", False, {"title": "Settings", "sidebar": False}),
            ("n", "ctrl", True, {}),
            ("b", "ctrl", True, {"sidebar": False}),
            ("b", "ctrl", True, {}),
            ("B", "ctrl shift", False, {}),
            ("j", "ctrl", True, {"panel": True}),
            ("j", "ctrl", True, {}),
            ("`", "ctrl", True, {"terminal": True}),
            ("`", "ctrl", True, {}),
            ("p", "ctrl alt", True, {"pet": False}),
            ("p", "ctrl alt", True, {}),
            ("j", "ctrl alt", False, {}),
            ("b", "", False, {}),
            ("x", "ctrl", False, {}),
        ]
        for key, mods, taken, changed in cases:
            with self.subTest(key=key, mods=mods):
                got = self.rig.execute(press, key, mods)
                self.assertEqual(got.pop("prevented"), taken)
                self.assertEqual(got, dict(start, **changed))


class SidebarRows(AppTestCase):
    """The chat list as notifications change it: statuses, names, threads that
    start, threads with a parent; the search and archiving."""

    executable_env = "BRIVANE_DESKTOP"

    @classmethod
    def setUpClass(cls):
        # The new chat starts as this class does, not when the module was
        # read: the classes before it may take minutes on a busy machine.
        cls.started = int(time.time())
        # At the sync's last call the harness reports a running chat, a new
        # chat, a subagent's thread, a rename and a question about the old chat.
        cls.folders = AppFolders("page-sidebar", ready_harness(**{
            "plugin/list": [
                {"notify": {"method": "thread/status/changed",
                            "params": {"threadId": "t-new", "status": {"type": "active", "activeFlags": []}}}},
                {"notify": {"method": "thread/started", "params": {"thread": {
                    "id": "t-fresh", "preview": "Brand new", "cwd": "/srv/app", "updatedAt": cls.started,
                    "status": {"type": "idle"}, "turns": []}}}},
                {"notify": {"method": "thread/started", "params": {"thread": {
                    "id": "t-sub", "preview": "Subagent work", "parentThreadId": "t-fresh", "updatedAt": cls.started,
                    "status": {"type": "idle"}}}}},
                {"notify": {"method": "thread/name/updated", "params": {"threadId": "t-old", "threadName": "Parser review"}}},
                {"request": {"id": 950, "method": "item/commandExecution/requestApproval",
                             "params": {"threadId": "t-old", "turnId": "u-1", "itemId": "c-1", "command": "make"}}},
                {"result": {"marketplaces": []}},
            ],
            "thread/archive": [{"result": {}}],
        }))
        cls.env = cls.folders.env
        super().setUpClass()

    rows = """
        return [...document.querySelectorAll('.chat-row')].map((r) => {
            const status = r.querySelector('.chat-row-status');
            const mark = status.querySelector('[aria-label]');
            return [r.querySelector('.chat-row-open').textContent, mark ? mark.getAttribute('aria-label') : status.textContent];
        });
    """

    def test_a_rows_follow_notifications(self):
        def changed():
            rows = self.rig.execute(self.rows)
            return ([title for title, _ in rows] == ["Brand new", "Fix the flaky login test", "Parser review"]
                    and rows[0][1] in ages(self.started, self.started, time.time())
                    and [status for _, status in rows[1:]] == ["Running", "Needs you"])
        self.rig.wait_for(changed, "the rows to change")
        self.rig.screenshot("page-sidebar-states")

    def test_b_search(self):
        self.rig.wait_for(lambda: len(self.rig.execute(self.rows)) == 3, "the rows")
        self.rig.execute("document.querySelector('.sidebar-head [aria-label=\"Search chats\"]').click()")
        search = """
            const field = document.querySelector('.sidebar-search input');
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
            field.dispatchEvent(new Event('input', {bubbles: true}));
            const empty = document.querySelector('.sidebar-empty');
            return [document.activeElement === field, field.placeholder,
                    empty ? empty.textContent : [...document.querySelectorAll('.chat-row-open')].map((b) => b.textContent)];
        """
        cases = [
            ("parser", ["Parser review"]),
            ("FLAKY", ["Fix the flaky login test"]),
            ("  new ", ["Brand new"]),
            ("zzz", "No matches"),
            ("", ["Brand new", "Fix the flaky login test", "Parser review"]),
        ]
        for text, shown in cases:
            with self.subTest(text=text):
                self.assertEqual(self.rig.execute(search, text), [True, "Search chats", shown])
        self.rig.execute(search, "parser")
        self.rig.execute("document.querySelector('.sidebar-head [aria-label=\"Search chats\"]').click()")
        self.assertIsNone(self.rig.execute("return document.querySelector('.sidebar-search')"))
        self.assertEqual(len(self.rig.execute(self.rows)), 3)

    def test_c_archive(self):
        self.rig.wait_for(lambda: len(self.rig.execute(self.rows)) == 3, "the rows")
        self.rig.execute("""
            const row = [...document.querySelectorAll('.chat-row')].find((r) => r.textContent.startsWith('Brand new'));
            row.querySelector('[aria-label="Archive chat"]').click();
        """)
        self.rig.wait_for(lambda: [r[0] for r in self.rig.execute(self.rows)] ==
                          ["Fix the flaky login test", "Parser review"], "the row to go")
        self.assertIn(("thread/archive", {"threadId": "t-fresh"}), calls(runs(self.folders)[0]))


class ErrorAlert(AppTestCase):
    """The alert at the bottom of the window: what puts a text there, what does
    not, the button that dismisses it, and its place above the start-up gate.
    Each case restarts the harness with a scenario of its own."""

    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-alert", ready_harness())
    env = folders.env

    alert = "const a = document.querySelector('[role=alert]'); return a ? a.querySelector('.error-alert-text').textContent : null"

    def restart_with(self, scenario):
        with open(self.env["FAKE_BRIVANE_SCENARIO"], "w") as f:
            json.dump(scenario, f)
        self.rig.invoke("restart_server")

    def test_alert_cases(self):
        def notify(*notifications):
            return ready_harness(**{"plugin/list": [{"notify": n} for n in notifications] + [{"result": {}}]})

        cases = [
            # A retried error, one without a message and a successful tool
            # server sign-in leave the first error in place.
            ("error notifications", notify(
                {"method": "error", "params": {"error": {"message": "The model is overloaded."}, "willRetry": False}},
                {"method": "error", "params": {"error": {"message": "Reconnecting"}, "willRetry": True}},
                {"method": "error", "params": {"error": {}}},
                {"method": "mcpServer/oauthLogin/completed", "params": {"name": "docs", "success": True}},
            ), "The model is overloaded."),
            ("failed tool server sign-in", notify(
                {"method": "mcpServer/oauthLogin/completed", "params": {"name": "docs", "success": False}},
            ), "MCP sign-in failed."),
            ("failed tool server sign-in with a reason", notify(
                {"method": "mcpServer/oauthLogin/completed",
                 "params": {"name": "docs", "success": False, "error": "The sign-in was declined."}},
            ), "The sign-in was declined."),
            ("the thread list fails", ready_harness(**{"thread/list": [{"error": {"code": -32000, "message": "thread store is locked"}}]}),
             "thread store is locked"),
            # Last: the harness stays down and the gate shows under the alert.
            # The sync reports its first failure, so the two calls sent together
            # with "model/list" must be written before the harness goes; a write
            # after it would fail first, with "Broken pipe".
            ("the harness exits during the sync", ready_harness(**{"model/list": [{"sleep": 1}, {"exit": 3}]}),
             "app-server exited"),
        ]
        # A restart while a sync still runs fails its later steps, which the
        # alert shows too: every case starts after the last sync's end.
        rig.wait_until(lambda: runs(self.folders) and "plugin/list" in [m for m, _ in calls(runs(self.folders)[0])],
                       "the first sync")
        for name, scenario, text in cases:
            with self.subTest(name):
                self.assertIsNone(self.rig.execute(self.alert))
                self.restart_with(scenario)
                self.rig.wait_for(lambda: self.rig.execute(self.alert), "the alert")
                self.assertEqual(self.rig.execute(self.alert), text)
                if name == "the harness exits during the sync":
                    self.rig.wait_for(lambda: self.rig.execute("return document.querySelector('.gate h1')"), "the gate")
                    on_top = self.rig.execute("""
                        const box = document.querySelector('[role=alert]').getBoundingClientRect();
                        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
                        return hit.closest('[role=alert]') !== null;
                    """)
                    self.assertTrue(on_top)
                    self.rig.screenshot("page-alert-over-gate")
                self.rig.execute("document.querySelector('[role=alert] [aria-label=Dismiss]').click()")
                self.rig.wait_for(lambda: self.rig.execute(self.alert) is None, "the alert to go")
        # The thread list's failure ended that sync before the catalogue.
        self.assertNotIn("plugin/list", [m for m, _ in calls(runs(self.folders)[4])])


class GateStates(unittest.TestCase):
    """Each state of the start-up gate, with the real application."""

    def run_app(self, name, scenario=None, binary=None, env_extra=None):
        folders = AppFolders(name, scenario)
        if binary is not None:
            with open(os.path.join(folders.config, "dev.brivane.desktop", "settings.json"), "w") as f:
                json.dump({"brivanePath": binary}, f)
        env = dict(folders.env, BRIVANE_INSTALL_DIR=os.path.join(folders.root, "none"))
        env.update(env_extra or {})
        app = rig.Rig(os.environ["BRIVANE_DESKTOP"], env=env, name=name)
        app.__enter__()
        self.addCleanup(app.close)
        return app, folders

    def gate(self, app):
        return app.execute("const h = document.querySelector('.gate h1'); return h ? h.textContent : null")

    def test_missing_binary(self):
        app, _ = self.run_app("gate-missing", binary="/nonexistent/brivane")
        app.wait_for(lambda: self.gate(app) == "Brivane CLI not found", "the gate")
        buttons = app.execute("return [...document.querySelectorAll('.gate button')].map(b => b.textContent)")
        self.assertEqual(buttons, ["Install Brivane CLI", "Locate brivane"])
        app.screenshot("page-gate-missing")

    def test_stopped_shows_the_standard_error_tail_and_restarts(self):
        app, folders = self.run_app("gate-stopped", {"methods": {"model/list": [{"stderr": "panic: out of cheese"}, {"exit": 3}]}})
        app.wait_for(lambda: self.gate(app) == "The harness stopped", "the gate")
        log = app.execute("return document.querySelector('.gate .log-block').textContent")
        self.assertEqual(log, "The Brivane harness exited unexpectedly.\npanic: out of cheese")
        app.screenshot("page-gate-stopped")
        app.execute("[...document.querySelectorAll('.gate button')].find(b => b.textContent === 'Restart').click()")
        rig.wait_until(lambda: len(folders.harness_starts()) >= 2, "a second start")

    def test_sign_in_only_when_signed_out(self):
        app, _ = self.run_app("gate-sign-in", ready_harness(**{"account/read": [{"result": {"account": None}}]}))
        app.wait_for(lambda: self.gate(app) == "Sign in to Brivane", "the gate")
        self.assertEqual(app.execute("return document.querySelector('.gate .btn.primary').textContent"), "Sign in with browser")
        app.screenshot("page-gate-sign-in")


    def test_sign_in_cancelled_then_completed(self):
        signed_out = ready_harness(**{"account/read": [{"result": {"account": None}}]})
        # The stand-in sign-in prints its address, then waits for the user.
        signed_out["login"] = {"url": "https://auth.example.invalid/device?code=FAKE", "delay": 600}
        app, folders = self.run_app("gate-sign-in-flow", signed_out)
        app.wait_for(lambda: self.gate(app) == "Sign in to Brivane", "the gate")
        status = """
            const s = document.querySelector('.gate .sign-in-status');
            return {waiting: s.querySelector('[role=status]')?.textContent ?? null,
                    error: s.querySelector('.error-line')?.textContent ?? null,
                    buttons: [...s.querySelectorAll('button')].map((b) => b.textContent)};
        """
        # button pressed, what the sign-in control shows afterwards
        steps = [
            ("Sign in with browser", {"waiting": "Waiting for you to finish in the browser", "error": None,
                                      "buttons": ["Open sign-in page", "Cancel"]}),
            ("Cancel", {"waiting": None, "error": "Sign-in cancelled.", "buttons": ["Sign in with browser"]}),
        ]
        for button, shown in steps:
            with self.subTest(button=button):
                self.assertTrue(click_button(app, button, ".gate"))
                app.wait_for(lambda: app.execute(status) == shown, f"after {button}")
                if button == "Sign in with browser":
                    app.screenshot("page-gate-signing-in")

        # Signed in, the harness restarts and now reports the account.
        signed_in = ready_harness()
        with open(folders.env["FAKE_BRIVANE_SCENARIO"], "w") as f:
            json.dump(signed_in, f)
        self.assertTrue(click_button(app, "Sign in with browser", ".gate"))
        app.wait_for(lambda: app.execute("return document.querySelector('.gate') === null"), "the gate to go")
        self.assertEqual([e["argv"][0] for e in folders.harness_starts()], ["app-server", "login", "login", "app-server"])

    def test_install_fails_then_succeeds_on_try_again(self):
        """The installer fetches its script with `curl`; a stand-in first on PATH
        hands over a local script instead, so nothing leaves the machine."""
        root = tempfile.mkdtemp(prefix="e2e-install-")
        self.addCleanup(shutil.rmtree, root, True)
        stub, script, go = os.path.join(root, "stub"), os.path.join(root, "install.sh"), os.path.join(root, "go")
        install_dir = os.path.join(root, "installed")
        os.makedirs(stub)
        with open(os.path.join(stub, "curl"), "w") as f:
            f.write('#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done\n'
                    'cp "$FAKE_INSTALL_SCRIPT" "$out"\n')
        os.chmod(os.path.join(stub, "curl"), 0o755)
        app, folders = self.run_app("gate-install", ready_harness(), binary="/nonexistent/brivane", env_extra={
            "PATH": stub + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "FAKE_INSTALL_SCRIPT": script, "BRIVANE_INSTALL_DIR": install_dir})
        app.wait_for(lambda: self.gate(app) == "Brivane CLI not found", "the gate")

        failing = 'echo "resolving release"\necho "checksum mismatch"\nexit 3\n'
        # Prints 250 lines (the gate keeps the last 200), waits until the test
        # has looked, then installs the fake harness where the lookup finds it.
        succeeding = (
            'i=1; while [ $i -le 249 ]; do echo "fetching part $i"; i=$((i+1)); done\n'
            'echo "non-interactive: $BRIVANE_NON_INTERACTIVE"\n'
            f'while [ ! -e {go} ]; do sleep 0.05; done\n'
            f'mkdir -p {install_dir} && cp {os.environ["BRIVANE_FAKE_HARNESS"]} {install_dir}/brivane\n'
            f'chmod 755 {install_dir}/brivane\n')
        shown = """
            const gate = document.querySelector('.gate');
            if (!gate) return null;
            const log = gate.querySelector('.log-block');
            return {heading: gate.querySelector('h1').textContent,
                    text: [...gate.querySelectorAll('p')].map((p) => p.textContent),
                    spinner: gate.querySelector('[aria-label="Running"]') !== null,
                    log: log ? log.textContent : null,
                    buttons: [...gate.querySelectorAll('button')].map((b) => b.textContent)};
        """
        # script, button pressed, what the gate shows while it runs (None: not
        # looked at), what it shows afterwards (None: gone)
        attempts = [
            (failing, "Install Brivane CLI", None, {
                "heading": "Brivane CLI not found",
                "text": ["The install did not finish. Try again, or locate brivane yourself."], "spinner": False,
                "log": "The installer failed (exit status: 3).\nresolving release\nchecksum mismatch",
                "buttons": ["Try again", "Locate brivane"]}),
            (succeeding, "Try again", {
                "heading": "Installing the Brivane CLI", "text": [], "spinner": True,
                "log": "\n".join([f"fetching part {i}" for i in range(51, 250)] + ["non-interactive: 1"]),
                "buttons": []}, None),
        ]
        for body, button, running, after in attempts:
            with self.subTest(button=button):
                with open(script, "w") as f:
                    f.write(body)
                self.assertTrue(click_button(app, button, ".gate"))
                if running is not None:
                    app.wait_for(lambda: (app.execute(shown) or {}).get("log", "").endswith("non-interactive: 1"),
                                 "the whole install log")
                    self.assertEqual(app.execute(shown), running)
                    app.screenshot("page-gate-installing")
                    open(go, "w").close()
                if after is None:
                    app.wait_for(lambda: app.execute(shown) is None, "the gate to go")
                    self.assertTrue(folders.harness_starts())
                else:
                    app.wait_for(lambda: (app.execute(shown) or {}).get("buttons") == after["buttons"], "the result")
                    self.assertEqual(app.execute(shown), after)
                    app.screenshot("page-gate-install-failed")


if __name__ == "__main__":
    unittest.main()
