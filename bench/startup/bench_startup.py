"""Start-up of the application against a bare WebKitGTK window (the floor),
each under its own Xvfb and private D-Bus (the e2e rig's), interleaved in one
run: time from exec to the main page's first paint and to the first answered
invoke, in 10 pairs after one warm-up pair, and the resident
memory (summed RSS, and PSS) of the program with its WebKit processes two
seconds after its page has painted and answered and, for the application,
after its second page (the pet's) has started loading. Goals against the
floor, each the median of the pairs' ratios: both times within 1.15x, RSS
at most 1.25x, PSS at most 1.15x. Exits 1 when a goal is missed.

How it is measured, the same way for both programs and from outside them:
- first paint: the X server reports every drawing on the screen (XDamage on
  the root window); after each batch the driver reads the damaged pixels. The
  first batch showing a pixel that is neither the empty screen's black nor
  the window's background #161616 is the page's first paint (the floor's
  empty page paints its background in a marker colour; the application's
  page first paints its own background, #181818, its interface a frame or
  more later). No WebDriver: it would change the start.
- first answered invoke: a preloaded library (libstartup_answer_probe.so)
  notes the first time the program hands WebKit the reply to a page's
  message, which is where the application's bridge answers an invoke and the
  floor answers its page's single message. The same library notes when the
  application first reads the address of a view showing its second page.

Run through the generated wrapper bench_startup in the build folder, which
names the application, the floor, the probe library and the fake harness.
G_RESOURCE_OVERLAYS is passed on to the application, so a front end built
elsewhere can be tried without relinking (/dev/brivane/desktop/frontend=<dist
folder>)."""

import ctypes
import os
import select
import sys
import tempfile
import time

import interleaved
import rig
from app_env import AppFolders

RUNS = 10
TIME_GOAL = 1.15           # first paint and first answer, at most this many times the floor
RSS_GOAL = 1.25
PSS_GOAL = 1.15
SECOND_PAGE = "overlay.html"  # the pet's page, loaded after the main page
SETTLE = 2.0               # seconds after load before reading memory
BACKGROUND = (0x16, 0x16, 0x16)


class _DamageNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("gx", ctypes.c_short), ("gy", ctypes.c_short), ("gwidth", ctypes.c_ushort),
                ("gheight", ctypes.c_ushort)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", _DamageNotify), ("pad", ctypes.c_long * 24)]


def _libraries():
    x11 = rig.x11_library()
    damage = ctypes.CDLL("libXdamage.so.1")
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    return x11, damage


# Maps the background's channel value to 0, so a region holding only black
# and the background reads as all zero bytes once the padding byte is cleared.
_QUIET = bytes(0 if b == BACKGROUND[0] else b for b in range(256))


