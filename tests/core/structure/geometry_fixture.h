#pragma once
// The small workbook and edits the cell geometry tests share: two sheets (S1 "Data", S2
// "Other"), edits on S1 written as A1 text, and cells read and written by their keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/Workbook.h"
#include "structure/CellGeometry.h"

namespace tarnell::geometry_fixture {

inline MergeRange geometryRange(const char* text) {
  const auto parsed = parseRange(text);
  if (parsed) return MergeRange{parsed->first, parsed->second};
  const Address one = *parseAddress(text);
  return MergeRange{one, one};
}

inline std::string geometryRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

inline CellGeometryEdit geometryEdit(CellGeometryKind kind, const char* range, const char* target = nullptr,
                                     std::optional<std::string> targetSheet = std::nullopt) {
  CellGeometryEdit edit;
  edit.kind = kind;
  edit.sheetID = "S1";
  edit.range = geometryRange(range);
  if (target) edit.target = *parseAddress(target);
  edit.targetSheetID = std::move(targetSheet);
  return edit;
}

inline Workbook geometryBook() {
  Workbook book;
  for (const char* id : {"S1", "S2"}) {
    Sheet sheet = defaultSheet();
    sheet.id = id;
    sheet.name = id == std::string("S1") ? "Data" : "Other";
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

inline void putCell(Workbook& book, std::size_t sheet, const char* key, std::string input) {
  Cell cell;
  cell.input = std::move(input);
  const Address at = *parseAddress(key);
  book.sheets[sheet].setCell(at.row, at.col, std::move(cell));
}

inline std::string geometryInputAt(const Workbook& book, std::size_t sheet, const char* key) {
  const Cell* cell = book.sheets[sheet].cells.find(*parseAddress(key));
  return cell ? cell->input : std::string("<none>");
}

// The edit's outcome: carried out when `message` is null, else refused with exactly it.
inline void expectGeometryOutcome(const Outcome<Workbook>& result, const char* message) {
  if (!message) {
    EXPECT_TRUE(result) << result.error().message;
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message);
  }
}

}  // namespace tarnell::geometry_fixture
