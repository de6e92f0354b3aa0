# SPDX-License-Identifier: MIT
"""GNOME's compositor, mutter, headless with a virtual monitor and XWayland, on a private
session bus, for tests that need a Wayland desktop as Debian installs it.

run_in_mutter(command, ...) runs `command` as mutter's own client command, inside
`dbus-run-session`, and stops everything that it started when the command ends or its time
runs out, daemons that left their parents included (this process is their subreaper).
Inside, the command finds DISPLAY, XAUTHORITY (XWayland) and WAYLAND_DISPLAY set, and uses:
  start_pipewire(folder)  PipeWire and WirePlumber, which mutter's screen casts go through
  Pointer()               the pointer, moved and pressed through mutter's remote desktop,
                          on the monitor's screen cast stream
"""

import ctypes
import os
import signal
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MUTTER = "/usr/bin/mutter"
WAYLAND_DISPLAY = "tessolan-wayland"
BTN_LEFT = 0x110  # Linux input event code of the primary button
PR_SET_CHILD_SUBREAPER = 36


class MutterDidNotStart(RuntimeError):
    """mutter ended before it ran the command: this machine cannot run it."""


def run_in_mutter(command, folder, timeout, monitor="1600x1200", start_timeout=60):
    """Runs command under mutter on a private bus; returns its exit status (mutter reports 0 or
    1). The command must create folder/started at once, which tells its failure from mutter's.
    Raises MutterDidNotStart with mutter's last words when mutter ended, or had not run the
    command after `start_timeout` seconds, and TimeoutError after `timeout` seconds."""
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory",
               XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
               XDG_DATA_HOME=os.path.join(folder, "data"), XDG_SESSION_TYPE="wayland",
               # No accessibility bus: GTK 3 and 4 (mutter's frames) would have the bus start one for nothing.
               NO_AT_BRIDGE="1", GTK_A11Y="none")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    make_x11_socket_folder()
    log_path = os.path.join(folder, "mutter.log")
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    with open(log_path, "wb") as log:
        mutter = subprocess.Popen(
            ["dbus-run-session", "--", MUTTER, "--headless", "--wayland", "--virtual-monitor", monitor,
             "--wayland-display", WAYLAND_DISPLAY, "--", *command],
            env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    started = os.path.join(folder, "started")
    begun = time.monotonic()
    try:
        while mutter.poll() is None and not os.path.exists(started) and time.monotonic() - begun < start_timeout:
            time.sleep(0.05)
        ended_by_itself = mutter.returncode
        if os.path.exists(started):
            try:
                return mutter.wait(timeout=max(1.0, timeout - (time.monotonic() - begun)))
            except subprocess.TimeoutExpired:
                raise TimeoutError(f"mutter and the test in it took more than {timeout} s") from None
    finally:
        stop_descendants(mutter)
    with open(log_path, encoding="utf-8", errors="replace") as log:
        last_words = "".join(log.readlines()[-15:])
    if ended_by_itself is None:
        raise MutterDidNotStart(f"mutter had not started after {start_timeout} s:\n{last_words}")
    raise MutterDidNotStart(f"mutter ended with status {ended_by_itself} before it ran the test:\n{last_words}")


def make_x11_socket_folder():
    """The folder of X sockets, as a booting system makes it (systemd-tmpfiles): mutter 48
    refuses to start XWayland when it has to make it itself, since the umask takes the
    folder's write access for others away, and a fresh root or container may lack it."""
    folder = "/tmp/.X11-unix"
    if os.path.isdir(folder):
        return
    try:
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
    except OSError:
        pass  # mutter says what it lacks


def _children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as listing:
            return [int(child) for child in listing.read().split()]
    except OSError:
        return []


def _descendants(pid):
    found = []
    for child in _children(pid):
        found += [child] + _descendants(child)
    return found


def stop_descendants(leader):
    """Ends the process group of `leader`, then every process left below this one: daemons
    that left the group or their parents are ours too, as the subreaper."""
    for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(leader.pid, sig)
        except ProcessLookupError:
            pass
        for pid in _descendants(os.getpid()):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            leader.poll()
            _reap()
            if leader.returncode is not None and not _descendants(os.getpid()):
                return
            time.sleep(0.05)


def _reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# --- inside mutter -----------------------------------------------------------------------

def start_pipewire(folder, timeout=20.0):
    """Starts PipeWire and WirePlumber, its session manager, with their output in folder;
    returns them once PipeWire's socket is there."""
    processes = []
    for program in ("pipewire", "wireplumber"):
        log = open(os.path.join(folder, program + ".log"), "wb")
        processes.append(subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        log.close()
        if program == "pipewire":
            socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0")
            _wait(lambda: os.path.exists(socket) or processes[0].poll() is not None, "PipeWire's socket", timeout)
        if processes[-1].poll() is not None:
            raise RuntimeError(f"{program} ended with status {processes[-1].returncode}")
    return processes


def _wait(condition, what, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        GLib.MainContext.default().iteration(False)
        time.sleep(0.01)


class Pointer:
    """The pointer of mutter's remote desktop, on the virtual monitor's screen cast stream
    (absolute motion is given in a stream's coordinates)."""

    def __init__(self, timeout=30.0):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        for name in ("org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"):
            self._wait_for_name(name, timeout)
        self.session = self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                  "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
        session_id = self._call("org.gnome.Mutter.RemoteDesktop", self.session, "org.freedesktop.DBus.Properties",
                                "Get", GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                             "SessionId")), "(v)")[0]
        cast = self._call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                          "org.gnome.Mutter.ScreenCast", "CreateSession",
                          GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                          "(o)")[0]
        # The empty connector name is the primary monitor, the virtual one here.
        self.stream = self._call("org.gnome.Mutter.ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session",
                                 "RecordMonitor", GLib.Variant("(sa{sv})", ("", {})), "(o)")[0]
        added = []
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                  "PipeWireStreamAdded", self.stream, None, Gio.DBusSignalFlags.NONE,
                                  lambda *args: added.append(args[5][0]))
        self._remote("Start")
        _wait(lambda: added, "the screen cast's PipeWire stream", timeout)
        self.node = added[0]

    def _wait_for_name(self, name, timeout):
        owned = []
        watch = Gio.bus_watch_name_on_connection(self.bus, name, Gio.BusNameWatcherFlags.NONE,
                                                 lambda *_: owned.append(True), None)
        try:
            _wait(lambda: owned, f"mutter's D-Bus name {name}", timeout)
        finally:
            Gio.bus_unwatch_name(watch)

    def _call(self, name, path, interface, method, args, reply_type):
        reply = self.bus.call_sync(name, path, interface, method, args,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def _remote(self, method, args=None):
        self._call("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                   method, args, None)

    def move(self, x, y):
        self._remote("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, float(x), float(y))))

    def button(self, pressed):
        self._remote("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)))

    def screenshot(self, path):
        """One frame of the monitor as a PNG (GStreamer's PipeWire source)."""
        subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}", "num-buffers=1", "!",
                        "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
