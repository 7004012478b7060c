#!/usr/bin/env python3
"""Everyday structure edits at the middle of every corpus workbook, through the workbook probe:
Insert Rows and Delete Rows at the middle row of the first worksheet's used area, Insert Columns
and Delete Columns at its middle column, and Sort Ascending from its middle cell. Each edit runs
on the original file and is saved, so an edit counts as accepted only when the save succeeds too.

usage: bench/structure_acceptance_counts.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                            [--jobs N] [--only NAME]...

Prints, per workbook, each edit accepted or refused with its sentence, then the five counts of
accepted edits and every refusal sentence with the number of edits it refused.
"""
import collections
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

from libreoffice_insert_rows_compare import corpus_probe_parser, sheet_parts, used_cells

EDITS = [
    ("Insert Rows", "insertRows:", None),
    ("Delete Rows", "deleteRows:", '{"button":"Delete Rows"}'),
    ("Insert Columns", "insertColumns:", None),
    ("Delete Columns", "deleteColumns:", '{"button":"Delete Columns"}'),
    ("Sort", "sortAscending:", None),
]


def first_sheet_cells(file):
    """The first worksheet that has cells (else the first worksheet), by name, with the 0-based
    (column, row) of every cell it writes; None without a worksheet."""
    with zipfile.ZipFile(file) as archive:
        first = None
        for name, path, worksheet in sheet_parts(archive):
            if not worksheet:
                continue
            cells = used_cells(archive, path)
            if first is None or (not first[1] and cells):
                first = (name, cells)
        return first


def middle_cell(file):
    """The first worksheet that has cells (else the first worksheet), by name, and the 0-based
    column and row in the middle of its used area."""
    first = first_sheet_cells(file)
    if first is None:
        return None
    name, cells = first
    if not cells:
        return name, 0, 0
    columns = [c for c, _ in cells]
    rows = [r for _, r in cells]
    return name, min(columns) + (max(columns) - min(columns)) // 2, min(rows) + (max(rows) - min(rows)) // 2


def letters(column):
    text = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        text = chr(65 + rest) + text
    return text


def run_edit(probe, original, folder, sheet, column, row, command, args, timeout):
    """None when the edit and its save went through, else the sentence that refused it."""
    return run_steps(probe, original, folder, sheet, [(f"{letters(column)}{row + 1}", command, args)], timeout)


def run_steps(probe, original, folder, sheet, steps, timeout):
    """Runs the commands of `steps`, each (range on the sheet, command, args or None), in one
    probe run, the range selected before its command, and saves: None when every command and the
    save went through, else the sentence that refused one."""
    out = os.path.join(folder, steps[-1][1].rstrip(":") + ".xlsx")
    quoted = "'" + sheet.replace("'", "''") + "'"
    line = [probe, "run", original, out]
    for place, command, args in steps:
        line += ["--select", f"{quoted}!{place}", "--command", command]
        if args:
            line += ["--args", args]
    try:
        run = subprocess.run(line, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "(the probe did not finish in time)"
    if run.returncode == 0 and os.path.exists(out):
        return None
    for text in reversed(run.stdout.strip().splitlines()):
        try:
            message = json.loads(text).get("message")
        except (ValueError, AttributeError):
            continue
        if message:
            return message
    return run.stderr.strip().splitlines()[-1] if run.stderr.strip() else "(no sentence)"


def opened_place(probe, original, timeout, place_of):
    """place_of(original) when the probe opens the workbook with a sheet and the place reads;
    else None."""
    opening = subprocess.run([probe, "open", original], capture_output=True, text=True, timeout=timeout)
    if opening.returncode != 0 or '"sheets":[]' in opening.stdout:
        return None
    try:
        return place_of(original)
    except (zipfile.BadZipFile, KeyError, ET.ParseError):
        return None


def workbook_results(probe, corpus, name, timeout):
    original = os.path.join(corpus, name)
    place = opened_place(probe, original, timeout, middle_cell)
    if place is None:
        return None
    sheet, column, row = place
    folder = tempfile.mkdtemp(prefix="structure-acceptance-")
    try:
        return place, [run_edit(probe, original, folder, sheet, column, row, command, args, timeout)
                       for _, command, args in EDITS]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def corpus_options():
    """The command line of a count over the corpus: the folder, the probe, its time limit, the
    workbooks to take (--only) and how many run at once (--jobs)."""
    parser = corpus_probe_parser()
    parser.add_argument("--jobs", type=int, default=1)
    return parser.parse_args()


def corpus_results(options, results_of):
    """(name, results_of(name)) for every workbook of the corpus taken, in name order, made
    --jobs at a time."""
    names = [name for name in sorted(os.listdir(options.corpus))
             if name.endswith(".xlsx") and (not options.only or name in options.only)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        yield from zip(names, pool.map(results_of, names))


def tally_answers(options, results_of, edits, describe, protection=()):
    """Runs results_of over the corpus and prints each workbook's answers, one per edit of
    `edits`: None where the edit was accepted, False where it was not tried, else the refusal's
    sentence. `describe` names a workbook's place from the first item of its result. Returns
    the workbooks opened and, by edit title, the edits tried, accepted and refused by
    `protection`, and the refusals by (title, sentence)."""
    tried = collections.Counter()
    accepted = collections.Counter()
    protected = collections.Counter()
    refusals = collections.Counter()
    opened = 0
    for name, result in corpus_results(options, results_of):
        if result is None:
            print(f"{name}: not opened", flush=True)
            continue
        opened += 1
        place, answers = result
        print(f"{name} ({describe(place)}):", flush=True)
        for (title, _, _), answer in zip(edits, answers):
            if answer is False:
                continue
            tried[title] += 1
            if answer is None:
                accepted[title] += 1
                print(f"  {title}: accepted", flush=True)
            else:
                refusals[(title, answer)] += 1
                protected[title] += answer in protection
                print(f"  {title}: refused: {answer}", flush=True)
    print(f"\n{opened} workbooks opened")
    return opened, tried, accepted, protected, refusals


def print_refusals(titles, refusals):
    """Every refusal sentence with the number of edits it refused, most first, by edit."""
    by_sentence = collections.Counter()
    for (title, sentence), count in refusals.items():
        by_sentence[sentence] += count
    print("\nrefusals by sentence:")
    for sentence, count in by_sentence.most_common():
        edits = ", ".join(f"{title} {refusals[(title, sentence)]}" for title in titles if refusals[(title, sentence)])
        print(f"  {count:4d}  {sentence}  ({edits})")


def main():
    options = corpus_options()
    opened, _, accepted, _, refusals = tally_answers(
        options, lambda name: workbook_results(options.probe, options.corpus, name, options.timeout), EDITS,
        lambda place: f"{place[0]!r}!{letters(place[1])}{place[2] + 1}")
    for title, _, _ in EDITS:
        print(f"{title}: {accepted[title]} accepted of {opened}")
    print_refusals([title for title, _, _ in EDITS], refusals)
    return 0


if __name__ == "__main__":
    sys.exit(main())
