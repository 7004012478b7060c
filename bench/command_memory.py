#!/usr/bin/env python3
"""Peak memory of each command on the yardstick workbook, as a whole process.

    bench/command_memory.py [--runs N] [--probe PATH] [FILE.xlsx]

Each command of bench/w196k_commands.py runs through `workbook-probe run` (open as the program
opens, the first calculation, the command through the registry and the commit, the save) under
/usr/bin/time -v, N times; the median of the wall time and of the peak resident memory are
printed. The inspections run through `workbook-probe audit` (open, one audit call). Two
reference rows come first: open and save without a command, and open, edit one cell,
recalculate and save. A row over the 150 MiB budget is marked.

Without a file it takes ../shared/bench/w196k.xlsx beside the checkout, and without --probe the
release build's probe (build/tools/workbook-probe/workbook-probe).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import w196k_commands as workload  # noqa: E402

BUDGET_MIB = 150
TIME = "/usr/bin/time"


def measured(arguments):
    """Wall seconds and peak resident MiB of one process under /usr/bin/time -v; None when the
    process failed."""
    done = subprocess.run([TIME, "-v"] + arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return None
    report = done.stderr
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", report)
    if not peak or not wall:
        return None
    hours = int(wall.group(1) or 0)
    seconds = hours * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    return seconds, int(peak.group(1)) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", nargs="?", default=workload.DEFAULT_WORKLOAD)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--probe", default=workload.DEFAULT_PROBE)
    options = parser.parse_args()
    if not os.path.exists(TIME):
        print("Skipped: /usr/bin/time is not installed (apt-get install time).")
        return 0
    missing = workload.check_inputs(options.file, options.probe)
    if missing is not None:
        return missing

    with tempfile.TemporaryDirectory(prefix="tarnell-command-memory-") as folder:
        headers, pivot, pivot_sheet = workload.prepare_sources(options.probe, options.file, folder)
        output = os.path.join(folder, "out.xlsx")
        rows = [
            ("Open and save, no command", [options.probe, "run", options.file, output]),
            ("Open, edit A1, recalculate, save", [options.probe, "save", options.file, output, "--set", "'Data'!A1=5"]),
        ]
        for name, selection, steps, need, _ in workload.COMMANDS:
            source = workload.entry_source(need, options.file, headers, pivot)
            rows.append((name, workload.run_arguments(options.probe, source, output,
                                                      workload.entry_selection(selection, pivot_sheet), steps)))

        print(f"{options.file}: whole process through workbook-probe, median of {options.runs}")
        print(f"  {'command':36} {'wall s':>8} {'peak MiB':>9}")
        worst = None
        for name, arguments in rows:
            figures = [measured(arguments) for _ in range(options.runs)]
            if any(figure is None for figure in figures):
                print(f"  {name:36} the run failed: {' '.join(arguments[1:3])} …")
                continue
            wall = statistics.median(figure[0] for figure in figures)
            peak = statistics.median(figure[1] for figure in figures)
            mark = "  over budget" if peak > BUDGET_MIB else ""
            print(f"  {name:36} {wall:8.2f} {peak:9.1f}{mark}")
            if worst is None or peak > worst[1]:
                worst = (name, peak)
        if worst:
            print(f"  highest peak: {worst[0]}, {worst[1]:.1f} MiB (budget {BUDGET_MIB} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
