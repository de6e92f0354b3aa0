# SPDX-License-Identifier: MIT
"""The desktop's own file dialogs, through the XDG desktop portal, with the real tessolan
program on an X server of its own: xdg-desktop-portal and its GTK backend on a session bus of
the test's own (the script runs itself again under dbus-run-session), the GTK file chooser
driven by keyboard as a user drives it. Ctrl+O chooses three pictures, one named with blanks
and Japanese letters; the save dialog writes the upload file under a typed name (the proposed
".mid" kept), asks itself before an existing file is replaced, and its Cancel writes nothing.
While a dialog is open, drops, the output button and Ctrl+O are refused. Where the session
has no portal (no bus, or a bus without one), Tk's dialogs open, and the program says so once.

usage: portal_dialogs.py TESSOLAN_PROGRAM SHARED_DIR
Skipped (status 77) where xdg-desktop-portal, its GTK backend or dbus-run-session is absent.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session, end_process  # noqa: E402
import road_of_one_use  # noqa: E402

import gi  # noqa: E402
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
from road_of_one_use import ADDED, DIALOG, SAVE_BUTTON, TITLE_LABEL, WRITTEN  # noqa: E402

PROGRAM = None
PORTAL_UNREACHABLE = None  # why the portal tests were skipped
X_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x_client.py")

PORTAL = "/usr/libexec/xdg-desktop-portal"
GTK_BACKEND = "/usr/libexec/xdg-desktop-portal-gtk"
GTK_PORTAL_FILE = "/usr/share/xdg-desktop-portal/portals/gtk.portal"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.gtk"
PORTAL_NAME = "org.freedesktop.portal.Desktop"
OPEN_TITLE = "画像ファイルを追加"
SAVE_TITLE = "名前を付けて保存"
BLUE = (0, 0, 255)


def skip_unless_portal():
    for tool in (PORTAL, GTK_BACKEND, GTK_PORTAL_FILE):
        if not os.path.exists(tool):
            print(f"skipped: {tool} is absent (Debian: xdg-desktop-portal, xdg-desktop-portal-gtk)")
            sys.exit(77)
    for tool in ("dbus-run-session", "dbus-daemon", "dbus-update-activation-environment", "dbus-send"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is absent (Debian: dbus)")
            sys.exit(77)


def bus_call(*arguments):
    """One call of the bus daemon itself through dbus-send; its printed reply."""
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", *arguments], capture_output=True, text=True)


def process_of(name):
    """The process id of the owner of a bus name, or None while no one owns it."""
    reply = bus_call("org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}")
    return int(reply.stdout.split()[-1]) if reply.returncode == 0 else None


class PortalSession:
    """The portal and its GTK backend for one X server: started by the bus on demand with the
    session's DISPLAY, configured to use the GTK backend on xdg-desktop-portal 1.16 (the
    portal file's UseIn, read from a folder of its own) and 1.17 on (portals.conf), with
    settings and recent files of the test's own."""

    def __init__(self, folder, session):
        portals = os.path.join(folder, "portals")
        os.mkdir(portals)
        shutil.copy(GTK_PORTAL_FILE, portals)
        config = os.path.join(folder, "config")
        os.makedirs(os.path.join(config, "xdg-desktop-portal"))
        with open(os.path.join(config, "xdg-desktop-portal", "portals.conf"), "w", encoding="utf-8") as out:
            out.write("[preferred]\ndefault=gtk\n")
        environment = {
            "DISPLAY": session.display, "XAUTHORITY": session.xauthority, "XDG_CURRENT_DESKTOP": "gnome",
            "XDG_DESKTOP_PORTAL_DIR": portals, "XDG_CONFIG_HOME": config,
            "XDG_DATA_HOME": os.path.join(folder, "data"), "GSETTINGS_BACKEND": "memory",
            # The chooser itself is GTK's own, not a portal's again.
            "GTK_USE_PORTAL": "0",
        }
        subprocess.run(["dbus-update-activation-environment", *(f"{k}={v}" for k, v in environment.items())],
                       check=True)
        # The test reads the dialogs through the accessibility bus of this session.
        os.environ.update(DISPLAY=session.display, XAUTHORITY=session.xauthority)

    @staticmethod
    def file_chooser_unreachable():
        """Why the portal's file chooser cannot be asked for (the bus starts the portal and its
        backend for this question); None when it can."""
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--reply-timeout=60000",
                                f"--dest={PORTAL_NAME}", "/org/freedesktop/portal/desktop",
                                "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.portal.FileChooser",
                                "string:version"], capture_output=True, text=True)
        if reply.returncode == 0:
            return None
        return "skipped: xdg-desktop-portal offers no file chooser with its GTK backend here: " + reply.stderr.strip()

    def stop(self):
        """Ends what the bus started for this test: the portal, its backend, the document portal
        and its permission store, and the accessibility bus."""
        for name in (PORTAL_NAME, BACKEND_NAME, "org.a11y.Bus", "org.freedesktop.portal.Documents",
                     "org.freedesktop.impl.portal.PermissionStore"):
            pid = process_of(name)
            if pid is not None:
                os.kill(pid, 15)


