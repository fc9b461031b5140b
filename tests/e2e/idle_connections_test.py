#!/usr/bin/python3
"""The program at a descriptor limit of 1024 under a thousand connections
that each send the start of a request and nothing more: it keeps serving,
its ROS link keeps polling the coordinating node, an event stream opened
before stays open, every half-open connection is closed in time, and an
interrupt still ends the run with status 0.
"""
import resource
import socket
import time
import unittest

from harness import EventStream, Rig, start_with_descriptor_limit

HALF_OPEN = 1020
DESCRIPTOR_LIMIT = 1024


class IdleConnections(unittest.TestCase):
    def test_half_open_connections_leave_the_program_serving(self):
        with Rig(start_server=False) as rig:
            soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
            self.assertGreater(soft, HALF_OPEN + 100, "the test itself needs the descriptors")
            server = start_with_descriptor_limit(rig, DESCRIPTOR_LIMIT)
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])
                idle = []
                try:
                    for _ in range(HALF_OPEN):
                        s = socket.create_connection(("127.0.0.1", server.port), timeout=60)
                        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n".encode())
                        idle.append(s)
                    polls = len(rig.sim.requests("get_and_clear_commands"))
                    # A request is served at once: the oldest half-open connection makes room.
                    conn = server.connection(timeout=30)
                    try:
                        conn.request("GET", "/")
                        self.assertEqual(conn.getresponse().status, 200)
                    except OSError as e:
                        self.fail(f"GET / failed ({e!r}); program exit status {server.proc.poll()}; stderr:\n"
                                  + "\n".join(server.stderr()[-20:]))
                    finally:
                        conn.close()
                    self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))
                    # The ROS link went on polling meanwhile.
                    rig.sim.wait_requests("get_and_clear_commands", polls + 3, timeout=30)
                    # Every half-open connection is closed by the server.
                    for s in idle:
                        self.assertEqual(s.recv(1), b"")
                finally:
                    for s in idle:
                        s.close()
                # The event stream opened before is still served.
                count = len(events.states)
                server.to_camera(cookie, {"CamArgSetIsTracking": False})
                events.wait_state(lambda s: not s["is_tracking"], start=count)
            self.assertEqual(server.interrupt(), 0)
            warnings = [l for l in server.stderr() if " WARN " in l]
            self.assertTrue(any("256 connections open, the most this server keeps; closed" in l for l in warnings),
                            "\n".join(warnings[-20:]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
