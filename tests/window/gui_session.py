# SPDX-License-Identifier: MIT
"""Runs the real tessolan program on an X server of its own and acts on it as a user would.

Session starts Xvfb with an authorisation cookie (X access control on, which Tk's `send`
requires), starts the program there in a folder of the caller's choice, and offers:
  drop(files, rel)      a real XDND drop from a simulated file manager (xdnd-drop)
  click(widget), key()  pointer and keyboard through XTEST (xdotool)
  give_focus()          the X input focus to the main window, as a window manager gives it
  tcl(*words)           one Tcl command run inside the program through Tk's `send`, its words
                        passed as a list (never as script text), its result returned
  close()               closes the window and returns everything the program printed
  wait_for_end(timeout) waits for the program to end by itself and gives its exit status
Each session has its own display, so sessions may run in parallel. With display_env the
program runs on an X server of the caller's instead (XWayland under a compositor, say).
exit_unless_drag_tools(shared_dir) ends a test script as skipped where ../shared lacks them;
end_process(process, grace) waits for a process asked to end, and kills it after grace seconds.
"""

import base64
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time

APP_NAME = "tessolan"
WINDOW_TITLE = r"Tessolan Ver\."

# A wish process that forwards commands to the program: each input line holds the words of
# one command, Base64 of their UTF-8 text; the answer line is "ok" or "error" and the result.
PROBE_SCRIPT = r"""
wm withdraw .
set app [lindex $argv 0]
fconfigure stdin -translation lf -encoding ascii
fconfigure stdout -translation lf -encoding ascii
proc word {text} {encoding convertfrom utf-8 [binary decode base64 $text]}
proc answer {status text} {
  puts "$status [binary encode base64 [encoding convertto utf-8 $text]]"
  flush stdout
}
while {[gets stdin line] >= 0} {
  set command {}
  foreach text [split $line] {lappend command [word $text]}
  if {[catch {send -- $::app $command} result]} {answer error $result} else {answer ok $result}
}
exit
"""


def exit_unless_drag_tools(shared_dir):
    """Ends the script with ctest's skip status (77) when shared_dir has no drag-and-drop tools."""
    if not os.path.exists(os.path.join(shared_dir, "tools", "xdnd-drop")):
        print(f"skipped: {shared_dir}/tools/xdnd-drop is absent")
        sys.exit(77)


def end_process(process, grace):
    """Waits for a process that was asked to end; kills it when it is still there after
    `grace` seconds."""
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


class TclError(RuntimeError):
    pass


