#!/usr/bin/env python3
"""The cut of bench/cut_acceptance_counts.py beside LibreOffice: for every corpus workbook whose
cut and paste the probe accepts, LibreOffice makes the same move on the original file (a cell
range movement, which rewrites references as its own cut and paste does) and recalculates it,
and recalculates our saved file too; every cell value of the two must agree.

usage: bench/libreoffice_cut_compare.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                        [--jobs N] [--only NAME]...

Prints, per workbook, whether the values agree or the first cell where they differ, then the
counts.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from cut_acceptance_counts import cut_block
from libreoffice_insert_rows_compare import cell_values, first_difference, sheet_parts
from structure_acceptance_counts import corpus_options, corpus_results, letters, opened_place, run_steps

BASIC = """<?xml version="1.0" encoding="UTF-8"?>
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Store(doc As Object, target As String)
  Dim props(0) As New com.sun.star.beans.PropertyValue
  props(0).Name = "FilterName"
  props(0).Value = "Calc MS Excel 2007 XML"
  doc.storeToURL(ConvertToURL(target), props())
  doc.close(True)
End Sub
Function Load(source As String) As Object
  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = "Hidden"
  args(0).Value = True
  Load = StarDesktop.loadComponentFromURL(ConvertToURL(source), "_blank", 0, args())
End Function
Sub Main
  Dim doc As Object
  Dim target As New com.sun.star.table.CellAddress
  Dim block As New com.sun.star.table.CellRangeAddress
  doc = Load("{original}")
  target.Sheet = {sheet}
  target.Column = {left}
  target.Row = {destination}
  block.Sheet = {sheet}
  block.StartColumn = {left}
  block.StartRow = {top}
  block.EndColumn = {right}
  block.EndRow = {bottom}
  doc.Sheets.getByIndex({sheet}).moveRange(target, block)
  doc.calculateAll()
  Store(doc, "{theirs}")
  doc = Load("{ours}")
  doc.calculateAll()
  Store(doc, "{ours_recalculated}")
End Sub
</script:module>
"""


def libreoffice_move(original, ours, sheet, block, destination, folder, timeout):
    profile = os.path.join(folder, "profile")
    start = ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile]
    env = dict(os.environ, HOME=folder)
    with open(os.path.join(folder, "soffice.log"), "w") as log:
        subprocess.run(start + ["--terminate_after_init"], env=env, stdout=log, stderr=log, timeout=timeout)
        theirs = os.path.join(folder, "theirs.xlsx")
        recalculated = os.path.join(folder, "ours-recalculated.xlsx")
        top, left, bottom, right = block
        with open(os.path.join(profile, "user", "basic", "Standard", "Module1.xba"), "w") as module:
            module.write(BASIC.format(original=original, sheet=sheet, left=left, top=top, right=right, bottom=bottom,
                                      destination=destination, theirs=theirs, ours=ours,
                                      ours_recalculated=recalculated))
        subprocess.run(start + ["macro:///Standard.Module1.Main"], env=env, stdout=log, stderr=log, timeout=timeout)
    if not os.path.exists(theirs) or not os.path.exists(recalculated):
        return None
    return recalculated, theirs


def compare(options, name):
    original = os.path.join(options.corpus, name)
    place = opened_place(options.probe, original, options.timeout, cut_block)
    if place is None or place[1] is None:
        return None
    sheet, block, destination = place
    top, left, bottom, right = block
    folder = tempfile.mkdtemp(prefix="cut-compare-")
    try:
        steps = [(f"{letters(left)}{top + 1}:{letters(right)}{bottom + 1}", "cutCells:", None),
                 (f"{letters(left)}{destination + 1}", "pasteCells:", None)]
        refused = run_steps(options.probe, original, folder, sheet, steps, options.timeout)
        if refused is not None:
            return "refused"
        ours = os.path.join(folder, "pasteCells.xlsx")
        with zipfile.ZipFile(original) as archive:
            index = [n for n, _, _ in sheet_parts(archive)].index(sheet)
        pair = libreoffice_move(original, ours, index, block, destination, folder, options.timeout)
        if pair is None:
            return "LibreOffice did not answer"
        recalculated, theirs = pair
        return first_difference(cell_values(recalculated), cell_values(theirs)) or "agrees"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    options = corpus_options()
    counts = {}
    for name, outcome in corpus_results(options, lambda name: compare(options, name)):
        if outcome is None:
            continue
        key = outcome if outcome in ("agrees", "refused", "LibreOffice did not answer") else "differs"
        counts[key] = counts.get(key, 0) + 1
        print(f"{name}: {outcome}", flush=True)
    print("\n" + ", ".join(f"{count} {key}" for key, count in sorted(counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
