"""The whole program under test: a private ROS master, the coordinating-node
simulator and quillet2-pylon on the emulated camera, all on loopback.

    with RosMaster() as master, CentrumSim(master, scenario) as sim:
        with Server(master) as server:
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: s["is_tracking"])

The program comes from Q2_PROGRAM, the spot tool from Q2_SPOTS_TOOL (both
set by CTest, see CMakeLists.txt).
"""
import base64
import collections
import errno
import glob
import http.client
import json
import multiprocessing
import os
import resource
import secrets
import select
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "centrum-sim"))

from ros_harness import CentrumSim, LineReader, RosMaster, free_port  # noqa: E402

__all__ = ["CentrumSim", "RosMaster", "LineReader", "free_port", "Server", "EventStream", "post_callback",
           "post_callbacks_at_once",
           "read_fmf", "true_spots", "PROGRAM", "CAMERA", "ROS_NAME", "udp_listener", "Rig", "error_lines"]

PROGRAM = os.environ.get("Q2_PROGRAM", os.path.join(ROOT, "build", "app", "quillet2-pylon"))
SPOTS_TOOL = os.environ.get("Q2_SPOTS_TOOL", os.path.join(ROOT, "build", "tests", "e2e", "e2e-spots"))
CAMERA = "Emulated-10000001"  # the emulator's default camera
ROS_NAME = CAMERA.replace("-", "_")

# Generous: a loaded 2-core machine builds the tracker and registers it
# with the coordinating node before the port is announced.
START_TIMEOUT_S = 90.0
STOP_TIMEOUT_S = 30.0


def sanitizers():
    """The build's sanitizers (CMake passes them in Q2_SANITIZE), "" for an
    uninstrumented build."""
    return os.environ.get("Q2_SANITIZE", "")


def load_scale():
    """How many times slower the program serves in this build: a test whose
    load must stay below what the program can serve divides it by this."""
    sanitize = sanitizers()
    if "thread" in sanitize:
        return 10
    if "address" in sanitize:
        return 2
    return 1