def descendants(node, depth=0):
    """Every accessible below node, depth first; those that vanish while read are left out."""
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is None:
            continue
        yield child
        if depth < 30:
            yield from descendants(child, depth + 1)


def role_and_name(node):
    """The role (Atspi.Role, whose names differ between AT-SPI versions) and name of node."""
    try:
        return node.get_role(), node.get_name()
    except GLib.Error:
        return None, None


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except GLib.Error:
        return False


def text_of(node):
    try:
        return Atspi.Text.get_text(node, 0, -1)
    except GLib.Error:
        return None


class GtkChooser:
    """The GTK backend's windows, read through their accessibility tree (AT-SPI), so that each
    key is typed once the dialog is ready for it and its effect is waited for."""

    def __init__(self, session):
        self.session = session

    def application(self):
        desktop = Atspi.get_desktop(0)
        Atspi.Accessible.clear_cache(desktop)
        for node in descendants(desktop, 30):
            if role_and_name(node) == (Atspi.Role.APPLICATION, "xdg-desktop-portal-gtk"):
                # Read afresh each time: the dialogs come and go.
                Atspi.Accessible.set_cache_mask(node, Atspi.Cache.NONE)
                return node
        return None

    def showing(self):
        """What the backend shows on screen, as (role, name, accessible)."""
        application = self.application()
        if application is None:
            return []
        windows = []
        for node in descendants(application):
            role, name = role_and_name(node)
            if has_state(node, Atspi.StateType.SHOWING):
                windows.append((role, name, node))
        return windows

    def dialog(self, title):
        for role, name, node in self.showing():
            if role == Atspi.Role.FILE_CHOOSER and name == title:
                return node
        return None

    def find(self, node, role, name=None, state=None):
        for child in descendants(node):
            child_role, child_name = role_and_name(child)
            if child_role == role and (name is None or child_name == name) and \
                    (state is None or has_state(child, state)):
                return child
        return None

    def focused(self, title, role):
        dialog = self.dialog(title)
        return None if dialog is None else self.find(dialog, role, state=Atspi.StateType.FOCUSED)

    def wait_for_dialog(self, title, focus_role):
        """Waits for the dialog titled `title`, with the keyboard focus in a widget of focus_role,
        and gives it the X focus, as a window manager does."""
        s = self.session
        s.wait_for(lambda: self.dialog(title) is not None and len(self.windows_named(f"^{title}$")) == 1,
                   f"the desktop's dialog {title}", timeout=60)
        # Moved off the window's title (no window manager places it), which drags are tried over.
        window = self.windows_named(f"^{title}$")[0]
        s.xdotool("windowmove", "--sync", window, 600, 300)
        s.xdotool("windowfocus", "--sync", window)
        s.wait_for(lambda: self.focused(title, focus_role) is not None, f"the keyboard focus in the dialog {title}")
        return self.dialog(title)

    def wait_for_closed(self, title):
        self.session.wait_for(lambda: self.windows_named(f"^{title}$") == [], f"the dialog {title} to close", timeout=60)

    def windows_named(self, pattern):
        """The ids of the windows on screen whose title matches; asked again while xdotool cannot
        tell (a window went away while it looked, as the backend's do when a dialog closes)."""
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                   env=self.session.env, capture_output=True, text=True)
            if not found.stderr.strip():
                return found.stdout.split()
            time.sleep(0.05)
        raise RuntimeError("xdotool cannot list the windows: " + found.stderr)

    def type_into_focus(self, title, text, expected):
        """Types text into the focused entry of the dialog and waits for it to read `expected`."""
        self.session.type_text(text)
        self.session.wait_for(lambda: text_of(self.focused(title, Atspi.Role.TEXT)) == expected, f"the entry to read {expected}")

    def selected_names(self, title):
        dialog = self.dialog(title)
        table = None if dialog is None else self.find(dialog, Atspi.Role.TABLE, "Files")
        if table is None:
            return set()
        return {role_and_name(cell)[1] for cell in descendants(table)
                if role_and_name(cell)[0] == Atspi.Role.TABLE_CELL and has_state(cell, Atspi.StateType.SELECTED)}

    def completions(self):
        """The names that the location entry's completion shows in its own window."""
        application = self.application()
        if application is None:
            return set()
        popups = [node for node in descendants(application, 30) if role_and_name(node)[0] == Atspi.Role.WINDOW]
        return {role_and_name(cell)[1] for popup in popups for cell in descendants(popup)
                if role_and_name(cell)[0] == Atspi.Role.TABLE_CELL and has_state(cell, Atspi.StateType.SHOWING)}

    def current_folder(self, title):
        """The name of the folder that the dialog shows: the path bar's button that is down."""
        dialog = self.dialog(title)
        button = None if dialog is None else self.find(dialog, Atspi.Role.TOGGLE_BUTTON, state=Atspi.StateType.CHECKED)
        return None if button is None else role_and_name(button)[1]


