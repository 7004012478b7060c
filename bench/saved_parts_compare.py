#!/usr/bin/env python3
"""Whether two builds of the probe save the same packages, part by part.

    bench/saved_parts_compare.py OLD_PROBE NEW_PROBE [--corpus DIR] [FILE.xlsx]

Each command of bench/w196k_commands.py runs on the yardstick workbook through both probes'
`workbook-probe run` (the same selection and answers), and every part of the two saved packages
is compared byte for byte. With --corpus, every workbook of the folder also gets a row inserted
at the top of its first sheet (which rewrites every sheet and its formulas' results) through
both probes. A change meant to keep the saved files as they are (a faster or leaner path) is
checked with the probe built before it and the one built after. Prints each difference and ends
with status 1 when there is one.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import w196k_commands as workload  # noqa: E402


def parts(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def differing(first, second):
    """The names of the parts that differ between two packages, or that one of them lacks."""
    a, b = parts(first), parts(second)
    return [name for name in sorted(set(a) | set(b)) if a.get(name) != b.get(name)]


def both(probes, arguments_for, folder):
    """Runs the same command through each probe; the saved files, or None when both refused
    alike (a workbook the probe cannot open or save), or a sentence when only one refused."""
    outputs = []
    codes = []
    for index, probe in enumerate(probes):
        output = os.path.join(folder, f"saved{index}.xlsx")
        if os.path.exists(output):
            os.remove(output)
        done = subprocess.run(arguments_for(probe, output), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        codes.append(done.returncode)
        outputs.append(output)
    if codes[0] != codes[1]:
        return f"exit status {codes[0]} against {codes[1]}"
    if codes[0] != 0:
        return None
    return outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("file", nargs="?", default=workload.DEFAULT_WORKLOAD)
    parser.add_argument("--corpus", help="a folder of workbooks to compare a row insertion on")
    options = parser.parse_args()
    for probe in (options.old, options.new):
        missing = workload.check_inputs(options.file, probe)
        if missing is not None:
            return missing
    probes = (options.old, options.new)
    faults = 0
    with tempfile.TemporaryDirectory(prefix="tarnell-saved-parts-") as folder:
        headers, pivot, pivot_sheet = workload.prepare_sources(options.old, options.file, folder)
        for name, selection, steps, need, _ in workload.COMMANDS:
            if isinstance(steps, str):
                continue  # an inspection saves nothing
            source = workload.entry_source(need, options.file, headers, pivot)
            chosen = workload.entry_selection(selection, pivot_sheet)
            saved = both(probes, lambda probe, out: workload.run_arguments(probe, source, out, chosen, steps), folder)
            if not isinstance(saved, list):
                print(f"  {name}: {saved or 'refused by both'}")
                faults += saved is not None
                continue
            parts_differing = differing(*saved)
            print(f"  {name:36} {'same' if not parts_differing else 'DIFFERS: ' + ', '.join(parts_differing[:5])}")
            faults += bool(parts_differing)
        if options.corpus:
            compared = 0
            for entry in sorted(os.listdir(options.corpus)):
                if not entry.lower().endswith(".xlsx"):
                    continue
                path = os.path.join(options.corpus, entry)
                saved = both(probes, lambda probe, out: [probe, "run", path, out, "--command", "insertRows:"], folder)
                if saved is None:
                    continue
                if not isinstance(saved, list):
                    print(f"  {entry}: {saved}")
                    faults += 1
                    continue
                compared += 1
                parts_differing = differing(*saved)
                if parts_differing:
                    print(f"  {entry}: DIFFERS: {', '.join(parts_differing[:5])}")
                    faults += 1
            print(f"  corpus: {compared} workbooks compared")
    print("same parts everywhere" if faults == 0 else f"{faults} differences")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
