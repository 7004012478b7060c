"""The commands a person runs on the yardstick workbook, as workbook-probe runs them.

Shared by bench/command_memory.py (peak memory of each command's whole process) and
bench/libreoffice_side_by_side.py (the same commands in LibreOffice). Each entry names the
command as the tables print it and how the probe runs it: the selection, the registered
commands with their answers in order, and whether it needs the workbook with the two headers
"Quantity" and "Price" in Data!A1:B1 (the pivot), or a pivot made first (its refresh). The
selections and answers are those of bench/workload_commands.cpp and bench/pivot_workload.cpp.
"""
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
DEFAULT_WORKLOAD = os.path.normpath(os.path.join(CHECKOUT, "..", "shared", "bench", "w196k.xlsx"))
DEFAULT_PROBE = os.path.join(CHECKOUT, "build", "tools", "workbook-probe", "workbook-probe")

# Column B greater than 50 hides 24,493 of the 49,000 rows (row 1 read as the header).
FILTER = {"button": "Apply", "Condition 1": "B", "Condition 1 operation": "Greater than", "Condition 1 value": "50"}
TABLE = {"button": "Apply", "Range": "$A$1:$D$49000", "Table name": "Records"}
TABLE_FILTER = {"button": "Apply", "Operation": "Filter records", "Filter mode": "Conditions",
                "First condition": "Greater than", "First condition value": "50"}
PIVOT = {"button": "Apply & Refresh", "Row field 1": "Quantity", "Value field 1": "Price", "Aggregation 1": "Sum"}
PIVOT_HEADERS = ["'Data'!A1=Quantity", "'Data'!B1=Price"]

# name, selection, [(command, answers)], what the file needs first ("headers", "pivot" or None),
# and how many of the steps are preparation (their cost is not the command's)
COMMANDS = [
    ("Filter records, one condition", "'Data'!A1", [("showRecordFilter:", FILTER)], None, 0),
    ("Reapply filter", "'Data'!A1", [("showRecordFilter:", FILTER), ("reapplyRecordFilters:", {})], None, 1),
    ("Clear filter", "'Data'!A1", [("showRecordFilter:", FILTER), ("showRecordFilter:", {"button": "Clear Filters"})], None, 1),
    ("Table column filter", "'Data'!B1", [("showTable:", TABLE), ("filterActiveTableColumn:", TABLE_FILTER)], None, 1),
    ("Sort 20,000 rows by B", "'Data'!A1:A20000",
     [("showAdvancedSort:", {"button": "Apply", "Sort by": ["B", "Ascending"]})], None, 0),
    ("Insert row", "'Data'!A24500", [("insertRows:", {})], None, 0),
    ("Delete row", "'Data'!A24500", [("deleteRows:", {"button": "Delete Rows"})], None, 0),
    ("Insert column", "'Data'!B1", [("insertColumns:", {})], None, 0),
    ("Delete column", "'Data'!B1", [("deleteColumns:", {"button": "Delete Columns"})], None, 0),
    ("Insert cells, shift down", "'Data'!B24500:B24510",
     [("insertSelectedCells:", {"button": "Apply", "Direction": "Shift cells down"})], None, 0),
    ("Delete cells, shift up", "'Data'!B24500:B24510",
     [("deleteSelectedCells:", {"button": "Apply", "Direction": "Shift cells up"})], None, 0),
    ("Goal seek, linear target", "'Data'!A1",
     [("goalSeek:", {"button": "Find Result", "Formula cell": "Summary!A1", "Target value": "100000000",
                     "Changing cell": "Data!A1"})], None, 0),
    ("Replace All, 49,000 formulas", "'Data'!A1",
     [("showFind:", {"button": "Replace All", "Find": "ROUND(", "Replace with": "ROUNDDOWN(",
                     "Look in": "Formulas and values"})], None, 0),
    ("Precedents of one cell", "Data!D100", "precedents", None, 0),
    ("Dependents of one cell", "Data!A100", "dependents", None, 0),
    ("Pivot create, 1,000 groups", "'Data'!A1:B49000", [("createPivot:", PIVOT)], "headers", 0),
    ("Pivot refresh", "PIVOT!A1", [("refreshPivot:", {})], "pivot", 0),
]


def check_inputs(workload, probe):
    """None when the workload and the probe are there; else the exit status after the sentence
    that says what is missing (a missing workload skips, a probe not built fails)."""
    if not os.path.exists(workload):
        print(f"Skipped: the workload {workload} is not there.")
        return 0
    if not os.access(probe, os.X_OK):
        print(f"No probe at {probe}: build it first (scripts/build bench).")
        return 1
    return None


def run_arguments(probe, source, output, selection, steps):
    """The probe's arguments for one entry: `run` with its steps, or `audit` for an inspection."""
    if isinstance(steps, str):
        return [probe, "audit", source, selection, steps]
    arguments = [probe, "run", source, output, "--select", selection]
    for command, answers in steps:
        arguments += ["--command", command, "--args", json.dumps(answers)]
    return arguments


def prepare_sources(probe, workload, folder):
    """The workload with the pivot's headers, and that one with the pivot made (and the name of
    the pivot's sheet); made once through the probe itself."""
    headers = os.path.join(folder, "headers.xlsx")
    arguments = [probe, "save", workload, headers]
    for edit in PIVOT_HEADERS:
        arguments += ["--set", edit]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    pivot = os.path.join(folder, "pivot.xlsx")
    subprocess.run(run_arguments(probe, headers, pivot, "'Data'!A1:B49000", [("createPivot:", PIVOT)]),
                   check=True, stdout=subprocess.DEVNULL)
    return headers, pivot, pivot_sheet_name(pivot)


def pivot_sheet_name(package):
    """The name of the sheet that holds a pivot table: the one sheet besides Data and Summary."""
    import re
    import zipfile
    with zipfile.ZipFile(package) as archive:
        workbook = archive.read("xl/workbook.xml").decode("utf-8")
    names = re.findall(r'<sheet [^>]*name="([^"]*)"', workbook)
    others = [name for name in names if name not in ("Data", "Summary")]
    return others[0] if others else names[-1]


def entry_source(need, workload, headers, pivot):
    return {None: workload, "headers": headers, "pivot": pivot}[need]


def entry_selection(selection, pivot_sheet):
    if selection.startswith("PIVOT!"):
        return "'" + pivot_sheet.replace("'", "''") + "'!" + selection[len("PIVOT!"):]
    return selection
