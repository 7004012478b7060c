#!/usr/bin/env python3
"""Insert Rows at the middle of the first worksheet's used rows of every corpus workbook, through
the workbook probe (our edit, saved) and through LibreOffice (its own edit of the original), then
compare every cell value of every sheet after LibreOffice recalculates both.

usage: bench/libreoffice_insert_rows_compare.py [CORPUS_FOLDER] [--probe PATH] [--timeout SECONDS]
                                                [--only NAME]...

Prints, per workbook, accepted/refused and matching/mismatching (with the first differing cell),
then the figures accepted/opened and matching/accepted.
"""
import argparse
import os
import posixpath
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def column_row(ref):
    match = re.match(r"\$?([A-Za-z]+)\$?(\d+)$", ref or "")
    if not match:
        return None
    col = 0
    for c in match.group(1).upper():
        col = col * 26 + ord(c) - 64
    return col - 1, int(match.group(2)) - 1


def sheet_parts(archive):
    """(name, part path, is worksheet) in workbook order."""
    workbook = ET.fromstring(archive.read("xl/workbook.xml"))
    rels = ET.fromstring(archive.read("xl/_rels/workbook.xml.rels"))
    targets = {}
    for rel in rels.iter(PKG + "Relationship"):
        target = rel.get("Target", "")
        path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join("xl", target))
        targets[rel.get("Id")] = (path, rel.get("Type", "").endswith("/worksheet"))
    out = []
    for sheet in workbook.iter(MAIN + "sheet"):
        path, worksheet = targets.get(sheet.get(REL + "id"), ("", False))
        out.append((sheet.get("name"), path, worksheet))
    return out


def used_cells(archive, path):
    """The (column, row) of every cell the worksheet part writes, 0-based."""
    try:
        data = archive.read(path).decode("utf-8", "replace")
    except KeyError:
        return []
    cells = []
    for ref in re.findall(r"<(?:\w+:)?c\b[^>]*?\br=\"([A-Z]+\d+)\"", data):
        at = column_row(ref)
        if at:
            cells.append(at)
    return cells


def used_rows(archive, path):
    return [row for _, row in used_cells(archive, path)]


def edit_place(file):
    """The sheet (index, name) and the 0-based row the corpus walk edits: the middle of the used
    rows of the first worksheet that has cells (else of the first worksheet)."""
    with zipfile.ZipFile(file) as archive:
        sheets = sheet_parts(archive)
        first = None
        for index, (name, path, worksheet) in enumerate(sheets):
            if not worksheet:
                continue
            rows = used_rows(archive, path)
            if first is None or (not first[2] and rows):
                first = (index, name, rows)
        if first is None:
            return None
        index, name, rows = first
        row = min(rows) + (max(rows) - min(rows)) // 2 if rows else 0
        return index, name, row


def shared_strings(archive):
    try:
        root = ET.fromstring(archive.read("xl/sharedStrings.xml"))
    except KeyError:
        return []
    return ["".join(t.text or "" for t in si.iter(MAIN + "t")) for si in root.iter(MAIN + "si")]


def cell_values(file):
    """{sheet name: {A1: value}} as saved (LibreOffice writes the values it calculated)."""
    out = {}
    with zipfile.ZipFile(file) as archive:
        strings = shared_strings(archive)
        for name, path, worksheet in sheet_parts(archive):
            values = {}
            if worksheet:
                root = ET.fromstring(archive.read(path))
                for cell in root.iter(MAIN + "c"):
                    kind = cell.get("t", "n")
                    v = cell.find(MAIN + "v")
                    if kind == "inlineStr":
                        text = "".join(t.text or "" for t in cell.iter(MAIN + "t"))
                    elif v is None or v.text is None:
                        continue
                    elif kind == "s":
                        text = strings[int(v.text)] if int(v.text) < len(strings) else "?"
                    elif kind == "n":
                        try:
                            text = repr(round(float(v.text), 9))
                        except ValueError:
                            text = v.text
                    else:
                        text = kind + ":" + v.text
                    if text != "":
                        values[cell.get("r")] = text
            out[name] = values
    return out


def first_difference(ours, theirs):
    for sheet in sorted(set(ours) | set(theirs)):
        a, b = ours.get(sheet, {}), theirs.get(sheet, {})
        for ref in sorted(set(a) | set(b), key=lambda r: (column_row(r) or (0, 0))[::-1]):
            if a.get(ref) != b.get(ref):
                return f"{sheet}!{ref}: ours {a.get(ref)!r}, LibreOffice {b.get(ref)!r}"
    return None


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
  doc = Load("{original}")
  doc.Sheets.getByIndex({sheet}).Rows.insertByIndex({row}, 1)
  doc.calculateAll()
  Store(doc, "{theirs}")
  doc = Load("{ours}")
  doc.calculateAll()
  Store(doc, "{ours_recalculated}")
