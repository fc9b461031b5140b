#!/usr/bin/python3
"""Requests a hostile client sends, on raw sockets, and what the program
does with them:

- a chunked request whose trailer field is too long for the header block
  (65,534 bytes) while a movie records: 431 and its connection closes, the
  program goes on serving, and an interrupt still ends it with status 0
  and a whole movie;
- a Transfer-Encoding other than `chunked` alone, with a whole callback as
  the body: 400 and the connection closes; the callback is never read as a
  request;
- a request line or header block with a bare LF for a line end (every
  line, the blank line only, the request line only, one header line, and
  the blank line once more with the request sent byte by byte): 400 within
  1 s and the connection closes, where the same request with CR LF is
  answered 200;
- at a descriptor limit of 1024 (a connection cap of 256), a client that
  holds about 300 connections, each with one request answered and half of
  the next one sent, and opens one more every 10 ms: an event stream opened
  meanwhile stays open, and GET / is answered within 2 s.
"""
import http.client
import json
import select
import socket
import subprocess
import threading
import time
import unittest

from harness import (EventStream, PacedFlood, Rig, ended_within, http_request, raise_own_descriptor_limit, read_fmf,
                     record_movie, start_with_descriptor_limit, wait_until)

WIDTH, HEIGHT = 160, 120
DEVICES = f"width={WIDTH},height={HEIGHT},scene=ramp"
MIN_RECORDS = 50

# A trailer field one byte longer than the HTTP library holds in one field.
LONG_TRAILER_VALUE = 65_534

DESCRIPTOR_LIMIT = 1024
FLOOD_CONNECTIONS = 300
FLOOD_PACE_S = 0.01
TRIES = 5
STREAM_KEPT_S = 3.0
ROOT_ANSWERED_S = 2.0

# (what ends in a bare LF, the request with {host} for the program's
# address, whether it is sent byte by byte, the status expected): nothing,
# as a control, then a bare LF where one line or another ends.
BARE_LF_REQUESTS = [
    ("nothing", "GET / HTTP/1.1\r\nHost: {host}\r\n\r\n", False, 200),
    ("every line", "GET / HTTP/1.1\nHost: {host}\n\n", False, 400),
    ("the blank line", "GET / HTTP/1.1\r\nHost: {host}\r\n\n", False, 400),
    ("the request line", "GET / HTTP/1.1\nHost: {host}\r\n\r\n", False, 400),
    ("a header line", "GET / HTTP/1.1\r\nHost: {host}\nAccept: */*\r\n\r\n", False, 400),
    ("the blank line", "GET / HTTP/1.1\r\nHost: {host}\r\n\n", True, 400),
]
BARE_LF_ANSWERED_S = 1.0
BYTE_PAUSE_S = 0.005  # between bytes sent one by one: each its own segment


def host(port):
    return f"127.0.0.1:{port}"


def trailer_request(port, value_len):
    """GET / with an empty chunked body and one trailer field `X` of
    `value_len` bytes."""
    return (f"GET / HTTP/1.1\r\nHost: {host(port)}\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: ".encode()
            + b"a" * value_len + b"\r\n\r\n")


