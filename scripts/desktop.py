#!/usr/bin/python3
# Shows a picture as the desktop: an undecorated window at 0,0 of the X
# display, below the windows mapped after it, until it is ended.
#   desktop.py PICTURE
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(type=Gtk.WindowType.POPUP)
window.add(Gtk.Image.new_from_file(sys.argv[1]))
window.move(0, 0)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
