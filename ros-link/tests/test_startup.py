#!/usr/bin/python3
"""ROS link start-up against a real master and the coordinating-node simulator."""
import os
import socket
import subprocess
import time
import unittest

from link_probe import SHORT_WAIT_MS, Probe
from ros_harness import CentrumSim, RosMaster

REGISTER_JSON = '{"expected_trigger_framerate":100.0,"width":%d,"height":%d}'


def ros_tool(master, *args):
    env = dict(master.env, PYTHONPATH=os.environ.get("CENTRUM_SIM_DIR", ""))
    return subprocess.run(["/usr/bin/" + args[0], *args[1:]], env=env, capture_output=True, text=True, timeout=60)


class StartupSuccess(unittest.TestCase):
    def test_registers_reads_parameters_and_learns_the_listen_address(self):
        with RosMaster() as master:
            master.set_param("/cam_1_left/exposure_usec", 5000)
            master.set_param("/cam_1_left/gain_db", 6.0)
            master.set_param("/cam_1_left/external_trigger", True)
            master.set_param("/cam_1_left2/gain_db", "not mine")  # prefix ends with "/"
            master.set_param("/other/gain_db", 1)
            scenario = {"version": "centrum 9.9", "listen_address": {"filename": "/tmp/detections.sock"}}
            with CentrumSim(master, scenario) as sim, \
                    Probe(master, "--camera", "cam-1-left", "--version", "1.2.3+abc",
                          "--width", "640", "--height", "480", "--bins", "2") as probe:
                before = time.time()
                startup = probe.startup()
                self.assertEqual(startup, {"event": "startup", "ok": True, "ros_name": "cam_1_left",
                                           "listen_address": "file:///tmp/detections.sock"})
                probe.wait_command("SetExternalTrigger(true)")
                # In the master's order: the order in which the names were set.
                self.assertEqual(probe.commands(),
                                 ["SetExposureUsec(5000)", "SetGainDb(6.0)", "SetExternalTrigger(true)"])

                services = [r["service"] for r in sim.requests()]
                self.assertEqual(services, ["get_version", "register_new_camera", "log_message",
                                            "get_listen_address"])
                register = sim.requests("register_new_camera")[0]["request"]
                self.assertEqual(register, {
                    "ros_name": "cam_1_left",
                    "camera_info_json": REGISTER_JSON % (1280, 960),
                    "node_name": "/image_tracker_volant_quillet",
                    "host_name": "localhost",
                    "reserved": "",
                })
                log = sim.requests("log_message")[0]["request"]
                self.assertEqual(log["ros_name"], "cam_1_left")
                self.assertEqual(log["message"], "using quillet2 1.2.3+abc")
                # Single precision: whole multiples of 128 s at present-day times.
                self.assertEqual(log["time"] % 128, 0)
                self.assertLessEqual(abs(log["time"] - before), 256)

                logs = probe.logs()
                for line in [
                    "getting ROS parameters",
                    "got ros parameter /cam_1_left/exposure_usec: Ok(Int(5000))",
                    "got ros parameter /cam_1_left/gain_db: Ok(Double(6.0))",
                    "connecting to centrum (ROS service /volant_centrum/get_version)",
                    "connected to centrum centrum 9.9",
                    'centrum listen_address UnixDomainSocket(AddrInfoUnixDomainSocket '
                    '{ filename: "/tmp/detections.sock" })',
                ]:
                    self.assertIn(line, logs)
                self.assertFalse([m for m in logs if "cam_1_left2" in m or "/other/" in m])
                # roscpp's own records come through the program's logger.
                self.assertTrue([m for m in logs if m.startswith("Started node [/image_tracker_volant_quillet]")],
                                logs)

                # The ROS tools see the node and reach its services.
                nodes = ros_tool(master, "rosnode", "list").stdout.split()
                self.assertIn("/image_tracker_volant_quillet", nodes)
                services = ros_tool(master, "rosservice", "list", "/image_tracker_volant_quillet").stdout.split()
                self.assertEqual(services, ["/image_tracker_volant_quillet/set_logger_level"])
                level = ros_tool(master, "rosservice", "call", "/image_tracker_volant_quillet/set_logger_level",
                                 "ros.roscpp", "info")
                self.assertEqual(level.returncode, 0, level.stderr)
                info = ros_tool(master, "rosnode", "info", "/image_tracker_volant_quillet")
                self.assertIn("/image_tracker_volant_quillet/set_logger_level", info.stdout)
                ping = ros_tool(master, "rosnode", "ping", "-c", "1", "/image_tracker_volant_quillet")
                self.assertEqual(ping.returncode, 0, ping.stdout + ping.stderr)
                self.assertEqual(probe.stop(), 0)

    def test_remapped_node_name_namespace_and_host_name(self):
        with RosMaster() as master:
            env = dict(master.env, ROS_HOSTNAME="cam-pc-3")
            with CentrumSim(master, {"listen_address": {"host": "192.168.1.10", "port": 28931}}) as sim, \
                    Probe(master, "--camera", "cam-2", "--width", "4", "--height", "3",
                          "__ns:=/rig", "__name:=tracker", env=env) as probe:
                startup = probe.startup()
                self.assertEqual(startup["listen_address"], "192.168.1.10:28931")
                register = sim.requests("register_new_camera")[0]["request"]
                self.assertEqual(register["node_name"], "/rig/tracker")
                self.assertEqual(register["host_name"], "cam-pc-3")
                self.assertEqual(register["camera_info_json"], REGISTER_JSON % (4, 3))
                self.assertEqual(probe.commands(), [])


