#!/usr/bin/python3
"""An interrupt ends the run cleanly whatever is under way: status 0 after
"shutting down", no error line, and a movie that was open is complete (its
header's frame count equals its records).

While a browser streams: its event stream is still open when the interrupt
comes, so the server waits for it and ends it; the server and its timers go
before the event loop that carries them (a sanitizer build reports
anything that touches the loop after it has gone).

Right after a burst of callbacks: about a thousand arrive on one kept-alive
connection, every request written at once, faster than
frame_process_thread takes its messages: when the interrupt comes,
"reset_background" messages still wait for room in the frame queue, and
camera commands that the camera-command task cannot pass on (its own
message waits for the frame queue too) wait for room in the camera-command
queue. Their waits must neither outlive the event loop nor end the run as a
failure.

The camera delivers more frames than the frame thread can take, so the
frame queue is full all the time; a run in which it never filled (a camera
starved on a loaded machine) shows nothing and is reported as skipped.
Q2_BURST_RUNS repeats each burst case.
"""
import json
import os
import signal
import socket
import threading
import unittest

from harness import EventStream, Rig, error_lines, read_fmf, wait_until

# Frames come faster than the frame thread tracks and records them, but not
# faster than the event loop takes them from the camera (also in a
# sanitizer build).
DEVICES = os.environ.get("Q2_BURST_DEVICES", "width=640,height=480,fps=500,scene=ramp")
RUNS = int(os.environ.get("Q2_BURST_RUNS", "1"))
MIN_RECORDS = 20


def pipelined_callbacks(server, cookie, callbacks):
    """POSTs every (name, args) of `callbacks` to "/callback" on one
    connection without waiting for answers; returns their statuses."""
    requests = []
    for name, args in callbacks:
        body = json.dumps({"name": name, "args": args}).encode()
        head = (f"POST /callback HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                f"Content-Type: application/json\r\nCookie: {cookie}\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        requests.append(head + body)
    with socket.create_connection(("127.0.0.1", server.port), timeout=60) as s:
        # Answers are read while requests are written, so neither side
        # waits for the other's buffer.
        writer = threading.Thread(target=s.sendall, args=(b"".join(requests),), daemon=True)
        writer.start()
        f = s.makefile("rb")
        statuses = []
        while len(statuses) < len(callbacks):
            status_line = f.readline()
            if not status_line:
                break
            statuses.append(int(status_line.split()[1]))
            length = 0
            while (line := f.readline()) not in (b"\r\n", b""):
                key, _, value = line.decode("latin-1").partition(":")
                if key.lower() == "content-length":
                    length = int(value)
            f.read(length)
        writer.join(60)
        f.close()
    return statuses


class Interrupt(unittest.TestCase):
    def test_interrupt_while_a_browser_streams(self):
        with Rig() as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])
                server.proc.send_signal(signal.SIGINT)
                status = server.wait_exit(60)
                events.wait(lambda e: e.ended, 30)
            out, err = server.stdout(), server.stderr()
            self.assertEqual(status, 0, "\n".join(err[-30:]))
            self.assertIn("shutting down", out)
            self.assertEqual(error_lines(err), [])

    def test_interrupt_right_after_a_burst_of_callbacks(self):
        rows = [
            # what, callbacks of the burst
            ("reset_background", [("reset_background", None)] * 1000),
            ("reset_background, then camera commands",
             [("reset_background", None)] * 1000 + [("to_camera", {"SetIsSavingTracking": False})] * 300),
        ]
        for what, burst in rows:
            for run in range(RUNS):
                with self.subTest(burst=what, run=run):
                    self.burst_then_interrupt(burst)

    def burst_then_interrupt(self, burst):
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                state = events.wait_state(lambda s: s["is_tracking"])
                # The background model learns from every frame: the frame
                # thread's heaviest setting, so it falls behind the camera.
                config = state["actual_exp_config_yaml"]
                self.assertIn("bg_update_interval: 100\n", config)
                server.to_camera(cookie, {"CamArgSetExpConfig": config.replace(
                    "bg_update_interval: 100\n", "bg_update_interval: 1\n")})
                start = len(events.states)
                server.to_camera(cookie, {"SetIsRecording": True})
                events.wait_state(lambda s: s["is_recording"], start=start)
            movie = wait_until(server.movies, 30, "movie file")[0]
            wait_until(lambda: os.path.getsize(movie) > 41 + MIN_RECORDS * (640 * 480 + 8), 60, "movie records")

            statuses = pipelined_callbacks(server, cookie, burst)
            server.proc.send_signal(signal.SIGINT)
            status = server.wait_exit(60)
            out, err = server.stdout(), server.stderr()
            self.assertEqual(statuses, [200] * len(burst))
            self.assertEqual(status, 0, "\n".join(err[-30:]))
            self.assertIn("shutting down", out)
            self.assertEqual(error_lines(err), [])
            header, records = read_fmf(movie)
            self.assertGreaterEqual(len(records), MIN_RECORDS)
            self.assertEqual(header["trailing"], 0)
            self.assertEqual(header["count"], len(records))
            if not any(" WARN frame queue full: " in l for l in err):
                # A starved camera (a loaded machine) let the frame thread
                # keep up: nothing had to wait, so nothing was shown.
                self.skipTest("the frame queue never filled")


if __name__ == "__main__":
    unittest.main(verbosity=2)
