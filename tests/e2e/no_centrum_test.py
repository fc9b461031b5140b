#!/usr/bin/python3
"""With a ROS master but no coordinating node, the tracker waits for the
node's services (60 s) and the program then ends with status 1, logging the
frame thread's error; it never serves.
"""
import time
import unittest

from harness import RosMaster, Server

SERVICE_WAIT_S = 60.0


class NoCoordinatingNode(unittest.TestCase):
    def test_ends_with_status_1_after_the_service_wait(self):
        with RosMaster() as master:
            server = Server(master, wait=False)
            try:
                began = time.monotonic()
                server.start()
                status = server.wait_exit(SERVICE_WAIT_S + 120)
                took = time.monotonic() - began
                out, err = server.stdout(), server.stderr()
            finally:
                server.stop()
        self.assertEqual(status, 1, "\n".join(err))
        self.assertEqual([l for l in out if l.startswith("listening at")], [])
        self.assertGreaterEqual(took, SERVICE_WAIT_S - 1, "\n".join(err))
        reports = [l for l in err if " ERRO error: " in l]
        self.assertEqual(len(reports), 1, "\n".join(err))
        self.assertFalse(any(l.endswith("  frame_process_thread spawned") for l in err))
        self.assertFalse(any(l.startswith("Error: ") for l in err))  # not the start-up's report


if __name__ == "__main__":
    unittest.main(verbosity=2)
