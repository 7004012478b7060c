// Every real package that opens goes through workbook-probe save with a one-cell edit: the
// save succeeds, the archive lists the source's parts (less a stale calculation chain, plus
// what the edit needed) and no folders, the parts it did not rewrite keep their bytes, the
// rewritten ones are well-formed, and the result opens again with the same cells but the
// edited one. The archive is the source's updated: kept members have the source's compressed
// bytes and places, new ones follow. A Strict package keeps its parts too, converted to the
// transitional form.
#include <gtest/gtest.h>

#include "corpus_folder.h"
#include "heavy_test.h"
#include "parallel_work.h"

#include <filesystem>
#include <algorithm>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "commands/CellChanges.h"
#include "formatting/CustomNumberFormat.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "package/ExcelArchive.h"
#include "package/NativeArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package/XmlDocument.h"
#include "probe_runner.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// A member's method and bytes as the archive stores them (compressed).
std::pair<std::uint32_t, std::string> corpusStoredMember(const NativeArchive& archive, const std::string& name) {
  const NativeArchive::Entry* entry = archive.entry(name);
  if (!entry) return {};
  const ByteBuffer& bytes = *archive.data();
  const auto little = [&](std::uint64_t at) { return std::size_t{bytes.at(at)} | std::size_t{bytes.at(at + 1)} << 8; };
  const std::size_t start = entry->offset + 30 + little(entry->offset + 26) + little(entry->offset + 28);
  return {entry->method, std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(start + entry->compressed))};
}

// The cells of two sheets agree in what the user typed, its error code and its style (a Strict
// package keeps its styles part too, converted); the cached values of formulas may change with
// the save's calculation.
void expectSameCells(const Sheet& before, const Sheet& after, const std::optional<Address>& edited,
                     const std::string& where) {
  std::size_t compared = 0;
  for (const auto& [address, cell] : before.cells) {
    if (edited && address == *edited) continue;
    ++compared;
    const Cell* found = after.cells.find(address);
    if (!found) {
      ADD_FAILURE() << where << " lost " << cellKey(address);
      continue;
    }
    EXPECT_EQ(found->input, cell.input) << where << " " << cellKey(address);
    EXPECT_EQ(found->errorCode(), cell.errorCode()) << where << " " << cellKey(address);
    EXPECT_TRUE(found->style() == cell.style()) << where << " " << cellKey(address);
  }
  const std::size_t extra = edited && after.cells.contains(*edited) ? 1 : 0;
  EXPECT_EQ(after.cells.size(), compared + extra) << where;
}

