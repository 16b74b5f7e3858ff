"""The benchmark's window: about 2000 named buttons in nested boxes (20 rows
of 10 groups of 10), all mapped (a window larger than the screen; a
scrolled window would leave the ones out of view without SHOWING).
Prints "ready" once the window is mapped."""

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("Bench")
GLib.set_application_name("Bench")
window = Gtk.Window(title="Bench")
outer = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
for row in range(20):
    line = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
    for group in range(10):
        column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        for item in range(10):
            column.pack_start(Gtk.Button(label=f"B {row}.{group}.{item}"), False, False, 0)
        line.pack_start(column, False, False, 0)
    outer.pack_start(line, False, False, 0)
window.add(outer)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
