#!/usr/bin/python3
"""A drag source on the X display, as a file manager is one: a small window
at X Y whose content can be dragged with the left button, carrying the given
files as text/uri-list over XDND. Wine turns such a drop onto a window that
takes dropped files into WM_DROPFILES. It prints, one per line, what the test
polls for: "ready" once shown, "begin" when a drag starts, "accepted" when
the window under the pointer takes the drop, "end" when the drag is over.

usage: drag-source.py X Y PATH...
"""
import sys
from pathlib import Path

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(word):
    print(word, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [Path(path).absolute().as_uri() for path in sys.argv[3:]]
    window = Gtk.Window(title="drag-source")
    window.set_decorated(False)
    window.set_default_size(120, 120)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))

    def begin(_widget, context):
        say("begin")
        context.connect("action-changed",
                        lambda _c, action: say("accepted") if action else None)

    area.connect("drag-begin", begin)
    area.connect("drag-end", lambda *_: say("end"))
    window.connect("map-event", lambda *_: GLib.idle_add(say, "ready") and False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


main()
