"""The rail's lower controls against loopback services: an update installed
over a stand-in AppImage from a release server, and the usage popover and
account menu from an account service."""

import hashlib
import json
import os
import unittest

import rig
from app_env import AppFolders
from page_env import click, press, ready_scenario, text, wait_synced
from rig import AppTestCase
from test_harness import AccountService


class Service(AccountService):
    """One loopback server for the release manifest, the download and the
    account."""

    def __init__(self):
        super().__init__()
        self.base = f"http://127.0.0.1:{self.port}"

    @property
    def paths(self):
        return [path for path, _ in self.requests]

    def json(self, path, value, status=200):
        self.routes[path] = (status, {"Content-Type": "application/json"}, json.dumps(value).encode())

    def file(self, path, body):
        self.routes[path] = (200, {}, body)

APPIMAGE_HEAD = b"\x7fELF\x02\x01\x01\x00AI\x02"


class RailControls(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("rail", ready_scenario())
    service = Service()
    appimage = os.path.join(folders.root, "Brivane.AppImage")
    next_image = APPIMAGE_HEAD + os.urandom(3 * 1024 * 1024)
    env = dict(folders.env, APPIMAGE=appimage, BRIVANE_UPDATE_BASE_URL=service.base, BRIVANE_BASE_URL=service.base)

    @classmethod
    def setUpClass(cls):
        with open(cls.appimage, "wb") as f:
            f.write(b"the running version")
        cls.service.file("/download/Brivane-9.1.0.AppImage", cls.next_image)
        cls.service.json("/api/desktop/v1/releases/latest", {
            "version": "v9.1.0",
            "release_notes": "Pets can wave.\nThe terminal is faster.",
            "downloads": [{"build": "linux-x64", "url": cls.service.base + "/download/Brivane-9.1.0.AppImage",
                           "size": len(cls.next_image), "sha256": hashlib.sha256(cls.next_image).hexdigest()}],
        })
        cls.service.json("/api/cli/v1/whoami", {"name": "Ada Lovelace", "email": "ada@example.com", "plan": "Pro"})
        cls.service.json("/api/cli/v1/usage", {"quota": {"unit": "usd_cents", "limit": 2000, "used": 1850,
                                                         "remaining": 150, "reset_at": "2030-03-04T12:00:00Z"}})
        home = cls.folders.harness_home()
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "auth.json"), "w") as f:
            json.dump({"VELMOR_API_KEY": "brvsk_e2e"}, f)
        super().setUpClass()
        wait_synced(cls.folders)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.service.close()

    def menu_text(self):
        return text(self.rig, '[role="menu"]')

    def test_a_usage_popover_and_account_menu(self):
        app = self.rig
        app.wait_for(lambda: app.execute("return !!document.querySelector('[aria-label=\"Usage, 8% left\"]')"),
                     "the usage ring")
        asked = len([p for p in self.service.paths if p == "/api/cli/v1/whoami"])
        app.execute("document.querySelector('[aria-label=\"Usage, 8% left\"]').click()")
        app.wait_for(lambda: len([p for p in self.service.paths if p == "/api/cli/v1/whoami"]) > asked,
                     "the account read again on opening")
        menu = self.menu_text()
        self.assertIn("Usage source: Your Pro plan", menu)
        self.assertIn("Plan quota8% left", menu)
        self.assertIn("Remaining$1.50", menu)
        self.assertIn("Limit$20.00", menu)
        self.assertIn("Resets", menu)
        app.screenshot("rail-usage-popover")
        app.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")

        account = '[aria-label="Account menu"]'
        self.assertEqual(text(app, account), "AL")
        app.execute(f"document.querySelector('{account}').click()")
        menu = self.menu_text()
        for item in ("Ada Lovelace", "Pro", "Hide pet", "Ctrl+Alt+P", "Settings", "Ctrl+,", "Help", "Log out"):
            self.assertIn(item, menu)
        app.screenshot("rail-account-menu")
        app.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))")

    def test_b_update_installs_over_the_appimage(self):
        app = self.rig
        button = '[aria-label="Update to v9.1.0"]'
        app.wait_for(lambda: app.execute(f"return !!document.querySelector('{button}')"), "the update button")
        app.execute(f"document.querySelector('{button}').click()")
        dialog = '[role="alertdialog"]'
        offer = text(app, dialog)
        self.assertIn("Update to v9.1.0", offer)
        self.assertIn("You have v1.10.6. The download is 3.0 MB.", offer)
        self.assertIn("Pets can wave.", offer)
        app.screenshot("rail-update-offer")
        press(app, "Update", dialog)
        app.wait_for(lambda: "Relaunch Brivane" in (text(app, dialog) or ""), "the installed update")
        self.assertIn("v9.1.0 is installed. Relaunch Brivane to start using it. Running chats and jobs will stop.",
                      text(app, dialog))
        with open(self.appimage, "rb") as f:
            self.assertEqual(f.read(), self.next_image)
        self.assertEqual(os.stat(self.appimage).st_mode & 0o777, 0o755)
        app.screenshot("rail-update-done")

        # The stand-in image is no program, so the relaunch fails in place
        # and the client keeps running.
        press(app, "Relaunch", dialog)
        app.wait_for(lambda: "Update failed" in (text(app, dialog) or ""), "the failed relaunch")
        self.assertIn("Couldn't start the new version: Exec format error", text(app, dialog))
        app.screenshot("rail-update-failed")
        press(app, "Close", dialog)
        # The outcome is remembered: the button reopens on the relaunch.
        app.execute(f"document.querySelector('{button}').click()")
        self.assertIn("Relaunch Brivane", text(app, dialog))
        press(app, "Later", dialog)


if __name__ == "__main__":
    unittest.main()
