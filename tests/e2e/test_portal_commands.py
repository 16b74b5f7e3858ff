"""The four portal commands through the page, with WAYLAND_DISPLAY set (GTK
stays on X11): the fake portal on the rig's session bus, fake GStreamer tools
first on PATH, and the restore-token file under the rig's state folder."""

import json
import os
import subprocess
import tempfile
import unittest

from app_env import AppFolders
from rig import AppTestCase, CommandError

FAKE_PORTAL = os.environ.get("BRIVANE_FAKE_PORTAL", "")


def fake_tools():
    folder = tempfile.mkdtemp(prefix="e2e-portal-bin-")
    for name in ("gst-launch-1.0", "gst-inspect-1.0"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    return folder


class PortalCommands(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("portal")
    tools = fake_tools()
    env = dict(folders.env, WAYLAND_DISPLAY="wayland-e2e", XDG_CURRENT_DESKTOP="GNOME",
               PATH=tools + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    portal = None

    def start_portal(self, scenario):
        self.stop_portal()
        folder = tempfile.mkdtemp(prefix="e2e-portal-")
        path = os.path.join(folder, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario, f)
        env = {"DBUS_SESSION_BUS_ADDRESS": self.rig.env["DBUS_SESSION_BUS_ADDRESS"]}
        self.portal = subprocess.Popen([FAKE_PORTAL, path, os.path.join(folder, "calls.log")], env=env,
                                       stdout=subprocess.PIPE)
        self.assertEqual(self.portal.stdout.readline(), b"ready\n")
        self.calls_log = os.path.join(folder, "calls.log")

    def stop_portal(self):
        if self.portal:
            self.portal.terminate()
            self.portal.wait()
            self.portal.stdout.close()
            self.portal = None

    def tearDown(self):
        self.stop_portal()

    def token_file(self):
        return os.path.join(self.rig.env["XDG_STATE_HOME"], "brivane-desktop", "computer-use-portal-token")

    def status_keys(self):
        # WebDriver does not keep key order on its way back; the page does.
        return self.rig.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__BRIVANE__.invoke('computer_portal_status', {}).then((v) => done(Object.keys(v)));
        """)

    def test_a_the_app_takes_the_portal_path(self):
        info = self.rig.invoke("computer_use_info")
        self.assertEqual((info["supported"], info["portal"]), (True, True))

    def test_b_status_allow_and_forget(self):
        self.start_portal({"restore_token": "from-the-portal"})
        self.assertEqual(self.status_keys(), ["available", "allowed", "install", "reason"])
        self.assertEqual(self.rig.invoke("computer_portal_status", {"ignored": 1}),
                         {"available": True, "allowed": False, "install": None, "reason": None})
        self.assertIsNone(self.rig.invoke("computer_portal_allow"))
        with open(self.token_file()) as f:
            self.assertEqual(f.read(), "from-the-portal")
        self.assertEqual(oct(os.stat(self.token_file()).st_mode & 0o777), "0o600")
        with open(self.calls_log) as f:
            self.assertEqual([line.split("(")[0] for line in f],
                             ["CreateSession", "SelectDevices", "SelectSources", "Start", "Close"])
        self.assertTrue(self.rig.invoke("computer_portal_status")["allowed"])
        self.assertIsNone(self.rig.invoke("computer_portal_forget"))
        self.assertFalse(os.path.exists(self.token_file()))
        self.assertIsNone(self.rig.invoke("computer_portal_forget"))
        self.assertFalse(self.rig.invoke("computer_portal_status")["allowed"])

    def test_c_a_cancelled_dialog_is_the_allow_commands_error(self):
        self.start_portal({"codes": {"Start": 1}})
        with self.assertRaises(CommandError) as caught:
            self.rig.invoke("computer_portal_allow")
        self.assertEqual(str(caught.exception), "Screen control wasn't allowed: the system dialog was closed or denied.")

    def test_d_install_with_nothing_missing_runs_nothing(self):
        self.start_portal({})
        self.assertIsNone(self.rig.invoke("computer_portal_install"))

    def test_e_without_a_portal_the_gnome_packages_are_missing(self):
        self.stop_portal()
        status = self.rig.invoke("computer_portal_status")
        manager = any(os.path.isfile(os.path.join(d, "apt-get")) for d in ("/usr/bin", "/bin", "/usr/sbin", "/sbin"))
        if not manager or os.path.isfile("/usr/bin/pkexec"):
            self.skipTest("needs apt-get and no pkexec, so nothing is installed for real")
        finding = "Install these packages to use computer use: xdg-desktop-portal xdg-desktop-portal-gnome."
        self.assertEqual(status, {"available": False, "allowed": False, "install": None, "reason": finding})
        with self.assertRaises(CommandError) as caught:
            self.rig.invoke("computer_portal_install")
        self.assertEqual(str(caught.exception), finding)


if __name__ == "__main__":
    unittest.main()
