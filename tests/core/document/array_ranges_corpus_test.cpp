// Every workbook of the corpus, given each unrelated edit a person makes in the window (a number
// typed far from the data, a cell made bold, a constant no formula reads cleared), saved as the
// window saves it and opened again: every cell of every array range (an older program's array
// formulas and spilled results) holds the value the file cached, and every formula keeps the
// kind it was read as (no ordinary formula becomes an array, no array changes its range or kind).
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "array_range_support.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "heavy_test.h"
#include "test_slices.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

TARNELL_HEAVY_TEST(ArrayRangesCorpus, UnrelatedEditsChangeNoValueOfAnArrayRangeNorAnyFormulasKind) {
  const fs::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // A refused edit is shown as an alert and named below with the workbook; nothing else may be.
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  int opened = 0, withArrays = 0, saves = 0, notMade = 0;
  std::size_t cellsChecked = 0, formulasChecked = 0;
  // Documents share process-wide state: the workbooks are shared out to copies of the test, each
  // a process of its own.
  testparallel::TestSlices slices;
  for (const fs::path& file : slices.myFiles(testcorpus::workbooks(corpus))) {
    const std::string name = file.filename().string();
    Outcome<Workbook> read = openWorkbook(file.string());
    if (!read) {
      std::cout << "  " << name << " does not open: " << read.error().message << "\n";
      continue;
    }
    ++opened;
    const Workbook source = std::move(*read);
    const std::map<std::string, std::optional<arraytest::CachedText>> cached = arraytest::arrayRangeValues(source);
    const std::map<std::string, std::string> kinds = arraytest::formulaKinds(source);
    if (!cached.empty()) ++withArrays;
    for (const arraytest::UnrelatedEdit edit :
         {arraytest::UnrelatedEdit::typeNumber, arraytest::UnrelatedEdit::bold, arraytest::UnrelatedEdit::clear}) {
      const std::string what = name + ", " + arraytest::unrelatedEditName(edit);
      const std::optional<Address> at = arraytest::unrelatedEditCell(source, edit);
      if (!at) {
        ++notMade;  // no such cell: an empty first sheet, or every constant may be read
        continue;
      }
      auto document = std::make_shared<TarnellDocument>();
      document->replaceBook(source);
      document->createWindowController();  // the first calculation, as on open
      std::string refusal;
      const std::size_t alertsBefore = alerts.size();
      if (!arraytest::makeUnrelatedEdit(*document, edit, *at, refusal)) {
        std::cout << "  " << what << ": not made (" << refusal << ")\n";
        alerts.resize(alertsBefore);
        ++notMade;
        continue;
      }
      savetest::ScratchFolder folder;
      const fs::path saved = folder.path() / "saved.xlsx";
      const Outcome<void> written = arraytest::saveDocumentAt(*document, saved);
      if (!written) {
        // A package with a damaged part is refused by the save's unpacking with its sentence.
        if (written.error().message.find("integrity check") == std::string::npos)
          ADD_FAILURE() << what << ": the save failed: " << written.error().message;
        continue;
      }
      ++saves;
      Outcome<Workbook> reopened = openWorkbook(saved.string());
      if (!reopened) {
        ADD_FAILURE() << what << ": the saved file does not open: " << reopened.error().message;
        continue;
      }
      const std::map<std::string, std::optional<arraytest::CachedText>> after = arraytest::arrayRangeValues(*reopened);
      for (const auto& [key, value] : cached) {
        const auto now = after.find(key);
        const std::optional<arraytest::CachedText> held = now == after.end() ? std::nullopt : now->second;
        if (now == after.end() || !arraytest::sameCachedText(held, value))
          ADD_FAILURE() << what << ": " << key << " held " << arraytest::cachedTextShown(value) << ", holds "
                        << (now == after.end() ? std::string("no array range") : arraytest::cachedTextShown(held));
      }
      cellsChecked += cached.size();
      const std::string edited = source.sheets.front().name + "!" + cellKey(*at);
      const std::map<std::string, std::string> kindsAfter = arraytest::formulaKinds(*reopened);
      for (const auto& [key, kind] : kinds) {
        if (key == edited) continue;
        const auto now = kindsAfter.find(key);
        if (now == kindsAfter.end() || now->second != kind)
          ADD_FAILURE() << what << ": " << key << " was read as " << kind << ", reads back as "
                        << (now == kindsAfter.end() ? std::string("no formula") : now->second);
      }
      for (const auto& [key, kind] : kindsAfter)
        if (key != edited && !kinds.count(key)) ADD_FAILURE() << what << ": " << key << " reads back as " << kind;
      formulasChecked += kinds.size();
    }
  }
  setAlertPresenter(previous);
  for (const std::string& alert : alerts) ADD_FAILURE() << "alert: " << alert;
  slices.add("opened", opened);
  slices.add("with arrays", withArrays);
  slices.add("saves", saves);
  slices.add("not made", notMade);
  slices.add("cells checked", static_cast<long>(cellsChecked));
  slices.add("formulas checked", static_cast<long>(formulasChecked));
  if (slices.copy()) return;
  std::cout << "array ranges through unrelated edits: " << slices.total("opened") << " workbooks opened, "
            << slices.total("with arrays") << " with array ranges; " << slices.total("saves") << " saves after an edit ("
            << slices.total("not made") << " edits not made); " << slices.total("cells checked")
            << " array range cells and " << slices.total("formulas checked") << " formula kinds checked\n";
  EXPECT_GT(slices.total("saves"), testcorpus::sampled(150));
}

}  // namespace
}  // namespace tarnell
