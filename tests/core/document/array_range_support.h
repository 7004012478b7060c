#pragma once
// What the tests of array formulas through unrelated edits share: the values a workbook holds in
// every cell of its array ranges (an older program's array formulas and spilled results alike),
// the kind each formula was read as, the three unrelated edits a person makes through the
// window's commands, and the save the window makes from the document's own calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/FormulaReadIndex.h"
#include "commands/CommandRegistry.h"
#include "common/number_text.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"

namespace tarnell::arraytest {

// A cell's cached value as its file holds it: the type ("n" when the file writes none) and text.
struct CachedText {
  std::string type;
  std::string text;
};

// Whether two cached values are the same value: numbers to 1e-9 relative, anything else exactly.
inline bool sameCachedText(const std::optional<CachedText>& a, const std::optional<CachedText>& b) {
  if (!a || !b) return !a && !b;
  if (a->type != b->type) return false;
  if (a->text == b->text) return true;
  if (a->type != "n") return false;
  const std::optional<double> x = number_text::parse_decimal(a->text);
  const std::optional<double> y = number_text::parse_decimal(b->text);
  return x && y && std::fabs(*x - *y) <= 1e-9 * std::max({1.0, std::fabs(*x), std::fabs(*y)});
}

inline std::string cachedTextShown(const std::optional<CachedText>& value) {
  return value ? value->type + ":" + value->text : std::string("(nothing)");
}

// Every cell of every array range of the workbook ("Sheet!A1"), with the value it holds; a range
// whose text does not read or that covers more than 100,000 cells is left out.
inline std::map<std::string, std::optional<CachedText>> arrayRangeValues(const Workbook& book) {
  std::map<std::string, std::optional<CachedText>> values;
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.arrayRanges) continue;
    for (const auto& [anchor, text] : *sheet.arrayRanges) {
      (void)anchor;
      const auto range = parseRange(text);
      if (!range) continue;
      const std::int64_t cells =
          (range->second.row - range->first.row + 1) * (range->second.col - range->first.col + 1);
      if (cells < 1 || cells > 100'000) continue;
      for (std::int64_t row = range->first.row; row <= range->second.row; ++row) {
        for (std::int64_t col = range->first.col; col <= range->second.col; ++col) {
          const Cell* cell = sheet.cells.find(Address{row, col});
          std::optional<CachedText> value;
          if (cell && cell->cachedValue)
            value = CachedText{std::string(cell->cachedType().value_or("n")), std::string(*cell->cachedValue)};
          values[sheet.name + "!" + cellKey(Address{row, col})] = value;
        }
      }
    }
  }
  return values;
}

// The kind a formula cell was read as: its formula kind, its array range and whether it spills;
// spilled and filled members by their anchor. "Sheet!A1" to the kind's text.
inline std::map<std::string, std::string> formulaKinds(const Workbook& book) {
  std::map<std::string, std::string> kinds;
  for (const Sheet& sheet : book.sheets) {
    for (const auto& [at, cell] : sheet.cells) {
      const bool formula = !cell.input.empty() && cell.input.front() == '=';
      if (!formula && !cell.spillParent()) continue;
      std::string kind = cell.formulaKind() ? std::string(*cell.formulaKind()) : std::string("typed");
      if (cell.arrayRef()) kind += " " + std::string(*cell.arrayRef());
      if (cell.dynamicArray == true) kind += " spilling";
      if (cell.spillParent()) kind += " of " + std::string(*cell.spillParent());
      kinds[sheet.name + "!" + cellKey(at)] = kind;
    }
  }
  return kinds;
}

// Whether the address lies in one of the sheet's array ranges.
inline bool insideArrayRange(const Sheet& sheet, const Address& at) {
  if (!sheet.arrayRanges) return false;
  return std::any_of(sheet.arrayRanges->begin(), sheet.arrayRanges->end(), [&](const auto& entry) {
    const auto range = parseRange(entry.second);
    return range && MergeRange{range->first, range->second}.contains(at.row, at.col);
  });
}

// An unrelated edit of the first sheet: the cell it is made on, or none when the workbook has
// no such cell.
enum class UnrelatedEdit { typeNumber, bold, clear };

inline const char* unrelatedEditName(UnrelatedEdit edit) {
  switch (edit) {
    case UnrelatedEdit::typeNumber: return "a number typed far from the data";
    case UnrelatedEdit::bold: return "a cell made bold";
    case UnrelatedEdit::clear: return "a constant no formula reads cleared";
  }
  return "";
}

// Where the edit goes: a number into an empty cell ten rows and columns past everything the
// first sheet uses; bold on its first stored cell outside every array range; clearing its first
// constant outside every array range that no formula, name or table can read.
inline std::optional<Address> unrelatedEditCell(const Workbook& book, UnrelatedEdit edit) {
  if (book.sheets.empty()) return std::nullopt;
  const Sheet& sheet = book.sheets.front();
  if (edit == UnrelatedEdit::typeNumber) {
    const auto [rows, columns] = sheet.usedBounds();
    return Address{std::min<std::int64_t>(rows + 10, kMaxRows - 1), std::min<std::int64_t>(columns + 10, kMaxColumns - 1)};
  }
  std::optional<FormulaReadIndex> reads;
  if (edit == UnrelatedEdit::clear) reads = FormulaReadIndex::build(book);
  for (const auto& [at, cell] : sheet.cells) {
    if (insideArrayRange(sheet, at) || cell.spillParent()) continue;
    if (edit == UnrelatedEdit::bold) return at;
    const bool constant = !cell.input.empty() && cell.input.front() != '=';
    if (constant && !reads->mayRead(CellKey{sheet.id, at})) return at;
  }
  return std::nullopt;
}

// Makes the edit on the document's first sheet as the window does (the typed text committed,
// the command run and committed); false, with the reason, when the document refused it.
inline bool makeUnrelatedEdit(TarnellDocument& document, UnrelatedEdit edit, const Address& at, std::string& refusal) {
  const std::string sheetID = document.book().sheets.front().id;
  if (edit == UnrelatedEdit::typeNumber) {
    Cell typed = document.book().sheets.front().cellAt(at.row, at.col);
    typed.retype("7");
    const bool applied = document.applyCellChanges(sheetID, {{at, typed}}, "Typing");
    if (!applied) refusal = "typing refused";
    return applied;
  }
  const Selection area{at, at};
  const CommandContext context = headlessCommandContext(document, sheetID, {area}, nlohmann::json::object(), false);
  const char* command = edit == UnrelatedEdit::bold ? "toggleBold:" : "clearCells:";
  const CommandCommitResult result = commitCommandEffect(document, sheetID, CommandRegistry::shared().run(command, context));
  if (!result.ok || !result.changed) refusal = result.message.empty() ? "nothing changed" : result.message;
  return result.ok && result.changed;
}

// The document saved at `destination` as the window saves it: from its own finished
// calculation where it has one, else calculated by the save.
inline Outcome<void> saveDocumentAt(const TarnellDocument& document, const std::filesystem::path& destination) {
  SaveOptions options;
  options.importer = importSavedPackage;
  options.calculated = document.currentCalculation();
  return writeWorkbookPackage(document.book(), destination, options);
}

}  // namespace tarnell::arraytest
