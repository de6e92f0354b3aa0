"""A second X client for the window tests (Debian's python3-xlib): what other programs on the
same display send to the window, and what the X server shows.

  x_client.py vanished-source WINDOW [TYPES_IN_LIST]
      creates a window, destroys it, then sends XdndEnter and XdndPosition naming it as the
      drag source to WINDOW (a drag source that closed in the middle of a drag); with
      TYPES_IN_LIST 1, the XdndEnter says that the types are in the source's XdndTypeList
  x_client.py drop-status WINDOW X Y
      a live drag source of one file: XdndEnter and XdndPosition at screen point X Y, then
      prints "accepted" or "refused" as WINDOW's XdndStatus says, and sends XdndLeave
  x_client.py close WINDOW
      asks WINDOW to close as a window manager's close button does (WM_DELETE_WINDOW)
  x_client.py cursors STOP_FILE
      prints a line with a digest of the picture of the cursor that the X server shows, at
      once and then each time it changes, until STOP_FILE exists

  x_client.py colours X Y WIDTH HEIGHT
      prints the colours of the screen in that box as #rrggbb: the most common one (the
      background), and the one most unlike it in lightness (the text, say)
  x_client.py pixel X Y
      prints the colour of one pixel of the screen as #rrggbb

WINDOW is a window id, decimal or 0x hexadecimal.
"""

import hashlib
import os
import sys
import time

from Xlib import X, display, protocol

XDND_VERSION = 5


def client_message(d, window, name, values):
    values = list(values) + [0] * (5 - len(values))
    event = protocol.event.ClientMessage(window=window, client_type=d.intern_atom(name), data=(32, values))
    d.send_event(window, event)


def xdnd_enter(d, target, source, types_in_list=False):
    client_message(d, target, "XdndEnter",
                   [source, (XDND_VERSION << 24) | int(types_in_list), d.intern_atom("text/uri-list")])


def xdnd_position(d, target, source, x, y):
    client_message(d, target, "XdndPosition",
                   [source, 0, (x << 16) | y, X.CurrentTime, d.intern_atom("XdndActionCopy")])


def vanished_source(target, types_in_list):
    d = display.Display()
    gone = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    gone.destroy()
    d.sync()
    xdnd_enter(d, target, gone.id, types_in_list)
    xdnd_position(d, target, gone.id, 10, 10)
    d.sync()


def drop_status(target, x, y):
    d = display.Display()
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    d.sync()
    xdnd_enter(d, target, source.id)
    xdnd_position(d, target, source.id, x, y)
    d.flush()
    status = d.intern_atom("XdndStatus")
    deadline = time.monotonic() + 10
    answer = None
    while answer is None and time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.ClientMessage and event.client_type == status:
                answer = "accepted" if event.data[1][1] & 1 else "refused"
        time.sleep(0.01)
    client_message(d, target, "XdndLeave", [source.id])
    d.sync()
    print(answer or "no answer", flush=True)


def close(target):
    d = display.Display()
    event = protocol.event.ClientMessage(window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    d.send_event(target, event)
    d.sync()


def cursors(stop_file):
    d = display.Display()
    if not d.has_extension("XFIXES"):
        sys.exit("the X server has no XFIXES extension")
    d.xfixes_query_version()
    last = None
    while True:
        stop = os.path.exists(stop_file)
        image = d.xfixes_get_cursor_image(d.screen().root)
        picture = (image.width, image.height, image.xhot, image.yhot, tuple(image.cursor_image))
        digest = hashlib.sha1(repr(picture).encode("ascii")).hexdigest()[:12]
        if digest != last:
            print(digest, flush=True)
            last = digest
        if stop:
            return
        time.sleep(0.002)


def grab(x, y, width, height):
    from PIL import ImageGrab
    return ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=os.environ["DISPLAY"]).convert("RGB")


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def lightness(rgb):
    # Relative luminance (WCAG 2), which contrast ratios are made of.
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def colours(x, y, width, height):
    counts = grab(x, y, width, height).getcolors(width * height)
    background = max(counts)[1]
    text = max(counts, key=lambda count: abs(lightness(count[1]) - lightness(background)))[1]
    print(hex_colour(background), hex_colour(text))


def pixel(x, y):
    print(hex_colour(grab(x, y, 1, 1).getpixel((0, 0))))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "vanished-source":
        vanished_source(int(args[0], 0), len(args) > 1 and args[1] == "1")
    elif command == "drop-status":
        drop_status(int(args[0], 0), int(args[1]), int(args[2]))
    elif command == "close":
        close(int(args[0], 0))
    elif command == "cursors":
        cursors(args[0])
    elif command == "colours":
        colours(*map(int, args))
    elif command == "pixel":
        pixel(*map(int, args))
    else:
        sys.exit(f"x_client.py: unknown command {command}")


if __name__ == "__main__":
    main()
