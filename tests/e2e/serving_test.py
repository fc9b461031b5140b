#!/usr/bin/python3
"""The running program with its real peers: the address line, the start-up
log, state events, camera commands from browsers, the live view, tracking
files, detection datagrams and the ROS image topic. One program serves
every test of this file (the start-up with the tracker's registration is
the slow part).
"""
import csv
import os
import re
import socket
import struct
import subprocess
import time
import unittest
import xmlrpc.client

from harness import CAMERA, ROS_NAME, EventStream, Rig, decode_picture, line_count, spot_match, wait_until

# Log lines: local time, level tag, message.
LOG_LINE = re.compile(r"^[A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d\.\d{3} (CRIT|ERRO|WARN|INFO|DEBG|TRCE) (.*)$")

# Found points against the emulator's true spots (see harness.spot_match).
MEDIAN_OFF_PX = 0.4
SHARE_ON_SPOTS = 0.9

IMAGE_MD5 = "060021388200f6f0f447d0fcd9c64743"  # sensor_msgs/Image


def image_arrivals(master, topic, count, timeout, settle=0.0):
    """Reads `count` messages of the image topic as a TCPROS subscriber of
    its own; returns (arrival time, body length) of each, the time taken
    as each message's length arrives. Messages that arrive within `settle`
    s of the publisher's connection header are read and not counted."""
    caller = "/e2e_image_reader"
    def answer(call):
        code, msg, value = call
        if code != 1:
            raise AssertionError(msg)
        return value

    with xmlrpc.client.ServerProxy(master.uri) as m:
        publishers = dict(answer(m.getSystemState(caller))[0]).get(topic)
        if not publishers:
            raise AssertionError(f"nobody publishes {topic}")
        node_uri = answer(m.lookupNode(caller, publishers[0]))
    with xmlrpc.client.ServerProxy(node_uri) as node:
        proto = answer(node.requestTopic(caller, topic, [["TCPROS"]]))
    deadline = time.monotonic() + timeout
    with socket.create_connection((proto[1], proto[2]), timeout=timeout) as s:
        fields = {"callerid": caller, "topic": topic, "md5sum": IMAGE_MD5, "type": "sensor_msgs/Image",
                  "tcp_nodelay": "1"}
        body = b"".join(struct.pack("<I", len(f)) + f for f in (f"{k}={v}".encode() for k, v in fields.items()))
        s.sendall(struct.pack("<I", len(body)) + body)

        def read(n):
            data = bytearray(n)
            view, got = memoryview(data), 0
            while got < n:
                s.settimeout(max(deadline - time.monotonic(), 0.001))
                k = s.recv_into(view[got:])
                if k == 0:
                    raise AssertionError(f"the publisher closed the connection after {len(arrivals)} messages")
                got += k
            return bytes(data)

        arrivals = []
        header = read(struct.unpack("<I", read(4))[0])
        if b"error=" in header:
            raise AssertionError(f"refused: {header!r}")
        counted_from = time.monotonic() + settle
        while len(arrivals) < count:
            (n,) = struct.unpack("<I", read(4))
            at = time.monotonic()
            read(n)
            if at >= counted_from:
                arrivals.append((at, n))
        return arrivals


def messages(lines, level=None):
    out = []
    for line in lines:
        m = LOG_LINE.match(line)
        if m and (level is None or m.group(1) == level):
            out.append(m.group(2))
    return out


