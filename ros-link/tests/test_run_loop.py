#!/usr/bin/python3
"""The ROS link thread against a real master and the coordinating-node simulator:
command polls, requested images and the ways the thread ends."""
import base64
import time
import unittest

from link_probe import SHORT_WAIT_MS, Probe, start_linked_probe
from ros_harness import CentrumSim, RosMaster


def run_link(test, scenario, *probe_args):
    """The simulator and a started probe for camera cam-1 (4x3)."""
    _, sim, probe = start_linked_probe(test, "--camera", "cam-1", "--width", "4", "--height", "3",
                                       "--service-wait-ms", str(SHORT_WAIT_MS), *probe_args,
                                       scenario=scenario)
    return sim, probe


class CommandPoll(unittest.TestCase):
    def test_answers_become_commands_in_key_order_and_the_rest_is_logged(self):
        answers = [
            '{"quit": true, "get_im": null}',
            '{}',
            {"bar": 2, "set": {"foo": 1, "color_filter": True, "collecting_background": True,
                               "expected_trigger_framerate": 100}, "take_bg": None},
            {"quit": False},
            {"set": {"expected_trigger_framerate": 29.97}},
            "[1]",
        ]
        sim, probe = run_link(self, {"commands": answers})
        end = probe.wait_link_end(timeout=60)
        self.assertEqual(end, "error during periodic update: ExpectedObject")
        probe.wait_command("SetExpectedTriggerFramerate(29.97)")
        probe.wait_log('unimplemented: cam_1 handle cmd_object: {"bar":2}')
        self.assertEqual(probe.commands(), [
            "GetImage", "Quit",
            "TakeBackground", "SetExpectedTriggerFramerate(100.0)", "SetCollectingBackground(true)",
            "SetExpectedTriggerFramerate(29.97)",
        ])
        self.assertEqual(probe.logs("ERRO"), [
            "ignoring: cam_1 color_filter: true",
            'unimplemented: cam_1 handle set_obj: {"foo":1}',
            'unimplemented: cam_1 handle cmd_object: {"bar":2}',
        ])

        # The image asked for reached set_image, whole.
        image = sim.wait_request("set_image")["request"]
        self.assertEqual((image["ros_name"], image["word0"], image["word1"]), ("cam_1", 0, 0))
        img = image["image"]
        self.assertEqual({k: img[k] for k in ("height", "width", "encoding", "is_bigendian", "step", "seq",
                                              "stamp", "frame_id")},
                         {"height": 3, "width": 4, "encoding": "mono8", "is_bigendian": 0, "step": 4, "seq": 0,
                          "stamp": [0, 0], "frame_id": ""})
        self.assertEqual(base64.b64decode(img["data_b64"]), bytes((i * 7 + 1) % 256 for i in range(12)))

        # One poll a second, each carrying the camera's name, until the bad answer.
        polls = sim.wait_requests("get_and_clear_commands", len(answers))
        self.assertEqual(len(polls), len(answers))
        self.assertTrue(all(p["request"] == {"ros_name": "cam_1"} for p in polls))

    def test_failed_update_ends_the_thread_with_the_reader_error(self):
        cases = [
            ({"quit": 1}, "error during periodic update: ExpectedBool"),
            ({"get_im": 0, "take_bg": None}, "error during periodic update: ExpectedNull"),
            ({"set": {"expected_trigger_framerate": "100"}},
             'error during periodic update: invalid type: string "100", expected f32'),
            ("", "error during periodic update: syntax error while parsing value - unexpected end of input; "
                 "expected '[', '{', or a literal at line 1 column 1"),
        ]
        answers = [c[0] for c in cases]
        master = RosMaster().start()
        self.addCleanup(master.stop)
        sim = CentrumSim(master, {"commands": answers}).start()
        self.addCleanup(sim.stop)
        # Each run takes the next answer with its first poll.
        for answer, message in cases:
            with self.subTest(answer=answer):
                with Probe(master, "--camera", "cam-1") as probe:
                    self.assertTrue(probe.startup()["ok"])
                    self.assertEqual(probe.wait_link_end(timeout=60), message)
                    self.assertNotIn("TakeBackground", probe.commands())
        self.assertEqual(len(answers), len(sim.wait_requests("get_and_clear_commands", len(answers))))


class LinkEnds(unittest.TestCase):
    def test_set_image_failures_end_the_thread(self):
        for scenario, message in [
            ({"fail": {"set_image": "too big"}}, "set_image: RosClientError: 'service cannot process request: too big'"),
            ({"malformed": {"set_image": True}}, "set_image: RosClientError: 'answer has 4 bytes left over'"),
        ]:
            with self.subTest(scenario=scenario):
                scenario = dict(scenario, commands=[{"get_im": None}])
                sim, probe = run_link(self, scenario)
                self.assertEqual(probe.wait_link_end(timeout=60), message)
                # Standard output is read by a thread of its own: the command
                # line, written first, may still be on its way.
                probe.wait_command("GetImage")
                self.assertEqual(probe.commands(), ["GetImage"])
                self.doCleanups()

    def test_command_call_failures_end_the_thread(self):
        for scenario, message in [
            ({"fail": {"get_and_clear_commands": "who?\nme"}},
             "get cam commands: RosClientError: 'service cannot process request: who?\\nme'"),
            ({"malformed": {"get_and_clear_commands": True}},
             "get cam commands: RosClientError: 'answer has 4 bytes left over'"),
        ]:
            with self.subTest(scenario=scenario):
                sim, probe = run_link(self, scenario)
                self.assertEqual(probe.wait_link_end(timeout=60), message)
                self.doCleanups()

    def test_a_silent_coordinating_node_times_the_poll_out(self):
        sim, probe = run_link(self, {"delay_s": {"get_and_clear_commands": 20}}, "--call-timeout-ms", "1000")
        t0 = time.monotonic()
        end = probe.wait_link_end(timeout=60)
        self.assertRegex(end, r"^get cam commands: RosClientError: 'no answer from localhost:\d+ within 1000 ms'$")
        self.assertLess(time.monotonic() - t0, 15)

    def test_closed_image_channel_is_logged_once_and_polls_go_on(self):
        sim, probe = run_link(self, {}, "--drop-to-ros")
        sim.wait_requests("get_and_clear_commands", 3)
        self.assertEqual(probe.logs("ERRO"), ["In RosInfo::run(), rx_to_ros channel disconnected. Did Vireon quit?"])


if __name__ == "__main__":
    unittest.main()