TARNELL_HEAVY_TEST(SaveCorpus, OneCellEditThroughTheProbeKeepsEveryOtherPartAndCell) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  // Parts a one-cell edit may rewrite besides the first sheet's; the calculation chain may go.
  const std::set<std::string> mayChange = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml",
                                           "xl/styles.xml", "xl/metadata.xml"};
  struct SaveCorpusFound {
    bool opened = false, saved = false, patched = false, rewritten = false, damagedParts = false, locked = false;
  };
  // The workbooks several at once (each probe run is a process of its own).
  const std::vector<SaveCorpusFound> found = testparallel::eachInParallel<SaveCorpusFound>(
      testcorpus::workbooks(corpus, ".xlsx"), [&](const std::filesystem::path& file, SaveCorpusFound& counted) {
        const std::string where = file.filename().string();
        ImportOutcome opening = importExcelWorkbook(file.string());
        if (!opening) return;  // the walk covers the files the application opens
        counted.opened = true;
        // A part that fails its integrity check is refused by the save's unpacking (one sentence);
        // such a package is not a round trip to check.
        Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
        bool damaged = !archive;
        for (std::size_t i = 0; archive && !damaged && i < archive->names().size(); ++i)
          damaged = !archive->names()[i].ends_with("/") && !archive->partData(archive->names()[i]);
        if (damaged) {
          counted.damagedParts = true;
          return;
        }
        const Workbook& before = *opening;
        savetest::ScratchFolder folder;
        const std::filesystem::path destination = folder.path() / "out.xlsx";
        const std::string edit = sheetReferencePrefix(before.sheets.front().name) + "A1=1";
        const ProbeRun run = run_probe({"save", file.string(), destination.string(), "--set", edit});
        // A locked cell of a protected sheet refuses the edit, as it refuses typing, and nothing is
        // written.
        if (cellLockedBySheetProtection(before.sheets.front(), 0, 0)) {
          EXPECT_NE(run.status, 0) << where;
          EXPECT_NE(run.err.find(lockedCellMessage(0, 0)), std::string::npos) << where << ": " << run.err;
          EXPECT_FALSE(std::filesystem::exists(destination)) << where;
          counted.locked = true;
          return;
        }
        if (run.status != 0) {
          ADD_FAILURE() << where << " (" << edit << "): " << run.err;
          return;
        }
        counted.saved = true;

        const savetest::Parts in = savetest::readPackage(file);
        const savetest::Parts out = savetest::readPackage(destination);
        // The saved archive lists parts only: no folder entries, whatever the source had.
        Outcome<ExcelArchive> written = ExcelArchive::open(destination.string());
        ASSERT_TRUE(written.ok()) << where;
        for (const std::string& name : written->names()) EXPECT_FALSE(name.ends_with("/")) << where << " " << name;
        const std::vector<std::string>& warnings = before.source->warnings;
        const bool strict = std::find(warnings.begin(), warnings.end(), import_warnings::kStrictForm) != warnings.end();
        (strict ? counted.rewritten : counted.patched) = true;
        // The members are the source's, less a calculation chain the edit made stale, plus the
        // parts the edit needed (a styles part where the source had none); a Strict package's too.
        std::set<std::string> added, lost;
        for (const auto& [name, bytes] : out)
          if (!in.count(name) && name != "xl/styles.xml" && name != "xl/metadata.xml") added.insert(name);
        for (const auto& [name, bytes] : in)
          if (!out.count(name) && name.find("calcChain") == std::string::npos) lost.insert(name);
        EXPECT_TRUE(added.empty()) << where << " gained " << *added.begin();
        EXPECT_TRUE(lost.empty()) << where << " lost " << *lost.begin();
        if (strict) {
          // A Strict package is written in the transitional form: its cells are compared below.
          for (const auto& [name, bytes] : out) EXPECT_EQ(bytes.find("purl.oclc.org"), std::string::npos) << where << name;
        } else {
          Outcome<NativeArchive> source = NativeArchive::open(file.string());
          Outcome<NativeArchive> result = NativeArchive::open(destination.string());
          ASSERT_TRUE(source.ok() && result.ok()) << where;
          std::vector<std::string> order;
          for (const std::string& name : source->names())
            if (out.count(name)) order.push_back(name);
          for (const std::string& name : result->names())
            if (!in.count(name)) order.push_back(name);
          EXPECT_EQ(result->names(), order) << where;
          for (const auto& [name, bytes] : in) {
            const auto found = out.find(name);
            if (found == out.end() || found->second != bytes) continue;
            EXPECT_TRUE(corpusStoredMember(*result, name) == corpusStoredMember(*source, name)) << where << " " << name;
          }
        }
        const std::string firstSheet = before.source->paths.at(before.sheets.front().id);
        for (const auto& [name, bytes] : strict ? savetest::Parts() : in) {
          if (name.ends_with("/")) continue;
          const auto found = out.find(name);
          if (found == out.end()) {
            EXPECT_TRUE(name.find("calcChain") != std::string::npos) << where << " lost " << name;
            continue;
          }
          if (found->second == bytes) continue;
          // Other worksheets are rewritten only where the recalculation changed a cached result;
          // their cells are compared below.
          const bool recalculatedSheet = name.starts_with("xl/worksheets/sheet");
          // A chart that reads the edited cell has its cached values refreshed.
          const bool chartOfEditedCell = name.starts_with("xl/charts/chart") &&
                                         bytes.find(sheetReferencePrefix(before.sheets.front().name) + "$A$1") !=
                                             std::string::npos;
          EXPECT_TRUE(mayChange.count(name) || name == firstSheet || recalculatedSheet || chartOfEditedCell)
              << where << " changed " << name;
        }
        for (const auto& [name, bytes] : out) {
          const auto original = in.find(name);
          if (original != in.end() && original->second == bytes) continue;
          if (!name.ends_with(".xml") && !name.ends_with(".rels") && !name.ends_with(".vml")) continue;
          EXPECT_TRUE(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).ok())
              << where << " " << name;
        }

        ImportOutcome reopened = importExcelWorkbook(destination.string());
        if (!reopened) {
          ADD_FAILURE() << where << " does not open again: " << reopened.error().error.message;
          return;
        }
        ASSERT_EQ(reopened->sheets.size(), before.sheets.size()) << where;
        for (std::size_t s = 0; s < before.sheets.size(); ++s) {
          EXPECT_EQ(reopened->sheets[s].name, before.sheets[s].name) << where;
          const std::optional<Address> edited = s == 0 ? std::optional<Address>(Address{0, 0}) : std::nullopt;
          expectSameCells(before.sheets[s], reopened->sheets[s], edited, where + " " + before.sheets[s].name);
        }
        const Cell* a1 = reopened->sheets.front().cells.find(Address{0, 0});
        ASSERT_NE(a1, nullptr) << where;
        // A cell formatted as text keeps the typed 1 as the text "1".
        const Cell* beforeA1 = before.sheets.front().cells.find(Address{0, 0});
        const std::optional<std::string> a1Code = beforeA1 ? beforeA1->style().numberCode : std::nullopt;
        if (a1Code && isTextFormatCode(*a1Code)) {
          EXPECT_EQ(a1->input, "'1") << where;
        } else {
          EXPECT_TRUE(a1->input == "1" || a1->input == "1.0") << where << ": " << a1->input;
        }
      });
  int saved = 0, opened = 0, patched = 0, rewritten = 0, damagedParts = 0, locked = 0;
  for (const SaveCorpusFound& one : found) {
    opened += one.opened;
    saved += one.saved;
    patched += one.patched;
    rewritten += one.rewritten;
    damagedParts += one.damagedParts;
    locked += one.locked;
  }
  std::cout << "corpus save: " << std::to_string(opened) << " workbooks open, " << std::to_string(saved)
            << " saved with one edit (" << std::to_string(patched) << " patched with the source's members, "
            << std::to_string(rewritten) << " Strict converted), " << std::to_string(damagedParts)
            << " left out for a part that fails its integrity check, " << std::to_string(locked)
            << " refused for a locked cell\n";
  EXPECT_GT(saved, testcorpus::sampled(50));
  if (TARNELL_CORPUS_STRIDE == 1) {
    EXPECT_GE(saved, 105);  // today's figure over the whole corpus
    EXPECT_EQ(locked, 1);   // workbookProtection_worksheet_protected.xlsx
  }
}

}  // namespace
}  // namespace tarnell
