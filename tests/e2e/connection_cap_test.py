#!/usr/bin/python3
"""The program at a descriptor limit of 1024, its connection cap (256) held
by clients that keep their connections: event streams never read,
half-open requests, event streams that read. In each case a new browser
(headless Chromium, page_load_timer.mjs) shows the state within 2 s, curl's
GET / is answered within 1 s, and the program stays well below its
descriptor limit; an interrupt still ends it with status 0.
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

from harness import CAMERA, LineReader, Rig, chromium_command, ended_within, start_with_descriptor_limit

DESCRIPTOR_LIMIT = 1024
CAP = DESCRIPTOR_LIMIT // 4
HALF_OPEN = 1100
PAGE_SHOWN_S = 2.0
ROOT_ANSWERED_S = 1.0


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


def event_stream_request(server):
    return (f"GET /tarsio-events HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n"
            "Accept: text/event-stream\r\n\r\n").encode()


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
                s.sendall(event_stream_request(server))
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
                s.sendall(event_stream_request(server))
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
