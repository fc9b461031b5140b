#!/usr/bin/python3
"""scripts/demo as a user runs it, on the built program (DEMO_PROGRAM) and
with a home folder of its own: it keeps the chosen HTTP port when only
connections in TIME_WAIT hold it, moves to another port when a listener
holds it and says so, prints the address and the one line that points
rostopic and rosservice at its master, and after Ctrl-C leaves nothing
outside its demo folder (calibrations included, and movies named relative
to the program's working folder).
"""
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from harness import CAMERA, PROGRAM, ROOT, ROS_NAME, LineReader, free_port, http_request, read_fmf

DEMO = os.path.join(ROOT, "scripts", "demo")
START_TIMEOUT_S = 120.0
STOP_TIMEOUT_S = 60.0
ADDRESS_LINE = re.compile(r"open (http://\S+) in a browser(.*)$")
CALIBRATION = ("{camera_info: {height: 480, width: 640, distortion_model: plumb_bob, D: [-0.25, 0.1, 0, 0, 0], "
               "K: [500, 0, 320, 0, 500, 240, 0, 0, 1], R: [1, 0, 0, 0, 1, 0, 0, 0, 1], "
               "P: [500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0]}}")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ROS_") and k not in (
        "QUILLET2_LOG", "CAMERA_EMULATOR_DEVICES", "DEMO_DIR", "BUILD_DIR", "JWT_SECRET")}
    env["DISABLE_VERSION_CHECK"] = "1"
    env.update(extra)
    return env


