#!/usr/bin/python3
"""Soak run of the whole program (not part of CTest: it takes minutes).

    tests/e2e/soak.py [--minutes 5] [--fps 1000] [--width 640 --height 480]
    tests/e2e/soak.py --minutes 1.2 --warmup-seconds 12 --rates 1000,1500,2000

With --rates, one run per camera rate and a table of the rates sustained
without a drop: the camera delivered what was asked (a camera starved of
buffers delivers less) and the frame queue dropped nothing.

1500 frames/s at 640x480 and 400 at 1280x1024 are the highest rates the
whole frame path keeps up with on an 8-core machine (at 2000 and 500 the
frame queue overflows now and then and frames are dropped before the
tracker). Runs quillet2-pylon with a ROS master and the
coordinating-node simulator on the emulated camera's "ramp" scene, with tracking on, tracking data
saved, a live view open (an event stream that acknowledges every picture
like the browser) and movies recorded through callbacks, one after another
(each is checked and deleted, so the disk does not fill). Then SIGINT.

Checks:
- every movie is complete (header frame count = records) and its records
  are consecutive camera frames: in the ramp scene pixel (x, y) of block b
  is (x + y + b) mod 256, so each record names its block (mod 256);
- the detection datagrams' frame numbers are counted for gaps (reported:
  a gap is a frame the tracker never saw, or a datagram the local socket
  dropped);
- memory: VmRSS sampled every few seconds shows no trend after warm-up
  (median of the window's second half against its first half);
- exit status 0 and "shutting down" after SIGINT.
Prints frames/s and the process's CPU time per frame (utime + stime of
/proc/<pid>/stat over the measured window divided by the frames seen).
Set Q2_PROGRAM and Q2_SPOTS_TOOL as CTest does, or build into build/.
"""
import argparse
import glob
import os
import socket
import struct
import sys
import threading
import time

from harness import PROGRAM, EventStream, Rig, error_lines, wait_until

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


class DatagramCounter:
    """Counts detection datagrams and the gaps between their frame numbers."""

    def __init__(self, sock):
        self.sock = sock
        self.count = 0
        self.first = self.last = None
        self.gaps = 0
        self.missing = 0
        self.lock = threading.Lock()
        self.stop = False
        self.sock.settimeout(0.5)
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while not self.stop:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            (frame,) = struct.unpack_from("<I", data, 46)
            with self.lock:
                if self.last is not None and frame != (self.last + 1) & 0xFFFFFFFF:
                    self.gaps += 1
                    self.missing += (frame - self.last - 1) & 0xFFFFFFFF
                if self.first is None:
                    self.first = frame
                self.last = frame
                self.count += 1

    def snapshot(self):
        with self.lock:
            return self.count, self.last, self.gaps, self.missing


def check_movie(path, width, height):
    """(records, problem or None): streams the file, checks the ramp blocks."""
    record = width * height + 8
    with open(path, "rb") as f:
        head = f.read(41)
        version, n = struct.unpack_from("<II", head, 0)
        if (version, head[8:8 + n]) != (3, b"MONO8"):
            return 0, f"header {head!r}"
        _, h, w = struct.unpack_from("<III", head, 13)
        chunk, count = struct.unpack_from("<QQ", head, 25)
        if (w, h, chunk) != (width, height, record):
            return 0, f"geometry {w}x{h} chunk {chunk}"
        records, prev, prev_ts = 0, None, 0.0
        while True:
            data = f.read(record)
            if not data:
                break
            if len(data) != record:
                return records, "trailing partial record"
            (ts,) = struct.unpack_from("<d", data, 0)
            b = data[8]
            last_row = data[8 + (height - 1) * width:8 + height * width]
            if last_row != bytes((x + height - 1 + b) % 256 for x in range(width)):
                return records, f"record {records} is not a ramp frame"
            if prev is not None and (b - prev) % 256 != 1:
                return records, f"record {records}: block {b} after {prev}"
            if ts <= prev_ts:
                return records, f"record {records}: time stamp {ts} after {prev_ts}"
            prev, prev_ts = b, ts
            records += 1
    if count != records:
        return records, f"header count {count}, {records} records"
    return records, None


