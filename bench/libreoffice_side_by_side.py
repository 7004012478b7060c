#!/usr/bin/python3
"""The commands of bench/w196k_commands.py in LibreOffice and in Tarnell Ledger, side by side.

    bench/libreoffice_side_by_side.py [--runs N] [--probe PATH] [--bench-dir DIR] [FILE.xlsx]

LibreOffice runs headless (soffice --headless, a profile of its own in a temporary folder) and
is driven through its scripting bridge (python3-uno, over a named pipe: no network). For each
command the workbook is loaded fresh and calculated, then only the command's own calls are
timed: the same filter, sort, structure edit, goal seek, replace, detective arrow or pilot
table as ours, on the same cells. Commands it has no counterpart for show "-".

Our figures are the median of the command's benchmark (bench/workload_commands.cpp,
bench/formula_audit.cpp, bench/pivot_workload.cpp: registry, job, commit and calculation in
one process) when those programs are built in --bench-dir (build/bench by default), and the
whole process through `workbook-probe run` (open, first calculation, command, save) beside
LibreOffice's load plus command. Medians of N runs.

Skips with one sentence when LibreOffice or its Python bridge is not installed
(apt-get install libreoffice-calc python3-uno).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import w196k_commands as workload  # noqa: E402

try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
except ImportError:
    uno = None

# Our benchmark of each command: the program and the benchmark's name.
OUR_BENCHMARKS = {
    "Filter records, one condition": ("bench_workload_commands", "BM_FilterRecordsOneCondition"),
    "Reapply filter": ("bench_workload_commands", "BM_ReapplyFilters"),
    "Clear filter": ("bench_workload_commands", "BM_ClearFilters"),
    "Table column filter": ("bench_workload_commands", "BM_TableColumnFilter"),
    "Sort 20,000 rows by B": ("bench_workload_commands", "BM_SortTwentyThousandRows"),
    "Insert row": ("bench_workload_commands", "BM_InsertRow"),
    "Delete row": ("bench_workload_commands", "BM_DeleteRow"),
    "Insert column": ("bench_workload_commands", "BM_InsertColumn"),
    "Delete column": ("bench_workload_commands", "BM_DeleteColumn"),
    "Insert cells, shift down": ("bench_workload_commands", "BM_InsertCellsShiftDown"),
    "Delete cells, shift up": ("bench_workload_commands", "BM_DeleteCellsShiftUp"),
    "Goal seek, linear target": ("bench_workload_commands", "BM_GoalSeekLinear"),
    "Replace All, 49,000 formulas": ("bench_workload_commands", "BM_ReplaceAllFormulas"),
    "Precedents of one cell": ("bench_formula_audit", "BM_TracePrecedentsOneCell"),
    "Dependents of one cell": ("bench_formula_audit", "BM_TraceDependentsOneCell"),
    "Pivot create, 1,000 groups": ("bench_pivot_workload", "BM_PivotCreate49000Rows1000Groups"),
    "Pivot refresh": ("bench_pivot_workload", "BM_PivotRefresh49000Rows1000Groups"),
}


def our_benchmark_medians(bench_dir):
    """Milliseconds by benchmark name, from each benchmark program that is built."""
    medians = {}
    for program in sorted({program for program, _ in OUR_BENCHMARKS.values()}):
        path = os.path.join(bench_dir, program)
        if not os.access(path, os.X_OK):
            continue
        wanted = "|".join(name for prog, name in OUR_BENCHMARKS.values() if prog == program)
        done = subprocess.run([path, f"--benchmark_filter=^({wanted})(/|$)", "--benchmark_format=json"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            report = json.loads(done.stdout)
        except json.JSONDecodeError:
            continue
        for entry in report.get("benchmarks", []):
            if entry.get("error_occurred"):
                continue
            name = entry["name"].split("/")[0]  # without "/iterations:7/manual_time"
            if "median_ms" in entry:
                medians[name] = entry["median_ms"]
            else:  # real time per iteration, in the unit the benchmark reports
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
                medians[name] = entry["real_time"] * scale
    return medians


def prop(name, value):
    item = PropertyValue()
    item.Name = name
    item.Value = value
    return item


def struct(name, **fields):
    value = uno.createUnoStruct(name)
    for key, field in fields.items():
        setattr(value, key, field)
    return value


def cell_address(sheet, column, row):
    return struct("com.sun.star.table.CellAddress", Sheet=sheet, Column=column, Row=row)


def range_address(sheet, c1, r1, c2, r2):
    return struct("com.sun.star.table.CellRangeAddress", Sheet=sheet, StartColumn=c1, StartRow=r1, EndColumn=c2,
                  EndRow=r2)


class LibreOffice:
    """A headless LibreOffice with a profile of its own, reached through a named pipe."""

    def __init__(self, folder):
        self.pipe = f"tarnell_bench_{os.getpid()}"
        profile = uno.systemPathToFileUrl(os.path.join(folder, "profile"))
        self.process = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
             f"-env:UserInstallation={profile}", f"--accept=pipe,name={self.pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        while True:
            try:
                context = resolver.resolve(f"uno:pipe,name={self.pipe};urp;StarOffice.ComponentContext")
                break
            except NoConnectException:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("LibreOffice did not start.")
                time.sleep(0.25)
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def load(self, path):
        document = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                                     (prop("Hidden", True),))
        if document is None:
            raise RuntimeError(f"LibreOffice did not open {path}.")
        document.calculateAll()
        return document

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:  # the bridge goes with the process
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


# --- The commands in LibreOffice: each takes the loaded document, does what it must before the
# command (untimed) and returns the function that does the command itself (timed).

def data(document):
    return document.Sheets.getByName("Data")


def greater_than_fifty(descriptor):
    field = struct("com.sun.star.sheet.TableFilterField", Field=1, IsNumeric=True, NumericValue=50.0,
                   Operator=uno.Enum("com.sun.star.sheet.FilterOperator", "GREATER"))
    descriptor.FilterFields = (field,)
    descriptor.ContainsHeader = True
    return descriptor


def lo_filter(document):
    records = data(document).getCellRangeByName("A1:D49000")
    return lambda: records.filter(greater_than_fifty(records.createFilterDescriptor(True)))


def lo_reapply(document):
    ranges = document.DatabaseRanges
    ranges.addNewByName("records", range_address(0, 0, 0, 3, 48999))
    records = ranges.getByName("records")
    greater_than_fifty(records.getFilterDescriptor())
    records.refresh()
    return records.refresh


def lo_clear(document):
    records = data(document).getCellRangeByName("A1:D49000")
    records.filter(greater_than_fifty(records.createFilterDescriptor(True)))
    return lambda: records.filter(records.createFilterDescriptor(True))


def lo_sort(document):
    records = data(document).getCellRangeByName("A1:D20000")
    field = struct("com.sun.star.table.TableSortField", Field=1, IsAscending=True)
    return lambda: records.sort((prop("SortFields", uno.Any("[]com.sun.star.table.TableSortField", (field,))),
                                 prop("ContainsHeader", True)))


def lo_insert_row(document):
    return lambda: data(document).Rows.insertByIndex(24499, 1)


def lo_delete_row(document):
    return lambda: data(document).Rows.removeByIndex(24499, 1)


def lo_insert_column(document):
    return lambda: data(document).Columns.insertByIndex(1, 1)


def lo_delete_column(document):
    return lambda: data(document).Columns.removeByIndex(1, 1)


def lo_insert_cells(document):
    mode = uno.Enum("com.sun.star.sheet.CellInsertMode", "DOWN")
    return lambda: data(document).insertCells(range_address(0, 1, 24499, 1, 24509), mode)


def lo_delete_cells(document):
    mode = uno.Enum("com.sun.star.sheet.CellDeleteMode", "UP")
    return lambda: data(document).removeRange(range_address(0, 1, 24499, 1, 24509), mode)


def lo_goal_seek(document):
    summary = document.Sheets.getByName("Summary").RangeAddress.Sheet
    return lambda: document.seekGoal(cell_address(summary, 0, 0), cell_address(0, 0, 0), "100000000")


def lo_replace_all(document):
    sheet = data(document)
    replace = sheet.createReplaceDescriptor()
    replace.SearchString = "ROUND("
    replace.ReplaceString = "ROUNDDOWN("
    return lambda: sheet.replaceAll(replace)


def lo_precedents(document):
    return lambda: data(document).showPrecedents(cell_address(0, 3, 99))


def lo_dependents(document):
    return lambda: data(document).showDependents(cell_address(0, 0, 99))


def pilot_descriptor(document):
    tables = data(document).DataPilotTables
    descriptor = tables.createDataPilotDescriptor()
    descriptor.SourceRange = range_address(0, 0, 0, 1, 48999)
    fields = descriptor.DataPilotFields
    fields.getByIndex(0).Orientation = uno.Enum("com.sun.star.sheet.DataPilotFieldOrientation", "ROW")
    price = fields.getByIndex(1)
    price.Orientation = uno.Enum("com.sun.star.sheet.DataPilotFieldOrientation", "DATA")
    price.Function = uno.Enum("com.sun.star.sheet.GeneralFunction", "SUM")
    document.Sheets.insertNewByName("Pilot", document.Sheets.Count)
    target = document.Sheets.getByName("Pilot")
    return descriptor, target


def lo_pivot_create(document):
    descriptor, target = pilot_descriptor(document)
    where = cell_address(target.RangeAddress.Sheet, 0, 0)
    return lambda: target.DataPilotTables.insertNewByName("pilot", where, descriptor)


def lo_pivot_refresh(document):
    descriptor, target = pilot_descriptor(document)
    target.DataPilotTables.insertNewByName("pilot", cell_address(target.RangeAddress.Sheet, 0, 0), descriptor)
    return target.DataPilotTables.getByName("pilot").refresh


LIBREOFFICE = {
    "Filter records, one condition": lo_filter,
    "Reapply filter": lo_reapply,
    "Clear filter": lo_clear,
    "Sort 20,000 rows by B": lo_sort,
    "Insert row": lo_insert_row,
    "Delete row": lo_delete_row,
    "Insert column": lo_insert_column,
    "Delete column": lo_delete_column,
    "Insert cells, shift down": lo_insert_cells,
    "Delete cells, shift up": lo_delete_cells,
    "Goal seek, linear target": lo_goal_seek,
    "Replace All, 49,000 formulas": lo_replace_all,
    "Precedents of one cell": lo_precedents,
    "Dependents of one cell": lo_dependents,
    "Pivot create, 1,000 groups": lo_pivot_create,
    "Pivot refresh": lo_pivot_refresh,
}


def timed_in_libreoffice(office, path, make):
    """Seconds of loading (with the calculation) and of the command itself."""
    start = time.perf_counter()
    document = office.load(path)
    loaded = time.perf_counter() - start
    try:
        command = make(document)
        start = time.perf_counter()
        command()
        return loaded, time.perf_counter() - start
    finally:
        document.close(True)


def probe_seconds(arguments):
    start = time.perf_counter()
    done = subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start if done.returncode == 0 else None


def cell(value, unit_scale=1.0, digits=0):
    return "-" if value is None else f"{value * unit_scale:,.{digits}f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", nargs="?", default=workload.DEFAULT_WORKLOAD)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--probe", default=workload.DEFAULT_PROBE)
    parser.add_argument("--bench-dir", default=os.path.join(workload.CHECKOUT, "build", "bench"))
    options = parser.parse_args()
    if shutil.which("soffice") is None:
        print("Skipped: LibreOffice (soffice) is not installed, so there is nothing to compare with.")
        return 0
    if uno is None:
        print("Skipped: LibreOffice's Python bridge is not installed (apt-get install python3-uno; run with "
              "/usr/bin/python3).")
        return 0
    missing = workload.check_inputs(options.file, options.probe)
    if missing is not None:
        return missing

    ours = our_benchmark_medians(options.bench_dir)
    print(f"{options.file}: medians of {options.runs}; ms for the command, s for the whole")
    print(f"  {'command':32} {'ours ms':>9} {'LibreOffice ms':>15}   {'ours: run s':>12} {'LO: load+cmd s':>15}",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="tarnell-libreoffice-side-by-side-") as folder:
        headers, pivot, pivot_sheet = workload.prepare_sources(options.probe, options.file, folder)
        # LibreOffice opens a copy: its lock file goes beside the copy, never beside the workload.
        lo_workload = os.path.join(folder, "workload.xlsx")
        shutil.copyfile(options.file, lo_workload)
        output = os.path.join(folder, "out.xlsx")
        office = LibreOffice(folder)
        try:
            for name, selection, steps, need, _ in workload.COMMANDS:
                source = workload.entry_source(need, options.file, headers, pivot)
                arguments = workload.run_arguments(options.probe, source, output,
                                                   workload.entry_selection(selection, pivot_sheet), steps)
                whole = [probe_seconds(arguments) for _ in range(options.runs)]
                whole_ours = None if None in whole else statistics.median(whole)
                loads, commands = [], []
                make = LIBREOFFICE.get(name)
                # LibreOffice's pilot table reads its headers from the file with them.
                lo_source = headers if need in ("headers", "pivot") else lo_workload
                for _ in range(options.runs if make else 0):
                    try:
                        loaded, seconds = timed_in_libreoffice(office, lo_source, make)
                    except Exception as failure:  # a call LibreOffice refuses: shown, not fatal
                        print(f"  LibreOffice refused {name}: {failure}", file=sys.stderr)
                        loads, commands = [], []
                        break
                    loads.append(loaded)
                    commands.append(seconds)
                our_ms = ours.get(OUR_BENCHMARKS[name][1])
                lo_ms = statistics.median(commands) * 1000 if commands else None
                lo_whole = statistics.median(l + c for l, c in zip(loads, commands)) if commands else None
                print(f"  {name:32} {cell(our_ms):>9} {cell(lo_ms):>15}   {cell(whole_ours, 1, 2):>12} "
                      f"{cell(lo_whole, 1, 2):>15}", flush=True)
        finally:
            office.close()

    if not ours:
        print(f"  (our command figures need the benchmark programs in {options.bench_dir}: scripts/build bench)")
    print("  ours ms: the command's benchmark (registry, job, commit, calculation); ours: run s: workbook-probe run,")
    print("  open to save; LibreOffice ms: the command's calls alone on a loaded, calculated workbook.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
