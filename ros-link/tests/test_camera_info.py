#!/usr/bin/python3
"""The camera-calibration service against rosservice, a raw TCPROS client and
Python's YAML reader: the example writes the golden file byte for byte, calls
on one connection, undecodable requests, homes that cannot be written, and a
slow calibration write that holds up neither subscription."""
import io
import os
import socket
import struct
import subprocess
import tempfile
import threading
import unittest
import xmlrpc.client

import yaml
from sensor_msgs.msg import CameraInfo
from sensor_msgs.srv import SetCameraInfoRequest

from link_probe import SHORT_WAIT_MS, start_linked_probe

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "data", "cam_a.yaml")
SERVICE = "/cam_a/set_camera_info"
MD5 = "bef1df590ed75ed1f393692395e15482"
SUCCESS = bytes([1, 5, 0, 0, 0, 1, 0, 0, 0, 0])

EXAMPLE = dict(height=480, width=640, distortion_model="plumb_bob", D=[-0.25, 0.1, 0, 0, 0],
               K=[500, 0, 320, 0, 500, 240, 0, 0, 1], R=[1, 0, 0, 0, 1, 0, 0, 0, 1],
               P=[500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0])
EXAMPLE_ARG = ("{camera_info: {height: 480, width: 640, distortion_model: plumb_bob, D: [-0.25, 0.1, 0, 0, 0], "
               "K: [500, 0, 320, 0, 500, 240, 0, 0, 1], R: [1, 0, 0, 0, 1, 0, 0, 0, 1], "
               "P: [500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0]}}")


def request_body(**fields):
    info = dict(EXAMPLE)
    info.update(fields)
    buf = io.BytesIO()
    SetCameraInfoRequest(camera_info=CameraInfo(**info)).serialize(buf)
    return buf.getvalue()


def golden():
    with open(GOLDEN, "rb") as f:
        return f.read()


class ServiceConnection:
    """One raw TCPROS connection to the service."""

    def __init__(self, master, **header):
        with xmlrpc.client.ServerProxy(master.uri) as m:
            code, msg, uri = m.lookupService("/q2_test", SERVICE)
        assert code == 1, msg
        host, port = uri[len("rosrpc://"):].rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        fields = {"callerid": "/q2_test", "service": SERVICE, "md5sum": MD5, "type": "sensor_msgs/SetCameraInfo"}
        fields.update(header)
        body = b"".join(struct.pack("<I", len(f)) + f for f in
                        (f"{k}={v}".encode() for k, v in fields.items() if v is not None))
        self.sock.sendall(struct.pack("<I", len(body)) + body)
        raw = self.read(4)
        self.header = self.read(struct.unpack("<I", raw)[0]) if len(raw) == 4 else None

    def read(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                break
            out += chunk
        return out

    def call(self, body):
        """Sends one request; returns the answer's bytes: the status byte, then
        the response with its length, or the failure text as a string."""
        self.sock.sendall(struct.pack("<I", len(body)) + body)
        status = self.read(1)
        if not status:
            return b""
        length = self.read(4)
        return status + length + self.read(struct.unpack("<I", length)[0])

    def close(self):
        self.sock.close()


class CameraInfoService(unittest.TestCase):
    def start_link(self, home=None, prefix=()):
        self.master, _, self.probe = start_linked_probe(
            self, "--camera", "cam-a", "--service-wait-ms", str(SHORT_WAIT_MS),
            extra_env=None if home is None else {"HOME": home}, prefix=prefix)
        self.home = self.master.env["HOME"] if home is None else home
        self.assertIn("created service cam_a/set_camera_info", self.probe.logs("INFO"))

    def file(self):
        return os.path.join(self.home, ".ros", "camera_info", "cam_a.yaml")

    def read_file(self):
        with open(self.file(), "rb") as f:
            return f.read()

    def rosservice(self):
        return subprocess.run(["/usr/bin/rosservice", "call", SERVICE, EXAMPLE_ARG], env=self.master.env,
                              capture_output=True, text=True, timeout=120)

    def test_rosservice_call_writes_the_golden_file(self):
        self.start_link()
        result = self.rosservice()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["success:", "True", "status_message:", "''"])
        self.assertEqual(self.read_file(), golden())
        loaded = yaml.safe_load(self.read_file())
        self.assertEqual(loaded["camera_matrix"], {"rows": 3, "cols": 3, "data": EXAMPLE["K"]})
        self.assertEqual(loaded["distortion_coefficients"]["data"], EXAMPLE["D"])
        self.assertEqual(os.listdir(os.path.dirname(self.file())), ["cam_a.yaml"])

    def connection(self, **header):
        c = ServiceConnection(self.master, **header)
        self.addCleanup(c.close)
        return c

    def test_calls_on_one_connection_each_replace_the_file(self):
        self.start_link()
        c = self.connection(persistent="1")
        self.assertIn(b"md5sum=" + MD5.encode(), c.header)
        self.assertEqual(c.call(request_body()), SUCCESS)
        self.assertEqual(self.read_file(), golden())
        self.assertEqual(c.call(request_body(width=1280, height=1024, D=[])), SUCCESS)
        text = self.read_file().decode()
        self.assertTrue(text.startswith("---\nimage_width: 1280\nimage_height: 1024\n"), text)
        self.assertIn("distortion_coefficients:\n  rows: 1\n  cols: 0\n  data: []\nrectification_matrix:", text)

    def test_strings_and_values_read_back_with_python_yaml(self):
        self.start_link()
        c = self.connection(persistent="1")
        models = ["", "1.5", "yes", "~", "null", "0x1F", "a: b", " lead", "trail ", "-x", "#c", ".hidden", "[x]",
                  "{y}", "a,b", 'q"uote\\', "tab\t", "nl\n", "bell\x07", "del\x7f", "nel\x85", "ls\u2028",
                  "caf\u00e9", "plumb_bob"]
        for model in models:
            with self.subTest(model=model):
                self.assertEqual(c.call(request_body(distortion_model=model)), SUCCESS)
                self.assertEqual(yaml.safe_load(self.read_file())["distortion_model"], model)
        self.assertEqual(c.call(request_body(D=[float("nan"), float("inf"), 1e-7, -0.0, 2.5e300])), SUCCESS)
        loaded = yaml.safe_load(self.read_file())
        self.assertEqual(loaded["distortion_coefficients"]["data"][2:4], [1e-7, 0])
        self.assertEqual(float(loaded["distortion_coefficients"]["data"][4]), 2.5e300)
        self.assertIn("\n    - NaN\n    - inf\n", self.read_file().decode())

    def test_an_undecodable_request_is_refused_and_writes_nothing(self):
        self.start_link()
        c = self.connection()
        answer = c.call(request_body() + b"\0")  # one byte more than the fields need
        self.assertEqual(answer[:1], b"\x00")
        self.assertIn(b"Failed to parse passed arguments", answer)
        self.assertEqual(c.read(1), b"")  # closed
        self.assertFalse(os.path.exists(self.file()))
        # A header with another md5sum is refused before any call.
        self.assertIn(b"error=", self.connection(md5sum="0" * 32).header)

    def test_a_home_that_cannot_be_written_fails_the_call_and_the_service_goes_on(self):
        home = tempfile.NamedTemporaryFile(prefix="q2-not-a-folder-")
        self.addCleanup(home.close)
        self.start_link(home=home.name)
        for _ in range(2):
            result = self.rosservice()
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("create dir: Not a directory (os error 20)", result.stderr)
            self.assertEqual(self.probe.err.wait_for(lambda line: True), "create dir: Not a directory (os error 20)")
        self.assertEqual(len(self.probe.err.snapshot()), 2)

    def test_a_failed_write_leaves_the_earlier_file_whole(self):
        # Files of the probe may not grow past 4 KiB, as on a full disk.
        limit = ("/usr/bin/python3", "-c", "import os, resource, signal, sys; "
                 "signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
                 "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096)); os.execv(sys.argv[1], sys.argv[1:])")
        self.start_link(prefix=limit)
        c = self.connection(persistent="1")
        self.assertEqual(c.call(request_body()), SUCCESS)
        answer = self.connection().call(request_body(distortion_model="x" * 5000))
        self.assertIn(b"write yaml: File too large (os error 27)", answer)
        self.assertEqual(self.read_file(), golden())
        self.assertEqual(os.listdir(os.path.dirname(self.file())), ["cam_a.yaml"])


