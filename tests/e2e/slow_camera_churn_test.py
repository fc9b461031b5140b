#!/usr/bin/python3
"""Event streams that end by the tens of thousands while the camera is slow.

With the camera at 2 frames/s the shared state changes only every 50 s
(the measured frame rate, every 100 frames), so nothing but a stream's own
end can tell the program's tables of streams that it has gone. Right after
such a change, as the watched stream sees it, 200 connections each open an
event stream with a valid cookie and close it on the answer's first bytes,
opening the next one at once, for 30 s: at least STREAMS_CHURNED_AT_LEAST
streams (hundreds of thousands on an 8-core machine), never more than 200
open at once. Meanwhile:

- a page load (GET / on a new connection) tried every 0.5 s is answered
  within 3 s, all but at most one;
- a new event stream tried every 2 s gets its first state event within 3 s;

and after the churn:

- within 3 s the live-view thread ("live_view") uses under a tenth of a
  core (it brings its records up to date with the table on every frame);
- in an uninstrumented build, the program's memory is within
  MEMORY_ABOVE_BEFORE_MB of what it was before the churn;
- an interrupt ends the program with status 0.

The churn and every check after it fall before the next state change,
which would otherwise clear what ended streams left behind and hide it.
An instrumented build takes in streams several times slower: the clients
are as many times fewer.
"""
import json
import socket
import threading
import time
import unittest

from harness import (LIVE_VIEW, ClientLoops, EventStream, Rig, StreamClosedAtOnce, event_stream_request,
                     live_view_share, load_scale, page_figures, page_loads, paced, raise_own_descriptor_limit,
                     resident_mb, sanitizers, thread_cpu_s, wait_until)

DEVICES = "width=160,height=120,fps=2"
# The first change of the measured frame rate comes after 100 frames.
FIRST_CHANGE_WITHIN_S = 120.0
RATE_WINDOW_S = 50.0  # 100 frames at 2 frames/s: the next change comes no sooner

STREAMS = 200
STREAM_PROCESSES = 2
CHURN_S = 30.0
PAGE_EVERY_S = 0.5
PAGE_WITHIN_S = 3.0
PAGES_FAILED_AT_MOST = 1
PROBE_EVERY_S = 2.0
FIRST_STATE_WITHIN_S = 3.0
IDLE_WITHIN_S = 3.0
CPU_WINDOW_S = 1.5
LIVE_VIEW_IDLE_SHARE = 0.10
MEMORY_ABOVE_BEFORE_MB = 6.0
# An ended stream that stayed in the tables would hold about 1 KB (its
# queue and its entries): at least this many streams churned make such a
# build fail the memory check five times over (an instrumented build
# churns as many times fewer as it has fewer clients).
STREAMS_CHURNED_AT_LEAST = 30_000

STATE_EVENT = b"event: pavo_backend\ndata: "


def first_state_within(port, cookie, seconds):
    """(seconds until a new event stream's first state event came whole,
    None when it did not; what went wrong, or None)."""
    start = time.monotonic()
    deadline = start + seconds
    got = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=seconds) as s:
            s.sendall(event_stream_request(port, cookie))
            while True:
                at = got.find(STATE_EVENT)
                if at >= 0 and got.find(b"\n\n", at) >= 0:
                    return round(time.monotonic() - start, 3), None
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                s.settimeout(left)
                more = s.recv(1 << 16)
                if not more:
                    return None, f"the stream ended after {len(got)} bytes"
                got += more
    except socket.timeout:
        pass
    except OSError as e:
        return None, repr(e)
    return None, f"no state event within {seconds} s ({len(got)} bytes came)"