def fails(test, probe, kind, display):
    startup = probe.startup()
    test.assertEqual((startup["ok"], startup.get("kind"), startup.get("display")), (False, kind, display))
    test.assertEqual(probe.stop(), 1)


class ParameterFailures(unittest.TestCase):
    """Refused camera parameters end start-up before the coordinating node is asked."""

    CASES = [
        ("/cam_1/gain_db", 6, "RosClientError", "RosClientError: 'could not convert to double: Int(6)'"),
        ("/cam_1/exposure_usec", 5000.0, "RosClientError",
         "RosClientError: 'could not convert to int: Double(5000.0)'"),
        ("/cam_1/external_trigger", "yes", "RosClientError",
         "RosClientError: 'could not convert to bool: String(\"yes\")'"),
        ("/cam_1/sub/gain_db", 1.0, "Msg", "uknown parameter starts with my prefix: sub/gain_db"),
        ("/cam_1/gain", 1.0, "Msg", "uknown parameter starts with my prefix: gain"),
    ]

    def test_table(self):
        for name, value, kind, display in self.CASES:
            with self.subTest(name=name, value=value), RosMaster() as master:
                master.set_param(name, value)
                with Probe(master, "--camera", "cam-1", "--service-wait-ms", str(SHORT_WAIT_MS)) as probe:
                    fails(self, probe, kind, display)


class CentrumFailures(unittest.TestCase):
    """Each refusal of the coordinating node ends start-up with its exact text."""

    CASES = [
        ({"port": 0}, "Msg", "expected port -1"),
        ({"fail": {"get_version": "not today"}}, "RosClientError",
         "RosClientError: 'get centrum_version: service cannot process request: not today'"),
        ({"fail": {"register_new_camera": "full"}}, "RosClientError",
         "RosClientError: 'register_new_camera: service cannot process request: full'"),
        ({"fail": {"log_message": "no log"}}, "RosClientError",
         "RosClientError: 'log_message: service cannot process request: no log'"),
        ({"fail": {"get_listen_address": "nowhere"}}, "RosClientError",
         "RosClientError: 'get_listen_address: service cannot process request: nowhere'"),
        ({"malformed": {"get_version": True}}, "RosClientError",
         "RosClientError: 'get centrum_version: answer has 4 bytes left over'"),
        ({"malformed": {"log_message": True}}, "RosClientError",
         "RosClientError: 'log_message: answer has 4 bytes left over'"),
        ({"listen_address": {"host": "192.168.1.10", "port": -1}}, "JsonError",
         "invalid value: integer `-1`, expected u32 at line 1 column 33"),
        ({"listen_address": {"port": 28931}}, "JsonError", "missing field `host` at line 1 column 14"),
        ({"listen_address": "no json"}, "JsonError", None),
    ]

    def test_table(self):
        for scenario, kind, display in self.CASES:
            with self.subTest(scenario=scenario), RosMaster() as master, CentrumSim(master, scenario), \
                    Probe(master, "--camera", "cam-1", "--service-wait-ms", str(SHORT_WAIT_MS)) as probe:
                startup = probe.startup()
                self.assertEqual((startup["ok"], startup.get("kind")), (False, kind))
                if display is not None:
                    self.assertEqual(startup["display"], display)

    def test_no_coordinating_node_fails_after_the_first_wait(self):
        with RosMaster() as master, Probe(master, "--camera", "cam-1", "--service-wait-ms", "500") as probe:
            t0 = time.monotonic()
            fails(self, probe, "RosClientError",
                  "RosClientError: 'timed out after 500 ms waiting for service /volant_centrum/get_version'")
            self.assertLess(time.monotonic() - t0, 30)

    def test_missing_service_fails_its_wait_after_the_earlier_calls(self):
        offered = ["get_version", "register_new_camera", "get_and_clear_commands", "set_image", "log_message"]
        with RosMaster() as master, CentrumSim(master, {"services": offered}) as sim, \
                Probe(master, "--camera", "cam-1", "--service-wait-ms", "500") as probe:
            fails(self, probe, "RosClientError",
                  "RosClientError: 'timed out after 500 ms waiting for service /volant_centrum/get_listen_address'")
            self.assertEqual([r["service"] for r in sim.requests()],
                             ["get_version", "register_new_camera", "log_message"])

    def test_unreachable_master_fails_at_once(self):
        # A port bound here but not listening refuses connections, and no
        # ROS node started meanwhile can take it.
        with socket.socket() as held, RosMaster() as master:
            held.bind(("127.0.0.1", 0))
            port = held.getsockname()[1]
            env = dict(master.env, ROS_MASTER_URI=f"http://localhost:{port}")
            with Probe(master, "--camera", "cam-1", env=env) as probe:
                startup = probe.startup(timeout=30)
                self.assertEqual(startup["kind"], "RosClientError")
                self.assertTrue(startup["display"].startswith(
                    f"RosClientError: 'cannot reach the ROS master at http://localhost:{port}: "
                    f"could not connect to localhost:{port}: Connection refused (os error 111)"),
                    startup["display"])


if __name__ == "__main__":
    unittest.main()
