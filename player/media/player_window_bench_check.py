#!/usr/bin/env python3
"""Runs the window benchmark briefly and checks what it leaves and what it reports.

    player_window_bench_check.py BENCHMARK

The benchmark's MJPEG 1080p rows run for one second each, through shared memory and through
plain image requests. This script makes itself the reaper of every process the benchmark
leaves behind, so an X server the benchmark started and never ended is caught here instead
of living on. Each row must report its pictures counted from the server's damage events, per
camera as well as in sum.
"""
import ctypes
import json
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def leftover_children():
    """Processes orphaned to us that still run (reaping those that ended)."""
    left = []
    try:
        with open(f"/proc/{os.getpid()}/task/{os.getpid()}/children") as f:
            left = [int(p) for p in f.read().split()]
    except OSError:
        pass
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    return [p for p in left if os.path.exists(f"/proc/{p}") and
            open(f"/proc/{p}/stat").read().split(") ")[1][0] != "Z"]


def main():
    bench = sys.argv[1]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become a subreaper")
        return 1
    env = dict(os.environ, WINDOW_BENCH_SECONDS="1")
    env.pop("DISPLAY", None)
    run = subprocess.run([bench, "--benchmark_filter=BM_Window1080p/1/",
                          "--benchmark_format=json"], env=env, capture_output=True, text=True,
                         timeout=600)
    failures = []
    time.sleep(0.5)
    left = leftover_children()
    for pid in left:
        name = open(f"/proc/{pid}/comm").read().strip()
        failures.append(f"the benchmark left process {pid} ({name}) running")
        os.kill(pid, signal.SIGTERM)
    time.sleep(0.2)
    leftover_children()
    if run.returncode != 0:
        failures.append(f"the benchmark failed ({run.returncode}): {run.stderr[-2000:]}")
    else:
        rows = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}
        for name in ("BM_Window1080p/1/1/iterations:1/real_time",
                     "BM_Window1080p/1/0/iterations:1/real_time"):
            row = rows.get(name)
            if row is None:
                failures.append(f"no row {name}; rows: {sorted(rows)}")
                continue
            if row.get("error_occurred"):
                failures.append(f"{name}: {row.get('error_message')}")
                continue
            for counter in ("fed", "shown", "presented", "dropped", "dropped_worst_camera",
                            "ratio_to_ref"):
                if counter not in row:
                    failures.append(f"{name}: no counter {counter}")
            if row.get("shown", 0) <= 0:
                failures.append(f"{name}: no picture reported drawn by the server")
            if row.get("fed", 0) != row.get("shown", 0) + row.get("dropped", 0):
                failures.append(f"{name}: fed, shown and dropped do not add up")
            print(name, {k: row.get(k) for k in ("label", "fed", "shown", "presented",
                                                  "dropped", "dropped_worst_camera",
                                                  "ratio_to_ref")})
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
