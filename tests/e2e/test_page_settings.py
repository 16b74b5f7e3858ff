"""The Settings screen against the fake harness: each page's texts, the exact
configuration writes of model defaults, the MCP servers and computer use,
restoring an archived chat and restarting the harness."""

import json
import os
import time
import unittest

import rig
from app_env import AppFolders
from page_env import MODELS, click, fill, press, ready_scenario, text, texts, wait_synced
from rig import AppTestCase

NOW = int(time.time())


def scenario():
    base = ready_scenario()
    # The configuration, the status list and the chat lists come from the
    # fake harness's own model, so writes show in what the page reads back.
    for method in ("config/batchWrite", "config/mcpServer/reload", "thread/list"):
        base["methods"].pop(method, None)
    models = json.loads(json.dumps(MODELS))
    models["data"].append({"id": "kimi-k3.1", "model": "kimi-k3.1", "displayName": "Kimi", "inputModalities": ["text", "image"]})
    base["methods"]["model/list"] = [{"result": models}]
    base["archived"] = [{"id": "t-arch", "name": "Old investigation", "cwd": "/srv/app", "updatedAt": NOW - 86400,
                         "status": {"type": "notLoaded"}}]
    base["mcpStatus"] = [{"name": "docs", "tools": {"search": {}, "read": {}}, "serverInfo": {"name": "docs"}}]
    return base


