#pragma once
// What the tests of structure edits on real and mended packages share: a package opened and
// calculated as the window opens it, its values and formulas as text, and a mended copy packed.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"

namespace tarnell {

namespace fs = std::filesystem;

inline Workbook mendedOpened(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << (opened ? "" : ": " + opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// The answer a person gives the confirmation a delete command asks; none for other commands.
inline nlohmann::json mendedAnswers(const std::string& command) {
  if (command == "deleteRows:") return nlohmann::json{{"button", "Delete Rows"}};
  if (command == "deleteColumns:") return nlohmann::json{{"button", "Delete Columns"}};
  return nlohmann::json::object();
}

// Runs a registered command on a sheet of `file` (the first unless told) with `area` selected, commits it as the
// window does, and saves the result to `saved`. The refusal's sentence, or "" when it ran, with the save's outcome
// in `written`.
inline std::string mendedEdit(const fs::path& file, const std::string& command, const Selection& area,
                              const fs::path& saved, const nlohmann::json& args, std::size_t sheetIndex,
                              Outcome<void>& written) {
  auto document = std::make_shared<TarnellDocument>();
  const Workbook book = mendedOpened(file);
  if (book.sheets.size() <= sheetIndex) return "no sheet";
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = book.sheets[sheetIndex].id;
  const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
  const CommandRegistry& registry = CommandRegistry::shared();
  CommandEffect effect = settleCommandJob(registry.run(command, context), *context.book, sheetID);
  if (const Refusal* refused = std::get_if<Refusal>(&effect.change)) return refused->message;
  const Workbook* proposed = std::get_if<Workbook>(&effect.change);
  if (!proposed) return "no workbook proposed";
  EXPECT_TRUE(document->commitWorkbookEdit(*proposed, registry.find(command)->undoName));
  written = saveWorkbook(document->book(), saved);
  return "";
}

// The same, expecting the save to succeed.
inline std::string mendedCommand(const fs::path& file, const std::string& command, const Selection& area,
                          const fs::path& saved, const nlohmann::json& args = nlohmann::json::object(),
                          std::size_t sheetIndex = 0) {
  Outcome<void> written;
  const std::string said = mendedEdit(file, command, area, saved, args, sheetIndex, written);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return said;
}

// Runs `command` on a sheet of `file` as mendedCommand does, answering its dialog as a user
// would, and expects its refusal to be `refusal` ("" when it runs); a refused edit saves
// nothing. True when it ran and saved `saved`.
inline bool mendedRan(const fs::path& file, const std::string& command, const Selection& area, const fs::path& saved,
                      const std::string& refusal, std::size_t sheetIndex = 0) {
  const std::string said = mendedCommand(file, command, area, saved, mendedAnswers(command), sheetIndex);
  EXPECT_EQ(said, refusal);
  if (said != refusal) return false;
  if (!said.empty()) {
    EXPECT_FALSE(fs::exists(saved));
  }
  return said.empty();
}

// Every formula cell of every sheet, "Sheet!A1" to its value as this engine calculates it, so
// two workbooks whose formulas read the same cells agree however their texts are written.
inline std::map<std::string, std::string> mendedValues(const Workbook& book) {
  std::map<std::string, std::string> values;
  const Outcome<CalculationSnapshot> calculated = runCalculationEngine(book);
  EXPECT_TRUE(calculated) << (calculated ? "" : calculated.error().message);
  if (!calculated) return values;
  for (const Sheet& sheet : book.sheets)
    for (const auto& [at, cell] : sheet.cells) {
      if (cell.input.empty() || cell.input.front() != '=') continue;
      const CalculatedCell* result = calculated->find(CellKey{sheet.id, at});
      values[sheet.name + "!" + cellKey(at)] = result ? valueText(result->value) : "(none)";
    }
  return values;
}

// Two readings of the same formulas alike (mendedValues): the same cells, every text equal,
// numbers equal to `digits` significant digits (a copy another program wrote keeps 15, and its
// re-saved file may round the last of them).
inline void expectMendedValuesAlike(const std::map<std::string, std::string>& theirs,
                                    const std::map<std::string, std::string>& ours, double digits) {
  ASSERT_EQ(theirs.size(), ours.size());
  const double tolerance = std::pow(10.0, -digits);
  for (auto a = theirs.begin(), b = ours.begin(); a != theirs.end(); ++a, ++b) {
    ASSERT_EQ(a->first, b->first);
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a->second.c_str(), &endA);
    const double y = std::strtod(b->second.c_str(), &endB);
    if (!a->second.empty() && !b->second.empty() && *endA == 0 && *endB == 0)
      EXPECT_NEAR(x, y, tolerance * std::max(1.0, std::fabs(y))) << a->first;
    else
      EXPECT_EQ(a->second, b->second) << a->first;
  }
}

inline std::map<std::string, std::string> mendedFormulas(const Sheet& sheet) {
  std::map<std::string, std::string> formulas;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty() && cell.input.front() == '=') formulas[cellKey(at)] = cell.input;
  return formulas;
}

// Every part of `before` whose name begins with one of `prefixes` is in `after`, byte for byte.
inline void mendedPartsKept(const savetest::Parts& before, const savetest::Parts& after,
                            std::initializer_list<std::string_view> prefixes) {
  for (const auto& [name, text] : before)
    for (const std::string_view prefix : prefixes)
      if (std::string_view(name).starts_with(prefix)) {
        const auto kept = after.find(name);
        ASSERT_NE(kept, after.end()) << name;
        EXPECT_EQ(kept->second, text) << name;
      }
}

// LibreOffice's side of a table of edits, in three LibreOffice starts however many the edits:
// its own edit of `source` for each of `basics`, and its reading of each of `saved`, both made
// at once. Nothing for each without LibreOffice.
struct MendedLibreOffice {
  std::vector<std::optional<Workbook>> edited;
  std::vector<std::optional<Workbook>> read;
};
inline MendedLibreOffice mendedLibreOffice(const fs::path& source, const std::vector<std::string>& basics,
                                           const std::vector<fs::path>& saved) {
  savetest::ScratchFolder office;
  std::future<std::vector<std::optional<Workbook>>> edited = std::async(
      std::launch::async, [&] { return savetest::libreOfficeEditedEach(source, basics, office.path()); });
  std::vector<std::optional<Workbook>> read = savetest::libreOfficeWorkbooks(saved);
  return {edited.get(), std::move(read)};
}

// Writes the parts as a package file.
inline fs::path mendedPackage(const savetest::Parts& parts, const fs::path& file) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return file;
}

}  // namespace tarnell
