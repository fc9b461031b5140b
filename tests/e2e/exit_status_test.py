#!/usr/bin/python3
"""How the program ends when it cannot serve: status 1 and the error report
on standard error, with a ROS master and the coordinating-node simulator up
(so only the case itself can make the start-up fail).

A ROS master that stops answering (frozen with SIGSTOP: it accepts
connections and never answers, as a hung one does) holds the end of a run
at most the program's deadline for leaving it: after an interrupt and after
a failure the program ends with the run's status, one warning line and the
open movie whole.
"""
import os
import signal
import socket
import subprocess
import time
import unittest

from harness import Rig, Server, error_lines, read_fmf, record_movie

NO_SECRET = ("Error: The --jwt-secret argument must be passed or the JWT_SECRET "
             "environment variable must be set.\n")
SCHED_PAIR = "Error: TarsioError: Set --sched-policy if and only if --sched-priority also set.\n"
END_TIMEOUT_S = 120.0

# The program's deadline for leaving the ROS master at the end
# (ros_link::kRosLeaveDeadline), and what the end may take besides: the
# orderly end before it, on a loaded machine or in a sanitizer build.
ROS_LEAVE_DEADLINE_S = 3.0
END_BESIDES_LEAVING_S = 12.0
MASTER_SILENT = (" WARN the ROS master did not answer within 3 s: "
                 "the node left without unregistering")
MOVIE_RECORDS = 20
# Small frames: the frame thread keeps up with the camera, so little is
# left to drain at the end, in a sanitizer build too.
SMALL_CAMERA = {"CAMERA_EMULATOR_DEVICES": "width=160,height=120"}


class ExitStatus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = Rig(start_server=False).start()

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()

    def run_to_end(self, args=(), env=None, addr=None, port=None):
        """(status, stdout, stderr) of a run that must end by itself."""
        server = Server(self.rig.master, args=args, env=env, log=None, addr=addr, port=port, wait=False)
        try:
            server.start()
            status = server.wait_exit(END_TIMEOUT_S)
            out, err = server.stdout(), server.stderr()
        finally:
            server.stop()
        return status, "".join(l + "\n" for l in out), "".join(l + "\n" for l in err)

    def test_reports_before_the_camera_is_opened(self):
        rows = [
            # args, environment, exact stderr
            ([], {"JWT_SECRET": None}, NO_SECRET),
            ([], {"JWT_SECRET": ""}, NO_SECRET),
            ([], {"CAMERA_EMULATOR_DEVICES": ""}, "Error: No cameras found.\n"),
            (["--sched-policy", "1"], {}, SCHED_PAIR),
            (["--sched-priority", "99"], {}, SCHED_PAIR),
            (["--sched-policy", "1", "--sched-priority", "x"], {}, "Error: invalid digit found in string\n"),
            (["--sched-policy", "", "--sched-priority", "1"], {},
             "Error: cannot parse integer from empty string\n"),
            (["--sched-policy", "1", "--sched-priority", "2147483648"], {},
             "Error: number too large to fit in target type\n"),
            # No such policy: the scheduler call itself refuses, privileged or not.
            (["--sched-policy", "99", "--sched-priority", "1"], {}, "Error: Invalid argument (os error 22)\n"),
        ]
        for args, env, err in rows:
            with self.subTest(args=args, env=env):
                status, out, got = self.run_to_end(args, env)
                self.assertEqual((status, out, got), (1, "", err))

    def test_both_browser_flags_are_a_usage_error(self):
        status, out, err = self.run_to_end(["--browser"])
        self.assertEqual((status, out), (1, ""))
        # The flag given second is the one refused.
        self.assertTrue(err.startswith("error: The argument '--browser' cannot be used with '--no-browser'"), err)
        self.assertIn("USAGE:", err)

    def test_reports_after_the_tracker_is_built(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        try:
            rows = [
                # where, what the report must say
                (dict(port=port), f"127.0.0.1:{port}: Address already in use (os error 98)"),
                (dict(addr=f"localhost:{port}"), f'"localhost:{port}" is not an IP address and port'),
            ]
            for where, says in rows:
                with self.subTest(**where):
                    status, out, err = self.run_to_end(**where)
                    self.assertEqual(status, 1, err)
                    self.assertNotIn("listening at", out)
                    lines = err.splitlines()
                    self.assertEqual(error_lines(lines), [])  # no worker-thread report
                    reports = [l for l in lines if l.startswith("Error: ")]
                    self.assertEqual(len(reports), 1, err)
                    self.assertEqual(lines[-1], reports[0])
                    self.assertIn(says, reports[0])
        finally:
            taken.close()

    def test_interrupt_and_hangup_during_start_up_have_their_default_effect(self):
        # A camera that never delivers keeps the start-up waiting for the
        # first frame: nothing is served, and the signal ends the process
        # at once (killed by it, no "shutting down").
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                server = Server(self.rig.master, env={"CAMERA_EMULATOR_DEVICES": "stall_after=0"}, wait=False)
                try:
                    server.start()
                    server.err.wait_for(
                        lambda l: l.endswith(" INFO   started acquisition, waiting for first frame"), 60)
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection(("127.0.0.1", server.port), timeout=10).close()
                    server.proc.send_signal(sig)
                    status = server.wait_exit(END_TIMEOUT_S)
                    out = server.stdout()
                finally:
                    server.stop()
                self.assertEqual(status, -sig)
                self.assertEqual(out, [])

    def test_a_master_that_does_not_answer_holds_the_end_at_most_the_deadline(self):
        rows = [
            # what ends the run, how, the run's status
            ("interrupt", lambda rig: rig.server.proc.send_signal(signal.SIGINT), 0),
            # Nobody listens at the coordinating node's address any more:
            # the next detection datagram is refused.
            ("refused datagram", lambda rig: rig.udp.close(), 1),
        ]
        for what, end, expected in rows:
            with self.subTest(end=what), Rig(env=SMALL_CAMERA) as rig:
                server = rig.server
                movie = record_movie(server, MOVIE_RECORDS)
                master = rig.master.proc.pid
                os.kill(master, signal.SIGSTOP)
                try:
                    began = time.monotonic()
                    end(rig)
                    limit = ROS_LEAVE_DEADLINE_S + END_BESIDES_LEAVING_S
                    try:
                        status = server.wait_exit(limit)
                    except subprocess.TimeoutExpired:
                        status = None
                    took = time.monotonic() - began
                finally:
                    os.kill(master, signal.SIGCONT)
                self.assertIsNotNone(status, f"not exited {limit} s after the end began")
                out, err = server.stdout(), server.stderr()
                header, records = read_fmf(movie)
                print(f"{what}: status {status} after {took:.1f} s, movie count {header['count']} "
                      f"of {len(records)} records", flush=True)
                self.assertEqual(status, expected, "\n".join(err[-30:]))
                # The program waited for the master: it was silent, not gone.
                self.assertGreaterEqual(took, ROS_LEAVE_DEADLINE_S)
                silent = [l for l in err if "ROS master" in l]
                self.assertEqual(len(silent), 1, "\n".join(err[-30:]))
                self.assertTrue(silent[0].endswith(MASTER_SILENT), silent[0])
                if expected == 0:
                    self.assertIn("shutting down", out)
                    self.assertEqual(error_lines(err), [])
                self.assertGreaterEqual(len(records), MOVIE_RECORDS)
                self.assertEqual(header["trailing"], 0)
                self.assertEqual(header["count"], len(records))


if __name__ == "__main__":
    unittest.main(verbosity=2)