class PaintWatch:
    """The first moment the X screen shows something other than black and the
    window background. Opened before the program starts."""

    def __init__(self, display):
        self.x11, damage = _libraries()
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise rig.RigError(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise rig.RigError("the X server has no DAMAGE extension")
        self.notify = event_base.value  # XDamageNotify is the extension's first event
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        damage.XDamageCreate(self.dpy, self.root, 0)  # XDamageReportRawRectangles
        self.x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)

    def _shows_content(self, x, y, width, height):
        image = self.x11.XGetImage(self.dpy, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.red_mask != 0xFF0000 or img.blue_mask != 0xFF:
                raise rig.RigError("unexpected screen pixel layout")
            pixels = bytearray(ctypes.string_at(img.data, img.bytes_per_line * height))
        finally:
            self.x11.XDestroyImage(image)
        pixels[3::4] = bytes(len(pixels) // 4)
        return pixels.translate(_QUIET).count(0) != len(pixels)

    def wait(self, patience=rig.PATIENCE):
        """The monotonic time the first batch of drawing with content reached
        the driver."""
        deadline = time.monotonic() + patience
        fd = self.x11.XConnectionNumber(self.dpy)
        event = _XEvent()
        while time.monotonic() < deadline:
            box = None
            arrived = None
            while self.x11.XPending(self.dpy):
                self.x11.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type != self.notify:
                    continue
                arrived = arrived or time.monotonic()
                d = event.damage
                rect = (d.x, d.y, d.x + d.width, d.y + d.height)
                box = rect if box is None else (min(box[0], rect[0]), min(box[1], rect[1]),
                                                max(box[2], rect[2]), max(box[3], rect[3]))
            if box and box[2] > box[0] and box[3] > box[1]:
                if self._shows_content(box[0], box[1], box[2] - box[0], box[3] - box[1]):
                    return arrived
                continue
            select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        raise rig.RigError("the page never painted")


class TimedRig(rig.Rig):
    """The rig's X server and session bus; the program is started directly,
    with the screen watched and the exec time taken just before it."""

    def _spawn(self, argv, env, what, stdout=None):
        if what == "app":
            self.paint = PaintWatch(self.display)
            self.exec_at = time.monotonic()
        return super()._spawn(argv, env, what, stdout)

    def close(self):
        if getattr(self, "paint", None):
            self.paint.close()
            self.paint = None
        super().close()


def _processes():
    """{pid: (parent pid, command name)} for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        table[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    return table


def _memory_kib(pid):
    """(RSS, PSS) of `pid` in KiB; PSS shares each page among the processes
    that map it, so libraries common to all of them count once in a sum."""
    rss = pss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def resident_kib(pid):
    """(RSS, PSS, WebKit processes) of `pid` plus every WebKit process below
    it (web and network processes); the fake harness is left out."""
    table = _processes()
    children = {}
    for child, (parent, _) in table.items():
        children.setdefault(parent, []).append(child)
    members = [pid]
    stack = list(children.get(pid, []))
    while stack:
        child = stack.pop()
        stack.extend(children.get(child, []))
        if table[child][1].startswith("WebKit"):
            members.append(child)
    sizes = [_memory_kib(member) for member in members]
    return sum(r for r, _ in sizes), sum(p for _, p in sizes), sorted(table[m][1] for m in members[1:])


def one_run(kind, executable, env, name, second_page=None):
    """(seconds to first paint, seconds to first answer, KiB RSS, KiB PSS, WebKit processes)."""
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe")
        env = dict(env, LD_PRELOAD=os.environ["BRIVANE_STARTUP_PROBE_LIB"], BRIVANE_STARTUP_PROBE=probe)
        if second_page:
            env["BRIVANE_STARTUP_PAGE"] = second_page
        with TimedRig(executable, env=env, name=name, webdriver=False) as run:
            painted = run.paint.wait() - run.exec_at

            def noted(what):
                def seen():
                    if run.app.poll() is not None:
                        raise rig.RigError(f"{kind} exited with {run.app.returncode}")
                    if os.path.exists(probe):
                        with open(probe) as f:
                            for line in f:
                                if line.endswith("\n") and line.split()[0] == what:
                                    return int(line.split()[1]) / 1e9
                    return None
                return seen

            answered = rig.wait_until(noted("answer"), f"{kind} to answer its page") - run.exec_at
            if second_page:
                rig.wait_until(noted("page"), f"{kind} to load {second_page}")
            time.sleep(SETTLE)
            return (painted, answered) + resident_kib(run.app.pid)


def main(runs):
    app_env = dict(AppFolders("bench-startup").env)
    app_env.pop("FAKE_BRIVANE_LOG")  # nothing here reads what the harness saw
    if os.environ.get("G_RESOURCE_OVERLAYS"):
        app_env["G_RESOURCE_OVERLAYS"] = os.environ["G_RESOURCE_OVERLAYS"]
    programs = {
        "floor": (os.environ["BRIVANE_STARTUP_FLOOR"], {}, None),
        "app": (os.environ["BRIVANE_DESKTOP"], app_env, SECOND_PAGE),
    }

    def start(kind):
        executable, env, second_page = programs[kind]
        return lambda: one_run(kind, executable, env, f"bench-startup-{kind}", second_page)

    # The warm-up pair fills the file cache for both.
    interleaved.interleaved(start("floor"), start("app"), pairs=1)
    floors, apps = interleaved.interleaved(start("floor"), start("app"), pairs=runs, alternate=True)

    print(f"{runs} pairs under Xvfb, interleaved, every other pair the application first, after one warm-up pair")
    columns = [("paint", 0), ("answer", 1), ("RSS", 2), ("PSS", 3)]
    ratios = {name: interleaved.ratios([a[i] for a in apps], [f[i] for f in floors]) for name, i in columns}
    print("times in ms, memory in MiB")
    interleaved.print_runs(
        [(f"floor {name}", [f[i] * (1000 if i < 2 else 1 / 1024) for f in floors], 0) for name, i in columns]
        + [(f"app {name}", [a[i] * (1000 if i < 2 else 1 / 1024) for a in apps], 0) for name, i in columns]
        + [(f"{name} ratio", ratios[name], 2) for name, _ in columns])
    for kind, results in (("floor", floors), ("app", apps)):
        names = results[-1][4]
        print(f"{kind}: {names.count('WebKitWebProces')} web, {names.count('WebKitNetworkPr')} network processes")
    paint, answer, rss, pss = (interleaved.median(ratios[name]) for name, _ in columns)
    print(f"median ratios to the floor: first paint {paint:.2f}x, first answer {answer:.2f}x, RSS {rss:.2f}x, "
          f"PSS {pss:.2f}x")
    times_met = paint <= TIME_GOAL and answer <= TIME_GOAL
    memory_met = rss <= RSS_GOAL and pss <= PSS_GOAL
    print(f"start-up within {TIME_GOAL}x the floor: {'met' if times_met else 'missed'}")
    print(f"memory within RSS {RSS_GOAL}x and PSS {PSS_GOAL}x the floor, with the pet's page loaded: "
          f"{'met' if memory_met else 'missed'}")
    return 0 if times_met and memory_met else 1


if __name__ == "__main__":
    # A smaller count as the argument, for a quick look.
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else RUNS))