class PortalDialogs(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tessolan-portal-")
        self.addCleanup(self.folder.cleanup)
        self.work = os.path.join(self.folder.name, "work")
        self.pictures = os.path.join(self.folder.name, "pictures")
        os.mkdir(self.work)
        os.mkdir(self.pictures)
        self.wide, self.square, notes, self.japanese = road_of_one_use.make_fixtures(self.pictures)
        os.remove(notes)
        self.session = Session(PROGRAM, self.work, "", environment={
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]})
        self.addCleanup(self.session.__exit__)
        self.portal = PortalSession(self.folder.name, self.session)
        self.addCleanup(self.portal.stop)
        unreachable = self.portal.file_chooser_unreachable()
        if unreachable:
            global PORTAL_UNREACHABLE
            PORTAL_UNREACHABLE = unreachable
            self.skipTest(unreachable)
        self.chooser = GtkChooser(self.session)
        self.session.give_focus()

    def check_window_modal(self):
        """What the window does while the desktop's dialog is open: it answers (its event loop
        runs), takes no drop, and its output button and Ctrl+O open no second dialog."""
        s = self.session
        self.assertEqual(self.drop_status(), "refused")
        # From the event loop, as a click or a key would come: send waits for what it runs.
        s.tcl("after", 0, SAVE_BUTTON, "invoke")
        s.tcl("after", 0, "event", "generate", ".frame_bottom.tv", "<Control-Key-o>")
        s.tcl("update")
        self.assertEqual(len(self.chooser.windows_named(f"^({OPEN_TITLE}|{SAVE_TITLE})$")), 1)

    def drop_status(self):
        """What the window answers a drag source over its title (an XDND client of the test's)."""
        return subprocess.run(["/usr/bin/python3", X_CLIENT, "drop-status", *map(str, self.session.widget_centre(TITLE_LABEL))],
                              env=self.session.env, check=True, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    def upload_file(self, name):
        return os.path.join(self.work, name)

    def give_focus(self):
        """The X focus to the main window, found once no window goes away while it is looked for."""
        s = self.session
        s.wait_for(lambda: self.chooser.windows_named(r"Tessolan Ver\.") != [], "the main window")
        s.xdotool("windowfocus", "--sync", self.chooser.windows_named(r"Tessolan Ver\.")[0])

    def open_save_dialog(self):
        """The output button; waits for the save dialog with its proposed name in the focus."""
        self.give_focus()
        self.session.tcl("after", 0, SAVE_BUTTON, "invoke")
        return self.chooser.wait_for_dialog(SAVE_TITLE, Atspi.Role.TEXT)

    def check_upload_file(self, path):
        """The upload file of the three pictures in the chooser's order, byte for byte."""
        with open(path, "rb") as upload:
            data = upload.read()
        track = road_of_one_use.expected_track([road_of_one_use.square_pixel, road_of_one_use.wide_pixel,
                                                lambda x, y: BLUE])
        self.assertEqual(data[:14], b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0")
        self.assertEqual(data[14:22], b"MTrk" + len(track).to_bytes(4, "big"))
        self.assertTrue(data[22:] == track, "the track bytes")

    def test_open_and_save_through_the_portal(self):
        s, chooser = self.session, self.chooser
        # Ctrl+O: the GTK chooser, with the file types; Cancel first.
        printed = len(s.stdout().splitlines())
        s.key("ctrl+o")
        dialog = chooser.wait_for_dialog(OPEN_TITLE, Atspi.Role.TABLE)
        types = chooser.find(dialog, Atspi.Role.COMBO_BOX)
        self.assertEqual(role_and_name(types)[1], "画像", "the pictures' type is chosen first")
        self.assertEqual([role_and_name(item)[1] for item in descendants(types) if role_and_name(item)[0] == Atspi.Role.MENU_ITEM],
                         ["画像", "すべてのファイル"])
        self.check_window_modal()
        s.key("Escape")
        chooser.wait_for_closed(OPEN_TITLE)
        s.idle()
        self.assertEqual(s.tcl("set", "file_num_msg"), "00/32[ファイル]")
        self.assertEqual(s.stdout().splitlines()[printed:], [], "Cancel prints nothing")
        self.assertEqual(self.drop_status(), "accepted", "drops are taken again")

        # Ctrl+O again: the folder typed into the location (Ctrl+L), all its pictures chosen.
        self.give_focus()
        s.key("ctrl+o")
        chooser.wait_for_dialog(OPEN_TITLE, Atspi.Role.TABLE)
        s.key("ctrl+l")
        s.wait_for(lambda: chooser.focused(OPEN_TITLE, Atspi.Role.TEXT) is not None, "the location entry")
        names = {os.path.basename(path) for path in (self.wide, self.square, self.japanese)}
        chooser.type_into_focus(OPEN_TITLE, self.pictures + "/", self.pictures + "/")
        # Return once the entry's completion lists the folder: GTK reads the folder first.
        s.wait_for(lambda: names <= chooser.completions(), "the location's completion")
        s.key("Return")
        s.wait_for(lambda: chooser.current_folder(OPEN_TITLE) == "pictures" and
                   chooser.focused(OPEN_TITLE, Atspi.Role.TABLE) is not None, "the dialog to show the folder")
        s.key("ctrl+a")
        s.wait_for(lambda: names <= chooser.selected_names(OPEN_TITLE), "the three pictures to be selected")
        s.key("Return")
        chooser.wait_for_closed(OPEN_TITLE)
        s.wait_for(lambda: s.tcl("set", "file_num_msg") == "03/32[ファイル]", "the three pictures registered")
        self.assertEqual(s.tcl("set", "msg"), ADDED)
        self.assertEqual([s.tcl("lindex", s.tcl(".frame_bottom.tv", "item", f"Item_{slot:02d}", "-values"), 1)
                          for slot in range(3)], [self.square, self.wide, self.japanese])
        lines = s.stdout().splitlines()[printed:]
        self.assertEqual(lines[:4], ["JPEG", "PNG", "PNG", "file_num = 3"], "the three, in the chooser's order")
        self.assertEqual(len(lines), 5, lines)

        # The save dialog, in the working folder, proposes a name whose stem a typed one replaces.
        self.open_save_dialog()
        self.assertEqual(text_of(chooser.focused(SAVE_TITLE, Atspi.Role.TEXT)), "無題.mid")
        self.assertEqual(chooser.current_folder(SAVE_TITLE), "work")
        self.check_window_modal()
        chooser.type_into_focus(SAVE_TITLE, "upload", "upload.mid")
        s.key("Return")
        chooser.wait_for_closed(SAVE_TITLE)
        s.wait_for(lambda: s.tcl("set", "msg") == WRITTEN, "the upload file to be written")
        self.check_upload_file(self.upload_file("upload.mid"))

        # The proposed name of a file that exists: the dialog asks before the file is replaced,
        # and Replace does. (Nothing typed: a typed name that an existing file's begins with
        # would open the entry's completion, which takes the Return key on some GTK versions.)
        with open(self.upload_file("無題.mid"), "wb") as old:
            old.write(b"an older file")
        self.open_save_dialog()
        s.wait_for(lambda: text_of(chooser.focused(SAVE_TITLE, Atspi.Role.TEXT)) == "無題.mid", "the proposed name")
        s.key("Return")
        s.wait_for(lambda: any(role == Atspi.Role.PUSH_BUTTON and name == "Replace" for role, name, _ in chooser.showing()),
                   "the dialog's question about 無題.mid")
        with open(self.upload_file("無題.mid"), "rb") as old:
            self.assertEqual(old.read(), b"an older file", "nothing is written before the answer")
        s.key("alt+r")
        chooser.wait_for_closed(SAVE_TITLE)
        s.wait_for(lambda: s.tcl("set", "msg") == WRITTEN, "the upload file to be replaced")
        self.check_upload_file(self.upload_file("無題.mid"))

        # A name typed over the whole proposal, without an extension: ".mid" is added, as
        # Tk's dialog adds it.
        self.open_save_dialog()
        s.key("ctrl+a")
        chooser.type_into_focus(SAVE_TITLE, "second", "second")
        s.key("Return")
        chooser.wait_for_closed(SAVE_TITLE)
        s.wait_for(lambda: os.path.exists(self.upload_file("second.mid")) and s.tcl("set", "msg") == WRITTEN,
                   "second.mid to be written")
        self.check_upload_file(self.upload_file("second.mid"))

        # Cancel: nothing written, the status line empty.
        printed = len(s.stdout().splitlines())
        self.open_save_dialog()
        s.key("Escape")
        chooser.wait_for_closed(SAVE_TITLE)
        s.wait_for(lambda: s.stdout().splitlines()[printed:] == ["file not selected"], "the output command to end")
        self.assertEqual(s.tcl("set", "msg"), "")
        self.assertEqual(sorted(os.listdir(self.work)), ["second.mid", "upload.mid", "無題.mid"])
        self.assertEqual(s.stderr().count("file dialogs:"), 1, s.stderr())
        self.assertIn("file dialogs: the desktop's, through the XDG desktop portal", s.stderr())

        # The window closed, as a window manager's close button does, while the dialog is open:
        # the program ends at once.
        self.open_save_dialog()
        subprocess.run(["/usr/bin/python3", X_CLIENT, "close", s.tcl("wm", "frame", ".")], env=s.env, check=True,
                       timeout=30)
        self.assertEqual(s.wait_for_end(timeout=10), 0, "the program did not end at once")


class WithoutPortal(unittest.TestCase):
    """Tk's dialogs where the session has no portal, said once on standard error."""

    def check_tk_dialog(self, environment, reason):
        with tempfile.TemporaryDirectory(prefix="tessolan-noportal-") as folder:
            with Session(PROGRAM, folder, "", environment=environment) as s:
                s.give_focus()
                for _ in range(2):
                    s.key("ctrl+o")
                    s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and
                               s.tcl("winfo", "ismapped", DIALOG) == "1", "Tk's open dialog")
                    self.assertEqual(s.tcl("wm", "title", DIALOG), OPEN_TITLE)
                    s.wait_for(lambda: s.tcl("focus").startswith(DIALOG), "the focus in the dialog")
                    s.key("Escape")
                    s.wait_for(lambda: s.tcl("winfo", "ismapped", DIALOG) == "0", "the dialog to close")
                    s.give_focus()
                lines = [line for line in s.stderr().splitlines() if line.startswith("file dialogs:")]
                self.assertEqual(len(lines), 1, s.stderr())
                self.assertTrue(lines[0].startswith("file dialogs: Tk's (" + reason), lines[0])

    def test_no_session_bus(self):
        self.check_tk_dialog({"DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": ""}, "no session bus")

    def test_buses_without_a_portal(self):
        # A session bus that starts no service, as a bare X session's (dbus-launch) does; and
        # one that never answers the program's greeting, given up on after a few seconds.
        cases = [
            ("no portal", '<allow receive_sender="*"/>', "the session bus has no desktop portal with a file chooser"),
            ("no answer", "", "cannot connect to the session bus at "),
        ]
        for name, receiving, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="tessolan-bus-") as folder:
                config = os.path.join(folder, "bus.conf")
                with open(config, "w", encoding="utf-8") as out:
                    out.write(f"""<busconfig><type>session</type><listen>unix:dir={folder}</listen>
<policy context="default"><allow send_destination="*"/>{receiving}<allow own="*"/></policy>
</busconfig>""")
                bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                try:
                    address = bus.stdout.readline().strip()
                    self.check_tk_dialog({"DBUS_SESSION_BUS_ADDRESS": address}, reason)
                finally:
                    bus.terminate()
                    end_process(bus, 10)
                    bus.stdout.close()


if __name__ == "__main__":
    skip_unless_portal()
    if os.environ.get("TESSOLAN_PORTAL_TEST_BUS") != "1":
        # A session bus of the test's own, so that no desktop's portal is used or disturbed.
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv],
                   dict(os.environ, TESSOLAN_PORTAL_TEST_BUS="1"))
    PROGRAM = sys.argv[1]
    outcome = unittest.main(argv=sys.argv[:1] + sys.argv[3:], exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    if PORTAL_UNREACHABLE:
        print(PORTAL_UNREACHABLE)
        sys.exit(77)
