#!/usr/bin/python3
"""Movies recorded through browser callbacks, then an interrupt: the
program ends with status 0 after "shutting down", and every movie is
complete (its header's frame count equals its records) and holds
consecutive camera frames.

SIGTERM and SIGHUP (a closed terminal, a dropped ssh session) end the run
the same way. Each of these ends leaves the ROS master with nothing of the
program's node.

Starts sent back to back each get their own complete movie; a movie name
the file system refuses, and a file-size limit reached while recording,
switch recording off while the program goes on serving.

The camera shows the emulator's "ramp" scene: pixel (x, y) of the frame
with block id b is (x + y + b) mod 256, so each record tells which camera
frame it holds, and consecutive records must hold consecutive frames.
"""
import json
import os
import signal
import unittest
import xmlrpc.client

from harness import EventStream, Rig, error_lines, post_callbacks_at_once, read_fmf, wait_until

WIDTH, HEIGHT = 160, 120
DEVICES = f"width={WIDTH},height={HEIGHT},scene=ramp"
MIN_RECORDS = 50


def wait_switched_on_then_off(events, start):
    """Waits for a state with is_recording true from index `start` on and a
    later one with it false; returns the index after the latter."""
    def seen(ev):
        on = next((i for i in range(start, len(ev.states)) if ev.states[i]["is_recording"]), None)
        return on is not None and any(not s["is_recording"] for s in ev.states[on + 1:])
    events.wait(seen)
    return len(events.states)


def ros_nodes(master):
    """The nodes that have a topic or a service at the master."""
    with xmlrpc.client.ServerProxy(master.uri) as m:
        _, _, state = m.getSystemState("/e2e_recording")
    return {node for kind in state for _, nodes in kind for node in nodes}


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

    def test_hangup_completes_the_open_movie_too(self):
        self.record_and_stop(signal.SIGHUP)

    def test_ten_start_stop_pairs_sent_back_to_back_give_ten_complete_movies(self):
        # Large frames keep the frame thread busy, so the commands come
        # faster than it takes its messages.
        with Rig(env={"CAMERA_EMULATOR_DEVICES": "width=1280,height=960"}) as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])
                # Twenty commands in one burst: the handler takes them
                # faster than the frame thread makes files.
                pairs = [("to_camera", {"SetIsRecording": on}) for _ in range(10) for on in (True, False)]
                self.assertEqual(post_callbacks_at_once(server, cookie, pairs), [200] * 20)
                wait_until(lambda: len(server.movies()) >= 10 or error_lines(server.stderr()), 60, "ten movies")
            status = server.interrupt()
            err = server.stderr()
            self.assertEqual(status, 0, "\n".join(err))
            self.assertEqual(error_lines(err), [])
            found = server.movies()
            self.assertEqual(len(found), 10, found)
            for path in found:
                with self.subTest(movie=os.path.basename(path)):
                    self.assertRegex(os.path.basename(path), r"^movie\d{8}_\d{6}(_\d+)?\.fmf$")
                    header, records = read_fmf(path)
                    self.assertEqual((header["width"], header["height"]), (1280, 960))
                    self.assertEqual(header["trailing"], 0)
                    self.assertEqual(header["count"], len(records))

    def test_unusable_movie_name_switches_recording_off_and_the_server_goes_on(self):
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            os.symlink("loop", os.path.join(server.movie_dir, "loop"))
            refused = {
                os.path.join(server.movie_dir, "a" * 300 + ".fmf"): "File name too long (os error 36)",
                os.path.join(server.movie_dir, "loop", "m.fmf"): "Too many levels of symbolic links (os error 40)",
            }
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])
                for name in refused:
                    with self.subTest(name=name[-20:]):
                        start = len(events.states)
                        server.to_camera(cookie, {"SetFormatStr": name})
                        server.to_camera(cookie, {"SetIsRecording": True})
                        wait_switched_on_then_off(events, start)
                        status, _, body = server.request("GET", "/")
                        self.assertEqual(status, 200)
                        self.assertTrue(body)
                # A usable name records again.
                good = os.path.join(server.movie_dir, "good.fmf")
                server.to_camera(cookie, {"SetFormatStr": good})
                server.to_camera(cookie, {"SetIsRecording": True})
                wait_until(lambda: os.path.exists(good) and os.path.getsize(good) > 41, 60, "good movie")
                start = len(events.states)
                server.to_camera(cookie, {"SetIsRecording": False})
                events.wait_state(lambda s: not s["is_recording"], start=start)
            status = server.interrupt()
            err = server.stderr()
            self.assertEqual(status, 0, "\n".join(err))
            expected = [f"cannot record movie {json.dumps(name)}: {reason}" for name, reason in refused.items()]
            self.assertEqual([l.split(" ERRO ", 1)[1] for l in error_lines(err)], expected)
            header, records = read_fmf(good)
            self.assertGreater(len(records), 0)
            self.assertEqual(header["count"], len(records))
            self.assertEqual(server.movies(), [good])

    def test_file_size_limit_ends_the_movie_whole_not_the_program(self):
        limit = 1 << 20
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}, file_size_limit=limit) as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])
                start = len(events.states)
                server.to_camera(cookie, {"SetIsRecording": True})
                wait_switched_on_then_off(events, start)
                status, _, _ = server.request("GET", "/")
                self.assertEqual(status, 200)
            status = server.interrupt()
            err = server.stderr()
            self.assertEqual(status, 0, "\n".join(err))
            (path,) = server.movies()
            header, records = read_fmf(path)
            whole = (limit - 41) // (WIDTH * HEIGHT + 8)
            self.assertEqual(len(records), whole)
            self.assertEqual(header["count"], whole)
            self.assertEqual(header["trailing"], 0)
            lines = [l.split(" ERRO ", 1)[1] for l in error_lines(err)]
            self.assertEqual(lines, [f"movie stopped after {whole} frames: File too large (os error 27)"])

    def record_and_stop(self, stop_signal):
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])

                def record_one(keep_open):
                    before = set(server.movies())
                    start = len(events.states)
                    server.to_camera(cookie, {"SetIsRecording": True})
                    events.wait_state(lambda s: s["is_recording"], start=start)
                    path = wait_until(lambda: set(server.movies()) - before, 30, "new movie file").pop()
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
            program_nodes = ros_nodes(rig.master) - {"/volant_centrum"}  # the simulator's
            server.proc.send_signal(stop_signal)
            status = server.wait_exit(60)
            out, err = server.stdout(), server.stderr()
            # The movies are checked before the rig removes its folder.
            self.assertEqual(status, 0, "\n".join(err))
            self.assertIn("shutting down", out)
            self.assertEqual(error_lines(err), [])
            self.assertTrue(program_nodes)
            self.assertEqual(ros_nodes(rig.master) & program_nodes, set(), "the program's node did not leave")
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
