// workbook-probe on real workbooks with pivots: a save keeps every pivot part as it was, and a
// pivot created by the command reopens as it was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corpus_folder.h"
#include "model/PivotCalculation.h"
#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "package/NativeArchive.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbePivots = ProbePackageFolder;

const std::filesystem::path kProbePivotCorpus = TARNELL_CORPUS_DIR;

// Returns the contents of one part as text, or a marker in angle brackets when the archive or part
// is missing or its data cannot be read. With a marker in place of an error, a lost part shows up
// as an ordinary mismatch in the comparison.
std::string probePivotPart(const std::string& file, const std::string& part) {
  std::ifstream in(file, std::ios::binary);
  auto bytes = std::make_shared<const tarnell::ByteBuffer>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  tarnell::Outcome<tarnell::ExcelArchive> archive = tarnell::ExcelArchive::fromBytes(bytes);
  if (!archive || !archive->hasPart(part)) return "<missing>";
  tarnell::Outcome<tarnell::SharedBytes> data = archive->partData(part);
  return data ? std::string(tarnell::packageText(**data)) : "<unreadable>";
}

TEST_F(ProbePivots, SavingAWorkbookWithPivotsKeepsEveryPivotPart) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbePivotCorpus);
  const std::string in = (kProbePivotCorpus / "WithChartSheet.xlsx").string();
  // The edit sets a single cell on Sheet1, so the save has a change to write that leaves the
  // pivots alone.
  const ProbeRun run = run_probe({"save", in, path("out.xlsx"), "--set", "Sheet1!H40=1"});
  ASSERT_EQ(run.status, 0) << run.err;
  tarnell::Outcome<tarnell::ExcelArchive> source = tarnell::ExcelArchive::open(in);
  ASSERT_TRUE(source);
  int compared = 0;
  // The names come from the source file, so a part the save dropped is compared as missing and
  // fails. Parts that only the output has are not looked at.
  for (const std::string& part : source->names()) {
    // The match is on the whole part name, so a part also counts when only its folder has the word
    // in it.
    if (part.find("pivot") == std::string::npos) continue;
    EXPECT_EQ(probePivotPart(path("out.xlsx"), part), probePivotPart(in, part)) << part;
    ++compared;
  }
  // Without this count the loop would pass even if no part name matched.
  EXPECT_EQ(compared, 19);
}

TEST_F(ProbePivots, APivotCreatedInARealWorkbookReopensAsStored) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbePivotCorpus);
  const std::string in = (kProbePivotCorpus / "60509.xlsx").string();
  // C2:J3 is two rows: the first gives the field names, which is why 2005 and 2012 are used as
  // fields, and the second is the only record.
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "'Sheet1'!C2", "--command", "createPivot:",
                                  "--args",
                                  R"({"button":"Choose Fields","Source":"C2:J3","Place on a new worksheet":true,)"
                                  R"("Row field 1":"2005","Value field 1":"2012","Aggregation 1":"Average"})"});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const tarnell::Sheet* pivotSheet = nullptr;
  // The pivot went to a new worksheet, so it is looked up by the sheet's name and not by a fixed
  // position.
  for (const tarnell::Sheet& sheet : reopened->sheets) {
    if (sheet.name == "Pivot 1") pivotSheet = &sheet;
  }
  ASSERT_NE(pivotSheet, nullptr);
  ASSERT_TRUE(pivotSheet->pivots);
  const tarnell::WorkbookPivot& pivot = pivotSheet->pivots->front();
  EXPECT_FALSE(pivot.unsupported) << *pivot.unsupported;
  // The source was entered without a sheet and is stored with the name of the sheet it was chosen
  // on.
  EXPECT_EQ(pivot.source, "'Sheet1'!C2:J3");
  EXPECT_EQ(pivot.measures.at(0).name, "Average of 2012");
  EXPECT_EQ(pivot.measures.at(0).aggregation, tarnell::PivotAggregation::average);
  ASSERT_TRUE(pivot.cache);
  EXPECT_EQ(pivot.cache->records.size(), 1u);
  // Calculated again from what the file holds, the pivot gives the cells the file holds.
  tarnell::Outcome<tarnell::PivotCalculation> again = tarnell::calculatePivot(pivot, pivot.cache->fields, pivot.cache->records);
  ASSERT_TRUE(again) << again.error().message;
  // The recalculation works from the pivot's stored fields and records, not from the source sheet,
  // so a match shows that the saved cache is enough to rebuild the layout.
  EXPECT_EQ(again->layout.output, *pivot.output);
  for (const auto& [at, cell] : again->cells) {
    EXPECT_EQ(pivotSheet->cellAt(at.row, at.col).input, cell.input) << tarnell::cellKey(at.row, at.col);
  }
}

}  // namespace