def run(opts, fps):
    """One run at `fps`: prints its report; returns (passed, summary)."""
    devices = f"fps={fps:g},width={opts.width},height={opts.height},scene=ramp"
    problems = []
    summary = {"fps": fps, "frames/s": 0.0, "queue drops": 0, "live drops": 0, "gaps": 0}
    with Rig(env={"CAMERA_EMULATOR_DEVICES": devices}, log="warn") as rig:
        server = rig.server
        pid = server.proc.pid
        datagrams = DatagramCounter(rig.udp)
        cookie = server.cookie()
        live = EventStream(server, cookie, ack=True, keep_frames=False).open()
        live.wait_state(lambda s: s["is_tracking"])
        server.to_camera(cookie, {"SetIsSavingTracking": True})

        movies_checked = movie_records = 0

        def rotate_movie(start_next):
            nonlocal movies_checked, movie_records
            before = set(server.movies())
            start = len(live.states)
            server.to_camera(cookie, {"SetIsRecording": False})
            live.wait_state(lambda s: not s["is_recording"], start=start)
            for path in sorted(before):
                # Closed once the frame thread has taken the stop message;
                # the header's count is written then.
                n, problem = wait_until(lambda: _complete(path), 60, "movie closed")
                movies_checked += 1
                movie_records += n
                if problem:
                    problems.append(f"{os.path.basename(path)}: {problem}")
                os.remove(path)
            if start_next:
                start = len(live.states)
                server.to_camera(cookie, {"SetIsRecording": True})
                live.wait_state(lambda s: s["is_recording"], start=start)

        def _complete(path):
            with open(path, "rb") as f:
                head = f.read(41)
            if len(head) < 41 or struct.unpack_from("<Q", head, 33)[0] == 0:
                return None  # not closed yet
            return check_movie(path, opts.width, opts.height)

        server.to_camera(cookie, {"SetIsRecording": True})
        began = time.monotonic()
        end = began + opts.minutes * 60
        next_movie = began + opts.movie_seconds
        samples = []  # (t, rss KiB, cpu s, datagrams, last frame, live frames, measured fps)
        window_start = None
        print(f"soak: {opts.minutes:g} min, camera {devices}, pid {pid}", flush=True)
        while time.monotonic() < end:
            time.sleep(opts.sample_seconds)
            if server.proc.poll() is not None:
                problems.append(f"program ended early with status {server.proc.returncode}")
                break
            t = time.monotonic() - began
            count, last, gaps, missing = datagrams.snapshot()
            fps = live.states[-1]["measured_fps"] if live.states else 0
            sample = (t, rss_kib(pid), cpu_seconds(pid), count, last, live.frame_count, fps)
            samples.append(sample)
            if window_start is None and t >= opts.warmup_seconds:
                window_start = sample
            print(f"  t={t:6.1f}s rss={sample[1] / 1024:7.1f} MiB cpu={sample[2]:7.1f}s datagrams={count} "
                  f"frame={last} live={live.frame_count} measured_fps={fps}", flush=True)
            if time.monotonic() >= next_movie:
                rotate_movie(start_next=True)
                next_movie = time.monotonic() + opts.movie_seconds
        window_end = samples[-1] if samples else None

        # Interrupt while a movie is open: it must still be completed.
        live.close()
        status = server.interrupt(timeout=60)
        datagrams.stop = True
        out, err = server.stdout(), server.stderr()
        if status != 0:
            problems.append(f"exit status {status}")
        if "shutting down" not in out:
            problems.append("no 'shutting down' on stdout")
        summary["queue drops"] = dropped(err, "frame queue full: ")
        summary["live drops"] = dropped(err, "live view: ")
        errors = error_lines(err)
        if errors:
            problems.append(f"{len(errors)} error lines, first: {errors[0]}")
        for path in server.movies():
            n, problem = check_movie(path, opts.width, opts.height)
            movies_checked += 1
            movie_records += n
            if problem:
                problems.append(f"{os.path.basename(path)} (open at SIGINT): {problem}")
        tables = glob.glob(os.path.join(server.csv_dir, "kinetra*.csv"))
        rows = sum(sum(1 for _ in open(p)) for p in tables)

    _, _, gaps, missing = datagrams.snapshot()
    summary["gaps"] = gaps
    print()
    print(f"movies checked: {movies_checked}, records: {movie_records}")
    print(f"tracking tables: {len(tables)}, lines: {rows}")
    print(f"datagram gaps: {gaps} ({missing} frames without a datagram)")
    if window_start and window_end and window_end[0] > window_start[0]:
        dt = window_end[0] - window_start[0]
        frames = (window_end[4] - window_start[4]) & 0xFFFFFFFF
        cpu = window_end[2] - window_start[2]
        rss = [s[1] for s in samples if s[0] >= window_start[0]]
        print(f"measured window: {dt:.0f} s after {opts.warmup_seconds:g} s warm-up")
        summary["frames/s"] = frames / dt
        print(f"frames/s: {frames / dt:.1f} (program's measured_fps at the end: {window_end[6]})")
        print(f"live-view pictures/s: {(window_end[5] - window_start[5]) / dt:.1f}")
        print(f"CPU per frame: {1e3 * cpu / max(frames, 1):.3f} ms ({100 * cpu / dt:.0f}% of one core)")
        print(f"VmRSS: first {rss[0] / 1024:.1f} MiB, last {rss[-1] / 1024:.1f} MiB, "
              f"min {min(rss) / 1024:.1f}, max {max(rss) / 1024:.1f}")
        # Flat: no trend between the halves of the window. Medians, since
        # a short disk stall lets the frame queue (500 frames) fill for a
        # moment, which is a backlog, not growth.
        first, second = sorted(rss[:len(rss) // 2] or rss), sorted(rss[len(rss) // 2:])
        if second[len(second) // 2] > first[len(first) // 2] * 1.05 + 4 * 1024:
            problems.append("VmRSS grew during the run")
    else:
        problems.append("run too short to measure")
    print(f"frames dropped: {summary['queue drops']} at the frame queue, {summary['live drops']} for the live view "
          "(as the rate-limited warnings count them)")
    if problems:
        print("PROBLEMS:")
        for p in problems:
            print("  " + p)
        return False, summary
    print("soak passed")
    return True, summary


def dropped(lines, what):
    """Frames the program's drop warnings count ("<what>N frame(s) dropped")."""
    n = 0
    for line in lines:
        at = line.find(what)
        if at >= 0:
            n += int(line[at + len(what):].split()[0])
    return n


def without_drop(summary, opts):
    """Every frame the camera was asked for reached the tracker and the
    movie: the camera was never starved of buffers (it delivered the rate
    asked for, within 2 %) and no frame was dropped at the frame queue."""
    return summary["queue drops"] == 0 and summary["frames/s"] >= 0.98 * summary["fps"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--minutes", type=float, default=5.0)
    ap.add_argument("--fps", type=float, default=1000.0, help="emulated camera rate (0: as fast as possible)")
    ap.add_argument("--rates", type=str, default=None,
                    help="comma-separated camera rates: one run each (--minutes long), then a table of "
                         "which rates were sustained without a drop")
    ap.add_argument("--width", type=int, default=640)
    ap.add_argument("--height", type=int, default=480)
    ap.add_argument("--movie-seconds", type=float, default=10.0, help="length of each recorded movie")
    ap.add_argument("--sample-seconds", type=float, default=5.0)
    ap.add_argument("--warmup-seconds", type=float, default=30.0)
    opts = ap.parse_args()

    if not opts.rates:
        passed, _ = run(opts, opts.fps)
        return 0 if passed else 1
    results = []
    for fps in (float(r) for r in opts.rates.split(",")):
        passed, summary = run(opts, fps)
        results.append((passed, summary))
        print(flush=True)
    print(f"{opts.width}x{opts.height}, {opts.minutes:g} min per rate ({opts.warmup_seconds:g} s warm-up), "
          f"program {PROGRAM}, load average {os.getloadavg()[0]:.1f}")
    print(f"{'camera fps':>10} {'frames/s':>9} {'queue drops':>11} {'live drops':>10} {'gaps':>5}  result")
    best = None
    for passed, s in results:
        ok = passed and without_drop(s, opts)
        if ok and (best is None or s["fps"] > best):
            best = s["fps"]
        print(f"{s['fps']:>10g} {s['frames/s']:>9.1f} {s['queue drops']:>11} {s['live drops']:>10} {s['gaps']:>5}  "
              f"{'no drop' if ok else 'DROPS' if passed else 'FAILED'}")
    print(f"highest rate without a drop: {best:g}" if best is not None else "no rate without a drop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