class SettingsScreen(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-settings", scenario())
    env = folders.env

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        wait_synced(cls.folders)

    # -- helpers

    def harness_calls(self, method):
        out = []
        for entry in self.folders.harness_log():
            if entry["event"] == "received":
                message = json.loads(entry["line"])
                if message.get("method") == method and "id" in message:
                    out.append(message.get("params"))
        return out

    def open_settings(self):
        self.rig.execute("""
            document.body.dispatchEvent(new KeyboardEvent('keydown', {key: ',', ctrlKey: true, bubbles: true, cancelable: true}));
        """)
        self.rig.wait_for(lambda: text(self.rig, ".settings-list-column h1") == "Settings", "the Settings screen")

    def page(self, label):
        press(self.rig, label, ".settings-list-column")
        self.rig.wait_for(lambda: text(self.rig, ".settings-content h2") == label, f"the page {label}")

    def content(self):
        return text(self.rig, ".settings-content") or ""

    def wait_text(self, needle, what=None):
        self.rig.wait_for(lambda: needle in self.content(), what or needle)

    # -- tests

    def test_a_every_page(self):
        self.open_settings()
        self.assertEqual(text(self.rig, '[aria-current="page"]'), "Account")
        expected = {
            "Account": "This harness is signed in with a provider that has no Brivane account details.",
            "Usage & billing": "No usage data for this account.",
            "Pet": "floats over your screen and follows what the harness is doing.",
            "Model defaults": "Saved to config.toml, so the CLI uses these too.",
            "MCP servers": "MCP servers give Brivane extra tools.",
            "Terminal, browser & files": "Brivane won't type into password fields.",
            "Computer use": "Stopping it",
            "Archived chats": "Old investigation",
            "Keyboard shortcuts": "Show or hide pet",
            "Harness": "Restarting stops any running sessions.",
        }
        for label, needle in expected.items():
            self.page(label)
            self.wait_text(needle)
            self.rig.screenshot("settings-" + label.lower().replace(" & ", "-").replace(", ", "-").replace(" ", "-"))
        # Settings opens at Account every time.
        self.rig.execute("document.querySelector('.rail [aria-label=Home]').click()")
        self.open_settings()
        self.assertEqual(text(self.rig, '[aria-current="page"]'), "Account")

    def test_b_model_defaults_write_once_and_then_say_saved(self):
        self.open_settings()
        self.page("Model defaults")
        before = len(self.harness_calls("config/batchWrite"))
        reloads = len(self.harness_calls("config/mcpServer/reload"))
        fill(self.rig, '[aria-label="Default effort"]', "low")
        self.wait_text("Saved.")
        self.assertEqual(self.harness_calls("config/batchWrite")[before:], [{
            "edits": [{"keyPath": "model", "value": "gpt-5", "mergeStrategy": "replace"},
                      {"keyPath": "model_reasoning_effort", "value": "low", "mergeStrategy": "replace"}],
            "reloadUserConfig": True}])
        self.assertEqual(len(self.harness_calls("config/mcpServer/reload")), reloads)

    def test_c_mcp_add_switch_edit_and_remove(self):
        self.open_settings()
        self.page("MCP servers")
        self.wait_text("docs")
        self.assertIn("Built in", self.content())
        press(self.rig, "Add server")
        dialog = '[aria-label="Add MCP server"]'
        self.rig.wait_for(lambda: text(self.rig, dialog) is not None, "the editor")
        fields = lambda: self.rig.execute("return [...document.querySelectorAll('.settings-field input, .settings-field textarea')].map((f) => f.id || '')")
        self.assertTrue(fields() is not None)
        self.rig.execute("""
            const set = (label, value) => {
                const field = [...document.querySelectorAll('.settings-field')].find((f) => f.querySelector('.settings-field-label').textContent === label)
                    .querySelector('input, textarea, select');
                Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, value);
                field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
            };
            set('Name', 'github');
            set('Command', 'npx');
            set('Arguments', '-y\\n@acme/server');
            set('Environment', 'TOKEN');
        """)
        self.rig.screenshot("settings-mcp-editor")
        before = len(self.harness_calls("config/batchWrite"))
        press(self.rig, "Add server", dialog)
        self.rig.wait_for(lambda: text(self.rig, f"{dialog} [role=alert]") == 'Environment line needs "=": TOKEN', "the refusal")
        self.assertEqual(len(self.harness_calls("config/batchWrite")), before)
        self.rig.execute("""
            const field = [...document.querySelectorAll('.settings-field')].find((f) => f.querySelector('.settings-field-label').textContent === 'Environment')
                .querySelector('textarea');
            Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, 'TOKEN=abc');
            field.dispatchEvent(new Event('input', {bubbles: true}));
        """)
        press(self.rig, "Add server", dialog)
        self.wait_text("npx -y @acme/server")
        self.assertEqual(self.harness_calls("config/batchWrite")[before:], [{
            "edits": [{"keyPath": "mcp_servers.github",
                       "value": {"command": "npx", "args": ["-y", "@acme/server"], "env": {"TOKEN": "abc"}},
                       "mergeStrategy": "replace"}],
            "reloadUserConfig": True}])

        self.rig.execute("document.querySelector('[aria-label=\"Enable github\"]').click()")
        self.rig.wait_for(lambda: "Off" in self.content(), "the server switched off")
        self.assertEqual(self.harness_calls("config/batchWrite")[-1]["edits"],
                         [{"keyPath": "mcp_servers.github.enabled", "value": False, "mergeStrategy": "replace"}])

        self.rig.execute("document.querySelector('[aria-label=\"Remove github\"]').click()")
        press(self.rig, "Remove", ".settings-server")
        self.rig.wait_for(lambda: "npx -y @acme/server" not in self.content(), "the server removed")
        self.assertEqual(self.harness_calls("config/batchWrite")[-1]["edits"],
                         [{"keyPath": "mcp_servers.github", "value": None, "mergeStrategy": "replace"}])

    def test_d_computer_use_on_and_off(self):
        self.open_settings()
        self.page("Computer use")
        box = '[aria-label="Enable computer use"]'
        self.rig.wait_for(lambda: self.rig.execute(f"return !!document.querySelector('input{box}')"), "the switch")
        skill = os.path.join(self.folders.harness_home(), "skills", "computer-use", "SKILL.md")
        self.rig.execute(f"document.querySelector('input{box}').click()")
        self.rig.wait_for(lambda: text(self.rig, f"[role=alertdialog]{box}") is not None, "the confirmation")
        self.rig.screenshot("settings-computer-confirm")
        press(self.rig, "Enable")
        self.rig.wait_for(lambda: self.rig.execute(f"return document.querySelector('input{box}').checked"), "computer use on")
        written = [c for c in self.harness_calls("config/batchWrite") if c["edits"][0]["keyPath"] == "mcp_servers.computer"]
        self.assertEqual(written[-1]["edits"][0]["value"]["args"], ["--computer-use-mcp"])
        self.assertTrue(os.path.exists(skill), skill)
        self.rig.screenshot("settings-computer-on")
        self.rig.execute(f"document.querySelector('input{box}').click()")
        self.rig.wait_for(lambda: not self.rig.execute(f"return document.querySelector('input{box}').checked"), "computer use off")
        rig.wait_until(lambda: not os.path.exists(skill), "the skill file removed")
        written = [c for c in self.harness_calls("config/batchWrite") if c["edits"][0]["keyPath"] == "mcp_servers.computer"]
        self.assertIsNone(written[-1]["edits"][0]["value"])

    def test_e_restore_an_archived_chat(self):
        self.open_settings()
        self.page("Archived chats")
        self.wait_text("Old investigation")
        press(self.rig, "Restore", ".settings-content")
        self.wait_text("No archived chats.")
        self.assertEqual(self.harness_calls("thread/unarchive"), [{"threadId": "t-arch"}])
        self.rig.execute("document.querySelector('.rail [aria-label=Home]').click()")
        self.rig.wait_for(lambda: "Old investigation" in (text(self.rig, ".sidebar") or ""), "the chat back in the sidebar")

    def test_f_restart_harness(self):
        self.open_settings()
        self.page("Harness")
        self.wait_text("Binary")
        starts = len(self.folders.harness_starts())
        press(self.rig, "Restart harness")
        rig.wait_until(lambda: len(self.folders.harness_starts()) > starts, "a new harness start")


if __name__ == "__main__":
    unittest.main()
