#!/usr/bin/env python3
"""The whole process against Gnumeric's batch converter, in alternating pairs.

    bench/whole_process_vs_ssconvert.py [--pairs N] [--probe PATH] [--other-probe PATH] [FILE.xlsx]

Each pair runs, one right after the other, ``workbook-probe save FILE OUT --set 'Data'!A1=5``
(open, edit one cell, recalculate, save: a process of its own, as a user's would be) and
``ssconvert --recalc FILE OUT.xlsx``. Running them in pairs lets both meet the same load on a
shared machine; the ratio of each pair is ours over Gnumeric's, and the medians are printed,
with each side's peak resident memory (a whole process's, as /usr/bin/time reports it).
With --other-probe a second build of the probe joins each round (for a before/after of a change);
the two take turns at running first after ssconvert. Use an even number of pairs then.

Without a file it takes the yardstick, ../shared/bench/w196k.xlsx beside the checkout, and
without --probe the release build's probe (build/tools/workbook-probe/workbook-probe). It skips
with one sentence when ssconvert is not installed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)


def timed(command):
    """Wall seconds and peak resident MiB of one run, a process of its own; the run must succeed."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return seconds, usage.ru_maxrss / 1024.0  # kilobytes on Linux


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", nargs="?", default=os.path.join(CHECKOUT, "..", "shared", "bench", "w196k.xlsx"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--probe", default=os.path.join(CHECKOUT, "build", "tools", "workbook-probe", "workbook-probe"))
    parser.add_argument("--other-probe", help="a second probe measured in the same rounds")
    parser.add_argument("--set", default="'Data'!A1=5", help="the edit, SHEET!REF=INPUT")
    options = parser.parse_args()

    if shutil.which("ssconvert") is None:
        print("Skipped: Gnumeric's ssconvert is not installed (apt-get install gnumeric).")
        return 0
    if not os.path.exists(options.file):
        print(f"Skipped: the workload {options.file} is not there.")
        return 0
    probes = [("ours", options.probe)]
    if options.other_probe:
        probes.append(("other", options.other_probe))
    for _, probe in probes:
        if not os.access(probe, os.X_OK):
            print(f"No probe at {probe}: build it first (scripts/build bench).")
            return 1

    times = {name: [] for name, _ in probes}
    times["ssconvert"] = []
    peaks = {name: [] for name in times}
    with tempfile.TemporaryDirectory(prefix="tarnell-vs-ssconvert-") as folder:
        ours_out = os.path.join(folder, "ours.xlsx")
        theirs_out = os.path.join(folder, "theirs.xlsx")
        # One round of each first, unmeasured: files and programs in the page cache for both.
        for _, probe in probes:
            timed([probe, "save", options.file, ours_out, "--set", options.set])
        timed(["ssconvert", "--recalc", options.file, theirs_out])
        for round_number in range(options.pairs):
            # The run right after ssconvert's meets what it left behind (freed memory, a cooled
            # cache) and is slower on a busy machine: with two probes, each takes that place in
            # every other round.
            order = probes if round_number % 2 == 0 else list(reversed(probes))
            for name, probe in order:
                seconds, peak = timed([probe, "save", options.file, ours_out, "--set", options.set])
                times[name].append(seconds)
                peaks[name].append(peak)
            seconds, peak = timed(["ssconvert", "--recalc", options.file, theirs_out])
            times["ssconvert"].append(seconds)
            peaks["ssconvert"].append(peak)

    theirs = times["ssconvert"]
    print(f"{options.file}: {options.pairs} alternating rounds, wall seconds")
    print(f"  {'':10} {'median':>8} {'min':>8} {'max':>8}   ratio to ssconvert (median of the pairs)")
    for name in list(times):
        values = times[name]
        line = f"  {name:10} {statistics.median(values):8.3f} {min(values):8.3f} {max(values):8.3f}"
        if name != "ssconvert":
            ratios = [a / b for a, b in zip(values, theirs)]
            line += f"   {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})"
        print(line)
    print("  peak resident MiB (median, min, max)")
    for name in list(peaks):
        values = peaks[name]
        print(f"  {name:10} {statistics.median(values):8.1f} {min(values):8.1f} {max(values):8.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
