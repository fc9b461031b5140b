#!/usr/bin/python3
"""Clients that open connections and end them again as fast as they can,
and what they leave behind in the program:

- 200 clients that open an event stream and close it as soon as the
  answer's first bytes come, each opening the next one at once, for 8 s:
  within 3 s of their end the live-view thread ("live_view") is idle again
  (under a tenth of a core: a stream left in its table costs it a picture
  for every frame), and, in an uninstrumented build, the program's memory
  is within MEMORY_ABOVE_BEFORE_MB of what it was before (once a browser's
  stream had been served) and stops growing (a stream left behind has its
  queue filled with pictures). A stream leaves the program's tables as
  soon as its connection ends, so what it keeps is the allocator's: the
  peak of the 200 streams open at once (the slow camera's case, where no
  state change comes to help, is slow_camera_churn_test.py);
- 3,000 clients that send two bytes that are no request, are refused
  (400), and go on sending 64 KiB blocks as fast as they can until the
  program closes the connection, each opening the next one at once, for
  20 s: meanwhile a page load (GET / on a new connection) tried every
  0.5 s is answered within 3 s every time but at most once, a movie
  records, and an interrupt afterwards ends the program with status 0 and
  a whole movie. Most of the 3,000 wait in the listen queue: the program
  keeps 256 connections. An instrumented build takes in connections
  several times slower: the clients are as many times fewer.

The clients run in several processes (harness.ClientLoops): one Python
thread cannot keep thousands of connections busy at the speed of loopback.
"""
import json
import selectors
import subprocess
import time
import unittest

from harness import (LIVE_VIEW, ClientLoops, EventStream, LoopClient, Rig, StreamClosedAtOnce,
                     assert_movie_grew_and_whole, event_stream_request, live_view_share, load_scale, movie_figures,
                     page_figures, page_loads, raise_own_descriptor_limit, read_fmf, record_movie, resident_mb,
                     sanitizers, thread_cpu_s, wait_until)


# Event streams ended as soon as they are answered.
ENDED_STREAMS = 200
ENDED_STREAMS_S = 8.0
ENDED_STREAM_PROCESSES = 2
IDLE_WITHIN_S = 3.0  # after the churn, the live-view thread is idle within this
CPU_WINDOW_S = 1.5
LIVE_VIEW_IDLE_SHARE = 0.10
# The memory's growth over this time once the live-view thread has been
# measured idle: none after streams that all ended, some MB a second for
# the pictures queued for thousands left behind.
GROWTH_WINDOW_S = 5.0
GROWTH_MB = 6.0
# Above what the program held before the churn: 2.8 MB measured at 14,500
# streams a second (6.6-7.1 MB at 4,600-5,000 while ended streams waited
# for the next state change); streams left behind took 20-130 MB.
MEMORY_ABOVE_BEFORE_MB = 12.0

# Refused connections that keep sending.
CAP = 256  # connections the program keeps (a quarter of its descriptor limit, at most 1024)
SENDERS = 3000
SENDERS_S = 20.0
SENDER_PROCESSES = 3  # two keep the program's event loop reading as fast as it can
NOT_A_REQUEST = b"\x00\x01"
BLOCK = 64 * 1024
PAGE_EVERY_S = 0.5
PAGE_WITHIN_S = 3.0
PAGES_FAILED_AT_MOST = 1
MOVIE_RECORDS = 20
DEVICES = "width=160,height=120,scene=ramp"  # a movie of small frames

REFUSAL = b"HTTP/1.1 400 Bad Request\r\n"


class RefusedSender(LoopClient):
    """Sends two bytes that are no request, then 64 KiB blocks as fast as
    the connection takes them, until the program has closed it (a send
    fails). The answer is read as it comes, the end of the program's side
    too; neither stops the sending."""

    BLOCK_BYTES = b"\x00" * BLOCK

    def __init__(self, sock, counts):
        super().__init__(sock, counts)
        self.answer = b""
        self.reading = True

    def connected(self):
        self.sock.send(NOT_A_REQUEST)
        return selectors.EVENT_READ | selectors.EVENT_WRITE

    def ready(self, events):
        if events & selectors.EVENT_READ and self.reading:
            try:
                more = self.sock.recv(4096)
            except BlockingIOError:
                more = None
            except OSError:
                more = b""
            if more:
                if len(self.answer) < len(REFUSAL):
                    self.answer += more
                    if len(self.answer) >= len(REFUSAL):
                        self.counts["refused" if self.answer.startswith(REFUSAL) else "answered_otherwise"] += 1
            elif more is not None:  # the program's side has ended
                self.reading = False
        if events & selectors.EVENT_WRITE:
            try:
                while True:
                    self.counts["bytes_sent"] += self.sock.send(self.BLOCK_BYTES)
            except BlockingIOError:
                pass
            except OSError:
                return 0
        return selectors.EVENT_WRITE | (selectors.EVENT_READ if self.reading else 0)


def run_clients(server, client, connections, processes, seconds, args=()):
    """`connections` of `client` for `seconds`; returns their counts."""
    with ClientLoops(server.port, client, connections, processes, args) as clients:
        wait_until(lambda: clients.opened() > 0, 30, "the clients' first connection")
        time.sleep(seconds)
        return clients.stop()


