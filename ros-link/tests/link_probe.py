"""Runs ros_link_probe (the tracker's side of the ROS link) for the tests."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("CENTRUM_SIM_DIR", os.path.join(HERE, "..", "..", "tools", "centrum-sim")))

from ros_harness import CentrumSim, LineReader, RosMaster, stop_after_stdin  # noqa: E402

PROBE = os.environ.get("ROS_LINK_PROBE", "")

# Short enough to keep failing start-ups quick, long enough for a loaded machine.
SHORT_WAIT_MS = 1500


class Probe:
    def __init__(self, master, *args, env=None, prefix=()):
        """`prefix`: a command that runs the probe (e.g. to set limits)."""
        if not PROBE:
            raise RuntimeError("ROS_LINK_PROBE names no probe program")
        self.proc = subprocess.Popen(
            [*prefix, PROBE, *args], env=env or master.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        self.out = LineReader(self.proc.stdout, parse_json=True)
        self.err = LineReader(self.proc.stderr, parse_json=False)

    def startup(self, timeout=60.0):
        return self.out.wait_for(lambda r: r.get("event") == "startup", timeout)

    def wait_command(self, debug, timeout=30.0):
        return self.out.wait_for(lambda r: r.get("event") == "command" and r["debug"] == debug, timeout)

    def wait_log(self, message, timeout=30.0):
        return self.out.wait_for(lambda r: r.get("event") == "log" and r["message"] == message, timeout)

    def commands(self):
        return [r["debug"] for r in self.out.snapshot() if r.get("event") == "command"]

    def logs(self, level=None):
        return [r["message"] for r in self.out.snapshot()
                if r.get("event") == "log" and (level is None or r["level"] == level)]

    def wait_link_end(self, timeout=30.0):
        """The link thread's end message on standard error."""
        return self.err.wait_for(lambda line: True, timeout)

    def stop(self):
        """Closes standard input (the probe ends) and returns the exit code."""
        return stop_after_stdin(self.proc, grace=30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start_linked_probe(test, *probe_args, scenario=None, extra_env=None, prefix=()):
    """A master, the simulator playing `scenario` and a probe started with
    `probe_args` (`extra_env` added to the master's environment), all stopped
    when `test` ends; `test` checks that the start-up succeeded. Returns
    (master, sim, probe)."""
    master = RosMaster().start()
    test.addCleanup(master.stop)
    sim = CentrumSim(master, scenario or {}).start()
    test.addCleanup(sim.stop)
    probe = Probe(master, *probe_args, env=dict(master.env, **(extra_env or {})), prefix=prefix)
    test.addCleanup(probe.stop)
    test.assertTrue(probe.startup()["ok"])
    return master, sim, probe
