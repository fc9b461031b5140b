#!/usr/bin/python3
"""The image topic against a real master, rospy subscribers and the ROS tools:
whole images, no old image for a late joiner, rostopic echo and hz, and a
subscriber that stops reading."""
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest
import xmlrpc.client

from link_probe import SHORT_WAIT_MS, start_linked_probe
from ros_harness import HERE as SIM_DIR, PYTHON, LineReader, _stop, stop_after_stdin

LISTENER = os.path.join(SIM_DIR, "topic_listener.py")
TOPIC = "/cam_1/image_raw"
IMAGE_MD5 = "060021388200f6f0f447d0fcd9c64743"


def expected_body(width, height, first):
    """The probe's image n: pixels i*7+1, the first one n (see ros_link_probe)."""
    data = bytearray((i * 7 + 1) % 256 for i in range(width * height))
    data[0] = first
    return (struct.pack("<IIII", 0, 0, 0, 0) + struct.pack("<II", height, width)
            + struct.pack("<I", 5) + b"mono8" + b"\x00" + struct.pack("<II", width, width * height) + bytes(data))


class Listener:
    """topic_listener.py on a topic; ready once its connection stands."""

    def __init__(self, master, topic=TOPIC):
        self.proc = subprocess.Popen([PYTHON, LISTENER, topic], env=master.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=sys.stderr.fileno())
        self.out = LineReader(self.proc.stdout, parse_json=True)
        self.out.wait_for(lambda r: r.get("event") == "connected", timeout=60)

    def messages(self):
        return [r for r in self.out.snapshot() if r.get("event") == "message"]

    def wait_message(self, first_pixel, timeout=30):
        """The message whose first pixel is `first_pixel`."""
        return self.out.wait_for(lambda r: r.get("event") == "message" and pixel0(r) == first_pixel, timeout)

    def stop(self):
        stop_after_stdin(self.proc)


def pixel0(record):
    return bytes.fromhex(record["head_hex"])[42]


