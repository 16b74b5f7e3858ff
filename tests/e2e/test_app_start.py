"""The desktop application end to end with the fake harness: the process
modes, start-up, the dispatcher's answers, the workspace bridge's variables,
the computer-use information commands and the exit path."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import rig
from app_env import AppFolders, pid_alive, request_close
from rig import AppTestCase, CommandError

EXECUTABLE = os.environ.get("BRIVANE_DESKTOP", "")
UUID4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
BRIDGE = re.compile(r"127\.0\.0\.1:(\d+)")
TOKENS = []  # every run's token, in the order the runs started


class ProcessModes(unittest.TestCase):
    """The mode comes from the command line alone; without a display the
    desktop application cannot start, which tells it apart from the servers."""

    def run_app(self, args, line):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent", "GDK_BACKEND": "wayland"}
        return subprocess.run([EXECUTABLE] + args, input=line, env=env, capture_output=True, text=True,
                              timeout=rig.PATIENCE)

    def test_flags(self):
        computer, workspace, desktop = "computer", "workspace", "desktop"
        cases = [
            (["--workspace-mcp", "--computer-use-mcp"], computer),
            (["--computer-use-mcp", "--workspace-mcp"], computer),
            (["unrelated", "--workspace-mcp"], workspace),
            (["--workspace-mcp", "more"], workspace),
            (["--workspace-mcp=1"], desktop),
            (["--WORKSPACE-MCP"], desktop),
            (["--computer-use-mcp=1", "--Computer-Use-MCP"], desktop),
            (["--workspace-mcp-x", "-computer-use-mcp"], desktop),
            ([], desktop),
        ]
        request = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"}) + "\n"
        for args, mode in cases:
            with self.subTest(args=args):
                done = self.run_app(args, request)
                if mode == desktop:
                    self.assertEqual(done.returncode, 101, done.stderr)
                    self.assertIn("error while building the Brivane app", done.stderr)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                answer = json.loads(done.stdout.splitlines()[0])
                self.assertEqual(answer, {"id": 1, "jsonrpc": "2.0", "result": {}})
                if mode == computer:
                    self.assertIn("computer-use: server started", done.stderr)
                else:
                    self.assertEqual(done.stderr, "")

    def test_tool_servers_end_with_standard_input(self):
        for flag in ("--workspace-mcp", "--computer-use-mcp"):
            with self.subTest(flag=flag):
                done = self.run_app([flag], "")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")


class DesktopApp(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("desktop")
    # The rig sets DISPLAY; the app must replace this with "x11" itself.
    env = dict(folders.env, GDK_BACKEND="wayland", BRIVANE_X11="00")

    def wait_ready(self):
        return self.rig.wait_for(lambda: self.rig.invoke("server_status")["state"] == "ready", "the harness")

    def test_a_harness_gets_the_bridge_and_the_display_backend(self):
        start = self.folders.wait_for_harness()
        self.assertEqual(start["argv"], ["app-server"])
        env = start["env"]
        self.assertRegex(env["BRIVANE_WORKSPACE_BRIDGE"], BRIDGE)
        self.assertRegex(env["BRIVANE_WORKSPACE_TOKEN"], UUID4)
        self.assertEqual(env["GDK_BACKEND"], "x11")
        TOKENS.append(env["BRIVANE_WORKSPACE_TOKEN"])
        # The address really is the bridge's listener.
        port = int(BRIDGE.fullmatch(env["BRIVANE_WORKSPACE_BRIDGE"]).group(1))
        import socket
        with socket.create_connection(("127.0.0.1", port), timeout=rig.PATIENCE):
            pass
        self.rig.screenshot("app-started")

    def test_b_dispatcher_answers_with_the_exact_texts(self):
        rig_ = self.rig
        self.wait_ready()
        cases = [
            ("Rpc", {}, "Command Rpc not found"),
            ("rpc ", {}, "Command rpc  not found"),
            ("rpc", {"method": "fake/echo"}, "invalid args `params` for command `rpc`: command rpc missing required key params"),
            ("terminal_create", {"rows": 70000, "cols": 80},
             "invalid args `rows` for command `terminal_create`: invalid value: integer `70000`, expected u16"),
            ("terminal_write", {"id": 1, "data": None},
             "invalid args `data` for command `terminal_write`: invalid type: null, expected a string"),
            ("computer_mac_request", {},
             "invalid args `kind` for command `computer_mac_request`: command computer_mac_request missing required key kind"),
            ("computer_mac_request", {"kind": "screen"}, "Only macOS asks for these permissions."),
            ("computer_mac_permissions", {}, "Only macOS asks for these permissions."),
            ("workspace_set_enabled", {"enabled": "yes"},
             "invalid args `enabled` for command `workspace_set_enabled`: invalid type: string \"yes\", expected a boolean"),
        ]
        for name, args, text in cases:
            with self.subTest(name=name, args=args):
                with self.assertRaises(CommandError) as caught:
                    rig_.invoke(name, args)
                self.assertEqual(caught.exception.text, text)
        # Null is a value for a JSON argument: it reaches the harness.
        self.assertIsNone(rig_.invoke("rpc", {"method": "fake/echo", "params": None}))
        self.assertEqual(rig_.invoke("rpc", {"method": "fake/echo", "params": {"b": 1}}), {"b": 1})

    def test_c_no_project_dir_is_made_under_home(self):
        path = self.rig.invoke("no_project_dir")
        self.assertEqual(path, os.path.join(self.folders.home, "Brivane", "Chats"))
        self.assertTrue(os.path.isdir(path))

    def test_d_workspace_commands(self):
        self.assertEqual(self.rig.invoke("workspace_info"), {
            "exe": os.path.realpath(EXECUTABLE), "flag": "--workspace-mcp",
            "env": ["BRIVANE_WORKSPACE_BRIDGE", "BRIVANE_WORKSPACE_TOKEN"]})
        self.assertIsNone(self.rig.invoke("workspace_set_enabled", {"enabled": True}))
        self.assertIsNone(self.rig.invoke("workspace_set_enabled", {"enabled": False}))

    def test_e_computer_use_info_on_x11(self):
        info = self.rig.invoke("computer_use_info")
        # WebDriver does not keep key order on its way back; the page does.
        keys = self.rig.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__BRIVANE__.invoke('computer_use_info', {}).then((v) => done(Object.keys(v)));
        """)
        self.assertEqual(keys, ["exe", "flag", "supported", "reason", "portal", "permissions", "env"])
        self.assertEqual(info["exe"], os.path.realpath(EXECUTABLE))
        self.assertEqual((info["flag"], info["supported"], info["reason"], info["portal"], info["permissions"]),
                         ("--computer-use-mcp", True, None, False, False))
        self.assertEqual(len(info["env"]), 11)

    def test_f_skill_installed_twice_and_removed(self):
        self.wait_ready()
        skill = os.path.join(self.folders.harness_home(), "skills", "computer-use", "SKILL.md")
        self.assertEqual(self.rig.invoke("computer_use_skill", {"install": True}), skill)
        with open(skill, "rb") as f:
            first = f.read()
        self.assertEqual(self.rig.invoke("computer_use_skill", {"install": True}), skill)
        with open(skill, "rb") as f:
            self.assertEqual(f.read(), first)
        self.assertEqual(os.listdir(os.path.dirname(skill)), ["SKILL.md"])
        self.assertEqual(self.rig.invoke("computer_use_skill", {"install": False}), skill)
        self.assertFalse(os.path.exists(os.path.dirname(skill)))

    def test_g_a_shell_does_not_inherit_the_bridge(self):
        out = os.path.join(self.folders.root, "shell-env.txt")
        terminal = self.rig.invoke("terminal_create", {"cwd": None, "rows": 24, "cols": 80})
        self.assertEqual(terminal["cwd"], self.folders.home)
        self.rig.invoke("terminal_write", {"id": terminal["id"], "data": f"env > {out}.tmp; mv {out}.tmp {out}\n"})
        rig.wait_until(lambda: os.path.exists(out), "the shell to write its environment")
        with open(out) as f:
            names = [line.split("=", 1)[0] for line in f]
        self.assertIn("HOME", names)
        self.assertNotIn("BRIVANE_WORKSPACE_TOKEN", names)
        self.assertNotIn("BRIVANE_WORKSPACE_BRIDGE", names)
        self.rig.invoke("terminal_close", {"id": terminal["id"]})

    def test_z_closing_main_hangs_up_the_shells_and_kills_the_harness(self):
        self.wait_ready()
        pid_file = os.path.join(self.folders.root, "shell.pid")
        terminal = self.rig.invoke("terminal_create", {"cwd": self.folders.root, "rows": 24, "cols": 80})
        self.rig.invoke("terminal_write", {"id": terminal["id"], "data": f"echo $$ > {pid_file}.tmp; mv {pid_file}.tmp {pid_file}\n"})
        rig.wait_until(lambda: os.path.exists(pid_file), "the shell to write its pid")
        with open(pid_file) as f:
            shell = int(f.read())
        harness = self.folders.harness_starts()[-1]["pid"]
        self.assertTrue(pid_alive(shell) and pid_alive(harness))
        # The page asks its own window to close, which is a close request.
        try:
            self.rig.execute("window.__BRIVANE__.invoke('plugin:window|close', {}); return true")
        except rig.RigError:
            pass  # the page may be gone before WebDriver hears back
        rig.wait_until(lambda: not pid_alive(shell) and not pid_alive(harness), "the shell and the harness to end")


