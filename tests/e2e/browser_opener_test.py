#!/usr/bin/python3
"""--browser: the program announces "Opening browser at <address>" instead
of "listening at", hands the address to the desktop's opener (xdg-open) as
one argument, and keeps serving when the opener fails or is missing.

A stand-in xdg-open on PATH records its arguments and exits with the status
the test chooses.
"""
import os
import shutil
import tempfile
import unittest

from harness import Rig, error_lines, wait_until

OPENER = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done > "$OPENER_LOG"
exit {status}
"""


class BrowserOpener(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="q2-opener-")
        self.log = os.path.join(self.bin, "args")

    def tearDown(self):
        shutil.rmtree(self.bin, ignore_errors=True)

    def install_opener(self, status):
        path = os.path.join(self.bin, "xdg-open")
        with open(path, "w") as f:
            f.write(OPENER.format(status=status))
        os.chmod(path, 0o755)

    def run_program(self, env):
        rig = Rig(browser=True, log="error,tarsio=trace", env=env)
        self.addCleanup(rig.stop)
        return rig.start().server

    def test_opener_gets_the_address(self):
        self.install_opener(0)
        server = self.run_program({"PATH": self.bin + ":" + os.environ["PATH"], "OPENER_LOG": self.log})
        self.assertEqual(server.stdout()[0], f"Opening browser at {server.url}")
        wait_until(lambda: any("Browser opened" in l for l in server.stderr()), 30, "opener finished")
        with open(self.log) as f:
            self.assertEqual(f.read(), server.url + "\n")
        self.assertEqual(server.request("GET", "/")[0], 200)
        self.assertEqual(server.interrupt(), 0)
        self.assertFalse(any(l.startswith("listening at") for l in server.stdout()))

    def test_failing_or_missing_opener_leaves_the_server_serving(self):
        self.install_opener(3)
        cases = [
            ({"PATH": self.bin + ":" + os.environ["PATH"], "OPENER_LOG": self.log},
             "Error opening brower: xdg-open failed with exit status: 3"),
            # The program finds no opener at all.
            ({"PATH": "/nonexistent"}, "Error opening brower: No such file or directory (os error 2)"),
        ]
        for env, message in cases:
            with self.subTest(message=message):
                server = self.run_program(env)
                wait_until(lambda: any(message in l for l in server.stderr()), 30, "opener error logged")
                self.assertEqual(server.request("GET", "/")[0], 200)
                self.assertEqual(server.interrupt(), 0)
                self.assertEqual([l for l in error_lines(server.stderr()) if "opening brower" not in l], [])


if __name__ == "__main__":
    unittest.main()