class ImageTopic(unittest.TestCase):
    def start_link(self, width=4, height=3):
        self.master, _, self.probe = start_linked_probe(
            self, "--camera", "cam-1", "--width", str(width), "--height", str(height),
            "--service-wait-ms", str(SHORT_WAIT_MS))

    def listener(self):
        """A rospy subscriber whose connection the publisher has taken on."""
        before = self.image_subscribers()
        listener = Listener(self.master)
        self.addCleanup(listener.stop)
        self.wait_image_subscribers(before + 1)
        return listener

    def node_api(self):
        with xmlrpc.client.ServerProxy(self.master.uri) as master:
            code, msg, uri = master.lookupNode("/q2_test", "/image_tracker_volant_quillet")
        self.assertEqual(code, 1, msg)
        return uri

    def image_subscribers(self):
        """The connections the node publishes images on (its bus information)."""
        with xmlrpc.client.ServerProxy(self.node_api()) as node:
            code, msg, bus = node.getBusInfo("/q2_test")
        self.assertEqual(code, 1, msg)
        return sum(1 for c in bus if c[2] == "o" and c[4] == TOPIC)

    def wait_image_subscribers(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while self.image_subscribers() < count:
            self.assertLess(time.monotonic(), deadline, f"fewer than {count} image subscribers")
            time.sleep(0.05)

    def send_image(self, n):
        self.probe.proc.stdin.write(f"image {n}\n".encode())
        self.probe.proc.stdin.flush()

    def test_subscribers_get_whole_images_and_a_late_joiner_no_old_one(self):
        self.start_link()
        early = self.listener()
        for n in (1, 2, 3):
            self.send_image(n)
        early.wait_message(3)
        got = early.messages()
        self.assertEqual([pixel0(m) for m in got], [1, 2, 3])
        self.assertTrue(all(m["len"] == 42 + 4 * 3 for m in got))
        self.assertEqual(bytes.fromhex(got[0]["head_hex"]), expected_body(4, 3, 1))

        late = self.listener()
        self.send_image(4)
        late.wait_message(4)
        early.wait_message(4)
        self.assertEqual([pixel0(m) for m in late.messages()], [4])

    def test_rostopic_echo_and_hz(self):
        self.start_link()
        echo = subprocess.Popen(["/usr/bin/rostopic", "echo", "-n", "1", "--noarr", TOPIC], env=self.master.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(_stop, echo)
        # Images at the tracker's pace until echo has had its one.
        n, deadline = 0, time.monotonic() + 60
        while echo.poll() is None and time.monotonic() < deadline:
            n += 1
            self.send_image(n % 256)
            time.sleep(0.2)
        out = echo.communicate(timeout=10)[0].decode()
        for line in ["height: 3", "width: 4", 'encoding: "mono8"', "is_bigendian: 0", "step: 4",
                     "frame_id: ''", 'data: "<array type: uint8, length: 12>"']:
            self.assertIn(line, out)

        hz = subprocess.Popen(["/usr/bin/rostopic", "hz", "-w", "10", TOPIC], env=self.master.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(_stop, hz)
        lines = LineReader(hz.stdout, parse_json=False)
        deadline = time.monotonic() + 60
        rates = []
        while len(rates) < 3 and time.monotonic() < deadline:
            n += 1
            self.send_image(n % 256)
            time.sleep(0.2)
            rates = [float(m.group(1)) for m in
                     (re.match(r"average rate: ([0-9.]+)", line) for line in lines.snapshot()) if m]
        hz.send_signal(signal.SIGINT)
        # hz reads the topic and measures it. How often images come is the
        # tracker's rule, tested with the whole program (e2e.serving); here
        # the test sends them, so their rate says nothing about the link.
        self.assertGreaterEqual(len(rates), 3, lines.snapshot())
        self.assertTrue(all(rate > 0 for rate in rates), rates)

    def test_a_subscriber_that_stops_reading_does_not_hold_up_the_others(self):
        self.start_link(width=640, height=480)
        self.stalled_subscriber()
        reader = self.listener()
        count = 20
        for n in range(1, count + 1):
            self.send_image(n)
            time.sleep(0.1)
        reader.wait_message(count, timeout=60)
        got = [pixel0(m) for m in reader.messages()]
        self.assertEqual(got, sorted(got))
        self.assertTrue(all(m["len"] == 42 + 640 * 480 for m in reader.messages()))
        # roscpp bounded the stalled connection's queue and dropped its oldest images.
        self.assertIn(f"Outgoing queue full for topic [{TOPIC}].  Discarding oldest message", self.probe.logs())

    def tcpros_subscriber(self, **fields):
        """A raw TCPROS subscriber: sends the header fields (the standard
        ones, with `fields` changed; None drops one) and returns the socket
        with the publisher's answer header."""
        header = {"callerid": "/raw_subscriber", "topic": TOPIC, "md5sum": IMAGE_MD5,
                  "type": "sensor_msgs/Image", "message_definition": "x"}
        header.update(fields)
        with xmlrpc.client.ServerProxy(self.node_api()) as node:
            code, msg, proto = node.requestTopic("/raw_subscriber", TOPIC, [["TCPROS"]])
        self.assertEqual(code, 1, msg)
        _, host, port = proto
        s = socket.socket()
        self.addCleanup(s.close)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.settimeout(30)
        s.connect((host, port))
        body = b"".join(struct.pack("<I", len(f)) + f for f in
                        (f"{k}={v}".encode() for k, v in header.items() if v is not None))
        s.sendall(struct.pack("<I", len(body)) + body)
        answer = {}
        raw = s.recv(4, socket.MSG_WAITALL)
        if len(raw) == 4:
            (length,) = struct.unpack("<I", raw)
            body = s.recv(length, socket.MSG_WAITALL)
            while body:
                (n,) = struct.unpack("<I", body[:4])
                key, _, value = body[4:4 + n].decode().partition("=")
                answer[key] = value
                body = body[4 + n:]
        return s, answer

    def test_subscribers_of_another_type_or_topic_are_refused(self):
        self.start_link()
        for fields in [{"md5sum": "1b2a79973e8bf53d7b53acb71299cb57"}, {"topic": "/cam_2/image_raw"}]:
            with self.subTest(fields=fields):
                s, answer = self.tcpros_subscriber(**fields)
                self.assertIn("error", answer)
                self.assertEqual(s.recv(1), b"")  # closed
        self.assertEqual(self.image_subscribers(), 0)

    def stalled_subscriber(self):
        """A subscriber that completes the handshake and then never reads."""
        before = self.image_subscribers()
        s, answer = self.tcpros_subscriber(callerid="/stalled")
        self.assertEqual((answer.get("md5sum"), answer.get("type")), (IMAGE_MD5, "sensor_msgs/Image"))
        self.wait_image_subscribers(before + 1)
        return s

if __name__ == "__main__":
    unittest.main()
