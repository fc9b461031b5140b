#!/usr/bin/python3
"""The program as a process: version line, exit statuses and the error
report, the .env file of a parent folder, and the logging-filter warning.

usage: program_process_test.py <quillet2-pylon> <build_revision.txt>
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
REVISION = None
NO_SECRET = ("Error: The --jwt-secret argument must be passed or the JWT_SECRET "
             "environment variable must be set.\n")
SCHED_PAIR = "Error: TarsioError: Set --sched-policy if and only if --sched-priority also set.\n"


def run(args, env=None, cwd=None):
    base = {k: v for k, v in os.environ.items()
            if k not in ("JWT_SECRET", "QUILLET2_LOG", "QUILLET2_BACKTRACE")}
    base["DISABLE_VERSION_CHECK"] = "1"
    base.update(env or {})
    return subprocess.run([PROGRAM] + args, env=base, cwd=cwd, capture_output=True, text=True, timeout=60)


class Program(unittest.TestCase):
    def setUp(self):
        # A folder with no .env above it (below the system's temp folder).
        self.tmp = tempfile.TemporaryDirectory(prefix="quillet2-process-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_version_line(self):
        p = run(["--version"], cwd=self.dir)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stdout, "quillet2-pylon 0.1.11+%s (with Basler Pylon 5.0.9-emulated)\n" % REVISION)
        self.assertEqual(p.stderr, "")
        self.assertRegex(REVISION, r"^[0-9a-f]{40}$")

    def test_statuses_and_reports(self):
        rows = [
            # args, extra environment, status, stdout pattern, exact stderr
            ([], {}, 1, "", NO_SECRET),
            (["--jwt-secret", ""], {"JWT_SECRET": "x"}, 1, "", NO_SECRET),
            (["--sched-policy", "1"], {"JWT_SECRET": "x"}, 1, "", SCHED_PAIR),
            (["--sched-policy", "1", "--sched-priority", "x"], {"JWT_SECRET": "x"}, 1, "",
             "Error: invalid digit found in string\n"),
            (["--http-server-addr", "127.0.0.1"], {"JWT_SECRET": "x"}, 1, "", "Error: invalid socket address\n"),
            (["__name:=cam", "--sched-priority", "3"], {"JWT_SECRET": "x"}, 1, "", SCHED_PAIR),
        ]
        for args, env, status, out, err in rows:
            with self.subTest(args=args):
                p = run(args, env=env, cwd=self.dir)
                self.assertEqual(p.returncode, status)
                self.assertEqual(p.stdout, out)
                self.assertEqual(p.stderr, err)

    def test_parser_answers(self):
        usage = "\n\nUSAGE:\n    quillet2-pylon [FLAGS] [OPTIONS]\n\nFor more information try --help\n"
        p = run(["--browser", "--no-browser"], cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout), (1, ""))
        self.assertEqual(p.stderr, "error: The argument '--no-browser' cannot be used with '--browser'" + usage)
        p = run(["--help"], cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertTrue(p.stdout.startswith("quillet2-pylon 0.1.11+%s (with Basler Pylon 5.0.9-emulated)\n\nUSAGE:\n"
                                            % REVISION))
        self.assertIn("--jwt-secret <JWT_SECRET>", p.stdout)

    def test_tracker_config_file(self):
        bad = os.path.join(self.dir, "bad.yaml")
        with open(bad, "w") as f:
            f.write("polarity: DetectDark\n")
        p = run(["--tracker-config", bad], env={"JWT_SECRET": "x"}, cwd=self.dir)
        self.assertEqual((p.returncode, p.stdout), (1, ""))
        self.assertEqual(p.stderr, "Error: ParseConfigError: 'Message(\"missing field `do_update_background_model`\", "
                                   "Some(Pos { marker: Marker { index: 0, line: 1, col: 1 }, path: \".\" }))'\n")
        p = run(["--tracker-config", "missing.yaml"], env={"JWT_SECRET": "x"}, cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr), (1, "Error: No such file or directory (os error 2)\n"))
        # A good file is read; the scheduler check after it is what fails.
        good = os.path.join(self.dir, "good.yaml")
        with open(good, "w") as f:
            f.write("[true, DetectDark, 0.01, 7, 255, 5, 100, 5, 0.5, true, 5, 10, 0.3, 5, {Circle: [1, 2, 3]}]")
        p = run(["--tracker-config", good, "--sched-policy", "1"], env={"JWT_SECRET": "x"}, cwd=self.dir)
        self.assertEqual((p.returncode, p.stderr), (1, SCHED_PAIR))

    def test_dotenv_in_parent_folder_supplies_the_secret(self):
        with open(os.path.join(self.dir, ".env"), "w") as f:
            f.write("# test settings\nJWT_SECRET=from-dotenv\n")
        inner = os.path.join(self.dir, "a", "b")
        os.makedirs(inner)
        # Past the secret check, the next problem is reported.
        p = run(["--sched-policy", "1"], cwd=inner)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, "", SCHED_PAIR))
        # An empty secret in the environment is kept over the file's, and refused.
        p = run(["--sched-policy", "1"], env={"JWT_SECRET": ""}, cwd=inner)
        self.assertEqual((p.returncode, p.stderr), (1, NO_SECRET))

    def test_filter_warnings_on_standard_output(self):
        rows = [
            ("a/b/c", "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)\n"),
            ("tarsio=loud,info", "warning: invalid logging spec 'loud', ignoring it\n"),
            ("info/(", "warning: invalid regex filter - missing ): (\n"),
        ]
        for spec, warning in rows:
            with self.subTest(spec=spec):
                p = run(["--version"], env={"QUILLET2_LOG": spec}, cwd=self.dir)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(p.stdout, warning + "quillet2-pylon 0.1.11+%s (with Basler Pylon 5.0.9-emulated)\n"
                                 % REVISION)
                self.assertEqual(p.stderr, "")
        # The filter can come from the .env file too.
        with open(os.path.join(self.dir, ".env"), "w") as f:
            f.write("QUILLET2_LOG=x/y/z\n")
        p = run(["--version"], cwd=self.dir)
        self.assertTrue(p.stdout.startswith("warning: invalid logging spec 'x/y/z', ignoring it (too many '/'s)\n"))

    def test_stack_trace_when_asked_for(self):
        p = run([], env={"QUILLET2_BACKTRACE": "1"}, cwd=self.dir)
        self.assertEqual(p.returncode, 1)
        self.assertTrue(p.stderr.startswith(NO_SECRET + "stack backtrace:\n"), p.stderr)
        p = run([], env={"QUILLET2_BACKTRACE": "0"}, cwd=self.dir)
        self.assertEqual(p.stderr, NO_SECRET)

    def test_report_cannot_be_written(self):
        # Standard error closed: the program stops with its own status, not 1.
        p = subprocess.run([PROGRAM], env={"PATH": os.environ.get("PATH", "")}, cwd=self.dir,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60,
                           preexec_fn=lambda: os.close(2))
        self.assertEqual(p.returncode, 2)

    def test_broken_pipe_is_an_error_not_a_signal(self):
        # Help written into a pipe nobody reads: the write fails, the process
        # is not killed by SIGPIPE.
        r, w = os.pipe()
        os.close(r)
        try:
            p = subprocess.run([PROGRAM, "--help"], cwd=self.dir, stdout=w, stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(w)
        self.assertEqual(p.returncode, 0)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    with open(sys.argv.pop(1)) as f:
        REVISION = f.read().strip()
    unittest.main(verbosity=2)
