#!/usr/bin/python3
"""The program at a descriptor limit of 1024, its connection cap (256) held
by clients that keep their connections: event streams never read,
half-open requests, event streams that read. In each case a new browser
(headless Chromium, page_load_timer.mjs) shows the state within 2 s, curl's
GET / is answered within 1 s, and the program stays well below its
descriptor limit; an interrupt still ends it with status 0.

Then the cap held by answers a client never reads: about 300 connections
with a small receive buffer, each with many requests for a font written at
once, and one more every 10 ms. Once the program has taken in the first of
them, GET / on a new connection is answered within 3 s each time, an event
stream opened before keeps its place and its states come, and an interrupt
ends the program with status 0 and a whole movie. An instrumented build
serves fonts several times slower: the flood comes as many times slower.
"""
import json
import os
import resource
import select
import selectors
import socket
import subprocess
import threading
import time
import unittest

from harness import (CAMERA, EventStream, LineReader, PacedFlood, Rig, answered_within, assert_movie_grew_and_whole,
                     chromium_command, ended_within, event_stream_request, load_scale, movie_figures,
                     raise_own_descriptor_limit, read_fmf, record_movie, start_with_descriptor_limit, wait_until)

DESCRIPTOR_LIMIT = 1024
CAP = DESCRIPTOR_LIMIT // 4
HALF_OPEN = 1100
PAGE_SHOWN_S = 2.0
ROOT_ANSWERED_S = 1.0

# Answers never read: each connection asks for a font this many times at
# once, takes STALLED_RCVBUF bytes and no more.
STALLED_CONNECTIONS = 300
STALLED_PACE_S = 0.01  # times harness.load_scale()
STALLED_SETTLE_S = 30.0  # the longest wait for the first ones to be taken in
STALLED_MOST = 1500  # past it the client closes its oldest
STALLED_RCVBUF = 2048
PIPELINED = 40
FONT = "/static/media/Roboto-Regular.ttf"
ROOT_TRIES = 5
ROOT_WITHIN_S = 3.0
STREAM_KEPT_S = 3.0
MOVIE_RECORDS = 20


class DescriptorWatch:
    """Counts the program's open descriptors every 20 ms on a thread."""

    def __init__(self, pid):
        self.path = f"/proc/{pid}/fd"
        self.most = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def count(self):
        return len(os.listdir(self.path))

    def _run(self):
        while not self._stop.is_set():
            try:
                self.most = max(self.most, self.count())
            except OSError:
                return
            self._stop.wait(0.02)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)


