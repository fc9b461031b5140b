#!/usr/bin/python3
"""A rospy subscriber of any topic type for tests: prints one JSON line per message.

    topic_listener.py /cam_1/image_raw

Lines: {"event": "connected"} once a publisher's connection stands, then per
message {"event": "message", "len": <body bytes>, "sha256": ..., "head_hex":
<first 64 bytes>}. Runs until standard input closes.
"""
import hashlib
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rospy  # noqa: E402

from centrum_sim import emit  # noqa: E402


def on_message(msg):
    body = bytes(msg._buff)
    emit({"event": "message", "len": len(body), "sha256": hashlib.sha256(body).hexdigest(),
          "head_hex": body[:64].hex()})


def main():
    topic = rospy.myargv()[1]
    rospy.init_node("topic_listener", anonymous=True, disable_signals=True)
    sub = rospy.Subscriber(topic, rospy.AnyMsg, on_message)

    def announce():
        while sub.get_num_connections() == 0 and not rospy.is_shutdown():
            time.sleep(0.05)
        emit({"event": "connected"})

    threading.Thread(target=announce, daemon=True).start()
    for _ in sys.stdin:
        pass
    rospy.signal_shutdown("topic_listener done")


if __name__ == "__main__":
    main()
