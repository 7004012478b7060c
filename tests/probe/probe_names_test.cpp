// workbook-probe run of showNames: on a real workbook: the new name is saved and read back, and
// the names the run did not touch stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/corpus_folder.h"
#include "names/DefinedNameEdit.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

const std::filesystem::path kProbeNamesCorpus = TARNELL_CORPUS_DIR;

using ProbeNames = ProbePackageFolder;

// The run goes through the saved file: the workbook is imported before and after, so each check
// compares what was read from disk.
TEST_F(ProbeNames, AnAddedNameIsSavedAndTheOthersKept) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeNamesCorpus);
  const std::string in = (kProbeNamesCorpus / "45430.xlsx").string();
  const tarnell::ImportOutcome before = tarnell::importExcelWorkbook(in);
  ASSERT_TRUE(before);
  const ProbeRun run = run_probe({"run", in, path("named.xlsx"), "--command", "showNames:", "--args",
                                  R"({"button": "Add", "Name": "Block", "Scope": "SheetB", "Refers to": "=sheetc!b2:c4"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  const tarnell::ImportOutcome after = tarnell::importExcelWorkbook(path("named.xlsx"));
  ASSERT_TRUE(after);
  // The name was added with the scope SheetB, so the lookup passes the id of the sheet at index 1,
  // where the test expects SheetB to stand.
  const std::optional<tarnell::DefinedName> added =
      tarnell::findListedDefinedName(*after, "Block", after->sheets[1].id);
  ASSERT_TRUE(added);
  // The typed "=sheetc!b2:c4" comes back without its equals sign, with the sheet's own spelling in
  // quotes and with absolute references.
  EXPECT_EQ(added->formula, "'SheetC'!$B$2:$C$4");
  ASSERT_TRUE(before->names);
  // Names are matched by text and sheet id together, so the ids of the two separate imports have
  // to agree.
  for (const tarnell::DefinedName& kept : *before->names) {
    const std::optional<tarnell::DefinedName> found = tarnell::findListedDefinedName(*after, kept.name, kept.sheetID);
    ASSERT_TRUE(found) << kept.name;
    EXPECT_EQ(found->formula, kept.formula) << kept.name;
  }
  // The loop shows that no earlier name was lost; the count shows that exactly one entry was
  // added.
  EXPECT_EQ(after->names->size(), before->names->size() + 1);
}

}  // namespace
