"""The end-to-end rig: runs a program of ours under a private X server (Xvfb on
a free display) and a private D-Bus session bus, drives its "main" web view
through WebKitWebDriver over plain HTTP WebDriver, and looks at the screen.

Everything listens on loopback only. Standard library only.

    from rig import Rig

    with Rig(executable, args=["--flag"], env={"BRIVANE_BIN": fake}) as rig:
        rig.invoke("server_status")                  # JSON result, or raises CommandError
        rig.listen("server-status")                  # start collecting an event
        rig.wait_for(lambda: rig.events("server-status"))
        rig.screenshot("main-after-start")           # the view, as WebDriver sees it
        rig.screen_png("desktop")                    # the whole X screen, saved
        rig.screen().pixel(x, y)                     # the whole X screen, to look at
        rig.window("main")                           # X facts about a window, by label
        rig.places("pet")                            # where the X server mapped and moved it

The program is started by WebKitWebDriver with "--automation" (plus `args`) and
BRIVANE_AUTOMATION=1 in its environment, which makes the web-view layer hand
its "main" view to the WebDriver session. AppTestCase (below) starts one rig
per test class.
"""

import base64
import ctypes
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zlib

# How long a start-up step or a wait_for may take before the rig gives up.
# A ceiling against hangs on a loaded machine, never a speed check.
PATIENCE = float(os.environ.get("BRIVANE_E2E_PATIENCE", "120"))


class RigError(Exception):
    pass


class CommandError(Exception):
    """A command rejected its call; `text` is the rejection exactly as the page
    got it, `kind` its JavaScript type ("string" for every proper rejection)."""

    def __init__(self, text, kind):
        super().__init__(text)
        self.text = text
        self.kind = kind


def output_dir():
    """Where screenshots and logs go: $BRIVANE_E2E_OUT (CTest sets it inside
    the build folder), else ./e2e-out."""
    path = os.environ.get("BRIVANE_E2E_OUT") or os.path.join(os.getcwd(), "e2e-out")
    os.makedirs(path, exist_ok=True)
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, what, patience=PATIENCE):
    """Polls `condition` until it returns something true and returns that."""
    deadline = time.monotonic() + patience
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RigError(f"gave up waiting for {what}")
        time.sleep(0.05)


# ---- PNG and the X screen ---------------------------------------------------


