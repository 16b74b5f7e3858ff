"""The main page against the fake harness: the start-up sync on every
"ready" as the harness sees it, the page's answers to server requests, the
start-up gate's states with the install flow, the sidebar, the error alert
and the window shortcuts."""

import json
import os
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


def painted_screenshot(app, name):
    """WebDriver's screenshot shows the frame the view last presented, which on
    a loaded machine lags the document; two animation frames later the
    document as the test saw it has been drawn."""
    app.execute_async("""
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(null)));
    """)
    return app.screenshot(name)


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
        # Written 30 s before the harness started: "now" or, on a slow start, "1m".
        self.assertEqual(rows[0][0], "Fix the flaky login test")
        self.assertIn(rows[0][1], ("now", "1m"))
        self.assertEqual(rows[1], ["check the parser", "2h"])
        self.assertEqual(len(rows), 2)
        painted_screenshot(self.rig, "page-home-with-chats")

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


class GateStates(unittest.TestCase):
    """Each state of the start-up gate, with the real application."""

    def run_app(self, name, scenario=None, binary=None):
        folders = AppFolders(name, scenario)
        if binary is not None:
            with open(os.path.join(folders.config, "dev.brivane.desktop", "settings.json"), "w") as f:
                json.dump({"brivanePath": binary}, f)
        env = dict(folders.env, BRIVANE_INSTALL_DIR=os.path.join(folders.root, "none"))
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
        painted_screenshot(app, "page-gate-missing")

    def test_stopped_shows_the_standard_error_tail_and_restarts(self):
        app, folders = self.run_app("gate-stopped", {"methods": {"model/list": [{"stderr": "panic: out of cheese"}, {"exit": 3}]}})
        app.wait_for(lambda: self.gate(app) == "The harness stopped", "the gate")
        log = app.execute("return document.querySelector('.gate .log-block').textContent")
        self.assertEqual(log, "The Brivane harness exited unexpectedly.\npanic: out of cheese")
        painted_screenshot(app, "page-gate-stopped")
        app.execute("[...document.querySelectorAll('.gate button')].find(b => b.textContent === 'Restart').click()")
        rig.wait_until(lambda: len(folders.harness_starts()) >= 2, "a second start")

    def test_sign_in_only_when_signed_out(self):
        app, _ = self.run_app("gate-sign-in", ready_harness(**{"account/read": [{"result": {"account": None}}]}))
        app.wait_for(lambda: self.gate(app) == "Sign in to Brivane", "the gate")
        self.assertEqual(app.execute("return document.querySelector('.gate .btn.primary').textContent"), "Sign in with browser")
        painted_screenshot(app, "page-gate-sign-in")


if __name__ == "__main__":
    unittest.main()
