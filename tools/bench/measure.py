#!/usr/bin/env python3
"""One row of scripts/bench: a command of ours against a reference command, side by side.

Every run times both commands in turn (which goes first alternates), each pinned to the
same cores, the ones idle at that moment among those allowed; the ratios are taken within
the run, so load from elsewhere on the machine falls on both sides alike. For each side it
takes the wall time, the CPU time (user + system, of the process and all its threads) and
the peak memory (max RSS) of the one process; the row prints their medians, the median of
the per-run ratios and their spread (the middle half, then the extremes).

usage: measure.py NAME CORES [--runs N] [--cpus LIST] [--goal R] [--cpu-goal R] [--peak-goal MB]
                  -- OURS... -- REFERENCE...
       measure.py --header
LIST is a taskset list (0-7,9); without it every core of this process may be used.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

# Printed under --header and filled by each row; one place for the table's shape.
COLUMNS = ("{:<30} {:>5}  {:>8} {:>8} {:>6} {:>11} {:>11}  {:>7} {:>7} {:>6}  {:>5} {:>5}  {}")
HEADER = ("row", "cores", "ours ms", "ref ms", "ratio", "middle half", "extremes",
          "ours cpu", "ref cpu", "ratio", "ours", "ref", "goals")


def parse_cpus(text):
    cores = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cores.update(range(int(low), int(high or low) + 1))
    return cores


def idle_cores(count, allowed):
    """The count cores idle longest over the last tenth of a second. A process pinned to
    busy cores waits for them, and the band decoders finish together only if each has a
    core of its own. Niced work counts as busy: it still takes slices from ours."""
    def sample():
        times = {}
        with open("/proc/stat") as stat:
            for line in stat:
                if line.startswith("cpu") and line[3].isdigit():
                    fields = line.split()
                    times[int(fields[0][3:])] = int(fields[4]) + int(fields[5])
        return times
    before = sample()
    time.sleep(0.1)
    after = sample()
    idle = sorted((-(after[c] - before[c]), c) for c in allowed if c in after)
    return {c for _, c in idle[:count]}


def run(command, cores, peak_file):
    """Wall ms, CPU ms and peak MB of one run of command on cores. The command runs under
    GNU time, which reports its peak alone: a child of this process would start with
    Python's resident pages counted as its own. Both sides pay time's start alike."""
    start = time.perf_counter_ns()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: os.sched_setaffinity(0, cores))
    # The usage of time and of the command it waited for, all its threads included.
    _, status, usage = os.wait4(process.pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e6
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}")
    with open(peak_file) as peak:
        kilobytes = int(peak.read().split()[-1])
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, kilobytes / 1024


def spread(values):
    """Median, first and third quartile, minimum and maximum."""
    v = sorted(values)
    n = len(v)
    median = v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
    q = (n - 1) // 4
    return median, v[q], v[n - 1 - q], v[0], v[-1]


def verdict(name, value, goal):
    if goal is None:
        return ""
    return f"{name} {'meets' if value <= goal else 'MISSES'} <= {goal:g}"


def main():
    if sys.argv[1:] == ["--header"]:
        print(COLUMNS.format(*HEADER))
        print(COLUMNS.format("", "", "median", "median", "median", "of ratio", "of ratio",
                             "ms", "ms", "", "MB", "MB", ""))
        return
    arguments = sys.argv[1:]
    try:
        split = arguments.index("--")
        second = arguments.index("--", split + 1)
    except ValueError:
        sys.exit(__doc__)
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpus")
    parser.add_argument("--goal", type=float)
    parser.add_argument("--cpu-goal", type=float)
    parser.add_argument("--peak-goal", type=float)
    parser.add_argument("name")
    parser.add_argument("cores", type=int)
    options = parser.parse_args(arguments[:split])
    ours, reference = arguments[split + 1:second], arguments[second + 1:]
    allowed = parse_cpus(options.cpus) if options.cpus else os.sched_getaffinity(0)
    if options.cores > len(allowed):
        return  # the row needs more cores than the bench may take
    results = []
    with tempfile.NamedTemporaryFile() as peak:
        for run_index in range(options.runs):
            cores = idle_cores(options.cores, allowed)
            if run_index % 2:
                b = run(reference, cores, peak.name)
                a = run(ours, cores, peak.name)
            else:
                a = run(ours, cores, peak.name)
                b = run(reference, cores, peak.name)
            results.append((a, b))
    wall = spread([a[0] / b[0] for a, b in results])
    cpu = spread([a[1] / b[1] for a, b in results])
    peak = spread([a[2] for a, _ in results])[0]
    goals = "; ".join(g for g in (verdict("time", wall[0], options.goal),
                                  verdict("cpu", cpu[0], options.cpu_goal),
                                  verdict("peak", peak, options.peak_goal)) if g)
    print(COLUMNS.format(
        options.name, options.cores,
        f"{spread([a[0] for a, _ in results])[0]:.1f}",
        f"{spread([b[0] for _, b in results])[0]:.1f}", f"{wall[0]:.3f}",
        f"{wall[1]:.3f}-{wall[2]:.3f}", f"{wall[3]:.3f}-{wall[4]:.3f}",
        f"{spread([a[1] for a, _ in results])[0]:.1f}",
        f"{spread([b[1] for _, b in results])[0]:.1f}", f"{cpu[0]:.3f}",
        f"{peak:.1f}", f"{spread([b[2] for _, b in results])[0]:.1f}", goals), flush=True)


if __name__ == "__main__":
    main()
