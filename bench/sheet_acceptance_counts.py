#!/usr/bin/env python3
"""The sheet edits on the first worksheet of every corpus workbook, through the workbook probe:
Rename Sheet, Duplicate Sheet, and Delete Sheet where the workbook has two or more sheets. Each
edit runs on the original file through its registered command and is saved, so an edit counts as
accepted only when the save succeeds too.

usage: bench/sheet_acceptance_counts.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                        [--jobs N] [--only NAME]...

Prints, per workbook, each edit accepted or refused with its sentence, then the counts of accepted
and refused edits (and of those the workbook's protection refused) and every refusal sentence with
the number of edits it refused.
"""
import os
import shutil
import sys
import tempfile
import zipfile

from libreoffice_insert_rows_compare import sheet_parts
from structure_acceptance_counts import corpus_options, opened_place, print_refusals, run_edit, tally_answers

# The new name needs quoting in a formula, so every reference that follows it shows it.
RENAMED = "Renamed sheet"

EDITS = [
    ("Rename Sheet", "renameSheet:", '{"button":"Rename","Name":"' + RENAMED + '"}'),
    ("Duplicate Sheet", "duplicateSheet:", None),
    ("Delete Sheet", "deleteSheet:", '{"button":"Delete Sheet"}'),
]

# The sentences that refuse an edit because the workbook's protection forbids it.
PROTECTION = (
    "Unprotect the affected workbook and worksheets before changing structure.",
    "Unprotect the workbook before adding or duplicating sheets.",
)


def first_worksheet(file):
    """The first worksheet's name and the number of sheets of the workbook; None without one."""
    with zipfile.ZipFile(file) as archive:
        parts = sheet_parts(archive)
    for name, _, worksheet in parts:
        if worksheet:
            return name, len(parts)
    return None


def workbook_results(probe, corpus, name, timeout):
    original = os.path.join(corpus, name)
    place = opened_place(probe, original, timeout, first_worksheet)
    if place is None:
        return None
    sheet, count = place
    folder = tempfile.mkdtemp(prefix="sheet-acceptance-")
    try:
        answers = []
        for title, command, args in EDITS:
            if title == "Delete Sheet" and count < 2:
                answers.append(False)
                continue
            answers.append(run_edit(probe, original, folder, sheet, 0, 0, command, args, timeout))
        return place, answers
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    options = corpus_options()
    _, tried, accepted, protected, refusals = tally_answers(
        options, lambda name: workbook_results(options.probe, options.corpus, name, options.timeout), EDITS,
        lambda place: f"{place[0]!r}, {place[1]} sheets", PROTECTION)
    print("| edit | tried | accepted | refused | of which the workbook's protection |")
    print("|---|---|---|---|---|")
    for title, _, _ in EDITS:
        print(f"| {title} | {tried[title]} | {accepted[title]} | {tried[title] - accepted[title]} | {protected[title]} |")
    print_refusals([title for title, _, _ in EDITS], refusals)
    return 0


if __name__ == "__main__":
    sys.exit(main())