def leave_time_wait(port):
    """Closes a served connection from the server's side, as a stopped
    program does, so that port `port` has a connection in TIME_WAIT."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen()
    client = socket.create_connection(("127.0.0.1", port))
    served, _ = listener.accept()
    served.close()
    client.recv(1)  # the server's FIN
    client.close()
    listener.close()


def plain_bind_fails(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        return False


def files_under(top):
    out = []
    for folder, dirs, files in os.walk(top):
        out += [os.path.relpath(os.path.join(folder, n), top) for n in dirs + files]
    return sorted(out)


class Demo:
    """scripts/demo in a session of its own (as a terminal runs it), with
    HOME and TMPDIR in a temporary folder."""

    def __init__(self, port):
        self.root = tempfile.mkdtemp(prefix="q2-demo-test-")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.tools_home = os.path.join(self.root, "tools-home")
        for d in (self.home, self.tmp, self.tools_home):
            os.makedirs(d)
        self.demo_dir = os.path.join(self.home, "quillet2-demo")
        env = clean_env(HOME=self.home, TMPDIR=self.tmp, DEMO_PROGRAM=PROGRAM, DEMO_PORT=str(port))
        self.proc = subprocess.Popen([DEMO], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.out = LineReader(self.proc.stdout, parse_json=False)
        self.err = LineReader(self.proc.stderr, parse_json=False)

    def output(self):
        return "\n".join(self.out.snapshot()) + "\n--- stderr:\n" + "\n".join(self.err.snapshot())

    def wait_address(self):
        """(address, the rest of the address line, the exported variables)."""
        try:
            line = self.out.wait_for(lambda l: ADDRESS_LINE.search(l) is not None, START_TIMEOUT_S)
            export = self.out.wait_for(lambda l: l.strip().startswith("export "), 10)
        except (EOFError, TimeoutError) as e:
            raise AssertionError(f"the demo did not start: {e}\n{self.output()}")
        m = ADDRESS_LINE.search(line)
        variables = dict(a.split("=", 1) for a in export.split()[1:])
        return m.group(1), m.group(2), variables

    def ros_tool(self, variables, *args):
        """A ROS command-line tool in another shell that ran the export line."""
        env = clean_env(HOME=self.tools_home, **variables)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=60)

    def interrupt(self):
        """Ctrl-C: SIGINT to the demo's process group; returns its status."""
        os.killpg(self.proc.pid, signal.SIGINT)
        status = self.proc.wait(STOP_TIMEOUT_S)
        self.out.read_all(10)
        self.err.read_all(10)
        return status

    def close(self):
        if self.proc.poll() is None:
            try:
                self.interrupt()
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def get(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return r.status


def request(address, method, path, body=None, headers=None):
    """(status, headers, body) of one request to the demo's program."""
    url = urllib.parse.urlsplit(address)
    return http_request(url.hostname, url.port, method, path, body, headers)


def to_camera(address, cookie, cam_arg):
    """A camera command as the browser sends it."""
    body = json.dumps({"name": "to_camera", "args": cam_arg})
    status, _, _ = request(address, "POST", "/callback", body,
                           {"Content-Type": "application/json", "Cookie": cookie})
    assert status == 200, status


def client_cookie(address):
    status, headers, _ = request(address, "GET", "/")
    assert status == 200, status
    for name, value in headers:
        if name.lower() == "set-cookie" and value.startswith("tarsio-client="):
            return value.split(";", 1)[0]
    raise AssertionError(f"no tarsio-client cookie in {headers!r}")


def refused(url):
    try:
        get(url)
    except OSError:
        return True
    return False


class DemoScript(unittest.TestCase):
    def start(self, port):
        demo = Demo(port)
        self.addCleanup(demo.close)
        return demo

    def test_keeps_a_port_in_time_wait_prints_the_ros_line_and_leaves_nothing_behind(self):
        port = free_port()
        leave_time_wait(port)
        self.assertTrue(plain_bind_fails(port), "the port has a connection in TIME_WAIT")
        demo = self.start(port)
        address, note, variables = demo.wait_address()
        self.assertEqual(address, f"http://127.0.0.1:{port}/", demo.output())
        self.assertEqual(note, "")
        self.assertEqual(get(address), 200)

        # The export line is all the ROS tools need.
        self.assertEqual(sorted(variables), ["ROS_HOSTNAME", "ROS_MASTER_URI"])
        master = variables["ROS_MASTER_URI"]
        self.assertRegex(master, r"^http://localhost:\d+$")
        topics = demo.ros_tool(variables, "/usr/bin/rostopic", "list")
        self.assertEqual(topics.returncode, 0, topics.stderr)
        self.assertIn(f"/{ROS_NAME}/image_raw", topics.stdout.split())
        services = demo.ros_tool(variables, "/usr/bin/rosservice", "list")
        self.assertIn(f"/{ROS_NAME}/set_camera_info", services.stdout.split(), services.stderr)
        stored = demo.ros_tool(variables, "/usr/bin/rosservice", "call", f"/{ROS_NAME}/set_camera_info", CALIBRATION)
        self.assertEqual(stored.returncode, 0, stored.stderr)
        self.assertIn("success: True", stored.stdout)
        calibration = os.path.join(demo.demo_dir, ".ros", "camera_info", f"{ROS_NAME}.yaml")
        self.assertTrue(os.path.isfile(calibration), demo.output())
        with open(calibration) as f:
            self.assertIn(f"camera_name: {ROS_NAME}", f.read())

        self.assertEqual(demo.interrupt(), 130, demo.output())
        self.assertIn(f"demo stopped; movies, tracking files and calibrations are in {demo.demo_dir}",
                      demo.out.snapshot(), demo.output())
        # Everything it started is gone, and it wrote nowhere but its folder.
        self.assertTrue(refused(address))
        self.assertTrue(refused(master))
        self.assertEqual(os.listdir(demo.home), ["quillet2-demo"])
        self.assertIn(os.path.join(".ros", "camera_info", f"{ROS_NAME}.yaml"), files_under(demo.demo_dir))
        self.assertEqual(os.listdir(demo.tmp), [])

    def test_a_movie_named_relative_to_the_working_folder_lands_in_the_demo_folder(self):
        prefix = "q2_demo_test_run_"

        def in_checkout():
            return glob.glob(os.path.join(ROOT, prefix + "*"))

        # Where it would land if the program ran in the checkout (removed
        # whatever the outcome, after the demo has stopped).
        self.addCleanup(lambda: [os.remove(p) for p in in_checkout()])
        demo = self.start(free_port())

        def movies():
            return glob.glob(os.path.join(demo.demo_dir, prefix + "*"))

        address, _, _ = demo.wait_address()
        cookie = client_cookie(address)
        to_camera(address, cookie, {"SetFormatStr": prefix + "%H%M%S.fmf"})
        to_camera(address, cookie, {"SetIsRecording": True})
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (movies() and os.path.getsize(movies()[0]) > 10 * 640 * 480):
            time.sleep(0.1)
        to_camera(address, cookie, {"SetIsRecording": False})
        self.assertEqual(demo.interrupt(), 130, demo.output())

        self.assertEqual(in_checkout(), [])
        self.assertEqual(sorted(os.listdir(demo.root)), ["home", "tmp", "tools-home"])  # the caller's folder
        self.assertEqual(os.listdir(demo.home), ["quillet2-demo"])
        self.assertEqual(len(movies()), 1, files_under(demo.demo_dir))
        self.assertRegex(os.path.basename(movies()[0]), "^" + prefix + r"\d{6}\.fmf$")
        header, records = read_fmf(movies()[0])
        self.assertGreaterEqual(header["count"], 10)
        self.assertEqual(header["count"], len(records))

    def test_moves_to_another_port_when_a_listener_holds_it_and_says_so(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            demo = self.start(port)
            address, note, _ = demo.wait_address()
            self.assertNotEqual(address, f"http://127.0.0.1:{port}/")
            self.assertRegex(address, r"^http://127\.0\.0\.1:\d+/$")
            self.assertEqual(note, f" (port {port} is in use, so the demo took another one)")
            self.assertEqual(get(address), 200)
            # The program said why.
            self.assertTrue(any("Address already in use" in l for l in demo.err.snapshot()), demo.output())
            self.assertEqual(demo.interrupt(), 130, demo.output())
            self.assertEqual(os.listdir(demo.home), ["quillet2-demo"])
            self.assertEqual(os.listdir(demo.tmp), [])


if __name__ == "__main__":
    unittest.main()
