"""Test harness: a private ROS master and the coordinating-node simulator.

    with RosMaster() as master:
        with CentrumSim(master, {"port": -1}) as sim:
            ...  # run a ROS client with env=master.env
            sim.wait_for(lambda r: r.get("service") == "get_version")

Each master runs on a free loopback port with ROS_HOME and HOME in a
temporary folder, and is stopped when the block ends.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

PYTHON = "/usr/bin/python3"
ROSMASTER = "/usr/bin/rosmaster"
HERE = os.path.dirname(os.path.abspath(__file__))
CENTRUM_SIM = os.path.join(HERE, "centrum_sim.py")

START_TIMEOUT_S = 60.0


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _stop(proc, timeout=10.0):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def stop_after_stdin(proc, grace=0.0):
    """Closes the process's standard input (its sign to end), gives it
    `grace` seconds to exit and then stops it; returns its exit code, None
    when it had to be stopped."""
    try:
        proc.stdin.close()
    except OSError:
        pass
    try:
        return proc.wait(grace)
    except subprocess.TimeoutExpired:
        _stop(proc)
        return None


class RosMaster:
    """`rosmaster --core` on a free loopback port, ready when it answers getPid
    with its own pid.

    Every ROS node's XML-RPC server answers getPid too, and any node started
    meanwhile may bind the port chosen here before rosmaster does (rosmaster
    then ends with "address in use"): an answer from another pid is that
    node, not our master, and the start is tried again on another port.
    """

    def __init__(self):
        self.home = None
        self.proc = None
        self.port = None

    @property
    def uri(self):
        return f"http://localhost:{self.port}"

    @property
    def env(self):
        """Environment for a ROS process that uses this master."""
        env = dict(os.environ)
        env.update(
            ROS_MASTER_URI=self.uri,
            ROS_HOSTNAME="localhost",
            ROS_HOME=os.path.join(self.home, "ros"),
            HOME=self.home,
            DISABLE_VERSION_CHECK="1",
            PYTHONUNBUFFERED="1",
        )
        env.pop("ROS_IP", None)
        env.pop("ROS_NAMESPACE", None)
        return env

    def call(self, method, *args):
        """One XML-RPC call to the master: (code, message, value)."""
        with xmlrpc.client.ServerProxy(self.uri) as proxy:
            return getattr(proxy, method)("/q2_harness", *args)

    def start(self):
        self.home = tempfile.mkdtemp(prefix="q2-rosmaster-")
        os.makedirs(os.path.join(self.home, "ros"))
        for _ in range(5):
            self.port = free_port()
            log = open(os.path.join(self.home, "rosmaster.log"), "wb")
            self.proc = subprocess.Popen(
                [ROSMASTER, "--core", "-p", str(self.port)],
                env=self.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            )
            log.close()
            if self._wait_ready():
                return self
            _stop(self.proc)
        raise RuntimeError("rosmaster did not start: " + self.log())

    def _wait_ready(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False  # e.g. the port was taken meanwhile
            try:
                code, _, pid = self.call("getPid")
                if code == 1:
                    return pid == self.proc.pid
            except (OSError, xmlrpc.client.Error):
                pass
            time.sleep(0.05)
        return False

    def log(self):
        try:
            with open(os.path.join(self.home, "rosmaster.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def set_param(self, name, value):
        code, msg, _ = self.call("setParam", name, value)
        assert code == 1, msg

    def stop(self):
        if self.proc:
            _stop(self.proc)
            self.proc = None
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class LineReader:
    """Collects a process's output lines on a thread; waits for matching ones."""

    def __init__(self, stream, parse_json):
        self.lines = []
        self.ended = False
        self._cv = threading.Condition()
        self._parse = parse_json
        self._t = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self._t.start()

    def _run(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", errors="replace").rstrip("\n")
            if self._parse:
                try:
                    line = json.loads(line)
                except ValueError:
                    line = {"event": "text", "text": line}
            with self._cv:
                self.lines.append(line)
                self._cv.notify_all()
        stream.close()
        with self._cv:
            self.ended = True
            self._cv.notify_all()

    def snapshot(self):
        with self._cv:
            return list(self.lines)

    def wait_for(self, pred, timeout=30.0, start=0):
        """The first line from index `start` on that satisfies `pred`."""
        deadline = time.monotonic() + timeout
        i = start
        with self._cv:
            while True:
                while i < len(self.lines):
                    if pred(self.lines[i]):
                        return self.lines[i]
                    i += 1
                if self.ended:
                    raise EOFError(f"stream ended without a matching line; got {self.lines!r}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no matching line within {timeout} s; got {self.lines!r}")
                self._cv.wait(left)

    def read_all(self, timeout=30.0):
        """Every line, once the stream has ended."""
        with self._cv:
            if not self._cv.wait_for(lambda: self.ended, timeout):
                raise TimeoutError("stream did not end")
            return list(self.lines)


class CentrumSim:
    """The simulator under a master; `scenario` is a dict (see README.md)."""

    def __init__(self, master, scenario=None):
        self.master = master
        self.scenario = scenario or {}
        self.proc = None
        self.out = None

    def start(self):
        self.proc = subprocess.Popen(
            [PYTHON, CENTRUM_SIM, "--scenario", json.dumps(self.scenario)],
            env=self.master.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sys.stderr.fileno(),
        )
        self.out = LineReader(self.proc.stdout, parse_json=True)
        self.out.wait_for(lambda r: r.get("event") == "ready", timeout=START_TIMEOUT_S)
        return self

    def send(self, control):
        self.proc.stdin.write((json.dumps(control) + "\n").encode())
        self.proc.stdin.flush()

    def requests(self, service=None):
        return [r for r in self.out.snapshot()
                if r.get("event") == "request" and (service is None or r["service"] == service)]

    def wait_request(self, service, timeout=30.0, start=0):
        return self.out.wait_for(
            lambda r: r.get("event") == "request" and r.get("service") == service, timeout, start)

    def wait_requests(self, service, count, timeout=30.0):
        """Waits until `count` requests of `service` have come; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.requests(service)
            if len(got) >= count:
                return got
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{len(got)} of {count} {service} requests within {timeout} s")
            n = len(self.out.snapshot())
            try:
                self.out.wait_for(lambda r: r.get("service") == service, timeout=left, start=n)
            except TimeoutError:
                pass

    def stop(self):
        if self.proc:
            stop_after_stdin(self.proc)
            self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
