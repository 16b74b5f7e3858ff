"""The workspace bridge end to end: the real application with the fake
harness, whose two bridge variables go to a real `--workspace-mcp` process
that this test drives as the harness would. Approvals appear in the page's
strip and are answered there; files_open reaches the page, which sends its
selection back."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase
from test_page_shell import click_button, ready_harness

CARDS = """
    return [...document.querySelectorAll('.approval-card')].map((card) => ({
        label: card.getAttribute('aria-label'),
        title: card.querySelector('.approval-title').textContent,
        detail: card.querySelector('.approval-detail').textContent,
        buttons: [...card.querySelectorAll('button')].map((b) => b.textContent),
    }));
"""


class ToolServer:
    """A `--workspace-mcp` process started with the variables the harness got."""

    def __init__(self, executable, bridge, token):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "BRIVANE_WORKSPACE_BRIDGE": bridge, "BRIVANE_WORKSPACE_TOKEN": token}
        self.process = subprocess.Popen([executable, "--workspace-mcp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.next_id = 0

    def request(self, method, params=None):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        assert reply["id"] == self.next_id, reply
        return reply["result"]

    def call(self, name, arguments):
        return self.request("tools/call", {"name": name, "arguments": arguments})

    def call_later(self, name, arguments):
        """Starts a call on a thread of its own; join it and read `.result`."""
        worker = threading.Thread(target=lambda: setattr(worker, "result", self.call(name, arguments)))
        worker.start()
        return worker

    def close(self):
        self.process.stdin.close()
        code = self.process.wait(timeout=30)
        errors = self.process.stderr.read()
        return code, errors


def text(result):
    return result["content"][0]["text"]


class WorkspaceTools(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("workspace", ready_harness())
    env = folders.env

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        start = cls.folders.wait_for_harness()
        bridge = start["env"]["BRIVANE_WORKSPACE_BRIDGE"]
        token = start["env"]["BRIVANE_WORKSPACE_TOKEN"]
        cls.server = ToolServer(os.environ["BRIVANE_DESKTOP"], bridge, token)
        # The page switches the tools on once the harness is ready.
        rig.wait_until(lambda: not cls.server.call("terminal_list", {})["isError"], "the workspace tools to be on")

    @classmethod
    def tearDownClass(cls):
        code, errors = cls.server.close()
        super().tearDownClass()
        assert code == 0 and errors == b"", (code, errors)

    def cards(self):
        return self.rig.execute(CARDS)

    def wait_card(self):
        return self.rig.wait_for(lambda: self.cards() or None, "an approval card")

    def wait_no_card(self):
        self.rig.wait_for(lambda: self.cards() == [], "the card to close")

    def wait_output(self, reply, output):
        """Until the terminal a run went to shows `output`. A run with wait_ms 0
        answers about a second after the command is typed, with whatever the
        terminal shows by then; on a busy machine the shell may not have
        started yet."""
        terminal = int(re.match(r"Sent to terminal (\d+)\.", reply).group(1))
        rig.wait_until(lambda: output in text(self.server.call("terminal_read", {"id": terminal})),
                       f"{output} in terminal {terminal}")

    def test_a_lists_the_thirteen_tools(self):
        init = self.server.request("initialize", {"protocolVersion": "2025-06-18"})
        self.assertEqual(init["serverInfo"], {"name": "brivane-workspace", "version": "0.1.0"})
        names = [tool["name"] for tool in self.server.request("tools/list")["tools"]]
        self.assertEqual(names, ["terminal_list", "terminal_read", "terminal_run", "terminal_interrupt",
                                 "browser_navigate", "browser_read", "browser_screenshot", "browser_click",
                                 "browser_type", "browser_press", "browser_scroll", "files_open", "files_current"])
        self.assertEqual(text(self.server.call("terminal_list", {})), "[]")

    def test_b_a_run_allowed_from_the_strip(self):
        call = self.server.call_later("terminal_run", {"command": "echo e2e-$((6*7))", "wait_ms": 0})
        cards = self.wait_card()
        self.assertEqual(cards, [{"label": "Run in a new terminal", "title": "Brivane wants to: Run in a new terminal",
                                  "detail": "echo e2e-$((6*7))",
                                  "buttons": ["Allow once", "Allow terminal commands this session", "Deny"]}])
        self.rig.screenshot("workspace-approval-card")
        # The question also asks for the user's attention on the main window.
        main = self.rig.window_id("main")
        self.rig.wait_for(lambda: "urgency" in self.rig._x(["xprop", "-id", main, "WM_HINTS"]), "the urgency hint")
        # Taking the focus answers it.
        root = re.search(r"Window id: (0x[0-9a-f]+)", self.rig._x(["xwininfo", "-root"])).group(1)
        self.rig._x(["xdotool", "windowfocus", root])
        self.rig._x(["xdotool", "windowfocus", main])
        self.rig.wait_for(lambda: "urgency" not in self.rig._x(["xprop", "-id", main, "WM_HINTS"]),
                          "the urgency hint to go")
        self.assertTrue(click_button(self.rig, "Allow once", ".approval-strip"))
        call.join()
        reply = text(call.result)
        self.assertFalse(call.result["isError"])
        self.assertTrue(reply.startswith("Sent to terminal 1. It may still be running; use terminal_read to check.\n\n"),
                        reply)
        self.wait_output(reply, "e2e-42")
        self.wait_no_card()
        listed = json.loads(text(self.server.call("terminal_list", {})))
        self.assertEqual([(t["id"], t["running"]) for t in listed], [(1, True)])

    def test_c_a_denied_run(self):
        call = self.server.call_later("terminal_run", {"command": "echo never", "id": 1})
        self.assertEqual(self.wait_card()[0]["title"], "Brivane wants to: Run in terminal 1")
        self.assertTrue(click_button(self.rig, "Deny", ".approval-strip"))
        call.join()
        self.assertEqual(call.result, {"content": [{"text": "The user declined this. Don't try it another way; "
                                                            "ask them what to do.", "type": "text"}],
                                       "isError": True})
        self.wait_no_card()

    def test_d_a_run_allowed_for_the_rest_of_the_run(self):
        call = self.server.call_later("terminal_run", {"command": "echo once-$((1+1))", "wait_ms": 0})
        self.wait_card()
        self.assertTrue(click_button(self.rig, "Allow terminal commands this session", ".approval-strip"))
        call.join()
        self.wait_output(text(call.result), "once-2")
        self.wait_no_card()
        # No card from now on.
        self.assertEqual(self.server.call("terminal_interrupt", {}),
                         {"content": [{"text": "Sent Ctrl+C.", "type": "text"}], "isError": False})
        again = self.server.call("terminal_run", {"command": "echo twice-$((2+2))", "wait_ms": 0})
        self.wait_output(text(again), "twice-4")
        self.assertEqual(self.cards(), [])

    def test_e_files_open_comes_back_as_the_selection(self):
        # The page's folder: the project of its newest chat.
        self.assertEqual(json.loads(text(self.server.call("files_current", {}))), {"root": "/srv/app", "selected": None})
        self.assertEqual(text(self.server.call("files_open", {"path": "src//a.rs"})), "Showing it in the file explorer.")
        current = rig.wait_until(
            lambda: (lambda c: c if c["selected"] else None)(json.loads(text(self.server.call("files_current", {})))),
            "the page to send its selection")
        self.assertEqual(current, {"root": "/srv/app", "selected": "/srv/app/src/a.rs"})
        self.assertEqual(self.server.call("files_open", {"path": 5})["content"][0]["text"], "`path` must be a string.")


if __name__ == "__main__":
    unittest.main()
