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

The camera delivers frames as fast as the event loop hands its buffers
back, and the background model learns from every frame, so the frame
thread falls behind and the frame queue is full all the time, on any
machine: the camera writes each pixel once and the loop copies it once,
where the tracker works on it several times over, in floating point. A run in which the queue never filled
shows nothing and is reported as skipped. Q2_BURST_RUNS repeats each
burst case.

A hang-up ignored from the start (as under nohup) stays ignored: the
program goes on serving until it is interrupted.

While the coordinating node sends a command at every poll: the frame
thread, slowed down by a costly tracker configuration, still drains a full
frame queue after the camera-command task has ended, and the tracker keeps
forwarding the node's commands to it. Those are dropped with a debug line;
the run still ends with status 0 and a complete movie. The case runs
Q2_COMMAND_RUNS times (default 3) and prints how many commands met the end
in each; when none did in any run, it is reported as skipped.
"""
import json
import os
import signal
import socket
import threading
import time
import unittest

from harness import EventStream, Rig, Server, error_lines, read_fmf, wait_until

# As fast as queued buffers allow: the camera waits for the event loop to
# hand each buffer back, so frames come as fast as the loop takes them,
# faster than the frame thread tracks and records them.
DEVICES = os.environ.get("Q2_BURST_DEVICES", "width=640,height=480,fps=0,scene=ramp")
RUNS = int(os.environ.get("Q2_BURST_RUNS", "1"))
MIN_RECORDS = 20

COMMAND_RUNS = int(os.environ.get("Q2_COMMAND_RUNS", "3"))
# As fast as buffers allow, and a tracker that finds and reports every
# pixel: the frame thread falls far behind the camera.
COMMAND_DEVICES = "fps=0"
# 200 frames of 640 x 480 wait at most: the drain outlasts a command poll
# (once a second) but stays short in a sanitizer build.
COMMAND_QUEUE_BYTES = str(200 * 640 * 480)
SLOW_TRACKER = [("use_cmp: true\n", "use_cmp: false\n"), ("diff_threshold: 5\n", "diff_threshold: 0\n"),
                ("max_num_points: 5\n", "max_num_points: 65535\n"),
                ("feature_window_size: 10\n", "feature_window_size: 1\n")]
RECORDING_S = 3.0
NOT_FORWARDED = " DEBG camera command DoQuit not forwarded: its handler has ended (the run is ending)"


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

    def test_hangup_ignored_from_the_start_stays_ignored(self):
        with Rig(start_server=False) as rig:
            previous = signal.signal(signal.SIGHUP, signal.SIG_IGN)  # inherited by the program
            try:
                server = Server(rig.master).start()
            finally:
                signal.signal(signal.SIGHUP, previous)
            try:
                # Answered: the event loop runs, its signal handlers are in place.
                self.assertEqual(server.request("GET", "/")[0], 200)
                server.proc.send_signal(signal.SIGHUP)
                time.sleep(2)
                self.assertIsNone(server.proc.poll())
                self.assertEqual(server.request("GET", "/")[0], 200)
                self.assertNotIn("shutting down", server.stdout())
                status = server.interrupt()
                out, err = server.stdout(), server.stderr()
            finally:
                server.stop()
            self.assertEqual(status, 0, "\n".join(err[-30:]))
            self.assertEqual(out.count("shutting down"), 1)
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
            status = server.wait_exit(120)
            self.assertEqual(statuses, [200] * len(burst))
            err = self.assert_orderly_end(server, status, movie)
            if not any(" WARN frame queue full: " in l for l in err):
                # The frame thread kept up: nothing had to wait, so
                # nothing was shown.
                self.skipTest("the frame queue never filled")

    def test_interrupt_while_the_coordinating_node_sends_commands(self):
        met_the_end = 0
        for run in range(COMMAND_RUNS):
            with self.subTest(run=run):
                dropped = self.commands_then_interrupt()
                print(f"run {run}: {dropped} command(s) dropped at the end", flush=True)
                met_the_end += dropped
        if not met_the_end:
            self.skipTest("no command of the coordinating node came after the camera-command task had ended")

    def commands_then_interrupt(self):
        """One run; returns how many forwards were dropped at the end."""
        # The node answers every poll (once a second) with a command.
        scenario = {"commands": [{"quit": True}] * 600}
        env = {"CAMERA_EMULATOR_DEVICES": COMMAND_DEVICES, "QUILLET2_FRAME_QUEUE_BYTES": COMMAND_QUEUE_BYTES}
        with Rig(scenario, env=env, log="info,image_tracker=debug") as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                config = events.wait_state(lambda s: s["is_tracking"])["actual_exp_config_yaml"]
                for default, slow in SLOW_TRACKER:
                    self.assertIn(default, config)
                    config = config.replace(default, slow)
                start = len(events.states)
                server.to_camera(cookie, {"CamArgSetExpConfig": config})
                events.wait_state(lambda s: s["actual_exp_config_yaml"] == config, start=start)
                start = len(events.states)
                server.to_camera(cookie, {"SetIsRecording": True})
                events.wait_state(lambda s: s["is_recording"], start=start)
            movie = wait_until(server.movies, 30, "movie file")[0]
            wait_until(lambda: os.path.getsize(movie) > 41 + MIN_RECORDS * (640 * 480 + 8), 60, "movie records")
            time.sleep(RECORDING_S)
            server.proc.send_signal(signal.SIGINT)
            status = server.wait_exit(120)
            err = self.assert_orderly_end(server, status, movie)
            return sum(1 for l in err if l.endswith(NOT_FORWARDED))

    def assert_orderly_end(self, server, status, movie):
        """Status 0 after "shutting down", no error line, and a whole movie
        of at least MIN_RECORDS records; returns the program's log lines."""
        out, err = server.stdout(), server.stderr()
        self.assertEqual(status, 0, "\n".join(err[-30:]))
        self.assertIn("shutting down", out)
        self.assertEqual(error_lines(err), [])
        header, records = read_fmf(movie)
        self.assertGreaterEqual(len(records), MIN_RECORDS)
        self.assertEqual(header["trailing"], 0)
        self.assertEqual(header["count"], len(records))
        return err


if __name__ == "__main__":
    unittest.main(verbosity=2)
