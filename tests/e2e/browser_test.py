#!/usr/bin/python3
"""The real program's page in headless Chromium (live_page_check.mjs): the
camera's name on the control page and live pictures that keep coming
because the page acknowledges them.
"""
import json
import os
import subprocess
import unittest

from harness import CAMERA, Rig, chromium_command, error_lines


class Browser(unittest.TestCase):
    def test_page_shows_camera_name_and_live_pictures(self):
        command = chromium_command("live_page_check.mjs")
        with Rig() as rig:
            p = subprocess.run(command + [rig.server.url, CAMERA],
                               env=dict(os.environ), capture_output=True, text=True, timeout=480)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            seen = json.loads(p.stdout.splitlines()[-1])
            self.assertGreater(seen["frames"][1], seen["frames"][0])
            self.assertIsNone(rig.server.proc.poll())
            self.assertEqual(error_lines(rig.server.stderr()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