class Serving(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = Rig().start()
        cls.server, cls.master, cls.udp = cls.rig.server, cls.rig.master, cls.rig.udp

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()

    def setUp(self):
        self.assertIsNone(self.server.proc.poll(), "the program has ended:\n" + "\n".join(self.server.stderr()))

    def test_address_line_is_the_first_line_on_stdout(self):
        self.assertEqual(self.server.stdout()[0], f"listening at http://127.0.0.1:{self.server.port}/")

    def test_start_up_lines_in_order(self):
        expected = [
            ("prefix", "camera module: "),
            ("exact", f"  camera {CAMERA} detected"),
            ("exact", f"  got camera {CAMERA}"),
            ("exact", "  started acquisition, waiting for first frame"),
            ("exact", "  acquired first frame: FrameROI { xmin: 0, ymin: 0, width: 640, height: 480 }"),
            ("exact", "Using default posix scheduler settings."),
            ("exact", "  frame_process_thread spawned"),
            ("exact", "  got camera values"),
            ("exact", "  installing frame stream handler"),
            ("exact", "  running forever"),
        ]
        # "running forever" comes just before the event loop; wait for it
        # rather than assume the log is complete when the address is printed.
        last = self.server.err.wait_for(lambda l: l.endswith(" INFO   running forever"), timeout=30)
        start_up = self.server.stderr()
        start_up = start_up[:start_up.index(last) + 1]
        info = messages(start_up, "INFO")
        i = 0
        for kind, text in expected:
            while i < len(info) and not (info[i] == text if kind == "exact" else info[i].startswith(text)):
                i += 1
            self.assertLess(i, len(info), f"{text!r} missing or out of order in:\n" + "\n".join(info))
            i += 1
        self.assertEqual(messages(start_up, "ERRO") + messages(start_up, "WARN"), [])

    def test_first_state_event_shows_tracking_on(self):
        status, headers, _ = self.server.request("GET", "/")
        self.assertEqual(status, 200)
        cookies = [v for k, v in headers if k.lower() == "set-cookie"]
        self.assertEqual(len(cookies), 1)
        self.assertRegex(cookies[0], r"^tarsio-client=[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+; Path=/; "
                                     r"HttpOnly; SameSite=Strict$")
        with EventStream(self.server, cookies[0].split(";")[0]) as events:
            first = events.wait_state(lambda s: True)
        self.assertIs(first["is_tracking"], True)
        self.assertEqual(first["camera_name"], CAMERA)
        self.assertEqual((first["image_width"], first["image_height"]), (640, 480))
        self.assertEqual(first["exposure_time"]["unit"], "\u03bcsec")
        self.assertEqual(first["gain"]["name"], "gain")
        self.assertIsNone(first["recording_filename"])
        self.assertEqual(len(first), 19)

    def test_live_view_paces_pictures_by_acknowledgement(self):
        cookie = self.server.cookie()
        with EventStream(self.server, cookie, ack=True) as acking, EventStream(self.server, cookie) as silent:
            # Until the background is learnt the frames carry no points.
            acking.wait(lambda s: sum(len(f["found_points"]) for f in s.frames) > 100)
            frames = acking.wait_frames(30)
            silent.wait_frames(1)
            # The silent stream never acknowledged: one picture only, while
            # the acknowledging stream went on.
            acking.wait_frames(len(frames) + 10)
            self.assertEqual(silent.frame_count, 1)
        fnos = [f["fno"] for f in frames]
        self.assertEqual(fnos, sorted(set(fnos)))
        cks = {f["ck"] for f in frames}
        self.assertEqual(len(cks), 1)
        for f in frames:
            self.assertEqual(list(f), ["firehose_frame_data_url", "found_points", "valid_display", "fno", "ts",
                                       "ck", "name"])
            jpeg = decode_picture(f)
            self.assertEqual(jpeg[:2], b"\xff\xd8")
            self.assertEqual(jpeg[-2:], b"\xff\xd9")
            self.assertRegex(f["ts"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z$")
            self.assertIsNone(f["name"])
            self.assertEqual(f["valid_display"], "Everything")  # tracking is on
        # The points drawn over the picture are where the emulator put spots
        # (whole pixels, truncated: the median is not telling here).
        points = [(f["fno"], x + 0.5, y + 0.5) for f in frames for x, y in f["found_points"]]
        _, share, off = spot_match(points, details=True)
        self.assertGreaterEqual(share, SHARE_ON_SPOTS, off)

    def test_tracking_files(self):
        cookie = self.server.cookie()
        out_start = len(self.server.stdout())
        self.server.to_camera(cookie, {"SetIsSavingTracking": True})
        line = self.server.wait_stdout(lambda l: l.startswith("saving data to "), start=out_start)
        m = re.fullmatch(r"saving data to (.*/kinetra\d{8}_\d{6}\.csv)\.", line)
        self.assertTrue(m, line)
        table = m.group(1)
        self.assertEqual(os.path.dirname(table), self.server.csv_dir)
        # Rows come once the background model has been learnt.
        wait_until(lambda: line_count(table) > 150, 60, "tracking rows")
        self.server.to_camera(cookie, {"SetIsSavingTracking": False})
        self.server.wait_stdout(lambda l: l == "stopping data saving.", start=out_start)

        snapshot = table[:-len("csv")] + "jpg"
        with open(snapshot, "rb") as f:
            jpeg = f.read()
        self.assertEqual((jpeg[:2], jpeg[-2:]), (b"\xff\xd8", b"\xff\xd9"))
        with open(table) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "")
        self.assertRegex(lines[0], r"^# CSV file saved by tarsio \([0-9a-f]{40}\)\.$")
        self.assertEqual(lines[1], "# -- start of yaml config --")
        end = lines.index("# -- end of yaml config --")
        self.assertTrue(all(l.startswith("# ") for l in lines[2:end]))
        self.assertEqual(lines[end + 1], "timestamp,frame,x_px,y_px")
        rows = list(csv.reader(lines[end + 2:-1]))
        self.assertGreater(len(rows), 0)
        frames = []
        for ts, fno, x, y in rows:
            self.assertRegex(ts, r"^\d+\.\d{3}$")
            self.assertRegex(x, r"^-?\d+\.\d$")
            self.assertRegex(y, r"^-?\d+\.\d$")
            frames.append(int(fno))
        self.assertEqual(frames, sorted(frames))
        median, share, off = spot_match([(int(fno), float(x), float(y)) for _, fno, x, y in rows], details=True)
        self.assertLess(median, MEDIAN_OFF_PX, off)
        self.assertGreaterEqual(share, SHARE_ON_SPOTS, off)

    def test_detection_datagrams_reach_the_listen_address(self):
        # Drop what queued up since the start; take fresh datagrams.
        self.udp.setblocking(False)
        try:
            while True:
                self.udp.recv(65536)
        except BlockingIOError:
            pass
        self.udp.settimeout(30)
        got = []
        # Datagrams carry points once the background is learnt.
        while len(got) < 50 or sum(struct.unpack_from("<I", d, 50)[0] for d in got) < 100:
            data, _ = self.udp.recvfrom(65536)
            got.append(data)
        frames, points = [], []
        for data in got:
            self.assertGreaterEqual(len(data), 58)
            n_name = data[0]
            self.assertEqual(data[1:1 + n_name].decode(), ROS_NAME)
            self.assertEqual(data[1 + n_name:30], bytes(30 - 1 - n_name))
            t, frame, n = struct.unpack_from("<dII", data, 38)
            self.assertEqual(len(data), 58 + 58 * n)
            self.assertGreater(t, 1.6e9)
            frames.append(frame)
            points += [(frame,) + struct.unpack_from("<dd", data, 58 + 58 * i) for i in range(n)]
        median, share, off = spot_match(points, details=True)
        self.assertLess(median, MEDIAN_OFF_PX, off)
        self.assertGreaterEqual(share, SHARE_ON_SPOTS, off)
        # Datagrams come in frame order (frames are taken in order; a full
        # socket may drop some, never reorder them).
        self.assertEqual(frames, sorted(set(frames)))

    def test_image_topic_carries_camera_images(self):
        p = subprocess.run(["/usr/bin/rostopic", "echo", "-n", "1", "--noarr", f"/{ROS_NAME}/image_raw"],
                           env=self.master.env, capture_output=True, text=True, timeout=90)
        self.assertEqual(p.returncode, 0, p.stderr)
        fields = dict(re.findall(r"^(height|width|encoding|step): (.*)$", p.stdout, re.M))
        self.assertEqual(fields, {"height": "480", "width": "640", "encoding": '"mono8"', "step": "640"})

    def test_image_topic_gets_an_image_at_most_every_0_2_s_while_tracking(self):
        with EventStream(self.server, self.server.cookie()) as events:
            events.wait_state(lambda s: s["is_tracking"])
        # Images keep coming, however slowly a loaded machine tracks.
        count = 20
        # What the program published while the subscription was being set
        # up (seconds in an instrumented build) comes at once when it is:
        # the first second is not timed.
        arrivals = image_arrivals(self.master, f"/{ROS_NAME}/image_raw", count, timeout=120, settle=1.0)
        self.assertEqual({n for _, n in arrivals}, {42 + 640 * 480})
        # More than 0.2 s pass between two images the tracker sends. Each
        # arrives a little after it was sent, and one held up (a busy
        # machine) can arrive up to one such period late, close to the next:
        # so any k images after one arrive more than 0.2 * k - 0.2 s after
        # it. Images on every frame (the camera's 100 per second), or every
        # 0.1 s, would arrive far sooner.
        times = [t for t, _ in arrivals]
        late = 0.2
        for i in range(count):
            for j in range(i + 1, count):
                self.assertGreater(times[j] - times[i], 0.2 * (j - i) - late,
                                   f"images {i} and {j}; gaps " + " ".join(
                                       f"{b - a:.3f}" for a, b in zip(times, times[1:])))

    def test_bad_requests_are_refused_and_serving_goes_on(self):
        cookie = self.server.cookie()
        port = self.server.port
        json_type = {"Content-Type": "application/json"}
        rows = [
            # method, path, body, headers, status
            ("POST", "/callback", '{"name":"reset_background","args":null}', json_type, 400),  # no cookie
            ("POST", "/callback", "{", dict(json_type, Cookie=cookie), 400),
            ("POST", "/callback", '{"name":"x"}', dict(json_type, Cookie=cookie), 400),
            ("POST", "/callback", '{"name":"to_camera","args":{"SetGian":1}}', dict(json_type, Cookie=cookie), 200),
            ("POST", "/callback", '{"name":"no_such_callback","args":null}', dict(json_type, Cookie=cookie), 200),
            ("POST", "/callback", '{"name":"firehose_callback","args":{"ck":"x"}}', dict(json_type, Cookie=cookie),
             200),
            ("POST", "/callback", '{"name":"reset_background","args":null}',
             {"Cookie": cookie, "Content-Type": "text/plain"}, 400),
            ("POST", "/callback", '{"name":"reset_background","args":null}',
             dict(json_type, Cookie="tarsio-client=a.b.c"), 400),
            ("GET", "/tarsio-events", None, {"Cookie": cookie}, 400),  # no Accept
            ("GET", "/no/such/file", None, {}, 404),
            ("GET", "/../index.html", None, {}, 404),
            ("DELETE", "/", None, {}, 404),
            ("GET", "/", None, {"Host": f"rebind.example:{port}"}, 421),
            ("GET", "/", None, {"Host": f"localhost:{port}"}, 200),
        ]
        for method, path, body, headers, status in rows:
            with self.subTest(method=method, path=path, body=body, headers=headers):
                got, _, _ = self.server.request(method, path, body, headers)
                self.assertEqual(got, status)
        err = messages(self.server.stderr(), "ERRO")
        self.assertIn("could not cast json value to CamArg: unknown variant `SetGian`, expected one of "
                      "`SetExposureTime`, `SetExposureAuto`, `SetGain`, `SetGainAuto`, `SetIsRecording`, "
                      "`CamArgSetIsTracking`, `SetIsSavingTracking`, `CamArgSetExpConfig`, `SetFormatStr`, "
                      "`SetRecordingFps`, `SetTriggerMode`, `SetTriggerSelector`, `DoQuit`", err)
        # Still serving: a state event on a fresh stream.
        with EventStream(self.server, cookie) as events:
            events.wait_state(lambda s: s["camera_name"] == CAMERA)
        self.assertIsNone(self.server.proc.poll())


class CameraCommands(unittest.TestCase):
    """Its own program: the commands change the picture that the tests of
    points above rely on."""

    @classmethod
    def setUpClass(cls):
        cls.rig = Rig().start()
        cls.server = cls.rig.server

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()

    def test_camera_commands_reach_every_open_stream(self):
        cookie = self.server.cookie()
        other_cookie = self.server.cookie()
        rows = [
            # command, how the state shows it
            ({"SetGain": 3.5}, lambda s: s["gain"]["current"] == 3.5),
            ({"SetExposureTime": 5000}, lambda s: s["exposure_time"]["current"] == 5000.0),
            ({"SetRecordingFps": "Fps5"}, lambda s: s["recording_framerate"] == "Fps5"),
            ({"SetFormatStr": "other%Y.fmf"}, lambda s: s["format_str"] == "other%Y.fmf"),
            ({"SetTriggerSelector": "AcquisitionStart"}, lambda s: s["trigger_selector"] == "AcquisitionStart"),
            ("DoQuit", lambda s: s["do_quit"] is True),
        ]
        with EventStream(self.server, cookie) as a, EventStream(self.server, other_cookie) as b:
            for stream in (a, b):
                stream.wait_state(lambda s: True)
            for cmd, shows in rows:
                with self.subTest(cmd=cmd):
                    starts = (len(a.states), len(b.states))
                    self.server.to_camera(cookie, cmd)
                    for stream, start in zip((a, b), starts):
                        stream.wait_state(shows, timeout=30, start=start)
        self.assertIsNone(self.server.proc.poll())

    def test_tracker_configuration_text_from_the_browser(self):
        cookie = self.server.cookie()
        with EventStream(self.server, cookie) as events:
            in_force = events.wait_state(lambda s: True)["actual_exp_config_yaml"]
            other = in_force.removeprefix("---\n")  # the same settings, another text
            self.assertNotEqual(other, in_force)
            rows = [
                # text, error message shown, text in force afterwards
                ("polarity: DetectDark\n", "missing field `do_update_background_model`", in_force),
                ("", "EOF while parsing a value", in_force),
                (other, None, other),
            ]
            for text, error, after in rows:
                with self.subTest(text=text):
                    start = len(events.states)
                    self.server.to_camera(cookie, {"CamArgSetExpConfig": text})
                    st = events.wait_state(lambda s: s["last_set_exp_config"]["error_message"] == error
                                           and s["actual_exp_config_yaml"] == after, start=start)
                    self.assertEqual(st["last_set_exp_config"]["buf"], after)
        self.assertIsNone(self.server.proc.poll())

    def test_tracking_switch_reaches_the_live_view(self):
        cookie = self.server.cookie()
        with EventStream(self.server, cookie, ack=True) as live:
            for on, region in ((False, None), (True, "Everything")):
                with self.subTest(tracking=on):
                    start = len(live.states)
                    self.server.to_camera(cookie, {"CamArgSetIsTracking": on})
                    live.wait_state(lambda s: s["is_tracking"] is on, start=start)
                    # Frames already on their way may show the old switch;
                    # once one shows the new one, all later ones do.
                    live.wait(lambda l: l.frames and l.frames[-1]["valid_display"] == region)
                    n = len(live.frames)
                    frames = live.wait_frames(n + 10)[n - 1:]
                    self.assertEqual({f["valid_display"] for f in frames}, {region})
                    if not on:
                        self.assertEqual([f["found_points"] for f in frames], [[]] * len(frames))



class StalledBrowser(unittest.TestCase):
    """A browser that acknowledges pictures but stops reading its stream
    (its socket fills) must neither stall the other browsers' live view
    nor end the program."""

    def test_other_streams_go_on_and_the_program_stays(self):
        with Rig() as rig:
            server = rig.server
            cookie = server.cookie()
            stalled = socket.socket()
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stalled.connect(("127.0.0.1", server.port))
            try:
                stalled.sendall(f"GET /tarsio-events HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                                f"Accept: text/event-stream\r\nCookie: {cookie}\r\n\r\n".encode())
                # Read up to the first picture to learn the stream's id, then stop reading.
                seen = b""
                while not re.search(rb'event: http-video-streaming\ndata: [^\n]*"ck":(\d+)', seen):
                    chunk = stalled.recv(65536)
                    self.assertTrue(chunk, "stream ended")
                    seen += chunk
                ck = int(re.search(rb'"ck":(\d+)', seen.split(b"event: http-video-streaming", 1)[1]).group(1))
                with EventStream(server, cookie, ack=True, keep_frames=False) as live:
                    # Acknowledge far more pictures than the stalled socket and
                    # its queue can hold; the live-frame queue (500) would fill
                    # within about 5 s if the live view waited for this stream.
                    args = {"ck": ck, "fno": 0, "ts": "2026-01-01T00:00:00Z", "name": None}
                    deadline = time.monotonic() + 12
                    while time.monotonic() < deadline:
                        self.assertEqual(server.callback(cookie, "firehose_callback", args), 200)
                        time.sleep(0.02)
                    before = live.frame_count
                    live.wait(lambda l: l.frame_count >= before + 20, timeout=30)
                self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))
            finally:
                stalled.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