class ExitPath(unittest.TestCase):
    """The application alone on a display, closed the way a window manager
    closes windows, so its exit status can be read."""

    def start(self, name, executable, args=()):
        folders = AppFolders(name)
        run = rig.Rig(executable, args=list(args), env=folders.env, name=name, webdriver=False)
        run.__enter__()
        self.addCleanup(run.close)
        return run, folders

    def test_closing_pet_keeps_the_app_and_closing_main_exits_with_zero(self):
        run, folders = self.start("exit-path", EXECUTABLE)
        harness = folders.wait_for_harness()["pid"]
        main = rig.wait_until(lambda: run.window_id("main"), "the main window")
        # The pet window comes a moment after the main one.
        pet = rig.wait_until(lambda: run.window_id("pet"), "the pet window")
        request_close(run.display, pet)
        rig.wait_until(lambda: run.window_id("pet") is None, "the pet window to close")
        time.sleep(1)  # nothing more should happen; give it the chance to go wrong
        self.assertIsNone(run.app.poll())
        self.assertEqual(run.window_id("main"), main)
        request_close(run.display, main)
        self.assertEqual(run.app.wait(timeout=rig.PATIENCE), 0)
        rig.wait_until(lambda: not pid_alive(harness), "the harness to be killed")


class InstalledLayout(unittest.TestCase):
    """The executable copied into an install tree, <prefix>/bin beside
    <prefix>/lib/brivane-desktop: the harness shipped in the resource folder
    is started before one beside the executable and one on PATH, and the
    user's pick and BRIVANE_BIN still come before it."""

    HARNESSES = {
        "bundled": "prefix/lib/brivane-desktop/harness/bin/brivane",
        "beside": "prefix/bin/brivane",
        "on-path": "path/brivane",
        "picked": "picked/brivane",
        "variable": "variable/brivane",
    }

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="e2e-installed-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.executable = os.path.join(self.root, "prefix", "bin", "brivane-desktop")
        os.makedirs(os.path.dirname(self.executable))
        shutil.copy2(EXECUTABLE, self.executable)
        for name, relative in self.HARNESSES.items():
            self.write_harness(name, relative)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write_harness(self, name, relative):
        """The fake harness behind a script that logs to a file of its own, so
        the log that fills tells which candidate was started."""
        script = self.path(relative)
        os.makedirs(os.path.dirname(script), exist_ok=True)
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nFAKE_BRIVANE_LOG='{self.log(name)}' exec '{os.environ['BRIVANE_FAKE_HARNESS']}' \"$@\"\n")
        os.chmod(script, 0o755)

    def log(self, name):
        return self.path(f"{name}.log")

    def started(self):
        return sorted(name for name in self.HARNESSES if os.path.exists(self.log(name)))

    def start_app(self, name, pick=None, variable=None):
        home = self.path(f"home-{name}")
        config = os.path.join(home, "config")
        os.makedirs(os.path.join(config, "dev.brivane.desktop"))
        if pick:
            with open(os.path.join(config, "dev.brivane.desktop", "settings.json"), "w") as f:
                json.dump({"brivanePath": self.path(pick)}, f)
        env = {"HOME": home, "XDG_CONFIG_HOME": config,
               "PATH": self.path("path") + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        if variable:
            env["BRIVANE_BIN"] = self.path(variable)
        run = rig.Rig(self.executable, env=env, name=f"installed-{name}", webdriver=False)
        run.__enter__()
        self.addCleanup(run.close)
        return rig.wait_until(self.started, "a harness to start")

    def test_a_bundled_harness_wins_over_one_beside_the_executable_and_on_path(self):
        self.assertEqual(self.start_app("bundled"), ["bundled"])

    def test_b_the_pick_comes_first(self):
        self.assertEqual(self.start_app("picked", pick=self.HARNESSES["picked"],
                                        variable=self.HARNESSES["variable"]), ["picked"])

    def test_c_brivane_bin_comes_before_the_bundled_harness(self):
        self.assertEqual(self.start_app("variable", variable=self.HARNESSES["variable"]), ["variable"])


class HarnessNotReady(AppTestCase):
    """A harness that never answers "initialize": the app has no harness home."""

    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("not-ready", scenario={"methods": {"initialize": []}})
    env = folders.env

    def test_skill_needs_the_harness(self):
        start = self.folders.wait_for_harness()
        TOKENS.append(start["env"]["BRIVANE_WORKSPACE_TOKEN"])
        self.assertEqual(self.rig.invoke("server_status")["state"], "starting")
        for install in (True, False):
            with self.assertRaises(CommandError) as caught:
                self.rig.invoke("computer_use_skill", {"install": install})
            self.assertEqual(caught.exception.text, "the Brivane harness is not running")
        self.assertFalse(os.path.exists(os.path.join(self.folders.harness_home(), "skills")))

    def test_z_each_run_has_its_own_token(self):
        self.folders.wait_for_harness()
        if len(TOKENS) < 2:
            self.skipTest("runs alone")
        self.assertEqual(len(set(TOKENS)), len(TOKENS))


if __name__ == "__main__":
    unittest.main()
