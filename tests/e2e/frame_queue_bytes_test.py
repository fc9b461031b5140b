#!/usr/bin/python3
"""The frame queue is bounded in bytes as well as in messages: with frames
of 4096 x 4096 (16 MiB) and a frame thread that stands still, the frames
waiting for it hold at most QUILLET2_FRAME_QUEUE_BYTES (here 128 MiB, 8
frames; 500 frames would be 8 GiB), the frames beyond are dropped with the
full queue's warning, and after the interrupt the open movie is complete
(its header's count equals its records).

The frame thread ("frame_process") alone is stopped with ptrace while the
rest of the program, the camera and the frame pump included, runs on; the
test is skipped where this process may not trace its child.
"""
import ctypes
import glob
import os
import struct
import time
import unittest

from harness import EventStream, Rig, error_lines, wait_until

MIB = 1 << 20
FRAME_BYTES = 4096 * 4096
BOUND = 128 * MIB
DEVICES = "width=4096,height=4096,fps=20,scene=ramp"
# Besides the waiting frames: the frame the stopped thread holds, the
# frame buffers the camera keeps for reuse (a few: the frame thread kept up
# until then) and the allocator's
# own slack.
ALLOWANCE = 12 * FRAME_BYTES
STALL_SECONDS = 3.0

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


def thread_named(pid, name):
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == name:
                return int(tid)
    raise AssertionError(f"no thread {name!r} in process {pid}")


def movie_records(path):
    """(header count, whole records, trailing bytes) of an FMF v3 file,
    without reading its records."""
    with open(path, "rb") as f:
        head = f.read(64)
    (n,) = struct.unpack_from("<I", head, 4)
    chunk, count = struct.unpack_from("<QQ", head, 20 + n)
    body = os.path.getsize(path) - (36 + n)
    return count, body // chunk, body % chunk


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


class StoppedThread:
    """Stops one thread of another process (the others run on) until the
    block ends."""

    def __init__(self, tid):
        self.tid = tid

    def __enter__(self):
        if libc.ptrace(PTRACE_SEIZE, self.tid, None, None) != 0:
            raise unittest.SkipTest(f"cannot trace thread {self.tid}: {os.strerror(ctypes.get_errno())}")
        if libc.ptrace(PTRACE_INTERRUPT, self.tid, None, None) != 0:
            err = ctypes.get_errno()
            libc.ptrace(PTRACE_DETACH, self.tid, None, None)
            raise AssertionError(f"cannot stop thread {self.tid}: {os.strerror(err)}")
        os.waitpid(self.tid, WALL)
        return self

    def __exit__(self, *exc):
        if libc.ptrace(PTRACE_DETACH, self.tid, None, None) != 0:
            raise AssertionError(f"cannot let thread {self.tid} go: {os.strerror(ctypes.get_errno())}")


class FrameQueueBytes(unittest.TestCase):
    def test_a_stalled_frame_thread_holds_at_most_the_bound(self):
        env = {"CAMERA_EMULATOR_DEVICES": DEVICES, "QUILLET2_FRAME_QUEUE_BYTES": str(BOUND)}
        with Rig(env=env, log="warn") as rig:
            server = rig.server
            pid = server.proc.pid
            cookie = server.cookie()
            with EventStream(server, cookie, keep_frames=False) as events:
                events.wait_state(lambda s: s["is_tracking"])
                server.to_camera(cookie, {"SetIsRecording": True})
                events.wait_state(lambda s: s["is_recording"])
            movies = wait_until(lambda: glob.glob(os.path.join(server.movie_dir, "*.fmf")), 60, "movie file")
            self.assertEqual(len(movies), 1, movies)
            record = FRAME_BYTES + 8
            wait_until(lambda: os.path.getsize(movies[0]) >= 41 + 2 * record, 60, "movie records")

            frame_thread = thread_named(pid, "frame_process")
            base = rss_bytes(pid)
            peak = base
            warned_at = len(server.stderr())
            with StoppedThread(frame_thread):
                deadline = time.monotonic() + 60
                while not any("frame queue full: " in l for l in server.stderr()[warned_at:]):
                    peak = max(peak, rss_bytes(pid))
                    self.assertLess(peak - base, BOUND + ALLOWANCE, "memory grew past the bound")
                    self.assertLess(time.monotonic(), deadline, "no frame was dropped")
                    time.sleep(0.02)
                # The camera goes on; every further frame is dropped.
                until = time.monotonic() + STALL_SECONDS
                while time.monotonic() < until:
                    peak = max(peak, rss_bytes(pid))
                    time.sleep(0.02)
            self.assertLess(peak - base, BOUND + ALLOWANCE,
                            f"process memory grew by {(peak - base) // MIB} MiB with a bound of {BOUND // MIB} MiB")

            status = server.interrupt(timeout=120)
            self.assertEqual(status, 0)
            self.assertIn("shutting down", server.stdout())
            self.assertEqual(error_lines(server.stderr()), [])
            drops = [l for l in server.stderr() if "frame queue full: " in l]
            self.assertTrue(drops and drops[0].endswith("frame queue full: 1 frame(s) dropped"), drops)

            count, records, trailing = movie_records(movies[0])
            self.assertEqual(count, records)
            self.assertEqual(trailing, 0)
            self.assertGreaterEqual(records, 2)


if __name__ == "__main__":
    unittest.main()