class Readers:
    """Reads every byte that arrives on its sockets, on a thread."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.received = {}
        self.lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def add(self, s):
        s.setblocking(False)
        with self.lock:
            self.received[s] = 0
        self.sel.register(s, selectors.EVENT_READ)

    def _run(self):
        while not self._stop:
            for key, _ in self.sel.select(0.05):
                try:
                    n = len(key.fileobj.recv(1 << 16))
                except BlockingIOError:
                    continue
                except OSError:
                    n = 0
                if n == 0:
                    self.sel.unregister(key.fileobj)
                with self.lock:
                    self.received[key.fileobj] += n

    def all_answered(self):
        with self.lock:
            return all(self.received.values())

    def stop(self):
        self._stop = True
        self._thread.join(10)
        self.sel.close()


class Browser:
    """page_load_timer.mjs with one headless Chromium for every test."""

    def __init__(self):
        self.proc = subprocess.Popen(chromium_command("page_load_timer.mjs", CAMERA),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ))
        self.out = LineReader(self.proc.stdout, parse_json=True)
        self.err = LineReader(self.proc.stderr, parse_json=False)
        self._ask(None, "ready", 240)

    def _ask(self, command, key, timeout):
        start = len(self.out.snapshot())
        if command:
            self.proc.stdin.write((command + "\n").encode())
            self.proc.stdin.flush()
        try:
            return self.out.wait_for(lambda l: key in l or "error" in l, timeout, start)
        except (EOFError, TimeoutError) as e:
            raise AssertionError(f"browser: {e}\n" + "\n".join(self.err.snapshot()[-20:]))

    def open(self, url):
        """Seconds until the page showed the state (the page stays open)."""
        seen = self._ask(f"open {url}", "ms", 120)
        if "error" in seen:
            self.close_page()
            raise AssertionError(f"page not shown: {seen}")
        assert seen["errors"] == [], seen
        return seen["ms"] / 1000

    def close_page(self):
        self._ask("close", "closed", 60)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def curl_root_seconds(server):
    p = subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", "/dev/null", "--max-time", "30",
                        "-w", "%{http_code} %{time_total}", server.url], capture_output=True, text=True, timeout=60)
    code, seconds = p.stdout.split()
    assert code == "200", (code, p.stderr)
    return float(seconds)


class ConnectionCap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        cls.own_limit = (soft, hard)
        # The test holds more connections than the program may.
        if hard != resource.RLIM_INFINITY and hard < HALF_OPEN + 200:
            raise unittest.SkipTest(f"the test needs {HALF_OPEN + 200} descriptors, the hard limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else 1 << 16, hard))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.stop()
        resource.setrlimit(resource.RLIMIT_NOFILE, cls.own_limit)

    def hold_and_measure(self, hold):
        """Starts the program at the descriptor limit, lets `hold(server,
        clients)` fill its connection cap (it returns what stops its own
        readers, or None), then times a new browser and curl. On a busy
        machine a page may take longer for reasons of its own: a slow
        attempt is tried again, up to five times in all, each against a full cap."""
        with Rig(start_server=False) as rig:
            server = start_with_descriptor_limit(rig, DESCRIPTOR_LIMIT)
            # Once unloaded, so that Chromium has been through the page.
            unloaded = self.browser.open(server.url)
            self.browser.close_page()
            time.sleep(0.5)  # the server sees the page's connections end
            attempts = []
            with DescriptorWatch(server.proc.pid) as fds:
                idle_fds = fds.count()
                while len(attempts) < 5:
                    clients = []
                    try:
                        stop_readers = hold(server, clients)
                        # Every place taken (each connection holds a descriptor).
                        deadline = time.monotonic() + 10
                        while fds.count() < idle_fds + CAP - 4 and time.monotonic() < deadline:
                            time.sleep(0.01)
                        held_fds = fds.count()
                        shown = self.browser.open(server.url)
                        # curl while the page and its connections hold places too.
                        answered = curl_root_seconds(server)
                        self.browser.close_page()
                        self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))
                        if stop_readers:
                            stop_readers()
                        closed = sum(1 for s in clients if ended_within(s, 0)[0])
                    finally:
                        for s in clients:
                            s.close()
                    attempts.append(dict(page_s=round(shown, 3), curl_s=round(answered, 3), fds_held=held_fds,
                                         held=len(clients), closed_by_server=closed))
                    if shown < PAGE_SHOWN_S and answered < ROOT_ANSWERED_S:
                        break
            figures = dict(page_unloaded_s=round(unloaded, 3), fds_idle=idle_fds, fds_most=fds.most,
                           attempts=attempts)
            print(json.dumps(figures), flush=True)
            best = attempts[-1]
            self.assertLess(best["page_s"], PAGE_SHOWN_S, figures)
            self.assertLess(best["curl_s"], ROOT_ANSWERED_S, figures)
            self.assertLess(fds.most, DESCRIPTOR_LIMIT, figures)
            # Each connection holds one descriptor; the cap bounds them.
            self.assertLessEqual(fds.most, idle_fds + CAP + 16, figures)
            for a in attempts:
                self.assertGreaterEqual(a["fds_held"], idle_fds + CAP - 16, figures)
            warnings = [l for l in server.stderr() if " WARN " in l]
            self.assertTrue(any(f"{CAP} connections open, the most this server keeps; closed" in l for l in warnings),
                            "\n".join(warnings[-20:]))
            self.assertEqual(server.interrupt(), 0)

    def test_event_streams_never_read(self):
        def hold(server, clients):
            for _ in range(CAP):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(event_stream_request(server.port))
                clients.append(s)
            # Every stream is open once its first bytes wait in the socket.
            for s in clients:
                self.assertTrue(s.recv(1, socket.MSG_PEEK))

        self.hold_and_measure(hold)

    def test_half_open_requests(self):
        def hold(server, clients):
            for _ in range(HALF_OPEN):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n".encode())
                clients.append(s)
            # Held once the program has been through them all: every one but
            # the newest CAP closed to make room.
            poll = select.poll()
            for s in clients:
                poll.register(s, select.POLLIN)
            deadline = time.monotonic() + 10
            while len(poll.poll(100)) < HALF_OPEN - CAP:
                self.assertLess(time.monotonic(), deadline, "the program did not take in every connection")

        self.hold_and_measure(hold)

    def test_event_streams_that_read(self):
        def hold(server, clients):
            readers = Readers()
            for _ in range(CAP):
                s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                s.sendall(event_stream_request(server.port))
                clients.append(s)
                readers.add(s)
            deadline = time.monotonic() + 30
            while not readers.all_answered():
                if time.monotonic() > deadline:
                    readers.stop()
                    self.fail("not every event stream answered")
                time.sleep(0.05)
            return readers.stop

        self.hold_and_measure(hold)


class StalledAnswers(PacedFlood):
    """A client that reads nothing: connections with a receive buffer of
    STALLED_RCVBUF bytes (set before connecting: the window they offer),
    each with PIPELINED requests for a font written at once. It opens
    `first` of them as fast as it can, then one more every `pace` s, and
    keeps them all, up to `most` (past it, it closes its oldest)."""

    def __init__(self, port, first=STALLED_CONNECTIONS, pace=STALLED_PACE_S, most=STALLED_MOST):
        super().__init__(first=first, pace=pace, most=most)
        self.port = port
        self.refused = 0  # ended by the program before the requests were written
        self._requests = f"GET {FONT} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode() * PIPELINED

    def figures(self):
        return dict(tried=self.tried, refused=self.refused, held=len(self.held))

    def open_one(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, STALLED_RCVBUF)
            sock.settimeout(10)
            sock.connect(("127.0.0.1", self.port))
            sock.sendall(self._requests)
        except ConnectionError:
            sock.close()
            self.refused += 1
            return None
        except BaseException:
            sock.close()
            raise
        return sock


class AnswersNeverRead(unittest.TestCase):
    def setUp(self):
        raise_own_descriptor_limit(self, STALLED_MOST + 200)

    def test_answers_never_read_leave_room_for_a_browser(self):
        with Rig(start_server=False) as rig:
            server = start_with_descriptor_limit(rig, DESCRIPTOR_LIMIT)
            movie = record_movie(server, MOVIE_RECORDS)
            cookie = server.cookie()
            roots = []
            figures = dict(roots=roots)
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: True, timeout=10)
                with StalledAnswers(server.port, pace=STALLED_PACE_S * load_scale()) as flood:
                    wait_until(lambda: flood.tried >= flood.first or flood.error, 60, "the stalled connections")
                    self.assertIsNone(flood.error)
                    figures["records_at_flood"] = len(read_fmf(movie)[1])
                    # Every font asked for so far is inflated and written
                    # (its start): the program answers GET / once it has
                    # caught up, while the flood goes on.
                    flooded = time.monotonic()
                    figures["settled_s"] = None
                    while time.monotonic() - flooded < STALLED_SETTLE_S * load_scale():
                        if answered_within(server, "GET", "/", ROOT_WITHIN_S)[0] is not None:
                            figures["settled_s"] = round(time.monotonic() - flooded, 3)
                            break
                    began = time.monotonic()
                    start = len(events.states)
                    marker = f"after-stalled-answers-{start}-%Y%m%d_%H%M%S.fmf"
                    for i in range(ROOT_TRIES):
                        time.sleep(max(began + i - time.monotonic(), 0))  # one a second
                        root_s, root_error = answered_within(server, "GET", "/", ROOT_WITHIN_S)
                        roots.append(dict(answered_s=root_s, error=root_error, stream_open=not events.ended))
                        if i == 1:
                            # A state change made meanwhile reaches the stream.
                            body = json.dumps({"name": "to_camera", "args": {"SetFormatStr": marker}})
                            figures["callback_s"], figures["callback_error"] = answered_within(
                                server, "POST", "/callback", ROOT_WITHIN_S, body,
                                {"Content-Type": "application/json", "Cookie": cookie})
                    try:
                        events.wait_state(lambda s: s["format_str"] == marker, timeout=ROOT_WITHIN_S, start=start)
                        figures["marker_seen"] = True
                    except (TimeoutError, EOFError):
                        figures["marker_seen"] = False
                    figures["stream_kept_s"] = round(time.monotonic() - began, 3) if not events.ended else None
                    figures.update(flood=flood.figures(), flood_error=repr(flood.error))
                    # The program ends with every stalled connection still held.
                    flood.stop()
                    try:
                        figures["exit_status"] = server.interrupt()
                    except subprocess.TimeoutExpired:
                        figures["exit_status"] = None
            figures.update(movie_figures(movie))
            figures["cap_warnings"] = [l for l in server.stderr() if "the most this server keeps" in l]
            print(json.dumps(figures), flush=True)
            self.assertIsNone(flood.error, figures)
            self.assertIsNotNone(figures["settled_s"], figures)
            # The cap was reached.
            self.assertTrue(any(f"{CAP} connections open, the most this server keeps; closed" in l
                                for l in figures["cap_warnings"]), figures)
            for r in roots:
                self.assertIsNotNone(r["answered_s"], figures)
            self.assertIsNotNone(figures["callback_s"], figures)
            self.assertTrue(figures["marker_seen"], figures)
            self.assertIsNotNone(figures["stream_kept_s"], figures)
            self.assertGreaterEqual(figures["stream_kept_s"], STREAM_KEPT_S, figures)
            self.assertEqual(figures["exit_status"], 0, "\n".join(server.stderr()[-20:]))
            assert_movie_grew_and_whole(self, figures, figures["records_at_flood"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