class Session:
    def __init__(self, program, workdir, shared_dir, screen="1280x1024x24", server_options=(), resources=None,
                 work_area=None, window_manager=False, panel=0, environment=None, display_env=None):
        """server_options: more options for Xvfb (-dpi 192); resources: the X resources that a
        desktop sets for its programs (the root window's RESOURCE_MANAGER, as xrdb writes it),
        set before the program starts; work_area: (x, y, width, height), the part of the screen
        that a desktop's panels leave to windows, as its window manager states it on the root
        window (_NET_WORKAREA, one desktop); window_manager: a window manager (mutter) frames
        the windows and states the work area itself, less a panel of `panel` pixels along the
        screen's bottom edge; environment: more variables for the program;
        display_env: the DISPLAY and XAUTHORITY of an X server that the caller runs, in place
        of an Xvfb of the session's own; screen, server_options and resources are then the caller's."""
        self.program = program
        self.workdir = workdir
        self.xdnd_drop = os.path.join(shared_dir, "tools", "xdnd-drop")
        self._auth_dir = tempfile.mkdtemp(prefix="tessolan-x-")
        self._xvfb = self._app = self._probe = self._window_manager = self._panel = None
        self._running = True
        self._stdout_path = os.path.join(self._auth_dir, "stdout")
        self._stderr_path = os.path.join(self._auth_dir, "stderr")
        try:
            if display_env is None:
                # The X server would drop the root window's properties when xprop, its first
                # client, disconnects: -noreset keeps them.
                root_properties = []
                if resources is not None:
                    root_properties.append(("RESOURCE_MANAGER", "8s", resources))
                if work_area is not None:
                    root_properties.append(("_NET_WORKAREA", "32c", ", ".join(str(v) for v in work_area)))
                self._start_server(screen, (*server_options, "-noreset") if root_properties else server_options)
                for name, format_, value in root_properties:
                    subprocess.run(["xprop", "-root", "-format", name, format_, "-set", name, value], env=self.env,
                                   check=True)
                if window_manager:
                    self._screen_height = int(screen.split("x")[1])
                    self._start_window_manager(panel)
            else:
                self.display = display_env["DISPLAY"]
                self.env = dict(os.environ, **display_env)
            self._start_program(environment or {})
            self._start_probe()
            self.wait_for(lambda: self.tcl("winfo", "ismapped", ".") == "1", "the main window to show")
            self.wait_for(self._window_visible, "the main window to be found by its title")
        except BaseException:
            self._stop()
            raise

    # --- set-up -----------------------------------------------------------------------

    def _start_server(self, screen, server_options):
        cookie = secrets.token_hex(16)
        server_auth = os.path.join(self._auth_dir, "server")
        self.xauthority = os.path.join(self._auth_dir, "client")
        for auth_file in (server_auth, self.xauthority):
            open(auth_file, "wb").close()
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie], check=True)
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-auth", server_auth, "-nolisten", "tcp",
             "-screen", "0", screen, *server_options],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as display_fd:
            number = display_fd.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        subprocess.run(["xauth", "-q", "-f", self.xauthority, "add", self.display, ".", cookie], check=True)
        self.env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=self.xauthority)

    def _root_property(self, name):
        return subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True).stdout

    def _start_window_manager(self, panel):
        self._window_manager = subprocess.Popen(["mutter", "--x11", "--replace", "--sm-disable"], env=self.env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
        self.wait_for(lambda: "window id" in self._root_property("_NET_SUPPORTING_WM_CHECK"), "the window manager")
        if panel:
            self._panel = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "x_client.py"),
                                            "panel", str(panel)], env=self.env, stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, text=True)
            if self._panel.stdout.readline().strip() != "ready":
                raise RuntimeError("the panel did not show")
            self.wait_for(lambda: self._work_area_height() == self._screen_height - panel,
                          "the work area to leave out the panel")

    def _work_area_height(self):
        values = self._root_property("_NET_WORKAREA").partition("=")[2].split(",")
        return int(values[3]) if len(values) >= 4 else None

    def _start_program(self, environment):
        self._stdout = open(self._stdout_path, "wb")
        self._stderr = open(self._stderr_path, "wb")
        self._app = subprocess.Popen([self.program], cwd=self.workdir, env=dict(self.env, **environment),
                                     stdin=subprocess.DEVNULL, stdout=self._stdout, stderr=self._stderr)

    def _start_probe(self):
        script = os.path.join(self._auth_dir, "probe.tcl")
        with open(script, "w", encoding="utf-8") as out:
            out.write(PROBE_SCRIPT)
        self._probe = subprocess.Popen(["wish", script, APP_NAME], env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True, encoding="ascii")
        self._send_refusal = ""
        try:
            self.wait_for(self._program_answers, "the program to answer Tk's send")
        except TimeoutError as error:
            raise TimeoutError(f"{error} (the last answer: {self._send_refusal}; the program's errors: "
                               f"{self.stderr()!r})") from None

    def _program_answers(self):
        try:
            self.tcl("set", "tcl_version")
            return True
        except TclError as refusal:
            self._send_refusal = str(refusal)
            return False

    def _window_visible(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                               env=self.env, capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip() != ""

    # --- acting and reading -----------------------------------------------------------

    def wait_for(self, condition, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            if self._app is not None and self._app.poll() is not None:
                raise RuntimeError(f"tessolan ended (status {self._app.returncode}) while waiting for {what}: "
                                   + self.stderr())
            if condition():
                return
            if time.monotonic() > deadline:
                raise TimeoutError("timed out waiting for " + what)
            time.sleep(0.05)

    def tcl(self, *words):
        self._probe.stdin.write(" ".join(_b64(str(word)) for word in words) + "\n")
        self._probe.stdin.flush()
        line = self._probe.stdout.readline()
        if not line:
            raise RuntimeError("the send probe ended")
        status, _, text = line.rstrip("\n").partition(" ")
        result = base64.b64decode(text).decode("utf-8")
        if status != "ok":
            raise TclError(result)
        return result

    def tcl_list(self, *words):
        """The result of a command that returns a list, split by Tcl itself."""
        value = self.tcl(*words)
        count = int(self.tcl("llength", value))
        return [self.tcl("lindex", value, index) for index in range(count)]

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)

    def give_focus(self):
        """Gives the main window the X input focus, as a window manager does when it maps a new
        window (Xvfb runs none), so that keys go to it without a pointer over it."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                               env=self.env, capture_output=True, text=True, check=True)
        self.xdotool("windowfocus", "--sync", found.stdout.split()[0])

    def drop(self, files, rel=(0.5, 0.5), at=None):
        """Drops files at a point of the window given as fractions of its size, or at screen
        coordinates `at`."""
        where = ["--at", str(at[0]), str(at[1])] if at else ["--name", WINDOW_TITLE, "--rel", str(rel[0]), str(rel[1])]
        subprocess.run([self.xdnd_drop, *where, "--", *files], env=self.env, check=True, timeout=60)

    def widget_centre(self, widget):
        x = int(self.tcl("winfo", "rootx", widget)) + int(self.tcl("winfo", "width", widget)) // 2
        y = int(self.tcl("winfo", "rooty", widget)) + int(self.tcl("winfo", "height", widget)) // 2
        return x, y

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", x, y)
        time.sleep(0.1)
        self.xdotool("click", button)

    def click(self, widget, button=1):
        self.click_at(*self.widget_centre(widget), button=button)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 30, text)

    def idle(self):
        """Returns once the program has handled every event queued so far."""
        self.tcl("update", "idletasks")

    def stdout(self):
        with open(self._stdout_path, "rb") as out:
            return out.read().decode("utf-8")

    def stderr(self):
        with open(self._stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")

    # --- the end ----------------------------------------------------------------------

    def close(self):
        """Closes the window as its close button does and returns the program's stdout lines."""
        self.tcl("after", "idle", "destroy .")
        status = self._app.wait(timeout=20)
        self._app = None
        lines = self.stdout().splitlines()
        self._stop()
        if status != 0:
            raise RuntimeError(f"tessolan ended with status {status}")
        return lines

    def wait_for_end(self, timeout):
        """Waits for the program to end by itself; returns its exit status, or None when it
        is still running after `timeout` seconds."""
        try:
            status = self._app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self._app = None
        self._stop()
        return status

    def _stop(self):
        if self._probe is not None:
            self._probe.stdin.close()
            self._probe.stdout.close()
        if self._panel is not None:
            self._panel.stdin.close()
            self._panel.stdout.close()
        for process in (self._probe, self._app, self._panel, self._window_manager, self._xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                end_process(process, 10)
        for stream in ("_stdout", "_stderr"):
            if hasattr(self, stream):
                getattr(self, stream).close()
        self._probe = self._app = self._panel = self._window_manager = self._xvfb = None
        self._running = False
        shutil.rmtree(self._auth_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._running:
            self._stop()