class ChurningClients(unittest.TestCase):
    def test_event_streams_ended_at_once_leave_the_live_view_idle(self):
        raise_own_descriptor_limit(self, ENDED_STREAMS + 200)
        with Rig() as rig:
            server = rig.server
            pid = server.proc.pid
            cookie = server.cookie()
            wait_until(lambda: thread_cpu_s(pid, LIVE_VIEW) is not None, 30, "the live-view thread")
            # A browser's stream first: what serving one takes (the live
            # view's JPEG encoder) is there before as well as after.
            with EventStream(server, cookie) as events:
                events.wait_frames(1, timeout=30)
            time.sleep(1)
            figures = dict(live_view_before=live_view_share(pid, CPU_WINDOW_S), rss_before_mb=resident_mb(pid))
            churn = run_clients(server, StreamClosedAtOnce, ENDED_STREAMS, ENDED_STREAM_PROCESSES, ENDED_STREAMS_S,
                                (event_stream_request(server.port, cookie),))
            ended = time.monotonic()
            figures.update(churn=churn, churn_per_s=round(churn.get("ended", 0) / ENDED_STREAMS_S))
            figures["live_view_after"] = live_view_share(pid, CPU_WINDOW_S, ending_at=ended + IDLE_WITHIN_S)
            figures["rss_after_mb"] = resident_mb(pid)
            time.sleep(GROWTH_WINDOW_S - CPU_WINDOW_S)
            figures["live_view_later"] = live_view_share(pid, CPU_WINDOW_S)
            figures["rss_later_mb"] = resident_mb(pid)
            figures["rss_growth_mb"] = round(figures["rss_later_mb"] - figures["rss_after_mb"], 2)
            figures["rss_above_before_mb"] = round(figures["rss_after_mb"] - figures["rss_before_mb"], 2)
            # The program still serves a stream of its own.
            with EventStream(server, cookie) as events:
                events.wait_frames(1, timeout=30)
            print(json.dumps(figures), flush=True)
            self.assertEqual(churn["errors"], [], figures)
            # Thousands of streams were answered before they ended.
            self.assertGreater(churn.get("answered", 0), 10 * ENDED_STREAMS // load_scale(), figures)
            self.assertLess(figures["live_view_after"], LIVE_VIEW_IDLE_SHARE, figures)
            if not sanitizers():  # a sanitizer's allocator holds on to freed memory for a while
                self.assertLess(figures["rss_above_before_mb"], MEMORY_ABOVE_BEFORE_MB, figures)
                self.assertLess(figures["rss_growth_mb"], GROWTH_MB, figures)
            self.assertEqual(server.interrupt(), 0, "\n".join(server.stderr()[-20:]))

    def test_refused_connections_that_keep_sending_leave_room_for_a_page(self):
        senders = max(SENDERS // load_scale(), 2 * CAP)
        raise_own_descriptor_limit(self, senders // SENDER_PROCESSES + 200)
        with Rig(env={"CAMERA_EMULATOR_DEVICES": DEVICES}) as rig:
            server = rig.server
            pid = server.proc.pid
            movie = record_movie(server, MOVIE_RECORDS)
            figures = dict(senders=senders)
            clients_began = time.monotonic()
            with ClientLoops(server.port, RefusedSender, senders, SENDER_PROCESSES) as clients:
                wait_until(lambda: clients.opened() >= CAP, 30, "the senders' connections")
                figures["records_at_flood"] = len(read_fmf(movie)[1])
                began = time.monotonic()
                loop_began = thread_cpu_s(pid, tid=pid)  # the event loop runs on the main thread
                pages = page_loads(server, SENDERS_S, PAGE_EVERY_S, PAGE_WITHIN_S)
                figures["loop_share"] = round((thread_cpu_s(pid, tid=pid) - loop_began) / (time.monotonic() - began), 3)
                figures["flood_s"] = round(time.monotonic() - began, 3)
                # The program ends while the senders go on.
                try:
                    figures["exit_status"] = server.interrupt()
                except subprocess.TimeoutExpired:
                    figures["exit_status"] = None
                counts = clients.stop()
            figures["clients"] = counts
            # What the program read, and what the kernel dropped at its closes.
            figures["sent_gb_per_s"] = round(counts.get("bytes_sent", 0) / (time.monotonic() - clients_began) / 1e9, 3)
            figures.update(page_figures(pages))
            figures.update(movie_figures(movie))
            print(json.dumps(figures), flush=True)
            self.assertEqual(counts["errors"], [], figures)
            # The senders were refused, and filled the program's place.
            self.assertGreater(counts.get("refused", 0), senders, figures)
            self.assertEqual(counts.get("answered_otherwise", 0), 0, figures)
            self.assertLessEqual(figures["pages_failed"], PAGES_FAILED_AT_MOST, figures)
            self.assertEqual(figures["exit_status"], 0, "\n".join(server.stderr()[-20:]))
            assert_movie_grew_and_whole(self, figures, figures["records_at_flood"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
