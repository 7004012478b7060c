#!/usr/bin/env python3
"""Copy and paste of a block of formulas on the first worksheet of every corpus workbook, through
the workbook probe: the block of up to 5 rows by 3 columns that starts at the first formula cell
(row by row) within the used area, copied with Copy and pasted with Paste two rows below the used
area, in the block's columns. The commands run on the original file and the result is saved, so a
paste counts as accepted only when the save succeeds too. A workbook whose first worksheet holds
no formula is left out.

usage: bench/paste_acceptance_counts.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                        [--jobs N] [--only NAME]...

Prints, per workbook, the paste accepted or refused with its sentence, then the count of pastes
tried, accepted and refused, and every refusal sentence with the number of pastes it refused.
"""
import os
import re
import shutil
import sys
import tempfile
import zipfile

from libreoffice_insert_rows_compare import column_row, sheet_parts
from structure_acceptance_counts import (corpus_options, letters, opened_place, print_refusals, run_steps,
                                         tally_answers)

EDITS = [("Paste", "pasteCells:", None)]

CELL = re.compile(r"<(?:\w+:)?c\b([^>]*?)(?:/>|>(.*?)</(?:\w+:)?c>)", re.S)
REFERENCE = re.compile(r"\br=\"([A-Z]+\d+)\"")
FORMULA = re.compile(r"<(?:\w+:)?f\b")


def copied_block(file):
    """The first worksheet's name, the block to copy (first row, first column, last row, last
    column, 0-based) and the row to paste it at; the block and row are None when the sheet
    holds no formula, and the whole is None without a worksheet."""
    with zipfile.ZipFile(file) as archive:
        first = next(((name, path) for name, path, worksheet in sheet_parts(archive) if worksheet), None)
        if first is None:
            return None
        name, path = first
        try:
            data = archive.read(path).decode("utf-8", "replace")
        except KeyError:
            return None
    cells = []
    formulas = []
    for attributes, content in CELL.findall(data):
        reference = REFERENCE.search(attributes)
        at = column_row(reference.group(1)) if reference else None
        if not at:
            continue
        cells.append(at)
        if content and FORMULA.search(content):
            formulas.append((at[1], at[0]))
    if not formulas:
        return name, None, None
    row, column = min(formulas)
    last_row = max(r for _, r in cells)
    last_column = max(c for c, _ in cells)
    block = (row, column, min(row + 4, last_row), min(column + 2, last_column))
    return name, block, last_row + 2


def workbook_results(probe, corpus, name, timeout):
    original = os.path.join(corpus, name)
    place = opened_place(probe, original, timeout, copied_block)
    if place is None:
        return None
    sheet, block, destination = place
    if block is None:
        return place, [False]  # not tried
    top, left, bottom, right = block
    folder = tempfile.mkdtemp(prefix="paste-acceptance-")
    try:
        block = f"{letters(left)}{top + 1}:{letters(right)}{bottom + 1}"
        steps = [(block, "copyCells:", None), (f"{letters(left)}{destination + 1}", "pasteCells:", None)]
        return place, [run_steps(probe, original, folder, sheet, steps, timeout)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def describe(place):
    sheet, block, destination = place
    if block is None:
        return f"{sheet!r} holds no formula"
    top, left, bottom, right = block
    return f"{sheet!r}!{letters(left)}{top + 1}:{letters(right)}{bottom + 1} to {letters(left)}{destination + 1}"


def main():
    options = corpus_options()
    _, tried, accepted, _, refusals = tally_answers(
        options, lambda name: workbook_results(options.probe, options.corpus, name, options.timeout), EDITS, describe)
    print(f"Paste: {tried['Paste']} tried, {accepted['Paste']} accepted, {tried['Paste'] - accepted['Paste']} refused")
    print_refusals([title for title, _, _ in EDITS], refusals)
    return 0


if __name__ == "__main__":
    sys.exit(main())
