#!/usr/bin/python3
"""What one hostile request adds to the program's log at the default level
(info): the UI server's lines and those of the callback dispatcher and the
camera-command handler together stay within 8 KiB, however long the
client's texts and however they escape (0xFF bytes, U+0080, control
characters each take 4 to 6 bytes escaped). Each log record quotes at most
1 KiB of escaped text of any one of them, marked as cut. The program still
serves afterwards.

Each case is followed by a marker command (a to_camera SetFormatStr whose
"handling camera command" line ends the case): the callback dispatcher and
the camera-command handler take their queues in order, so the case's lines
are all written by then. The bytes between two markers are the case's.
"""
import base64
import json
import socket
import unittest

from harness import Rig, http_request

LIMIT = 8 * 1024

C1 = "\u0080"  # escaped as \u{80}: 6 bytes for 2
FF = b"\xff"  # escaped as \xff: 4 bytes for 1

MARK = "\u2026 (first "


def request(port, method, target, headers=(), body=b"", host=True):
    """A whole HTTP/1.1 request, the connection closed after its answer."""
    lines = [f"{method} ".encode() + target + b" HTTP/1.1"]
    if host:
        lines.append(f"Host: 127.0.0.1:{port}".encode())
    lines += [name.encode() + b": " + value for name, value in headers]
    lines.append(b"Connection: close")
    if body:
        lines.append(f"Content-Length: {len(body)}".encode())
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def status_of(port, data, timeout=60.0):
    """Sends `data` on a new connection; the status of the answer, read to
    the end of the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        answer = b""
        while True:
            chunk = sock.recv(1 << 16)
            if not chunk:
                break
            answer += chunk
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.") else None


def callback(port, cookie, payload, content_type=b"application/json", extra=()):
    body = payload if isinstance(payload, bytes) else json.dumps(payload, ensure_ascii=False).encode()
    headers = [("Content-Type", content_type), ("Cookie", cookie.encode())] + list(extra)
    return request(port, "POST", b"/callback", headers, body)


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=")


def token_with_algorithm(alg):
    """A client token whose header names the algorithm `alg` (unknown)."""
    header = json.dumps({"typ": "JWT", "alg": alg}, ensure_ascii=False).encode()
    return b64(header) + b"." + b64(b'{"key":"x"}') + b".c2ln"


# name, request (port, cookie -> bytes), status
CASES = [
    ("callback, 7,000-byte Content-Type of 0xFF",
     lambda port, cookie: callback(port, cookie, {"name": "x", "args": None}, content_type=FF * 7000), 400),
    ("callback, 7,000-byte Origin of 0xFF",
     lambda port, cookie: callback(port, cookie, {"name": "x", "args": None}, extra=[("Origin", FF * 7000)]), 403),
    ("event stream, 7,000-byte Accept of 0xFF",
     lambda port, cookie: request(port, "GET", b"/tarsio-events",
                                  [("Accept", FF * 7000), ("Cookie", cookie.encode())]), 400),
    ("callback, 1 MB JSON body, one string of U+0080",
     lambda port, cookie: callback(port, cookie, C1 * 500_000), 400),
    ("callback, unknown 1 MB name of U+0080",
     lambda port, cookie: callback(port, cookie, {"name": C1 * 500_000, "args": None}), 200),
    ("7,000-byte Host of 0xFF (421)",
     lambda port, cookie: request(port, "GET", b"/", [("Host", FF * 7000)], host=False), 421),
    ("bad cookie token, 7,000 bytes of 0xFF",
     lambda port, cookie: request(port, "GET", b"/", [("Cookie", b"tarsio-client=" + FF * 7000)]), 200),
    ("bad cookie token, its algorithm 1,500 of U+0080",
     lambda port, cookie: request(port, "GET", b"/",
                                  [("Cookie", b"tarsio-client=" + token_with_algorithm(C1 * 1500))]), 200),
    ("no Host, 7,000-byte target of 0xFF",
     lambda port, cookie: request(port, "GET", b"/" + FF * 7000, host=False), 400),
    ("to_camera, 4,000-byte file-name template of U+0080",
     lambda port, cookie: callback(port, cookie, {"name": "to_camera", "args": {"SetFormatStr": C1 * 2000}}), 200),
    ("to_camera, 1 MB tracker configuration of U+0080",
     lambda port, cookie: callback(port, cookie, {"name": "to_camera",
                                                  "args": {"CamArgSetExpConfig": C1 * 500_000}}), 200),
    ("to_camera, unknown 1 MB command name of U+0080",
     lambda port, cookie: callback(port, cookie, {"name": "to_camera", "args": {C1 * 500_000: 1}}), 200),
    ("firehose_callback, 1 MB ck of U+0080",
     lambda port, cookie: callback(port, cookie, {"name": "firehose_callback",
                                                  "args": {"ck": C1 * 500_000, "fno": 1, "ts": "x"}}), 200),
]


def line_bytes(line):
    return len(line.encode("utf-8")) + 1


class LogQuotes(unittest.TestCase):
    def test_each_hostile_request_adds_at_most_8_kib_to_the_log(self):
        with Rig() as rig:
            server = rig.server
            cookie = server.cookie()
            marker_count = [0]

            def marker():
                """Sends a marker command; the index of its line in the log."""
                marker_count[0] += 1
                text = f"marker-{marker_count[0]}"
                server.to_camera(cookie, {"SetFormatStr": text})
                line = f'handling camera command SetFormatStr("{text}")'
                server.err.wait_for(lambda l: l.endswith(line), timeout=60)
                lines = server.stderr()
                return next(i for i in range(len(lines) - 1, -1, -1) if lines[i].endswith(line))

            start = marker()
            figures = []
            for name, build, status in CASES:
                got = status_of(server.port, build(server.port, cookie))
                end = marker()
                lines = [l for l in server.stderr()[start + 1:end] if "marker-" not in l]
                logged = sum(line_bytes(l) for l in lines)
                longest = max((line_bytes(l) for l in lines), default=0)
                figures.append(dict(case=name, status=got, log_bytes=logged, lines=len(lines), longest_line=longest,
                                    cut=sum(MARK in l for l in lines)))
                start = end
            root, _, body = http_request("127.0.0.1", server.port, "GET", "/")
            alive = server.proc.poll() is None
            print(json.dumps(figures, indent=1, ensure_ascii=False), flush=True)

            for (name, _, status), f in zip(CASES, figures):
                with self.subTest(case=name):
                    self.assertEqual(f["status"], status, f)
                    self.assertLessEqual(f["log_bytes"], LIMIT, f)
                    self.assertGreater(f["lines"], 0, f)  # the request was logged, cut
                    self.assertGreater(f["cut"], 0, f)
            self.assertTrue(alive, "\n".join(l[:300] for l in server.stderr()[-20:]))
            self.assertEqual(root, 200)
            self.assertTrue(body)
            self.assertEqual(server.interrupt(), 0, "\n".join(l[:300] for l in server.stderr()[-20:]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
