"""A small GTK 3 window for the accessibility tests: an entry, a button that
counts its presses in a label, and a check box. The application and window
are named after the first argument; prints "ready" once the window is
mapped."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

name = sys.argv[1] if len(sys.argv) > 1 else "Form"
GLib.set_prgname(name)
GLib.set_application_name(name)

window = Gtk.Window(title=name)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
entry = Gtk.Entry()
entry.set_text("hello")
button = Gtk.Button(label="Press me")
label = Gtk.Label(label="Pressed 0")
check = Gtk.CheckButton(label="Remember")
presses = [0]


def pressed(_button):
    presses[0] += 1
    label.set_text(f"Pressed {presses[0]}")


button.connect("clicked", pressed)
for widget in (entry, button, check, label):
    box.pack_start(widget, False, False, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)


def ready(*_args):
    print("ready", flush=True)
    return False


window.connect("map-event", ready)
window.show_all()
Gtk.main()