class SlowCalibration(unittest.TestCase):
    """The probe holds each calibration call before its file is stored, as a
    slow disk would; the trigger-clock and frame-offset subscriptions have
    handler threads of their own and go on meanwhile."""

    def test_subscriptions_go_on_while_a_calibration_is_stored(self):
        master, sim, probe = start_linked_probe(self, "--camera", "cam-a", "--service-wait-ms", str(SHORT_WAIT_MS),
                                                "--hold-calibration")
        # Runs before the probe is stopped: a held call would keep it from ending.
        self.addCleanup(self.release, probe)
        for topic in ("/trig1/time_model", "/cam_a/frame_offset"):
            sim.send({"advertise": topic})
            sim.out.wait_for(lambda r: r.get("event") == "subscriber" and r.get("topic") == topic, timeout=60)
        connection = ServiceConnection(master)
        self.addCleanup(connection.close)
        reply = {}
        call = threading.Thread(target=lambda: reply.update(answer=connection.call(request_body())))
        call.start()
        probe.out.wait_for(lambda r: r.get("event") == "calibration held", timeout=60)

        sim.send({"trigger_clock": {"gain": 1e-6, "offset": 3.5}})
        probe.wait_command("SetTriggerClockModel(TriggerClockModel { gain: 0.000001, offset: 3.5 })", timeout=60)
        sim.send({"frame_offset": {"ros_name": "cam_a", "data": 42}})
        probe.wait_command("SetFrameOffset(42)", timeout=60)
        self.assertTrue(call.is_alive())  # the calibration is still being stored

        self.release(probe)
        call.join(timeout=60)
        self.assertEqual(reply.get("answer"), SUCCESS)
        with open(os.path.join(master.env["HOME"], ".ros", "camera_info", "cam_a.yaml"), "rb") as f:
            self.assertEqual(f.read(), golden())

    @staticmethod
    def release(probe):
        if probe.proc.poll() is None:
            probe.proc.stdin.write(b"release calibration\n")
            probe.proc.stdin.flush()


if __name__ == "__main__":
    unittest.main()
