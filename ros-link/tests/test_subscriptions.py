#!/usr/bin/python3
"""The trigger-clock and frame-offset subscriptions against the simulator's
rospy publishers: messages become tracker commands, bodies of the wrong
length are logged and dropped, and the next valid message is handled."""
import hashlib
import struct
import time
import unittest

from link_probe import SHORT_WAIT_MS, start_linked_probe

CLOCK = "/trig1/time_model"
OFFSET = "/cam_1/frame_offset"
TOO_LONG = "Failed to decode message: Decoded data is shorter than predicted value length"
TOO_SHORT = "Failed to decode message: Attempted to read beyond the end of decoded value's length"


def doubles(*values):
    return struct.pack(f"<{len(values)}d", *values).hex()


class Subscriptions(unittest.TestCase):
    def setUp(self):
        _, self.sim, self.probe = start_linked_probe(self, "--camera", "cam-1",
                                                     "--service-wait-ms", str(SHORT_WAIT_MS))
        # Publish only once the link's subscriptions are connected.
        for topic in (CLOCK, OFFSET):
            self.sim.send({"advertise": topic})
            self.sim.out.wait_for(lambda r: r.get("event") == "subscriber" and r.get("topic") == topic, timeout=60)

    def raw(self, topic, body_hex):
        self.sim.send({"raw": {"topic": topic, "body_hex": body_hex}})

    def decode_errors(self, count=0, timeout=30):
        """The decoding errors logged so far, once there are `count` of them."""
        deadline = time.monotonic() + timeout
        while True:
            errors = [m for m in self.probe.logs("ERRO") if m.startswith("Failed to decode message")]
            if len(errors) >= count or time.monotonic() > deadline:
                return errors
            time.sleep(0.05)

    def test_messages_become_commands(self):
        self.sim.send({"trigger_clock": {"gain": 1e-6, "offset": 3.5}})
        self.probe.wait_command("SetTriggerClockModel(TriggerClockModel { gain: 0.000001, offset: 3.5 })")
        self.raw(OFFSET, "2a00000000000000")
        self.probe.wait_command("SetFrameOffset(42)")
        self.sim.send({"frame_offset": {"ros_name": "cam_1", "data": 2**64 - 1}})
        self.probe.wait_command("SetFrameOffset(18446744073709551615)")
        # Values pass unchanged, NaN included.
        self.raw(CLOCK, doubles(float("nan"), float("-inf")))
        self.probe.wait_command("SetTriggerClockModel(TriggerClockModel { gain: NaN, offset: -inf })")
        self.assertEqual(self.decode_errors(), [])

    def test_bodies_of_the_wrong_length_are_logged_and_the_next_one_handled(self):
        self.raw(CLOCK, doubles(1.0, 2.0, 3.0))  # L = 24
        self.raw(CLOCK, doubles(1.0))  # L = 8
        self.raw(CLOCK, doubles(2.5, 3.0))
        self.probe.wait_command("SetTriggerClockModel(TriggerClockModel { gain: 2.5, offset: 3.0 })")
        self.raw(OFFSET, "07000000")  # L = 4
        self.raw(OFFSET, "0700000000000000" + "00")  # L = 9
        self.raw(OFFSET, "0800000000000000")
        self.probe.wait_command("SetFrameOffset(8)")
        self.assertEqual(self.decode_errors(4), [TOO_LONG, TOO_SHORT, TOO_SHORT, TOO_LONG])
        self.assertEqual(self.probe.commands(), [
            "SetTriggerClockModel(TriggerClockModel { gain: 2.5, offset: 3.0 })", "SetFrameOffset(8)"])

    def test_a_handler_stops_for_good_once_the_tracker_is_gone(self):
        self.raw(OFFSET, "0100000000000000")
        self.probe.wait_command("SetFrameOffset(1)")
        self.probe.proc.stdin.write(b"close commands\n")
        self.probe.proc.stdin.flush()
        self.probe.out.wait_for(lambda r: r.get("event") == "commands closed")
        self.raw(CLOCK, doubles(1.0, 2.0))
        self.assertEqual(self.probe.err.wait_for(lambda line: True), "send clock model: SendError(..)")
        self.raw(CLOCK, doubles(3.0, 4.0))  # the stopped handler takes no more
        self.raw(OFFSET, "0200000000000000")
        self.probe.err.wait_for(lambda line: line == "send frame offset: SendError(..)")
        self.assertEqual(self.probe.err.snapshot(), ["send clock model: SendError(..)", "send frame offset: SendError(..)"])
        self.assertEqual(self.probe.commands(), ["SetFrameOffset(1)"])


class MessageTypes(unittest.TestCase):
    def test_md5sums_are_the_checksums_of_the_definitions(self):
        self.assertEqual(hashlib.md5(b"float64 gain\nfloat64 offset").hexdigest(), "763a3ddaaefa621023f3c0dc22e276c9")
        self.assertEqual(hashlib.md5(b"uint64 data").hexdigest(), "1b2a79973e8bf53d7b53acb71299cb57")


if __name__ == "__main__":
    unittest.main()