End Sub
</script:module>
"""


def libreoffice_pair(original, ours, sheet, row, folder, timeout):
    profile = os.path.join(folder, "profile")
    start = ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile]
    env = dict(os.environ, HOME=folder)
    log = open(os.path.join(folder, "soffice.log"), "w")
    if not os.path.exists(os.path.join(profile, "user", "basic", "Standard", "Module1.xba")):
        subprocess.run(start + ["--terminate_after_init"], env=env, stdout=log, stderr=log, timeout=timeout)
    theirs = os.path.join(folder, "theirs.xlsx")
    recalculated = os.path.join(folder, "ours-recalculated.xlsx")
    for stale in (theirs, recalculated):
        if os.path.exists(stale):
            os.remove(stale)
    with open(os.path.join(profile, "user", "basic", "Standard", "Module1.xba"), "w") as module:
        module.write(BASIC.format(original=original, sheet=sheet, row=row, theirs=theirs, ours=ours,
                                  ours_recalculated=recalculated))
    subprocess.run(start + ["macro:///Standard.Module1.Main"], env=env, stdout=log, stderr=log, timeout=timeout)
    if not os.path.exists(theirs) or not os.path.exists(recalculated):
        return None
    return recalculated, theirs


def corpus_probe_parser():
    """The options of a walk of the corpus through the workbook probe: the corpus folder, the
    probe, each run's time limit and the files to take alone."""
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus", nargs="?", default="/work/shared/corpus/xlsx")
    parser.add_argument("--probe", default=os.path.join(here, "..", "build", "tools", "workbook-probe", "workbook-probe"))
    parser.add_argument("--timeout", type=float, default=180)
    parser.add_argument("--only", action="append", default=[])
    return parser


def main():
    options = corpus_probe_parser().parse_args()
    folder = tempfile.mkdtemp(prefix="insert-rows-compare-")
    opened = accepted = matching = 0
    mismatches = []
    try:
        for name in sorted(os.listdir(options.corpus)):
            if not name.endswith(".xlsx") or (options.only and name not in options.only):
                continue
            original = os.path.join(options.corpus, name)
            opening = subprocess.run([options.probe, "open", original], capture_output=True, text=True,
                                     timeout=options.timeout)
            if opening.returncode != 0 or '"sheets":[]' in opening.stdout:
                continue
            try:
                place = edit_place(original)
            except (zipfile.BadZipFile, KeyError, ET.ParseError):
                place = None
            if place is None:
                continue
            opened += 1
            index, sheet, row = place
            ours = os.path.join(folder, "ours.xlsx")
            if os.path.exists(ours):
                os.remove(ours)
            quoted = "'" + sheet.replace("'", "''") + "'"
            try:
                run = subprocess.run([options.probe, "run", original, ours, "--select", f"{quoted}!A{row + 1}",
                                      "--command", "insertRows:"], capture_output=True, text=True, timeout=options.timeout)
            except subprocess.TimeoutExpired:
                print(f"{name}: probe timed out", flush=True)
                continue
            if run.returncode != 0 or not os.path.exists(ours):
                message = (run.stdout.strip().splitlines() or [run.stderr.strip()])[-1:]
                print(f"{name}: refused {message}", flush=True)
                continue
            accepted += 1
            try:
                pair = libreoffice_pair(original, ours, index, row, folder, options.timeout)
            except subprocess.TimeoutExpired:
                pair = None
            if pair is None:
                mismatches.append((name, "LibreOffice did not edit or read it in time"))
                print(f"{name}: accepted, LibreOffice failed", flush=True)
                continue
            difference = first_difference(cell_values(pair[0]), cell_values(pair[1]))
            if difference is None:
                matching += 1
                print(f"{name}: accepted, matches (sheet {sheet!r}, row {row + 1})", flush=True)
            else:
                mismatches.append((name, difference))
                print(f"{name}: accepted, differs (sheet {sheet!r}, row {row + 1}): {difference}", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"accepted {accepted} of {opened} opened ({100.0 * accepted / max(opened, 1):.1f}%)")
    print(f"matching {matching} of {accepted} accepted ({100.0 * matching / max(accepted, 1):.1f}%)")
    for name, difference in mismatches:
        print(f"  {name}: {difference}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