class Image:
    """RGB pixels, row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Image(width, height, b"".join(rows))

    def png(self):
        raw = b"".join(b"\x00" + self.rgb[r * self.width * 3:(r + 1) * self.width * 3] for r in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


def x11_library():
    """libX11 with the prototypes of the calls the rig and its users make."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def grab_screen(display):
    """The whole X screen of `display` as an Image (a 24- or 32-bit TrueColor
    root, which is what Xvfb gives)."""
    x11 = x11_library()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RigError(f"cannot open display {display}")
    try:
        screen = x11.XDefaultScreen(dpy)
        width, height = x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen)
        image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RigError("XGetImage failed")
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.red_mask != 0xFF0000 or img.blue_mask != 0xFF:
                raise RigError("unexpected screen pixel layout")
            data = ctypes.string_at(img.data, img.bytes_per_line * height)
            rgb = bytearray(width * height * 3)
            for y in range(height):
                row = data[y * img.bytes_per_line:y * img.bytes_per_line + width * 4]
                rgb[y * width * 3:(y + 1) * width * 3:3] = row[2::4]
                rgb[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
                rgb[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
            return Image(width, height, bytes(rgb))
        finally:
            x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(dpy)


# ---- the rig -----------------------------------------------------------------


def _end_with_parent():
    """In the child before exec: a SIGTERM when the test process dies, so a
    killed test run leaves no X server or driver behind."""
    libc = ctypes.CDLL(None)
    libc.prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


class Rig:
    def __init__(self, executable, args=(), env=None, screen_size="1600x1000x24", name=None, webdriver=True):
        """With `webdriver` false the program is started directly (as `app`, a
        Popen whose exit status a test can read) and nothing drives it."""
        self.executable = os.path.abspath(executable)
        self.webdriver = webdriver
        self.app = None
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.screen_size = screen_size
        self.name = name or os.path.basename(executable)
        self.processes = []
        self.home = None
        self.display = None
        self.session = None
        self.base = None

    # -- start and stop

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _log(self, what):
        return open(os.path.join(output_dir(), f"{self.name}-{what}.log"), "wb")

    def _spawn(self, argv, env, what, stdout=None):
        log = self._log(what)
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout or log, stderr=log,
                                   start_new_session=True, preexec_fn=_end_with_parent)
        self.processes.append((process, log))
        return process

    def start(self):
        for tool in ("Xvfb", "dbus-daemon", "WebKitWebDriver"):
            if not shutil.which(tool):
                raise RigError(f"{tool} is not installed (scripts/install-deps installs it)")
        self.home = tempfile.mkdtemp(prefix=f"e2e-{self.name}-")
        base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "LANG": "C.UTF-8",
            # The rail checks for updates and the page reads the account as
            # soon as they can: without a test's own server both go to a
            # loopback port where nothing listens, never to the outside.
            "BRIVANE_UPDATE_BASE_URL": f"http://127.0.0.1:{free_port()}",
            "BRIVANE_BASE_URL": f"http://127.0.0.1:{free_port()}",
        }
        os.makedirs(base_env["XDG_RUNTIME_DIR"], mode=0o700)

        # A free display number: Xvfb picks it and reports it once it accepts
        # connections.
        xvfb = self._spawn(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", self.screen_size,
                            "+extension", "RANDR"], base_env, "xvfb", stdout=subprocess.PIPE)
        number = xvfb.stdout.readline().decode().strip()
        if not number.isdigit():
            raise RigError("Xvfb did not start")
        self.display = f":{number}"
        # Every toplevel's creation, moves and maps, as the server saw them.
        self._spawn(["xev", "-root", "-event", "substructure"], dict(base_env, DISPLAY=self.display), "structure")

        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                          base_env, "dbus", stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RigError("dbus-daemon did not start")

        self.env = dict(base_env, DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=address, GDK_BACKEND="x11",
                        NO_AT_BRIDGE="1", BRIVANE_AUTOMATION="1")
        self.env.update(self.extra_env)  # a test's own values win
        if not self.webdriver:
            self.app = self._spawn([self.executable] + self.args, self.env, "app")
            return
        port = free_port()
        self._spawn(["WebKitWebDriver", f"--port={port}", "--host=local"], self.env, "webdriver")
        self.base = f"http://127.0.0.1:{port}"
        wait_until(self._driver_ready, "WebKitWebDriver")

        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.executable, "args": ["--automation"] + self.args}}}}
        answer = self._http("POST", "/session", capabilities)
        self.session = answer["value"]["sessionId"]
        self.wait_for(lambda: self.execute("return document.readyState") == "complete", "the page to load")

    def _driver_ready(self):
        try:
            return self._http("GET", "/status")["value"].get("ready")
        except (OSError, RigError):
            return False

    def close(self):
        if self.session:
            try:
                self._http("DELETE", f"/session/{self.session}")
            except (OSError, RigError):
                pass
            self.session = None
        for process, log in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, 15)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, 9)
                    process.wait()
            if process.stdout:
                process.stdout.close()
            log.close()
        self.processes = []
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    # -- WebDriver

    def _http(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=PATIENCE) as response:
                return json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise RigError(f"WebDriver {method} {path}: {error.code} {detail}") from None

    def _session(self, method, path, body=None):
        return self._http(method, f"/session/{self.session}{path}", body)["value"]

    def execute(self, script, *args):
        """Runs a synchronous script in the main page; returns its value."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a script whose last argument is the callback that ends it."""
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def reload(self):
        """Reloads the main page and waits for the new one to load; what
        `listen` collected goes with the old page."""
        self._session("POST", "/refresh", {})

    def call(self, cmd, args=None):
        """One `window.__BRIVANE__.invoke`: {"ok": true, "value": ...} or
        {"ok": false, "error": <rejection>, "type": <its typeof>}."""
        return self.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__BRIVANE__.invoke(arguments[0], arguments[1]).then(
              (value) => done({ ok: true, value: value === undefined ? null : value }),
              (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error),
                                type: typeof error }));
        """, cmd, {} if args is None else args)

    def invoke(self, cmd, args=None):
        answer = self.call(cmd, args)
        if not answer["ok"]:
            raise CommandError(answer["error"], answer["type"])
        return answer["value"]

    def listen(self, event):
        """Collects every `event` the page receives from now on, in order."""
        self.execute_async("""
            const done = arguments[arguments.length - 1];
            const name = arguments[0];
            window.__rigEvents = window.__rigEvents || {};
            window.__rigEvents[name] = window.__rigEvents[name] || [];
            window.__BRIVANE__.listen(name, (message) => window.__rigEvents[name].push(message.payload))
              .then(() => done(null), (error) => done(String(error)));
        """, event)

    def events(self, event):
        return self.execute("return (window.__rigEvents || {})[arguments[0]] || [];", event)

    def wait_for(self, condition, what="a condition"):
        return wait_until(condition, what)

    # -- looking at it

    def screenshot(self, name):
        """The main view as WebDriver renders it, saved as <name>.png; returns
        the path. Look at pixels through screen(), which is much faster.

        WebDriver's screenshot shows the frame the view last presented, which
        on a loaded machine lags the document; two animation frames later the
        document as the test saw it has been drawn. It is taken at the view's
        next presentation, and a page that draws nothing new (no caret, no
        animation) never presents again when frames are handed over without
        DMA-BUF: until the screenshot is taken the page repaints an invisible
        outline each frame."""
        self.execute_async("""
            const done = arguments[arguments.length - 1];
            const root = document.documentElement;
            const outline = root.style.outline;
            let odd = false;
            window.__screenshotTicks = 0;
            const tick = () => {
                odd = !odd;
                root.style.outline = odd ? '1px solid transparent' : '2px solid transparent';
                if (++window.__screenshotTicks < 600) requestAnimationFrame(tick);
                else root.style.outline = outline;
            };
            window.__stopScreenshotTicks = () => { window.__screenshotTicks = 600; };
            requestAnimationFrame(() => requestAnimationFrame(() => { tick(); done(null); }));
        """)
        try:
            data = base64.b64decode(self._session("GET", "/screenshot"))
        finally:
            self.execute("window.__stopScreenshotTicks && window.__stopScreenshotTicks()")
        path = os.path.join(output_dir(), f"{name}.png")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def screen(self):
        return grab_screen(self.display)

    def screen_png(self, name):
        """The whole X screen saved as <name>.png; returns (path, Image)."""
        image = self.screen()
        path = os.path.join(output_dir(), f"{name}.png")
        with open(path, "wb") as f:
            f.write(image.png())
        return path, image

    def _x(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, check=True,
                              timeout=PATIENCE).stdout

    def window_id(self, label):
        """The X id of the toplevel of the window labelled `label` (the layer
        sets WM_WINDOW_ROLE to the label), or None."""
        tree = self._x(["xwininfo", "-root", "-children"])
        for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE):
            try:
                role = self._x(["xprop", "-id", window, "WM_WINDOW_ROLE"])
            except subprocess.CalledProcessError:
                continue  # gone since the listing (GTK's short-lived helper windows)
            if f'= "{label}"' in role:
                return window
        return None

    def window(self, label):
        """X facts about the toplevel of the window labelled `label`: x, y,
        width, height, depth, mapped, min_size (from WM_NORMAL_HINTS, or None),
        decorated (from _MOTIF_WM_HINTS), states (names from _NET_WM_STATE)."""
        window = self.window_id(label)
        if not window:
            raise RigError(f"no window labelled {label}")
        info = self._x(["xwininfo", "-id", window])
        num = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        props = self._x(["xprop", "-id", window, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "_NET_WM_STATE"])
        minimum = re.search(r"program specified minimum size: (\d+) by (\d+)", props)
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
        decorated = True
        if motif:
            fields = [int(v.strip(), 0) for v in motif.group(1).split(",")]
            decorated = not (fields[0] & 2) or fields[2] != 0
        states = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", props)
        return {
            "id": window,
            "x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
            "width": num("Width"), "height": num("Height"), "depth": num("Depth"),
            "mapped": "IsViewable" in info,
            "min_size": (int(minimum.group(1)), int(minimum.group(2))) if minimum else None,
            "decorated": decorated,
            "states": [s.strip() for s in states.group(1).split(",")] if states else [],
        }

    def places(self, label):
        """Where the X server had the toplevel labelled `label` from its first
        map on: (x, y) when it was mapped, then after each move while mapped."""
        window = int(self.window_id(label), 16)
        with open(os.path.join(output_dir(), f"{self.name}-structure.log"), encoding="utf-8", errors="replace") as log:
            events = log.read().split("\n\n")
        at, mapped, places = None, False, []
        for event in events:
            kind = event.strip().split(" ", 1)[0]
            # The window an event is about comes last among the ids it names.
            about = re.findall(r"window (0x[0-9a-f]+)", event)
            if not about or int(about[-1], 16) != window:
                continue
            place = re.search(r"\((-?\d+),(-?\d+)\)", event)
            if kind in ("CreateNotify", "ConfigureNotify") and place:
                moved = (int(place.group(1)), int(place.group(2)))
                if mapped and moved != at:
                    places.append(moved)
                at = moved
            elif kind == "MapNotify":
                mapped = True
                places.append(at)
            elif kind == "UnmapNotify":
                mapped = False
        return places


class AppTestCase(unittest.TestCase):
    """One rig per test class. Set `executable` (or `executable_env`, the name
    of an environment variable holding the path), `args` and `env`."""

    executable = None
    executable_env = None
    args = ()
    env = {}
    rig = None

    @classmethod
    def setUpClass(cls):
        path = cls.executable or os.environ.get(cls.executable_env or "", "")
        if not path or not os.path.exists(path):
            raise RigError(f"no executable to test (set {cls.executable_env})")
        cls.rig = Rig(path, args=cls.args, env=cls.env, name=cls.__name__)
        cls.rig.__enter__()

    @classmethod
    def tearDownClass(cls):
        if cls.rig:
            cls.rig.close()
            cls.rig = None