def udp_listener():
    """A UDP socket on a free loopback port (the detection datagrams' sink)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    return s


class Server:
    """quillet2-pylon --no-browser on a free loopback port.

    Movies and tracking files go to a temporary folder (`movie_dir`,
    `csv_dir`). `env` adds to or overrides the master's environment; a value
    of None removes the variable. `file_size_limit` (bytes) caps every file
    the program writes, as `ulimit -f` would.
    """

    def __init__(self, master=None, args=(), env=None, log="info", port=None, addr=None, wait=True,
                 browser=False, file_size_limit=None):
        self.master = master
        self.file_size_limit = file_size_limit
        self.browser = browser
        self.extra_args = list(args)
        self.extra_env = dict(env or {})
        self.log = log
        self.port = port or free_port()
        self.addr = addr or f"127.0.0.1:{self.port}"
        self.port_chosen_here = port is None and addr is None
        self.wait = wait
        self.secret = secrets.token_hex(16)
        self.tmp = None
        self.proc = None
        self.out = None
        self.err = None
        self.returncode = None

    @property
    def url(self):
        return f"http://{self.addr}/"

    @property
    def movie_dir(self):
        return os.path.join(self.tmp, "movies")

    @property
    def csv_dir(self):
        return os.path.join(self.tmp, "csv")

    def movies(self):
        """The movie files (*.fmf) in `movie_dir`, sorted by name."""
        return sorted(glob.glob(os.path.join(self.movie_dir, "*.fmf")))

    def environment(self):
        env = dict(self.master.env) if self.master else dict(os.environ)
        for k in ("QUILLET2_LOG", "QUILLET2_BACKTRACE", "CAMERA_EMULATOR_DEVICES", "STRIX_BIN_PIXELS"):
            env.pop(k, None)
        env["DISABLE_VERSION_CHECK"] = "1"
        env["JWT_SECRET"] = self.secret
        if self.log:
            env["QUILLET2_LOG"] = self.log
        for k, v in self.extra_env.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def command(self):
        return [PROGRAM, "--browser" if self.browser else "--no-browser", "--http-server-addr", self.addr, "--csv-save-dir", self.csv_dir,
                "--fmf_filename_template", os.path.join(self.movie_dir, "movie%Y%m%d_%H%M%S.fmf")
                ] + self.extra_args

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="q2-e2e-")
        os.makedirs(self.movie_dir)
        for attempt in range(3):
            self._spawn()
            if not self.wait:
                break
            try:
                self.wait_listening()
                break
            except AssertionError:
                if attempt == 2 or not self._lost_port_race():
                    raise
            # Another program bound the port chosen here before this one did.
            self.port = free_port()
            self.addr = f"127.0.0.1:{self.port}"
        return self

    def _spawn(self):
        # The working folder has no .env anywhere above it.
        self.proc = subprocess.Popen(self.command(), env=self.environment(), cwd=self.tmp,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=self._limit_file_size if self.file_size_limit else None)
        self.out = LineReader(self.proc.stdout, parse_json=False)
        self.err = LineReader(self.proc.stderr, parse_json=False)

    def _lost_port_race(self):
        """Whether the program ended before listening because the free port
        chosen here was taken meanwhile (any program that binds port 0, a ROS
        node for one, may get it first)."""
        # Output that has ended is a program that is ending, though it may
        # not be reaped yet (slow under sanitizers): its exit is waited for.
        if not self.port_chosen_here or (self.proc.poll() is None and not self.out.ended):
            return False
        try:
            self.wait_exit(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            return False
        return any("error binding to" in l and "in use" in l for l in self.stderr())

    def _limit_file_size(self):
        """In the child: what `ulimit -f` does (the program's files only;
        pipes are not limited)."""
        resource.setrlimit(resource.RLIMIT_FSIZE, (self.file_size_limit, resource.RLIM_INFINITY))

    def wait_listening(self, timeout=START_TIMEOUT_S):
        announced = "Opening browser at " if self.browser else "listening at "
        try:
            return self.out.wait_for(lambda l: l.startswith(announced), timeout)
        except (EOFError, TimeoutError) as e:
            raise AssertionError(f"program did not start: {e}\nstderr:\n" + "\n".join(self.err.snapshot()))

    def wait_stdout(self, pred, timeout=60.0, start=0):
        return self.out.wait_for(pred, timeout, start)

    def interrupt(self, timeout=STOP_TIMEOUT_S):
        """SIGINT; returns the exit status."""
        self.proc.send_signal(signal.SIGINT)
        return self.wait_exit(timeout)

    def wait_exit(self, timeout):
        self.returncode = self.proc.wait(timeout)
        self.out.read_all(timeout)
        self.err.read_all(timeout)
        return self.returncode

    def stdout(self):
        return self.out.snapshot()

    def stderr(self):
        return self.err.snapshot()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.interrupt()
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()

    # --- HTTP ---------------------------------------------------------------

    def connection(self, timeout=30.0):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) of one request on a fresh connection."""
        return http_request("127.0.0.1", self.port, method, path, body, headers)

    def cookie(self):
        """A client cookie ("tarsio-client=<token>") from GET /."""
        status, headers, _ = self.request("GET", "/")
        assert status == 200, status
        for name, value in headers:
            if name.lower() == "set-cookie" and value.startswith("tarsio-client="):
                return value.split(";", 1)[0]
        raise AssertionError(f"no tarsio-client cookie in {headers!r}")

    def callback(self, cookie, name, args):
        return post_callback(self, cookie, name, args)

    def to_camera(self, cookie, cam_arg):
        status = self.callback(cookie, "to_camera", cam_arg)
        assert status == 200, status


def chromium_command(script, *args):
    """The command that runs tests/e2e/`script` (a Node script on
    chromium.mjs); fails when the pinned playwright-core is missing."""
    npm_dir = os.environ.get("Q2_NPM_DIR", "")
    if not os.path.isdir(os.path.join(npm_dir, "node_modules", "playwright-core")):
        raise AssertionError("Q2_NPM_DIR has no playwright-core (the frontend.npm_ci fixture installs it)")
    return ["/usr/bin/node", os.path.join(HERE, script), *args]


def http_request(host, port, method, path, body=None, headers=None, timeout=30.0):
    """(status, headers, body) of one request on a fresh connection."""
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        conn.close()