def callback_request(port, cookie, name, args):
    """A whole POST /callback, as a browser sends it."""
    body = json.dumps({"name": name, "args": args}).encode()
    return (f"POST /callback HTTP/1.1\r\nHost: {host(port)}\r\nContent-Type: application/json\r\n"
            f"Cookie: {cookie}\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body


def smuggling_request(port, transfer_encoding, body):
    """POST / whose body, under `transfer_encoding`, is `body` as it is."""
    return f"POST / HTTP/1.1\r\nHost: {host(port)}\r\nTransfer-Encoding: {transfer_encoding}\r\n\r\n".encode() + body


def answer_length(head):
    """The body length of an answer with header block `head` (bytes,
    without the blank line)."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value)
    return 0


def read_answer(sock, buf, deadline):
    """Reads one answer (status line, header, Content-Length body) after
    the bytes `buf` already read; returns (status, the bytes after it, the
    status line). EOFError when the connection ends first, TimeoutError at
    the deadline."""
    while True:
        end = buf.find(b"\r\n\r\n")
        if end >= 0 and len(buf) >= end + 4 + answer_length(buf[:end]):
            status = int(buf.split(b" ", 2)[1])
            return status, buf[end + 4 + answer_length(buf[:end]):], buf.split(b"\r\n", 1)[0].decode("latin-1")
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"no whole answer in time: {bytes(buf[:200])!r}")
        if not select.select([sock], [], [], left)[0]:
            continue
        try:
            chunk = sock.recv(1 << 16)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            raise EOFError(f"connection ended before a whole answer: {bytes(buf[:200])!r}")
        buf += chunk


def exchange(port, data, close_within=5.0, timeout=60.0, byte_by_byte=False):
    """Sends `data` on a new connection (`byte_by_byte`: a byte at a time,
    BYTE_PAUSE_S apart) and reads the first answer while it goes (the
    sending runs on a thread: the program may answer and close before it
    has read everything). Returns a dict: `status` (None when the
    connection ended without an answer) and `status_line`, `answer_s`
    (from the start of sending to the whole answer), `closed` (the program
    ended the connection within `close_within` s of its answer, or without
    one; `closed_s`: when, from the start) and `more` (what came after the
    answer meanwhile)."""
    result = dict(status=None, status_line=None, answer_s=None, closed=False, closed_s=None, more=b"")
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        if byte_by_byte:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            data = [data[i:i + 1] for i in range(len(data))]
        sender = threading.Thread(target=send_all_quietly, args=(sock, data), daemon=True)
        start = time.monotonic()
        sender.start()
        try:
            try:
                status, rest, status_line = read_answer(sock, b"", start + timeout)
                result.update(status=status, status_line=status_line, answer_s=round(time.monotonic() - start, 3))
                closed, more = ended_within(sock, close_within)
                result.update(closed=closed, more=rest + more)
            except EOFError:
                result["closed"] = True
            if result["closed"]:
                result["closed_s"] = round(time.monotonic() - start, 3)
        finally:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sender.join(timeout)
            assert not sender.is_alive(), "the sending thread did not stop"
    return result


def send_all_quietly(sock, data):
    """Sends `data`, bytes or a list of pieces sent BYTE_PAUSE_S apart."""
    try:
        if isinstance(data, bytes):
            sock.sendall(data)
            return
        for piece in data:
            sock.sendall(piece)
            time.sleep(BYTE_PAUSE_S)
    except OSError:
        pass  # the program closed the connection: what it answered is read


class LaterRequestFlood(PacedFlood):
    """Connections that each get one request answered (GET /nothing: 404,
    kept alive) and then send half of the next (no blank line): `keep` of
    them as fast as the client can, then one more every `pace` s, its
    oldest closed beyond `keep`."""

    def __init__(self, port, keep=FLOOD_CONNECTIONS, pace=FLOOD_PACE_S):
        super().__init__(first=keep, pace=pace, most=keep)
        self.port = port
        self.cut = 0  # ended by the program before the half request was sent
        self.closed_by_server = 0  # of those closed here, ended by the program first
        self._answered = f"GET /nothing HTTP/1.1\r\nHost: {host(port)}\r\n\r\n".encode()
        self._half = f"GET /nothing HTTP/1.1\r\nHost: {host(port)}\r\n".encode()

    def figures(self):
        return dict(opened=self.tried - self.cut, cut=self.cut, closed_by_server=self.closed_by_server)

    def open_one(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        try:
            sock.sendall(self._answered)
            status, rest, _ = read_answer(sock, b"", time.monotonic() + 10)
            if status != 404 or rest:
                raise AssertionError(f"GET /nothing: {status}, then {rest[:100]!r}")
            sock.sendall(self._half)
        except (OSError, EOFError):
            sock.close()
            self.cut += 1
            return None
        except BaseException:
            sock.close()
            raise
        return sock

    def drop(self, sock):
        self.closed_by_server += ended_within(sock, 0)[0]
        sock.close()


def stream_kept_s(server, cookie, seconds):
    """Opens an event stream, waits for its first state and then up to
    `seconds` for its end; returns (seconds it stayed open after the
    first state, 0 when it never showed one; what ended it, or None)."""
    events = EventStream(server, cookie)
    try:
        events.open()
        events.wait_state(lambda s: True, timeout=10)
    except (AssertionError, OSError, EOFError, TimeoutError, http.client.HTTPException) as e:
        events.close()
        return 0.0, repr(e)
    start = time.monotonic()
    try:
        events.wait(lambda e: False, timeout=seconds)  # ends with one of these two
    except TimeoutError:
        return seconds, None
    except EOFError as e:
        return round(time.monotonic() - start, 3), repr(e)
    finally:
        events.close()


def root_answered_s(server):
    """(seconds until GET / on a new connection is answered whole, None
    when it is not; what went wrong, or None)."""
    start = time.monotonic()
    try:
        status, _, body = http_request("127.0.0.1", server.port, "GET", "/", timeout=30)
    except (OSError, http.client.HTTPException) as e:
        return None, repr(e)
    if status != 200 or not body:
        return None, f"status {status}, {len(body)} bytes"
    return round(time.monotonic() - start, 3), None


class HostileRequests(unittest.TestCase):
    def test_too_long_trailer_is_refused_while_a_movie_records(self):
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            movie = record_movie(server, MIN_RECORDS)
            answer = exchange(server.port, trailer_request(server.port, LONG_TRAILER_VALUE))
            figures = dict(answer)
            try:
                # A program that ended has closed the connection first.
                figures["exit_status"] = server.proc.wait(1 if answer["status"] is None else 0.01)
            except subprocess.TimeoutExpired:
                figures["exit_status"] = None
                figures["root_answered_s"], figures["root_error"] = root_answered_s(server)
                figures["exit_status_after_interrupt"] = server.interrupt()
            header, records = read_fmf(movie)
            figures.update(movie_count=header["count"], movie_records=len(records))
            print(json.dumps(figures, default=repr), flush=True)
            self.assertIsNone(figures["exit_status"], "\n".join(server.stderr()[-20:]))
            self.assertEqual((answer["status"], answer["closed"], answer["more"]), (431, True, b""), figures)
            self.assertIsNotNone(figures["root_answered_s"], figures)
            self.assertEqual(figures["exit_status_after_interrupt"], 0, "\n".join(server.stderr()[-20:]))
            self.assertGreaterEqual(len(records), MIN_RECORDS)
            self.assertEqual(header["count"], len(records))
            self.assertEqual(header["trailing"], 0)

    def test_body_under_a_transfer_encoding_other_than_chunked_is_never_a_request(self):
        with Rig() as rig:
            server = rig.server
            cookie = server.cookie()
            with EventStream(server, cookie) as events:
                events.wait_state(lambda s: True)
                for transfer_encoding in ("xchunked", "chunked, identity"):
                    with self.subTest(transfer_encoding=transfer_encoding):
                        rate = events.states[-1]["recording_framerate"]
                        smuggled = "Fps1" if rate == "Fps5" else "Fps5"
                        body = callback_request(server.port, cookie, "to_camera", {"SetRecordingFps": smuggled})
                        answer = exchange(server.port, smuggling_request(server.port, transfer_encoding, body))
                        # A later command on the same path shows the state
                        # after whatever the body did.
                        marker = f"marker-{len(events.states)}-%Y.fmf"
                        start = len(events.states)
                        server.to_camera(cookie, {"SetFormatStr": marker})
                        after = events.wait_state(lambda s: s["format_str"] == marker, timeout=30, start=start)
                        figures = dict(answer, transfer_encoding=transfer_encoding, rate_before=rate,
                                       rate_after=after["recording_framerate"])
                        print(json.dumps(figures, default=repr), flush=True)
                        self.assertEqual((answer["status"], answer["closed"], answer["more"]), (400, True, b""),
                                         figures)
                        self.assertEqual(after["recording_framerate"], rate, figures)
            self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))

    def test_bare_line_feeds_are_refused_at_once(self):
        with Rig() as rig:
            server = rig.server
            for ends, request, byte_by_byte, expected in BARE_LF_REQUESTS:
                with self.subTest(bare_lf_ends=ends, byte_by_byte=byte_by_byte):
                    # An answer that does not come at once is waited for
                    # up to past the program's limit for reading a request.
                    answer = exchange(server.port, request.format(host=host(server.port)).encode(),
                                      close_within=BARE_LF_ANSWERED_S, timeout=15, byte_by_byte=byte_by_byte)
                    figures = dict(answer, bare_lf_ends=ends, byte_by_byte=byte_by_byte)
                    print(json.dumps(figures, default=repr), flush=True)
                    self.assertEqual(answer["status"], expected, figures)
                    self.assertLess(answer["answer_s"], BARE_LF_ANSWERED_S, figures)
                    self.assertEqual(answer["more"], b"", figures)
                    if expected == 400:
                        self.assertEqual(answer["status_line"], "HTTP/1.1 400 Bad Request", figures)
                        self.assertTrue(answer["closed"], figures)
            self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))
            self.assertEqual(server.interrupt(), 0, "\n".join(server.stderr()[-20:]))

    def test_half_sent_later_requests_leave_event_streams_open(self):
        raise_own_descriptor_limit(self, FLOOD_CONNECTIONS + 200)
        with Rig(start_server=False) as rig:
            server = start_with_descriptor_limit(rig, DESCRIPTOR_LIMIT)
            cookie = server.cookie()
            tries = []
            with LaterRequestFlood(server.port) as flood:
                wait_until(lambda: flood.tried >= flood.first or flood.error, 60,
                           "the flood's first connections")
                while len(tries) < TRIES and flood.error is None:
                    root_s, root_error = root_answered_s(server)
                    kept_s, ended_by = stream_kept_s(server, cookie, STREAM_KEPT_S)
                    tries.append(dict(root_answered_s=root_s, root_error=root_error, stream_kept_s=kept_s,
                                      ended_by=ended_by))
            figures = dict(tries=tries, flood=flood.figures(), flood_error=repr(flood.error))
            print(json.dumps(figures), flush=True)
            self.assertIsNone(flood.error, figures)
            # The cap was reached: the program closed connections of the flood.
            self.assertGreater(flood.closed_by_server, 0, figures)
            self.assertEqual([t["stream_kept_s"] for t in tries], [STREAM_KEPT_S] * TRIES, figures)
            for t in tries:
                self.assertIsNotNone(t["root_answered_s"], figures)
                self.assertLess(t["root_answered_s"], ROOT_ANSWERED_S, figures)
            self.assertIsNone(server.proc.poll(), "\n".join(server.stderr()[-20:]))
            self.assertEqual(server.interrupt(), 0, "\n".join(server.stderr()[-20:]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
