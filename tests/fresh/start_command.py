# SPDX-License-Identifier: MIT
"""The README's first command on a machine that has never built tessolan: scripts/start
installs what building needs, builds the program and opens its window, which shows its
title and closes as its close button closes it, with status 0.

usage: start_command.py   (from anywhere; runs the scripts/start of this checkout)
"""

import os
import sys
import unittest

CHECKOUT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(CHECKOUT, "tests", "window"))
from gui_session import Session  # noqa: E402


class Start(Session):
    """A session whose program first installs packages and builds: minutes, not seconds."""

    def wait_for(self, condition, what, timeout=900.0):
        super().wait_for(condition, what, timeout)


class StartCommand(unittest.TestCase):
    def test_start_opens_the_window(self):
        with Start(os.path.join(CHECKOUT, "scripts", "start"), CHECKOUT, os.path.join(CHECKOUT, "..", "shared")) as s:
            self.assertEqual(s.tcl("wm", "title", "."), "Tessolan Ver.1.1.0_linux(20261218)")
            s.close()


if __name__ == "__main__":
    unittest.main()
