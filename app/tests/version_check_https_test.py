#!/usr/bin/python3
"""The version check against a real HTTPS server on loopback.

A CA and a server certificate for "localhost" are made with openssl at test
time; the check trusts the CA through SSL_CERT_FILE. The program under test is
version_check_probe (the program's version check alone on an event loop),
which runs until its standard input closes.

Usage: version_check_https_test.py PATH_TO_version_check_probe
"""
import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROBE = None
WAIT = 60.0  # generous: the machine may be loaded
UA_RE = re.compile(r"^quillet2-pylon/0\.1\.11\+[0-9a-f]{40}$")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(d, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2", "-subj", f"/CN={name}",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=d)
    return os.path.join(d, f"{name}.pem")


def make_server_cert(d, ca):
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=d)
    with open(os.path.join(d, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=d)
    return os.path.join(d, "server.pem"), os.path.join(d, "server.key")


class VersionServer:
    """HTTPS server on 127.0.0.1 that records requests and answers from a script.

    `answers` is a list used in order (the last one repeats); an answer of
    None closes the connection without a response, HANG never answers.
    """

    HANG = object()

    def __init__(self, cert, key, answers):
        self.closing = threading.Event()
        self.requests = []
        self.cond = threading.Condition()
        self.answers = list(answers)
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with outer.cond:
                    n = len(outer.requests)
                    outer.requests.append({"path": self.path, "headers": dict(self.headers.items())})
                    answer = outer.answers[min(n, len(outer.answers) - 1)]
                    outer.cond.notify_all()
                if answer is VersionServer.HANG:
                    outer.closing.wait(WAIT)
                if answer is None or answer is VersionServer.HANG:
                    self.close_connection = True
                    return
                body = answer.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # refused handshakes are expected in some tests

        self.httpd = Server(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def wait_requests(self, n):
        with self.cond:
            ok = self.cond.wait_for(lambda: len(self.requests) >= n, WAIT)
        assert ok, f"expected {n} requests, got {len(self.requests)}"

    def count(self):
        with self.cond:
            return len(self.requests)

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class Probe:
    """The probe process with its output lines collected."""

    def __init__(self, env, interval_ms=None, timeout_ms=None):
        args = [PROBE]
        if interval_ms is not None:
            args += ["--interval-ms", str(interval_ms)]
        if timeout_ms is not None:
            args += ["--timeout-ms", str(timeout_ms)]
        self.proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.cond = threading.Condition()
        self.out = []
        self.err = []
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stdout, self.out), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True)]
        for r in self.readers:
            r.start()

    def _read(self, stream, lines):
        for line in stream:
            with self.cond:
                lines.append(line)
                self.cond.notify_all()

    def wait_line(self, lines, pred, what):
        with self.cond:
            ok = self.cond.wait_for(lambda: any(pred(l) for l in lines), WAIT)
        assert ok, f"no {what}; stdout={self.out!r} stderr={self.err!r}"

    def wait_out(self, text):
        self.wait_line(self.out, lambda l: l == text, repr(text))

    def wait_err(self, needle):
        self.wait_line(self.err, lambda l: needle in l, repr(needle))

    def finish(self):
        self.proc.stdin.close()
        rc = self.proc.wait(WAIT)
        for r in self.readers:
            r.join(WAIT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc


def notice(version, message):
    return f"New version of quillet2-pylon is available: {version}. {message}\n"


class VersionCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="q2-version-check-")
        cls.ca = make_ca(cls.dir, "test-ca")
        cls.other_ca = make_ca(cls.dir, "other-ca")
        cls.cert, cls.key = make_server_cert(cls.dir, "test-ca")
        cls.empty_dir = os.path.join(cls.dir, "no-certs")
        os.mkdir(cls.empty_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def env(self, server, ca=None, host="localhost"):
        env = {k: v for k, v in os.environ.items() if k != "DISABLE_VERSION_CHECK"}
        env["QUILLET2_VERSION_CHECK_URL"] = f"https://{host}:{server.port}"
        env["SSL_CERT_FILE"] = ca or self.ca
        env["SSL_CERT_DIR"] = self.empty_dir  # nothing from the system store
        env["QUILLET2_LOG"] = "tarsio=debug"
        return env

    def serve(self, answers):
        server = VersionServer(self.cert, self.key, answers)
        self.addCleanup(server.close)
        return server

    def test_immediate_check_announces_newer_version_once(self):
        server = self.serve(['{"available":"0.2.0","message":"Upgrade."}'])
        probe = Probe(self.env(server))  # the real 1800 s interval
        probe.wait_out(notice("0.2.0", "Upgrade."))
        server.wait_requests(1)
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 1)
        req = server.requests[0]
        self.assertEqual(req["path"], "/quillet2-pylon")
        self.assertRegex(req["headers"]["User-Agent"], UA_RE)
        self.assertEqual(req["headers"]["Host"], f"localhost:{server.port}")
        self.assertEqual(probe.out.count(notice("0.2.0", "Upgrade.")), 1)
        self.assertFalse([l for l in probe.err if "error" in l], probe.err)

    def test_periodic_checks_until_first_failure(self):
        interval_ms = 500
        answers = [
            '{"available":"0.1.11","message":"equal"}',
            '{"message":"older","available":"0.1.10"}',
            '["0.1.11-rc.1","pre-release"]',
            '{"available":"0.3.0","message":"Newer \\u001b[31mred"}',
            '{"available":"0.3.0","message":"again"}',
            'not json at all',
            '{"available":"0.3.0","message":"again"}',
            None,  # the connection closes without an answer: periodic checking ends
            '{"available":"9.9.9","message":"never asked"}',
        ]
        server = self.serve(answers)
        probe = Probe(self.env(server), interval_ms=interval_ms)
        probe.wait_err("DEBG interval error ")
        self.assertEqual(server.count(), 8)
        # No further request once periodic checking has ended.
        time.sleep(6 * interval_ms / 1000)
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 8)
        uas = [r["headers"]["User-Agent"] for r in server.requests]
        # Requests made after the announcement carry the announced version.
        for ua in uas[:4]:
            self.assertRegex(ua, UA_RE)
        self.assertEqual(uas[4:], ["quillet2-pylon/0.3.0"] * 4)
        self.assertEqual(probe.out, ["version check on\n", notice("0.3.0", "Newer \\u{1b}[31mred")])
        self.assertEqual(len([l for l in probe.err if "interval error" in l]), 1, probe.err)
        self.assertFalse([l for l in probe.err if "immediate version check error" in l], probe.err)

    def test_untrusted_certificate_is_refused(self):
        server = self.serve(['{"available":"0.2.0","message":"m"}'])
        probe = Probe(self.env(server, ca=self.other_ca))
        probe.wait_err("DEBG immediate version check error ")
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 0)
        self.assertEqual(probe.out, ["version check on\n"])
        self.assertIn("certificate verify failed", "".join(probe.err))

    def test_certificate_for_another_host_name_is_refused(self):
        # The certificate names "localhost" only; asked as 127.0.0.1 it does not match.
        server = self.serve(['{"available":"0.2.0","message":"m"}'])
        probe = Probe(self.env(server, host="127.0.0.1"))
        probe.wait_err("DEBG immediate version check error ")
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 0)
        self.assertEqual(probe.out, ["version check on\n"])

    def test_oversized_body_is_refused(self):
        server = self.serve(['{"available":"9.0.0","message":"' + "x" * 70000 + '"}'])
        probe = Probe(self.env(server))
        probe.wait_err("DEBG immediate version check error read: body limit exceeded")
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(probe.out, ["version check on\n"])

    def test_silent_server_times_out(self):
        server = self.serve([VersionServer.HANG])
        probe = Probe(self.env(server), timeout_ms=1000)
        probe.wait_err("DEBG immediate version check error read: ")
        self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 1)
        self.assertEqual(probe.out, ["version check on\n"])

    def test_disabled_check_makes_no_request(self):
        server = self.serve(['{"available":"0.2.0","message":"m"}'])
        for value in ["1", "false", ""]:
            env = self.env(server)
            env["DISABLE_VERSION_CHECK"] = value
            probe = Probe(env, interval_ms=50)
            probe.wait_out("version check off\n")
            self.assertEqual(probe.finish(), 0)
        self.assertEqual(server.count(), 0)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main(verbosity=2)
