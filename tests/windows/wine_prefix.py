# SPDX-License-Identifier: MIT
"""The Wine prefixes of the Windows tests: one made per run with `wineboot --init`, and a copy
of it for each test that wants a prefix of its own.

wineboot is the one slow and load-sensitive step of a prefix: on two busy cores it has
returned 53 once, after making two prefixes without fault. So it runs once per run, for the
template, and is tried a second time if it fails, with the first try's output printed; every
test then starts from a copy of the template, which takes a second and cannot fail that way,
and changes in it what it needs (LogPixels, ...) with `wine reg`. A copy rather than one
prefix shared by all: the tests install and uninstall the program, change the resolution and
leave Wine's state behind, and each has to find the prefix as wineboot made it.

usage: wine_prefix.py TEMPLATE [COPY...]
  makes TEMPLATE unless it is there (made whole), then each COPY afresh from it
"""

import os
import shutil
import subprocess
import sys

# Wine's own dialogs draw in Tahoma and "MS Shell Dlg", which lack Japanese letters; the
# template has them drawn in Debian's Noto Sans CJK instead.
FONT_REPLACEMENTS = ["MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "MS UI Gothic", "Segoe UI"]
CJK_FONT = "Noto Sans CJK JP"

# Written last into a template: one that a failed or interrupted run left half made has none.
MADE = ".tessolan-template"
# The home folder that the template's links point into.
HOME_FOLDER = ".tessolan-home-folder"


def wine_environment(prefix, **more):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", **more)


def make_template(template):
    """Makes the prefix TEMPLATE with wineboot, unless a whole one is there already."""
    if os.path.exists(os.path.join(template, MADE)):
        return
    # wineboot needs no display for a prefix; without one it draws no window, which only
    # slows it down. The home folder's links (Documents, ...) are re-pointed in each copy.
    env = wine_environment(template)
    env.pop("DISPLAY", None)
    for attempt in (1, 2):
        shutil.rmtree(template, ignore_errors=True)
        done = subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=600)
        # wineboot returns before the wineserver has written the registry: wait for it.
        subprocess.run(["wineserver", "-w"], env=env, timeout=600)
        if done.returncode == 0:
            break
        print(f"wineboot --init for {template} returned {done.returncode} (try {attempt} of 2); it printed:\n"
              + (done.stdout + done.stderr).decode("utf-8", "replace"), file=sys.stderr)
        if attempt == 2:
            raise RuntimeError(f"wineboot --init could not make the Wine prefix {template}")
    for face in FONT_REPLACEMENTS:
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", face, "/d", CJK_FONT,
                        "/f"], env=env, check=True, capture_output=True, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, timeout=600)
    with open(os.path.join(template, HOME_FOLDER), "w", encoding="utf-8") as f:
        f.write(os.path.realpath(os.environ["HOME"]))
    open(os.path.join(template, MADE), "w").close()


def end_wine_in(prefix):
    """Ends the Wine processes of PREFIX and waits until its wineserver has gone. A wineserver
    is found by the device and inode of its prefix's folder: one still ending for a prefix just
    deleted could be found again by a new prefix whose folder gets the freed inode."""
    env = wine_environment(prefix)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)


def fresh_copy(template, prefix):
    """PREFIX afresh as a copy of TEMPLATE, its links into the template's home folder (Wine links
    Documents, Desktop, ... to the home folder's) pointed into this process's HOME instead."""
    if os.path.exists(prefix):
        end_wine_in(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    # Not the file that names the template's wineserver (Wine 8 keeps one in the prefix): a
    # copy has a server of its own.
    shutil.copytree(template, prefix, symlinks=True, ignore=lambda folder, names:
                    ["wineserver"] if folder == template else [])
    with open(os.path.join(template, HOME_FOLDER), encoding="utf-8") as f:
        template_home = f.read()
    for name in (MADE, HOME_FOLDER):
        os.remove(os.path.join(prefix, name))
    home = os.path.realpath(os.environ["HOME"])
    for folder, subfolders, files in os.walk(os.path.join(prefix, "drive_c", "users")):
        for name in subfolders + files:
            link = os.path.join(folder, name)
            if not os.path.islink(link):
                continue
            target = os.readlink(link)
            if target == template_home or target.startswith(template_home + os.sep):
                os.remove(link)
                os.symlink(home + target[len(template_home):], link)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.split("usage: ")[1])
    template = os.path.abspath(sys.argv[1])
    make_template(template)
    for copy in sys.argv[2:]:
        fresh_copy(template, os.path.abspath(copy))


if __name__ == "__main__":
    main()
