#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A Wayland-native GTK 3 drag source of files, as a file manager on a GNOME desktop is one.

  GDK_BACKEND=wayland wayland_drag_source.py

Reads commands on stdin, one a line:
  uris URI...    the file:// URIs that the next drag carries (each one percent-encoded)
Writes what happens on stdout, one a line:
  ready W H      the window is on the screen, its drag area W by H pixels
  pointer X Y    the pointer came or moved over the drag area, at X Y inside it
  begin, data-get, end, failed RESULT   the drag's own signals
The drag starts when button 1 is pressed over the window and the pointer moves. Ends when stdin
closes. The drag area is painted magenta (#ff00ff), so that a driver can find it on the
screen: a Wayland client cannot know where its window stands.
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(*words):
    print(*words, flush=True)


class DragSource:
    def __init__(self):
        self.uris = []
        self.window = Gtk.Window(title="wayland-drag-source")
        self.window.set_default_size(320, 240)
        area = Gtk.EventBox()
        colour = Gtk.CssProvider()
        colour.load_from_data(b"* { background-color: #ff00ff; }")
        area.get_style_context().add_provider(colour, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        area.add(Gtk.Label(label="files"))
        area.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.ENTER_NOTIFY_MASK)
        area.connect("enter-notify-event", self._pointer)
        area.connect("motion-notify-event", self._pointer)
        area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
        area.drag_source_add_uri_targets()
        area.connect("drag-begin", lambda *_: say("begin"))
        area.connect("drag-data-get", self._data_get)
        area.connect("drag-end", lambda *_: say("end"))
        area.connect("drag-failed", self._failed)
        self.window.add(area)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.connect("map-event", lambda *_: say("ready", area.get_allocated_width(),
                                                        area.get_allocated_height()))
        GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self._command)
        self.window.show_all()

    def _pointer(self, _widget, event):
        say("pointer", int(event.x), int(event.y))
        return False

    def _failed(self, _widget, _context, result):
        say("failed", result.value_nick)
        return False

    def _data_get(self, _widget, _context, data, _info, _time):
        say("data-get")
        data.set_uris(self.uris)

    def _command(self, stream, _condition):
        line = stream.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if words and words[0] == "uris":
            self.uris = words[1:]
        return True


if __name__ == "__main__":
    DragSource()
    Gtk.main()
