#!/usr/bin/python3
"""A scripted coordinating node ("volant_centrum") for tests and the demo.

Serves the six /volant_centrum/ services, answers them from a JSON scenario,
prints one JSON line per request on standard output, and can publish the
trigger-clock and frame-offset topics. See README.md beside this file.
"""
import argparse
import base64
import collections
import hashlib
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rospy  # noqa: E402
import std_msgs.msg  # noqa: E402

import ros_volant_srv  # noqa: E402
from tempulse.msg import TriggerClockModel  # noqa: E402

NODE_NAME = "volant_centrum"

# service short name -> (service type name, answer builder attribute)
SERVICE_NAMES = {
    "get_version": "CentrumGetVersion",
    "register_new_camera": "CentrumRegisterNewCamera",
    "get_and_clear_commands": "CentrumGetAndClearCommands",
    "set_image": "CentrumSetImage",
    "log_message": "CentrumLogMessage",
    "get_listen_address": "CentrumGetListenAddress",
}

# Answer layouts with a field too many, for the "malformed" scenario entry.
MALFORMED_RESPONSES = {
    "get_version": "string version\nstring extra\n",
    "register_new_camera": "int32 port\nint32 extra\n",
    "get_and_clear_commands": "string commands_json\nstring extra\n",
    "set_image": "string extra\n",
    "log_message": "string extra\n",
    "get_listen_address": "string address_json\nstring extra\n",
}

# Image data longer than this is shown by its digest only.
INLINE_DATA_LIMIT = 4096

DEFAULT_SCENARIO = {
    "version": "centrum-sim 1.0",
    "port": -1,
    "listen_address": {"host": "127.0.0.1", "port": 28931},
    "commands": [],
}

_print_lock = threading.Lock()


def emit(record):
    with _print_lock:
        sys.stdout.write(json.dumps(record, sort_keys=True) + "\n")
        sys.stdout.flush()


def as_text(value):
    """Scenario values may be given as JSON values or as the exact text."""
    return value if isinstance(value, str) else json.dumps(value, separators=(",", ":"))


def describe(msg):
    """A JSON-friendly record of a generated message."""
    out = {}
    for name, slot_type in zip(msg.__slots__, msg._slot_types):
        value = getattr(msg, name)
        if slot_type == "sensor_msgs/Image":
            out[name] = describe_image(value)
        elif isinstance(value, bytes):
            out[name] = base64.b64encode(value).decode()
        else:
            out[name] = value
    return out


def describe_image(img):
    data = bytes(img.data)
    out = {
        "seq": img.header.seq,
        "stamp": [img.header.stamp.secs, img.header.stamp.nsecs],
        "frame_id": img.header.frame_id,
        "height": img.height,
        "width": img.width,
        "encoding": img.encoding,
        "is_bigendian": img.is_bigendian,
        "step": img.step,
        "data_len": len(data),
        "data_sha256": hashlib.sha256(data).hexdigest(),
    }
    if len(data) <= INLINE_DATA_LIMIT:
        out["data_b64"] = base64.b64encode(data).decode()
    return out


class _SubscriberEvents(rospy.SubscribeListener):
    """Tells when a subscriber has connected to one of our topics."""

    def peer_subscribe(self, topic_name, topic_publish, peer_publish):
        emit({"event": "subscriber", "topic": topic_name})


def raw_message(data_class, body):
    """A message of `data_class` whose body is `body`, whatever its fields say."""

    class Raw(data_class):
        def serialize(self, buff):
            buff.write(body)

    return Raw()


