#!/usr/bin/python3
"""Movies recorded through browser callbacks, then an interrupt: the
program ends with status 0 after "shutting down", and every movie is
complete (its header's frame count equals its records) and holds
consecutive camera frames.

SIGTERM ends the run the same way.

The camera shows the emulator's "ramp" scene: pixel (x, y) of the frame
with block id b is (x + y + b) mod 256, so each record tells which camera
frame it holds, and consecutive records must hold consecutive frames.
"""
import glob
import os
import signal
import unittest

from harness import EventStream, Rig, error_lines, read_fmf, wait_until

WIDTH, HEIGHT = 160, 120
DEVICES = f"width={WIDTH},height={HEIGHT},scene=ramp"
MIN_RECORDS = 50


def block_of(image):
    """The block id (mod 256) of a ramp frame, after checking the whole ramp."""
    b = image[0]
    for y in (0, 1, HEIGHT // 2, HEIGHT - 1):
        row = image[y * WIDTH:(y + 1) * WIDTH]
        if row != bytes((x + y + b) % 256 for x in range(WIDTH)):
            raise AssertionError(f"row {y} is not the ramp of block {b}")
    return b


class Recording(unittest.TestCase):
    def test_movies_recorded_by_callbacks_are_complete_after_interrupt(self):
        self.record_and_stop(signal.SIGINT)

    def test_termination_completes_the_open_movie_too(self):
        self.record_and_stop(signal.SIGTERM)

    def record_and_stop(self, stop_signal):
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])

                def record_one(keep_open):
                    before = set(glob.glob(os.path.join(server.movie_dir, "*.fmf")))
                    start = len(events.states)
                    server.to_camera(cookie, {"SetIsRecording": True})
                    events.wait_state(lambda s: s["is_recording"], start=start)
                    path = wait_until(lambda: set(glob.glob(os.path.join(server.movie_dir, "*.fmf"))) - before,
                                      30, "new movie file").pop()
                    record = WIDTH * HEIGHT + 8
                    wait_until(lambda: os.path.getsize(path) > 41 + MIN_RECORDS * record, 60, "movie records")
                    if not keep_open:
                        start = len(events.states)
                        server.to_camera(cookie, {"SetIsRecording": False})
                        events.wait_state(lambda s: not s["is_recording"], start=start)
                    return path

                # Two movies started in quick succession (possibly within
                # one second: the second must not replace the first).
                first = record_one(keep_open=False)
                second = record_one(keep_open=True)
            server.proc.send_signal(stop_signal)
            status = server.wait_exit(60)
            out, err = server.stdout(), server.stderr()
            # The movies are checked before the rig removes its folder.
            self.assertEqual(status, 0, "\n".join(err))
            self.assertIn("shutting down", out)
            self.assertEqual(error_lines(err), [])
            self.assertNotEqual(first, second)
            for path in (first, second):
                with self.subTest(movie=os.path.basename(path)):
                    self.assertRegex(os.path.basename(path), r"^movie\d{8}_\d{6}(_\d+)?\.fmf$")
                    header, records = read_fmf(path)
                    self.assertEqual((header["version"], header["format"], header["bits"]), (3, "MONO8", 8))
                    self.assertEqual((header["width"], header["height"]), (WIDTH, HEIGHT))
                    self.assertEqual(header["chunk"], WIDTH * HEIGHT + 8)
                    self.assertEqual(header["trailing"], 0)
                    self.assertGreaterEqual(len(records), MIN_RECORDS)
                    self.assertEqual(header["count"], len(records))
                    blocks = [block_of(image) for _, image in records]
                    steps = {(b - a) % 256 for a, b in zip(blocks, blocks[1:])}
                    self.assertEqual(steps, {1}, "records are not consecutive camera frames")
                    stamps = [t for t, _ in records]
                    self.assertTrue(all(b > a for a, b in zip(stamps, stamps[1:])))
                    self.assertGreater(stamps[0], 1.6e9)


if __name__ == "__main__":
    unittest.main(verbosity=2)