class StreamProbes:
    """A new event stream every PROBE_EVERY_S on a thread of its own, each
    timed to its first state event (first_state_within), until stopped."""

    def __init__(self, port, cookie):
        self.port = port
        self.cookie = cookie
        self.results = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        for _ in paced(PROBE_EVERY_S, stop=self._stop):
            took, error = first_state_within(self.port, self.cookie, FIRST_STATE_WITHIN_S)
            self.results.append(dict(first_state_s=took, error=error))

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(FIRST_STATE_WITHIN_S + 10)


class SlowCameraChurn(unittest.TestCase):
    def test_ended_streams_leave_the_tables_at_once(self):
        streams = max(STREAMS // load_scale(), 20)
        raise_own_descriptor_limit(self, streams + 200)
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            pid = server.proc.pid
            cookie = server.cookie()
            wait_until(lambda: thread_cpu_s(pid, LIVE_VIEW) is not None, 30, "the live-view thread")
            with EventStream(server, cookie) as watched:
                first = watched.wait_state(lambda s: True)
                self.assertEqual(first["measured_fps"], 0.0, "the frame rate was measured before the test began")
                watched.wait_frames(1, timeout=30)
                figures = dict(streams=streams, live_view_before=live_view_share(pid, CPU_WINDOW_S),
                               rss_before_mb=resident_mb(pid))
                watched.wait_state(lambda s: s["measured_fps"] != first["measured_fps"], FIRST_CHANGE_WITHIN_S)
                changed = time.monotonic()
                with StreamProbes(server.port, cookie) as probes, \
                        ClientLoops(server.port, StreamClosedAtOnce, streams, STREAM_PROCESSES,
                                    (event_stream_request(server.port, cookie),)) as clients:
                    wait_until(lambda: clients.opened() > 0, 30, "the clients' first connection")
                    began = time.monotonic()
                    figures["churn_after_change_s"] = round(began - changed, 3)
                    pages = page_loads(server, CHURN_S, PAGE_EVERY_S, PAGE_WITHIN_S)
                    churn = clients.stop()
                ended = time.monotonic()
                figures["live_view_after"] = live_view_share(pid, CPU_WINDOW_S, ending_at=ended + IDLE_WITHIN_S)
                figures["rss_after_mb"] = resident_mb(pid)
                figures["rss_above_before_mb"] = round(figures["rss_after_mb"] - figures["rss_before_mb"], 2)
                figures["checked_before_next_change_s"] = round(RATE_WINDOW_S - (time.monotonic() - changed), 3)
                states_since_change = sum(1 for s in watched.states if s["measured_fps"] != first["measured_fps"])
            figures.update(churn=churn, churn_per_s=round(churn.get("ended", 0) / CHURN_S))
            figures.update(page_figures(pages))
            figures["probes"] = len(probes.results)
            figures["probes_failed"] = [p for p in probes.results if p["first_state_s"] is None]
            figures["probe_worst_s"] = max((p["first_state_s"] for p in probes.results if p["first_state_s"]),
                                           default=None)
            print(json.dumps(figures), flush=True)
            self.assertEqual(churn["errors"], [], figures)
            # The churn ran, and no state change came to clear up after it.
            self.assertGreaterEqual(churn.get("answered", 0), STREAMS_CHURNED_AT_LEAST // load_scale(), figures)
            self.assertEqual(states_since_change, 1, figures)
            self.assertGreater(figures["checked_before_next_change_s"], 0, figures)
            self.assertLessEqual(figures["pages_failed"], PAGES_FAILED_AT_MOST, figures)
            self.assertGreaterEqual(figures["probes"], CHURN_S / PROBE_EVERY_S - 1, figures)
            self.assertEqual(figures["probes_failed"], [], figures)
            self.assertLess(figures["live_view_after"], LIVE_VIEW_IDLE_SHARE, figures)
            if not sanitizers():  # a sanitizer's allocator holds on to freed memory for a while
                self.assertLess(figures["rss_above_before_mb"], MEMORY_ABOVE_BEFORE_MB, figures)
            self.assertEqual(server.interrupt(), 0, "\n".join(server.stderr()[-20:]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