def ended_within(sock, seconds):
    """(whether the peer ended the connection within `seconds`, the bytes
    that came before)."""
    deadline = time.monotonic() + seconds
    more = b""
    poller = select.poll()  # select() cannot take descriptors past 1023
    poller.register(sock, select.POLLIN)
    while True:
        if not poller.poll(max(deadline - time.monotonic(), 0) * 1000):
            return False, more
        try:
            chunk = sock.recv(1 << 16)
        except OSError:  # reset
            return True, more
        if not chunk:
            return True, more
        more += chunk


def answered_within(server, method, path, seconds, body=None, headers=None):
    """(seconds until `method path` on a new connection was answered whole
    with 200, None when it was not; what went wrong, or None)."""
    start = time.monotonic()
    try:
        status, _, _ = http_request("127.0.0.1", server.port, method, path, body, headers, timeout=seconds)
    except (OSError, http.client.HTTPException) as e:
        return None, repr(e)
    took = round(time.monotonic() - start, 3)
    if status != 200:
        return None, f"status {status} after {took} s"
    if took >= seconds:
        return None, f"answered after {took} s"
    return took, None


def thread_cpu_s(pid, name=None, tid=None):
    """CPU time (user and system, seconds) of the program's threads named
    `name` (their /proc comm), or of thread `tid`; None when there is none."""
    total = None
    for task in glob.glob(f"/proc/{pid}/task/*"):
        if tid is not None and task != f"/proc/{pid}/task/{tid}":
            continue
        try:
            with open(task + "/comm") as f:
                if name is not None and f.read().strip() != name:
                    continue
            with open(task + "/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:  # the thread ended meanwhile
            continue
        total = (total or 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return total


def cpu_share(pid, seconds, name=None, tid=None):
    """The share of one core the threads `name` (or thread `tid`) of the
    program used over the next `seconds`."""
    before = thread_cpu_s(pid, name, tid)
    start = time.monotonic()
    time.sleep(seconds)
    after = thread_cpu_s(pid, name, tid)
    if before is None or after is None:
        raise AssertionError(f"no thread {name or tid} in process {pid}")
    return round((after - before) / (time.monotonic() - start), 3)


LIVE_VIEW = "live_view"  # the name of the program's live-view thread


def live_view_share(pid, seconds, ending_at=None):
    """The share of one core the live-view thread used over `seconds`: the
    next ones, or those that end at `ending_at` (time.monotonic()) when it
    is given, waiting until they begin."""
    if ending_at is not None:
        time.sleep(max(ending_at - seconds - time.monotonic(), 0))
    return cpu_share(pid, seconds, name=LIVE_VIEW)


def paced(interval, seconds=None, stop=None):
    """Yields turn after turn, the n-th at n * `interval` s from the first
    (later when a turn runs over), until `seconds` have passed since the
    first or `stop` (a threading.Event) is set."""
    began = time.monotonic()
    turn = 0
    while seconds is None or time.monotonic() - began < seconds:
        wait = max(began + turn * interval - time.monotonic(), 0)
        if stop is not None:
            if stop.wait(wait):
                return
        else:
            time.sleep(wait)
        yield turn
        turn += 1


def page_loads(server, seconds, every, within):
    """GET / on a new connection every `every` s for `seconds`, each given
    `within` s (answered_within): a dict(answered_s, error) a load."""
    return [dict(zip(("answered_s", "error"), answered_within(server, "GET", "/", within)))
            for _ in paced(every, seconds)]


def page_figures(pages):
    """Of page_loads: how many (pages), how many failed (pages_failed), their
    errors (page_errors) and the slowest answer (page_worst_s, s)."""
    failed = [p["error"] for p in pages if p["answered_s"] is None]
    answered = [p["answered_s"] for p in pages if p["answered_s"] is not None]
    return dict(pages=len(pages), pages_failed=len(failed), page_errors=failed,
                page_worst_s=max(answered, default=None))


def resident_mb(pid):
    """The program's resident memory (VmRSS), MB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return round(int(line.split()[1]) / 1024, 2)
    raise AssertionError(f"no VmRSS for process {pid}")


class LoopClient:
    """One connection of ClientLoops, driven by its process's selector loop:
    `connected()` once the connection is set up, then `ready(events)` each
    time the socket is ready for what the last call asked for. Both return
    the selector events to wait for next (selectors.EVENT_READ and/or
    EVENT_WRITE), or 0 when the connection is over: it is closed here and a
    new one opened in its place, as when they raise OSError (counted as
    "cut"). `counts` (a Counter shared by the process's connections) is
    summed over the processes by ClientLoops.stop()."""

    def __init__(self, sock, counts, *args):
        self.sock = sock
        self.counts = counts

    def connected(self):
        return 0

    def ready(self, events):
        return 0


def _client_loop(port, connections, client, args, stop, opened, results):
    """In a process of ClientLoops: `connections` connections to `port`,
    each run by a `client` (a LoopClient), a new one opened as soon as one
    ends, until `stop` is set."""
    counts = collections.Counter()
    sel = selectors.DefaultSelector()

    def open_one():
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        err = sock.connect_ex(("127.0.0.1", port))
        if err not in (0, errno.EINPROGRESS):
            counts["not_connected"] += 1
            sock.close()
            return False  # tried again at the next look
        sel.register(sock, selectors.EVENT_WRITE, None)
        return True

    def end(sock):
        sel.unregister(sock)
        sock.close()

    try:
        missing = connections
        refused = 0  # not set up: tried again at the next look, not in a tight loop
        next_look = 0.0
        while True:
            now = time.monotonic()
            if now >= next_look:  # a look at the shared event now and then, not at every event
                if stop.is_set():
                    break
                next_look = now + 0.05
                missing, refused = missing + refused, 0
            while missing:
                missing -= 1
                refused += not open_one()
            for key, events in sel.select(0.05):
                sock, state = key.fileobj, key.data
                if state is None and sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                    counts["not_connected"] += 1
                    end(sock)
                    refused += 1
                    continue
                try:
                    if state is None:  # connected: its client takes it over
                        counts["opened"] += 1
                        opened.value += 1
                        state = client(sock, counts, *args)
                        want = state.connected()
                    else:
                        want = state.ready(events)
                except OSError:  # the program ended the connection meanwhile
                    counts["cut"] += 1
                    want = 0
                if not want:
                    counts["ended"] += 1
                    end(sock)
                    missing += 1
                elif want != key.events or key.data is not state:
                    sel.modify(sock, want, state)
        results.put(dict(counts))
    except BaseException as e:  # reported by the test
        results.put(dict(counts, error=repr(e)))
    finally:
        for key in list(sel.get_map().values()):
            key.fileobj.close()


class ClientLoops:
    """`connections` client connections to the program, each run by
    `client` (a LoopClient subclass) and replaced by a new one as soon as
    it ends, spread over `processes` processes, each a selector loop over
    its share: one Python thread cannot keep thousands of connections busy
    at the speed of loopback. The processes are spawned, not forked (the
    test process has threads of its own), so `client` and its `args` must
    be picklable: a class at the top level of a module. The processes
    inherit the test's descriptor limit: it raises its own first
    (raise_own_descriptor_limit) to a process's share and some."""

    def __init__(self, port, client, connections, processes, args=()):
        self.shares = [connections // processes + (i < connections % processes) for i in range(processes)]
        context = multiprocessing.get_context("spawn")
        self._stop = context.Event()
        self._results = context.Queue()
        self._opened = [context.Value("q", 0, lock=False) for _ in self.shares]
        self._procs = [context.Process(target=_client_loop, daemon=True,
                                       args=(port, share, client, tuple(args), self._stop, opened, self._results))
                       for share, opened in zip(self.shares, self._opened)]
        self.counts = None

    def opened(self):
        """Connections set up so far (all processes, read while they run)."""
        return sum(v.value for v in self._opened)

    def stop(self):
        """Ends every process (their connections close) and returns the
        counts summed; an error of one of them is kept under "errors"."""
        if self.counts is not None:
            return self.counts
        self._stop.set()
        counts = collections.Counter()
        errors = []
        for _ in self._procs:
            try:
                got = self._results.get(timeout=30)
            except Exception as e:  # queue.Empty: a process that died
                errors.append(f"no figures from a client process: {e!r}")
                continue
            if "error" in got:
                errors.append(got.pop("error"))
            counts.update(got)
        for p in self._procs:
            p.join(10)
            if p.is_alive():
                p.kill()
                p.join()
        self.counts = dict(counts, errors=errors)
        return self.counts

    def __enter__(self):
        for p in self._procs:
            p.start()
        return self

    def __exit__(self, *exc):
        self.stop()


STREAM_ANSWER = b"HTTP/1.1 200 OK\r\n"  # how an event stream's answer begins


def event_stream_request(port, cookie=None):
    """The bytes of a request for an event stream, with `cookie` when given."""
    cookie_line = f"Cookie: {cookie}\r\n" if cookie else ""
    return (f"GET /tarsio-events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAccept: text/event-stream\r\n"
            f"{cookie_line}\r\n").encode()


def starts(answer, first):
    """Whether `first` (some bytes, not none) begins `answer`, or the other way round."""
    return bool(first) and (answer.startswith(first) or first.startswith(answer))


class StreamClosedAtOnce(LoopClient):
    """For ClientLoops: asks for an event stream (`request`, the bytes of
    event_stream_request) and closes the connection as soon as the answer's
    first bytes come, before the rest is read. Counts "answered" or
    "not_answered"."""

    def __init__(self, sock, counts, request):
        super().__init__(sock, counts)
        self.request = request

    def connected(self):
        self.sock.send(self.request)  # a few hundred bytes: the socket takes them at once
        return selectors.EVENT_READ

    def ready(self, events):
        try:
            first = self.sock.recv(len(STREAM_ANSWER))
        except OSError:
            first = b""
        self.counts["answered" if starts(STREAM_ANSWER, first) else "not_answered"] += 1
        return 0


class PacedFlood:
    """A client on a thread of its own that opens connections: `first` of
    them as fast as it can, then one more every `pace` s, and keeps them,
    up to `most` (past it, its oldest goes to `drop`, which closes it). A
    subclass's `open_one()` sets a connection up and returns its socket, or
    None when the program ended it first. An error ends the flood and is
    kept in `error`, for the test to report."""

    def __init__(self, first, pace, most):
        self.first = first
        self.pace = pace
        self.most = most
        self.held = collections.deque()
        self.tried = 0
        self.error = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def open_one(self):
        raise NotImplementedError

    def drop(self, sock):
        sock.close()

    def _run(self):
        try:
            next_at = time.monotonic()
            while not self._stop.is_set():
                sock = self.open_one()
                self.tried += 1
                if sock is not None:
                    self.held.append(sock)
                    while len(self.held) > self.most:
                        self.drop(self.held.popleft())
                if self.tried >= self.first:
                    next_at = max(next_at + self.pace, time.monotonic())
                    self._stop.wait(next_at - time.monotonic())
        except BaseException as e:  # reported by the test
            self.error = e

    def stop(self):
        """No more new connections; those held stay as they are."""
        self._stop.set()
        self._thread.join(30)
        assert not self._thread.is_alive(), "the flood's thread did not stop"

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        try:
            self.stop()
        finally:
            for sock in self.held:
                sock.close()
            self.held.clear()


def raise_own_descriptor_limit(test, needed):
    """Lets this test process hold `needed` descriptors (its clients), for
    the rest of `test`; skips the test when the hard limit is lower."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= needed:
        return
    if hard != resource.RLIM_INFINITY and hard < needed:
        test.skipTest(f"the test needs {needed} descriptors, the hard limit is {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))
    test.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))


def start_with_descriptor_limit(rig, limit):
    """Starts the rig's program with a soft descriptor limit of `limit`
    (the program inherits it; this process keeps its own) and returns it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
    try:
        rig.server = Server(rig.master)
        rig.server.start()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return rig.server


def post_callback(server, cookie, name, args):
    """POST /callback with JSON; returns the status."""
    status, _, _ = server.request("POST", "/callback", json.dumps({"name": name, "args": args}),
                                  {"Content-Type": "application/json", "Cookie": cookie})
    return status


def post_callbacks_at_once(server, cookie, calls):
    """POST /callback for each (name, args) of `calls`, all written in one
    go on one connection (HTTP/1.1 pipelining), so that they reach the
    program back to back; returns the statuses in order."""
    blob = b""
    for name, args in calls:
        body = json.dumps({"name": name, "args": args}).encode()
        blob += (f"POST /callback HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
                 f"Content-Type: application/json\r\nCookie: {cookie}\r\n"
                 f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    statuses = []
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as sock:
        sock.sendall(blob)
        buf = b""
        while len(statuses) < len(calls):
            end = buf.find(b"\r\n\r\n")
            head = buf[:end].decode("latin-1").split("\r\n") if end >= 0 else []
            length = next((int(l.split(":", 1)[1]) for l in head[1:] if l.lower().startswith("content-length:")), 0)
            if end < 0 or len(buf) < end + 4 + length:
                chunk = sock.recv(65536)
                if not chunk:
                    raise EOFError(f"connection closed after {len(statuses)} responses")
                buf += chunk
                continue
            statuses.append(int(head[0].split()[1]))
            buf = buf[end + 4 + length:]
    return statuses


class EventStream:
    """One event stream ("/tarsio-events") read on a thread.

    States ("pavo_backend") and frames ("http-video-streaming") are kept in
    arrival order. With `ack`, every frame is acknowledged like the browser
    does (callback "firehose_callback" with ck, fno, ts and name); frames'
    pictures are then dropped after `on_frame` has seen them to keep memory flat.
    """

    def __init__(self, server, cookie, path="/tarsio-events", ack=False, on_frame=None, keep_frames=True):
        self.server = server
        self.cookie = cookie
        self.path = path
        self.ack = ack
        self.on_frame = on_frame
        self.keep_frames = keep_frames
        self.states = []
        self.frames = []
        self.frame_count = 0
        self.ended = False
        self.error = None
        self._cv = threading.Condition()
        self._conn = None
        self._sock = None
        self._ack_conn = None
        self._thread = None

    def open(self):
        self._conn = self.server.connection(timeout=60.0)
        self._conn.request("GET", self.path, headers={"Accept": "text/event-stream", "Cookie": self.cookie})
        # The connection lets go of its socket when the response has no
        # length; keep it to end the stream from here.
        self._sock = self._conn.sock
        r = self._conn.getresponse()
        assert r.status == 200, r.status
        assert r.getheader("Content-Type") == "text/event-stream", r.getheaders()
        self._thread = threading.Thread(target=self._run, args=(r,), daemon=True)
        self._thread.start()
        return self

    def _run(self, response):
        event, data = None, []
        try:
            while True:
                line = response.readline()
                if not line:
                    break
                line = line.decode("utf-8").rstrip("\n")
                if line.startswith("event: "):
                    event = line[len("event: "):]
                elif line.startswith("data: "):
                    data.append(line[len("data: "):])
                elif line == "":
                    if event is not None:
                        self._dispatch(event, "\n".join(data))
                    event, data = None, []
        except (OSError, ValueError, http.client.HTTPException) as e:
            if not self.ended:
                self.error = e
        finally:
            response.close()
            with self._cv:
                self.ended = True
                self._cv.notify_all()

    def _dispatch(self, event, data):
        value = json.loads(data)
        if event == "pavo_backend":
            with self._cv:
                self.states.append(value)
                self._cv.notify_all()
        elif event == "http-video-streaming":
            if self.on_frame:
                self.on_frame(value)
            if self.ack:
                self._acknowledge(value)
            with self._cv:
                self.frame_count += 1
                if self.keep_frames:
                    self.frames.append(value)
                self._cv.notify_all()
        else:
            raise ValueError(f"unknown event {event!r}")

    def _acknowledge(self, frame):
        args = {"ck": frame["ck"], "fno": frame["fno"], "ts": frame["ts"], "name": frame["name"]}
        body = json.dumps({"name": "firehose_callback", "args": args})
        headers = {"Content-Type": "application/json", "Cookie": self.cookie}
        for attempt in range(2):  # the kept-alive connection may have been closed meanwhile
            try:
                if self._ack_conn is None:
                    self._ack_conn = self.server.connection()
                self._ack_conn.request("POST", "/callback", body, headers)
                r = self._ack_conn.getresponse()
                r.read()
                assert r.status == 200, r.status
                return
            except (OSError, http.client.HTTPException):
                self._ack_conn.close()
                self._ack_conn = None
                if attempt:
                    raise

    def wait(self, pred, timeout=60.0):
        with self._cv:
            if not self._cv.wait_for(lambda: pred(self) or self.ended, timeout):
                raise TimeoutError(f"event stream: condition not met in {timeout} s; "
                                   f"{len(self.states)} states, {self.frame_count} frames")
            if not pred(self):
                raise EOFError(f"event stream ended ({self.error!r})")

    def wait_state(self, pred, timeout=60.0, start=0):
        """The first state from index `start` on that satisfies `pred`."""
        found = []

        def match(s):
            for st in s.states[start:]:
                if pred(st):
                    found.append(st)
                    return True
            return False

        self.wait(match, timeout)
        return found[0]

    def wait_frames(self, n, timeout=60.0):
        self.wait(lambda s: s.frame_count >= n, timeout)
        with self._cv:
            return list(self.frames)

    def close(self):
        self.ended = True
        if self._sock is not None:
            try:
                self._sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._conn.close()
        if self._thread:
            self._thread.join(30)
            assert not self._thread.is_alive(), "event stream reader did not stop"
        # The reader has stopped: no acknowledgement is under way.
        if self._ack_conn is not None:
            self._ack_conn.close()

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()


def decode_picture(frame):
    """The JPEG bytes of a frame event."""
    url = frame["firehose_frame_data_url"]
    prefix = "data:image/jpeg;base64,"
    assert url.startswith(prefix), url[:40]
    return base64.b64decode(url[len(prefix):], validate=True)


FMF_MONO8_HEADER = 41


def read_fmf(path):
    """(header dict, list of (timestamp, image bytes)) of an FMF v3 file."""
    with open(path, "rb") as f:
        data = f.read()
    version, n = struct.unpack_from("<II", data, 0)
    fmt = data[8:8 + n].decode("ascii")
    bits, height, width = struct.unpack_from("<III", data, 8 + n)
    chunk, count = struct.unpack_from("<QQ", data, 20 + n)
    header = dict(version=version, format=fmt, bits=bits, height=height, width=width, chunk=chunk,
                  count=count, size=len(data), header_size=36 + n)
    records = []
    off = 36 + n
    while off + chunk <= len(data):
        (ts,) = struct.unpack_from("<d", data, off)
        records.append((ts, data[off + 8:off + chunk]))
        off += chunk
    header["trailing"] = len(data) - off
    return header, records


def true_spots(first_block, last_block, devices=None):
    """{block id: [(x, y, amplitude), ...]} from the emulator's own scene."""
    env = dict(os.environ)
    env.pop("CAMERA_EMULATOR_DEVICES", None)
    if devices is not None:
        env["CAMERA_EMULATOR_DEVICES"] = devices
    p = subprocess.run([SPOTS_TOOL, str(first_block), str(last_block)], env=env, capture_output=True, text=True,
                       timeout=60, check=True)
    out = {}
    for line in p.stdout.splitlines():
        r = json.loads(line)
        out[r["block"]] = [tuple(s) for s in r["spots"]]
    return out


def nearest_spot_distance(x, y, frame_number, spots_by_block):
    """Distance from (x, y) to the nearest true spot of host frame
    `frame_number`: the frame with block id `frame_number` + 1 (the
    emulator skips no block id, the host counts from 0)."""
    return min((((sx - x) ** 2 + (sy - y) ** 2) ** 0.5 for sx, sy, _ in spots_by_block[frame_number + 1]),
               default=float("inf"))


# Spots nearer each other than this overlap (sigma up to 5 px): the
# tracker's window around one takes in part of the other.
TOUCHING_SPOTS_PX = 30.0


def spots_touch(spots):
    return any(((ax - bx) ** 2 + (ay - by) ** 2) ** 0.5 < TOUCHING_SPOTS_PX
               for i, (ax, ay, _) in enumerate(spots) for bx, by, _ in spots[i + 1:])


# A point counts as found on a spot within this distance of it. Where two
# spots touch, the tracker's window around the first cuts into the second,
# whose point then lies a few pixels off (up to about the spot's sigma).
ON_SPOT_PX = 2.0
ON_TOUCHING_SPOT_PX = 5.0


def spot_match(points, devices=None, details=False):
    """(median distance, share on a spot) of (frame, x, y) points to the
    true spots of their frames. The tracker finds a spot within a tenth of a
    pixel; a point the next or previous frame's spots would explain is off
    by about one pixel (the spots move), so the median tells whether the
    frame numbers are right. The median leaves out frames where spots cross
    or touch (there a point can lie between two spots), unless too few other
    frames are left; which frames a test sees depends on its timing, and
    two spots can touch for most of a short window. The share counts a point
    on a spot within ON_SPOT_PX, or ON_TOUCHING_SPOT_PX in a frame whose
    spots touch: a point further off is not one of the spots. With
    `details`, a third value describes the points off their spots, for a
    failure message."""
    frames = [f for f, _, _ in points]
    spots = true_spots(min(frames) + 1, max(frames) + 1, devices)
    measured = []
    for f, x, y in points:
        touching = spots_touch(spots[f + 1])
        measured.append((nearest_spot_distance(x, y, f, spots), touching, f, x, y))
    apart = [m[0] for m in measured if not m[1]]
    d = sorted(apart if apart and len(apart) >= len(points) // 4 else [m[0] for m in measured])
    median = d[len(d) // 2]
    off = [m for m in measured if m[0] > (ON_TOUCHING_SPOT_PX if m[1] else ON_SPOT_PX)]
    share = 1 - len(off) / len(measured)
    if not details:
        return median, share
    seen = sorted(set(frames))
    skipped = sum(b - a - 1 for a, b in zip(seen, seen[1:]))
    text = (f"{len(off)} of {len(measured)} points off their spots, in frames {seen[0]}..{seen[-1]} "
            f"({len(seen)} with points, {skipped} between them without, "
            f"{sum(1 for m in measured if m[1])} points where spots touch): " +
            "; ".join(f"frame {f}: ({x:.1f}, {y:.1f}) {dist:.1f} px off{' (touching)' if t else ''}"
                      for dist, t, f, x, y in off[:20]))
    return median, share, text


# Logged at error level by the ROS link when the tracker is released at
# the end of every run: part of an orderly end, not a failure.
TRACKER_GONE = "In RosInfo::run(), rx_to_ros channel disconnected. Did Vireon quit?"


def record_movie(server, min_records, timeout=60.0):
    """Switches recording on from a new client and waits for the movie's
    first `min_records` records; returns the movie's path. The movie goes
    on recording."""
    cookie = server.cookie()
    with EventStream(server, cookie) as events:
        events.wait_state(lambda s: s["is_tracking"])
        start = len(events.states)
        server.to_camera(cookie, {"SetIsRecording": True})
        events.wait_state(lambda s: s["is_recording"], start=start)
    movie = wait_until(server.movies, 30, "movie file")[0]
    wait_until(lambda: len(read_fmf(movie)[1]) >= min_records, timeout, "movie records")
    return movie


def movie_figures(movie):
    """The movie's header count, its records and the bytes after them."""
    header, records = read_fmf(movie)
    return dict(movie_count=header["count"], movie_records=len(records), movie_trailing=header["trailing"])


def assert_movie_grew_and_whole(test, figures, records_before):
    """That the movie of `figures` (movie_figures) got records after its
    first `records_before` and is whole: its header's count is its records,
    with no bytes after them."""
    test.assertGreater(figures["movie_records"], records_before, figures)
    test.assertEqual(figures["movie_count"], figures["movie_records"], figures)
    test.assertEqual(figures["movie_trailing"], 0, figures)


def error_lines(lines):
    """Log lines at error level or above, but the ROS link's end note."""
    return [l for l in lines if (" ERRO " in l or " CRIT " in l) and not l.endswith(" " + TRACKER_GONE)]


def line_count(path):
    """Lines of a text file, 0 while it does not exist."""
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0


def wait_until(pred, timeout, what, poll=0.05):
    """Polls `pred` (for states with no signal to wait on, e.g. a file's size)."""
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what}: not within {timeout} s")
        time.sleep(poll)


class Rig:
    """A master, the simulator (datagrams to a UDP socket of ours) and the
    program. `server` is None with `start_server=False`."""

    def __init__(self, scenario=None, start_server=True, **server_kwargs):
        self.scenario = dict(scenario or {})
        self.start_server = start_server
        self.server_kwargs = server_kwargs
        self.udp = self.master = self.sim = self.server = None

    def start(self):
        try:
            self.udp = udp_listener()
            self.udp.settimeout(30)
            host, port = self.udp.getsockname()
            self.scenario.setdefault("listen_address", {"host": host, "port": port})
            self.master = RosMaster().start()
            self.sim = CentrumSim(self.master, self.scenario).start()
            if self.start_server:
                self.server = Server(self.master, **self.server_kwargs).start()
            return self
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for obj in (self.server, self.sim, self.master, self.udp):
            if obj is not None:
                (obj.close if obj is self.udp else obj.stop)()
        self.udp = self.master = self.sim = self.server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
