#!/usr/bin/env python3
"""Cut and paste of a block on the first worksheet of every corpus workbook, through the workbook
probe: the block of up to 3 rows by 3 columns around the middle cell of the used area of the first
worksheet that has cells (clipped to that area), cut with Cut and pasted with Paste two rows below
the used area, in the block's columns. The commands run on the original file and the result is
saved, so a cut counts as accepted only when the move and the save succeed.

usage: bench/cut_acceptance_counts.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                      [--jobs N] [--only NAME]...

Prints, per workbook, the cut accepted or refused with its sentence, then the count of cuts tried,
accepted and refused, and every refusal sentence with the number of cuts it refused.
"""
import os
import shutil
import sys
import tempfile

from structure_acceptance_counts import (corpus_options, first_sheet_cells, letters, opened_place, print_refusals,
                                         run_steps, tally_answers)

EDITS = [("Cut", "cutCells:", None)]


def cut_block(file):
    """The sheet's name, the block to cut (first row, first column, last row, last column,
    0-based) and the row to paste it at; the block and row are None when the sheet holds no
    cell, and the whole is None without a worksheet."""
    first = first_sheet_cells(file)
    if first is None:
        return None
    name, cells = first
    if not cells:
        return name, None, None
    columns = [c for c, _ in cells]
    rows = [r for _, r in cells]
    top, bottom, left, right = min(rows), max(rows), min(columns), max(columns)
    row = top + (bottom - top) // 2
    column = left + (right - left) // 2
    block = (max(top, row - 1), max(left, column - 1), min(bottom, row + 1), min(right, column + 1))
    return name, block, bottom + 2


def workbook_results(probe, corpus, name, timeout):
    original = os.path.join(corpus, name)
    place = opened_place(probe, original, timeout, cut_block)
    if place is None:
        return None
    sheet, block, destination = place
    if block is None:
        return place, [False]  # not tried
    top, left, bottom, right = block
    folder = tempfile.mkdtemp(prefix="cut-acceptance-")
    try:
        cut = f"{letters(left)}{top + 1}:{letters(right)}{bottom + 1}"
        steps = [(cut, "cutCells:", None), (f"{letters(left)}{destination + 1}", "pasteCells:", None)]
        return place, [run_steps(probe, original, folder, sheet, steps, timeout)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def describe(place):
    sheet, block, destination = place
    if block is None:
        return f"{sheet!r} holds no cell"
    top, left, bottom, right = block
    return f"{sheet!r}!{letters(left)}{top + 1}:{letters(right)}{bottom + 1} to {letters(left)}{destination + 1}"


def main():
    options = corpus_options()
    _, tried, accepted, _, refusals = tally_answers(
        options, lambda name: workbook_results(options.probe, options.corpus, name, options.timeout), EDITS, describe)
    print(f"Cut: {tried['Cut']} tried, {accepted['Cut']} accepted, {tried['Cut'] - accepted['Cut']} refused")
    print_refusals([title for title, _, _ in EDITS], refusals)
    return 0


if __name__ == "__main__":
    sys.exit(main())
