// workbook-probe run of the watch window's command on a real workbook: the selected cells are
// saved as the worksheet's watched cells and read back; a second run removes one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/corpus_folder.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

// Drives the probe from file to file: the corpus workbook supplies a sheet name, the first run
// writes watched.xlsx, and the second run takes that file as its input and writes fewer.xlsx. Each
// written file is imported again and checked before the next step, so the runs must stay in this
// order.
const std::filesystem::path kProbeWatchesCorpus = TARNELL_CORPUS_DIR;

using ProbeWatches = ProbePackageFolder;

TEST_F(ProbeWatches, WatchedCellsAreSavedAndRemoved) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeWatchesCorpus);
  const std::string in = (kProbeWatchesCorpus / "45430.xlsx").string();
  const tarnell::ImportOutcome before = tarnell::importExcelWorkbook(in);
  ASSERT_TRUE(before);
  // Taken from the workbook, as both the selection and the JSON must name the sheet. It is pasted
  // between quotes unescaped, so it must hold no apostrophe or double quote.
  const std::string sheet = before->sheets[1].name;
  const ProbeRun added = run_probe({"run", in, path("watched.xlsx"), "--select", "'" + sheet + "'!B2:C3", "--command",
                                    "showWatchWindow:", "--args", R"({"button": "Watch Selection"})"});
  ASSERT_EQ(added.status, 0) << added.err;
  const tarnell::ImportOutcome watched = tarnell::importExcelWorkbook(path("watched.xlsx"));
  ASSERT_TRUE(watched);
  ASSERT_TRUE(watched->sheets[1].watchedCells);
  // The selection is listed row by row: B2 and C2, then B3 and C3.
  EXPECT_EQ(*watched->sheets[1].watchedCells, (std::vector<std::string>{"B2", "C2", "B3", "C3"}));
  EXPECT_FALSE(watched->sheets[0].watchedCells);

  // The second run passes no selection; the cell to drop is named here instead.
  const std::string cells = R"({"button": "Remove", "cells": [{"sheet": ")" + sheet + R"(", "cell": "C2"}]})";
  const ProbeRun removed = run_probe({"run", path("watched.xlsx"), path("fewer.xlsx"), "--command", "showWatchWindow:",
                                      "--args", cells});
  ASSERT_EQ(removed.status, 0) << removed.err;
  const tarnell::ImportOutcome fewer = tarnell::importExcelWorkbook(path("fewer.xlsx"));
  ASSERT_TRUE(fewer);
  ASSERT_TRUE(fewer->sheets[1].watchedCells);
  EXPECT_EQ(*fewer->sheets[1].watchedCells, (std::vector<std::string>{"B2", "B3", "C3"}));
}

}  // namespace
