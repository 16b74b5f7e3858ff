"""What the application's end-to-end tests share: a private home and
configuration folder whose settings point at the fake harness, and the fake
harness's log of what it saw."""

import ctypes
import json
import os
import tempfile

import rig

IDENTIFIER = "dev.brivane.desktop"


class AppFolders:
    """A home, a configuration folder with settings.json naming the fake
    harness, and the fake harness's log and scenario."""

    def __init__(self, name, scenario=None):
        self.root = tempfile.mkdtemp(prefix=f"e2e-app-{name}-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.log = os.path.join(self.root, "fake-harness.log")
        os.makedirs(self.home)
        os.makedirs(os.path.join(self.config, IDENTIFIER))
        with open(os.path.join(self.config, IDENTIFIER, "settings.json"), "w") as f:
            json.dump({"brivanePath": os.environ["BRIVANE_FAKE_HARNESS"]}, f)
        self.env = {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "FAKE_BRIVANE_LOG": self.log}
        if scenario is not None:
            path = os.path.join(self.root, "scenario.json")
            with open(path, "w") as f:
                json.dump(scenario, f)
            self.env["FAKE_BRIVANE_SCENARIO"] = path

    def harness_log(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def harness_starts(self):
        return [entry for entry in self.harness_log() if entry["event"] == "start"]

    def wait_for_harness(self):
        return rig.wait_until(self.harness_starts, "the harness to start")[0]

    def harness_home(self):
        return os.path.join(self.home, ".brivane")


def pid_alive(pid):
    """True while `pid` exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone while being read
        return False


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def request_close(display, window):
    """Asks the X window `window` (an id as text) to close the way a window
    manager does: a WM_DELETE_WINDOW client message."""
    x11 = rig.x11_library()
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise rig.RigError(f"cannot open display {display}")
    try:
        event = _ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window, 16)
        event.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, event.window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)