class Centrum:
    def __init__(self, scenario):
        self.scenario = dict(DEFAULT_SCENARIO)
        self.scenario.update(scenario)
        self.commands = collections.deque(as_text(c) for c in self.scenario["commands"])
        self.lock = threading.Lock()
        self.services = []
        self.publishers = {}

    def start(self):
        offered = self.scenario.get("services", list(SERVICE_NAMES))
        malformed = self.scenario.get("malformed", {})
        for short in offered:
            response_fields = MALFORMED_RESPONSES[short] if malformed.get(short) else None
            srv = ros_volant_srv.service_type(SERVICE_NAMES[short], response_fields)
            handler = self._handler(short, srv._response_class)
            self.services.append(rospy.Service(f"/{NODE_NAME}/{short}", srv, handler))
        if "trigger_clock" in self.scenario:
            self.publish_trigger_clock(self.scenario["trigger_clock"])
        for ros_name, data in self.scenario.get("frame_offsets", {}).items():
            self.publish_frame_offset({"ros_name": ros_name, "data": data})

    def _handler(self, short, response_class):
        def handle(request):
            emit({"event": "request", "service": short, "request": describe(request)})
            delay = self.scenario.get("delay_s", {}).get(short)
            if delay:
                time.sleep(delay)
            failure = self.scenario.get("fail", {}).get(short)
            if failure is not None:
                raise rospy.ServiceException(failure)
            return self._answer(short, response_class)

        return handle

    def _answer(self, short, response_class):
        response = response_class()
        fields = response.__slots__
        if short == "get_version" and "version" in fields:
            response.version = self.scenario["version"]
        elif short == "register_new_camera" and "port" in fields:
            response.port = self.scenario["port"]
        elif short == "get_and_clear_commands" and "commands_json" in fields:
            with self.lock:
                response.commands_json = self.commands.popleft() if self.commands else "{}"
        elif short == "get_listen_address" and "address_json" in fields:
            response.address_json = as_text(self.scenario["listen_address"])
        return response

    def _publisher(self, topic, cls=None, latch=True):
        if topic not in self.publishers:
            cls = cls or (TriggerClockModel if topic == "/trig1/time_model" else std_msgs.msg.UInt64)
            self.publishers[topic] = rospy.Publisher(topic, cls, queue_size=100, latch=latch,
                                                     subscriber_listener=_SubscriberEvents())
        return self.publishers[topic]

    def publish_raw(self, spec):
        """Publishes a body of any bytes under the topic's own type."""
        pub = self._publisher(spec["topic"])
        pub.publish(raw_message(pub.data_class, bytes.fromhex(spec["body_hex"])))
        emit({"event": "published", "topic": spec["topic"], "body_hex": spec["body_hex"]})

    def publish_trigger_clock(self, model):
        pub = self._publisher("/trig1/time_model", TriggerClockModel)
        pub.publish(TriggerClockModel(gain=float(model["gain"]), offset=float(model["offset"])))
        emit({"event": "published", "topic": "/trig1/time_model", "gain": model["gain"], "offset": model["offset"]})

    def publish_frame_offset(self, spec):
        topic = f"/{spec['ros_name']}/frame_offset"
        pub = self._publisher(topic, std_msgs.msg.UInt64)
        pub.publish(std_msgs.msg.UInt64(data=int(spec["data"])))
        emit({"event": "published", "topic": topic, "data": spec["data"]})

    def control(self, line):
        """One JSON control line from standard input."""
        try:
            cmd = json.loads(line)
        except ValueError as e:
            emit({"event": "error", "error": f"bad control line: {e}"})
            return
        if "queue" in cmd:
            with self.lock:
                self.commands.append(as_text(cmd["queue"]))
            emit({"event": "queued"})
        if "trigger_clock" in cmd:
            self.publish_trigger_clock(cmd["trigger_clock"])
        if "frame_offset" in cmd:
            self.publish_frame_offset(cmd["frame_offset"])
        if "advertise" in cmd:
            # Not latched: rospy announces a subscriber before it sends the
            # latched message, so a message published in between would go twice.
            self._publisher(cmd["advertise"], latch=False)
            emit({"event": "advertised", "topic": cmd["advertise"]})
        if "raw" in cmd:
            self.publish_raw(cmd["raw"])


def load_scenario(arg):
    if arg is None:
        return {}
    if arg.lstrip().startswith("{"):
        return json.loads(arg)
    with open(arg, encoding="utf-8") as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", help="scenario file, or the JSON text itself")
    args = parser.parse_args(rospy.myargv()[1:])
    centrum = Centrum(load_scenario(args.scenario))
    rospy.init_node(NODE_NAME, disable_signals=True)
    centrum.start()
    emit({"event": "ready", "node": rospy.get_name()})
    try:
        for line in sys.stdin:
            if line.strip():
                centrum.control(line)
        # Standard input closed: serve until stopped.
        while not rospy.is_shutdown():
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    finally:
        rospy.signal_shutdown("centrum-sim done")


if __name__ == "__main__":
    main()
