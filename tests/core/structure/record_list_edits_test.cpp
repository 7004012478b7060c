// Structure edits on sheets with many feature records: the answered texts of records kept as
// JSON are written through an index of ids (compared with copying and searching the whole list
// for each text, as the edits did before), each record of a row or cell edit gets its own moved
// texts, and the merges a cell edit places are checked for overlaps through an index (compared
// with checking every merge placed before).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Annotations.h"
#include "model/RecordFields.h"
#include "model/ValidationRecord.h"
#include "model/Workbook.h"
#include "sparklines/SparklineModel.h"
#include "structure/CellGeometry.h"
#include "structure/RecordListEdits.h"
#include "structure/StructureEdits.h"
#include "geometry_fixture.h"

namespace tarnell {
namespace {

using json = nlohmann::json;
using namespace geometry_fixture;

struct RecordTextEdit {
  std::string id;
  std::size_t occurrence;
  const char* field;
  std::string text;
};

// Each edit as the edits wrote it before: the list copied to JSON, the record searched in it,
// and the list made again from the copies.
std::vector<PreservedRecord> recordEditsOneByOne(std::vector<PreservedRecord> list,
                                                 const std::vector<RecordTextEdit>& edits) {
  for (const RecordTextEdit& edit : edits) {
    std::vector<json> values;
    for (const PreservedRecord& record : list) values.push_back(record.json());
    json* found = nullptr;
    std::size_t seen = 0;
    for (json& value : values)
      if (recordText(value, "id") == edit.id && seen++ == edit.occurrence) {
        found = &value;
        break;
      }
    if (!found) continue;
    (*found)[edit.field] = edit.text;
    list.clear();
    for (json& value : values) list.push_back(PreservedRecord(std::move(value)));
  }
  return list;
}

TEST(RecordListEdits, MatchesEditingTheWholeListPerText) {
  const std::vector<PreservedRecord> list = {
      PreservedRecord(json{{"id", "a"}, {"location", "A1"}}),
      PreservedRecord(json{{"id", "b"}, {"location", "B1"}, {"first", "1"}}),
      PreservedRecord(json{{"id", "a"}, {"location", "A2"}}),  // an id met again
      PreservedRecord(json{{"location", "C1"}}),                // no id
      PreservedRecord(json{{"id", nullptr}, {"location", "D1"}}),
      PreservedRecord(json{{"id", 7}, {"location", "E1"}}),  // an id that is not a text
      PreservedRecord(json{{"id", ""}, {"location", "F1"}}),
      PreservedRecord(json::array({"id", "a"})),  // not an object
      PreservedRecord(json{{"id", "c"}}),
  };
  struct Case {
    const char* name;
    std::vector<RecordTextEdit> edits;
  };
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"one record", {{"b", 0, "location", "B9"}}},
      {"the first of two", {{"a", 0, "location", "A9"}}},
      {"the second of two", {{"a", 1, "location", "A8"}}},
      {"past the last of an id", {{"a", 2, "location", "A7"}, {"c", 1, "location", "C7"}}},
      {"an unknown id", {{"zz", 0, "location", "Z1"}}},
      {"the empty id", {{"", 0, "location", "F9"}}},
      {"twice the same field, the last wins", {{"b", 0, "first", "2"}, {"b", 0, "first", "3"}}},
      {"two fields of one record", {{"b", 0, "first", "4"}, {"b", 0, "location", "B4"}}},
      {"a field the record lacks", {{"c", 0, "location", "C2"}}},
      {"many records at once",
       {{"a", 1, "location", "A5"}, {"c", 0, "second", "x"}, {"a", 0, "location", "A4"}, {"b", 0, "location", "B3"}}},
  };
  for (const Case& c : cases) {
    RecordListEdits edits(list);
    for (const RecordTextEdit& edit : c.edits)
      if (json* record = edits.record(edit.id, edit.occurrence)) (*record)[edit.field] = edit.text;
    const bool edited = edits.edited();
    const std::vector<PreservedRecord> fast = std::move(edits).result();
    const std::vector<PreservedRecord> slow = recordEditsOneByOne(list, c.edits);
    ASSERT_EQ(fast.size(), slow.size()) << c.name;
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i].json(), slow[i].json()) << c.name << " record " << i;
    // What no edit named stays the list's own record, not a copy.
    std::size_t shared = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) shared += &fast[i].json() == &list[i].json() ? 1 : 0;
    EXPECT_EQ(edited, shared < list.size()) << c.name;
    EXPECT_EQ(edited, fast != list) << c.name;
  }
}

TEST(RecordListEdits, SparklineLinesAreFoundByTheirIDsInOrder) {
  const json lines = json::array({json{{"id", "x"}}, json{{"id", "y"}}, json{{"id", 3}}, json{{"id", "x"}}, json(5)});
  const auto positions = recordIDPositions(lines);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions.at("x"), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(positions.at("y"), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(recordIDPositions(json::object()).empty());
}

std::string recordTestCell(const char* column, std::int64_t row) { return column + std::to_string(row + 1); }

// Sheet S1 "Data" with `rows` rows of records, each naming its own row's A cell: a hyperlink in
// C, a validation in D, a conditional rule in E, and a sparkline line in I of one group.
Workbook recordTestBook(std::int64_t rows) {
  Workbook book = geometryBook();
  Sheet& sheet = book.sheets[0];
  std::vector<CellHyperlink> links;
  std::vector<ValidationRule> validations;
  std::vector<ConditionalStyleRule> rules;
  sparklines::SparklineGroup group = sparklines::newSparklineGroup();
  group.id = "group";
  for (std::int64_t r = 0; r < rows; ++r) {
    putCell(book, 0, recordTestCell("A", r).c_str(), std::to_string(r));
    HyperlinkFields link;
    link.id = "h" + std::to_string(r);
    link.range = MergeRange{{r, 2}, {r, 2}};
    link.location = "Data!" + recordTestCell("A", r);
    links.push_back(hyperlinkRecord(link));
    ValidationFields validation;
    validation.id = "v" + std::to_string(r);
    validation.ranges = {MergeRange{{r, 3}, {r, 3}}};
    validation.kind = "decimal";
    validation.comparison = "between";
    validation.first = "0";
    validation.second = recordTestCell("A", r);
    validations.push_back(validationRecord(validation));
    ConditionalStyleRule rule;
    rule.id = "c" + std::to_string(r);
    rule.ranges = {MergeRange{{r, 4}, {r, 4}}};
    rule.kind = "expression";
    rule.formulas = std::vector<std::string>{recordTestCell("A", r) + ">1"};
    rule.priority = r + 1;
    rules.push_back(std::move(rule));
    group.lines.push_back(sparklines::CellSparkline{"l" + std::to_string(r), recordTestCell("I", r),
                                                    "Data!" + recordTestCell("A", r) + ":" + recordTestCell("B", r)});
  }
  sheet.hyperlinks = std::move(links);
  sheet.validations = std::move(validations);
  sheet.conditionalFormats = std::move(rules);
  sheet.sparklines = std::vector<SparklineGroup>{sparklines::sparklineRecord(group)};
  return book;
}

// Every record of row r (by its id) names row r + `shift` after the edit, and the lists keep
// their order.
void expectRecordsMovedBy(const Outcome<Workbook>& edited, std::int64_t rows, std::int64_t shift, const char* name) {
  ASSERT_TRUE(edited) << name << ": " << edited.error().message;
  const Sheet& sheet = edited->sheets[0];
  ASSERT_TRUE(sheet.hyperlinks && sheet.validations && sheet.conditionalFormats && sheet.sparklines) << name;
  ASSERT_EQ(sheet.hyperlinks->size(), static_cast<std::size_t>(rows)) << name;
  ASSERT_EQ(sheet.validations->size(), static_cast<std::size_t>(rows)) << name;
  ASSERT_EQ(sheet.conditionalFormats->size(), static_cast<std::size_t>(rows)) << name;
  const json& group = sheet.sparklines->front().json();
  ASSERT_EQ(group["lines"].size(), static_cast<std::size_t>(rows)) << name;
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    const std::string a = recordTestCell("A", r + shift);
    const json& link = (*sheet.hyperlinks)[i].json();
    EXPECT_EQ(recordText(link, "id"), "h" + std::to_string(r)) << name;
    EXPECT_EQ(recordText(link, "location"), "Data!" + a) << name << " hyperlink " << r;
    const ValidationFields validation = validationFields((*sheet.validations)[i]);
    EXPECT_EQ(validation.id, "v" + std::to_string(r)) << name;
    EXPECT_EQ(validation.first, "0") << name << " validation " << r;
    EXPECT_EQ(validation.second, a) << name << " validation " << r;
    const ConditionalStyleRule* rule = nullptr;
    for (const ConditionalStyleRule& candidate : *sheet.conditionalFormats)
      if (candidate.id == "c" + std::to_string(r)) rule = &candidate;
    ASSERT_TRUE(rule && rule->formulas) << name << " rule " << r;
    EXPECT_EQ(rule->formulas->front(), a + ">1") << name << " rule " << r;
    EXPECT_EQ(recordText(group["lines"][i], "id"), "l" + std::to_string(r)) << name;
    EXPECT_EQ(recordText(group["lines"][i], "formula"), "Data!" + a + ":" + recordTestCell("B", r + shift))
        << name << " sparkline line " << r;
  }
}

TEST(RecordListEdits, EachRecordGetsItsOwnMovedTexts) {
  constexpr std::int64_t kRows = 300;
  const Workbook book = recordTestBook(kRows);
  expectRecordsMovedBy(applyRowColumnEdit(book, "S1", true, 0, 2, false), kRows, 2, "two rows inserted");
  expectRecordsMovedBy(applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "A1:I1"), book), kRows, 1,
                       "cells inserted down");
  // Moved one row up, the records read the row above theirs (the first one's reference is lost).
  Workbook lower = recordTestBook(kRows);
  const Outcome<Workbook> inserted = applyRowColumnEdit(lower, "S1", true, 0, 1, false);
  ASSERT_TRUE(inserted) << inserted.error().message;
  expectRecordsMovedBy(applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "A1:I1"), *inserted), kRows, 0,
                       "cells inserted, then deleted up");
}

// The merges a cell edit places, checked in order against every merge placed before, as the
// edit did before: the outcome is the merges placed on each sheet, or the refusal.
std::string mergesCheckedOneByOne(const CellGeometryEdit& edit, const Workbook& book) {
  std::map<std::string, std::vector<MergeRange>> placed;
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.merges) continue;
    for (const MergeRange& merge : *sheet.merges) {
      Outcome<std::vector<CellGeometryPiece>> pieces = edit.rangePieces(merge, sheet.id);
      if (!pieces) return pieces.error().message;
      if (pieces->empty()) continue;
      const CellGeometryPiece& piece = pieces->front();
      if (pieces->size() > 1 || piece.range.end.row - piece.range.start.row != merge.end.row - merge.start.row ||
          piece.range.end.col - piece.range.start.col != merge.end.col - merge.start.col)
        return geometry_messages::kMergeCut;
      for (const MergeRange& other : placed[piece.sheetID])
        if (intersectionRange(other, piece.range)) return geometry_messages::kMergeOverlap;
      placed[piece.sheetID].push_back(piece.range);
    }
  }
  std::string out;
  for (const auto& [sheet, merges] : placed)
    for (const MergeRange& merge : merges) out += sheet + "!" + geometryRangeText(merge) + " ";
  return out;
}

std::string mergesOfOutcome(const Outcome<Workbook>& edited) {
  if (!edited) return edited.error().message;
  std::string out;
  std::vector<const Sheet*> sheets;
  for (const Sheet& sheet : edited->sheets) sheets.push_back(&sheet);
  std::sort(sheets.begin(), sheets.end(), [](const Sheet* a, const Sheet* b) { return a->id < b->id; });
  for (const Sheet* sheet : sheets)
    if (sheet->merges)
      for (const MergeRange& merge : *sheet->merges) out += sheet->id + "!" + geometryRangeText(merge) + " ";
  return out;
}

TEST(RecordListEdits, PlacedMergesAreCheckedAsAgainstEveryOther) {
  std::mt19937_64 random(20261214);
  const auto pick = [&](std::int64_t n) { return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n)); };
  int refusedForOverlap = 0;
  int carried = 0;
  for (int trial = 0; trial < 240; ++trial) {
    Workbook book = geometryBook();
    // Merges laid on 400 rows by 70 columns, some crossing the index's blocks of 128 rows and 32
    // columns, a few tall enough to be kept apart (more than 256 blocks), and now and then two
    // overlapping ones already in the file.
    std::vector<MergeRange> merges;
    for (int m = 0; m < 60; ++m) {
      const std::int64_t row = pick(400);
      const std::int64_t col = pick(70);
      const std::int64_t kind = pick(20);
      const MergeRange merge{{row, col},
                             {row + (kind == 0 ? 40'000 : kind == 1 ? pick(200) : pick(3)), col + (kind == 2 ? pick(40) : pick(3))}};
      bool clear = true;
      for (const MergeRange& other : merges) clear = clear && !intersectionRange(other, merge);
      if (clear || pick(15) == 0) merges.push_back(merge);
    }
    book.sheets[0].merges = merges;
    if (trial % 4 == 0) book.sheets[1].merges = std::vector<MergeRange>{MergeRange{{pick(300), pick(50)}, {320, 60}}};
    const std::int64_t row = pick(400);
    const std::int64_t col = pick(70);
    const MergeRange area{{row, col}, {row + pick(30), col + pick(6)}};
    CellGeometryEdit edit;
    edit.sheetID = "S1";
    edit.range = area;
    switch (trial % 6) {
      case 0: edit.kind = CellGeometryKind::insertDown; break;
      case 1: edit.kind = CellGeometryKind::insertRight; break;
      case 2: edit.kind = CellGeometryKind::deleteUp; break;
      case 3: edit.kind = CellGeometryKind::deleteLeft; break;
      case 4:
        edit.kind = CellGeometryKind::moveCells;
        edit.target = Address{pick(400), pick(70)};
        break;
      default:
        edit.kind = CellGeometryKind::moveCells;
        edit.target = Address{pick(400), pick(70)};
        edit.targetSheetID = "S2";
        break;
    }
    const std::string expected = mergesCheckedOneByOne(edit, book);
    const Outcome<Workbook> edited = applyCellGeometryEdit(edit, book);
    // Refusals before the merges are reached (the edit's own checks) are not the merges' concern.
    if (!edited && edited.error().message != geometry_messages::kMergeCut &&
        edited.error().message != geometry_messages::kMergeOverlap)
      continue;
    EXPECT_EQ(mergesOfOutcome(edited), expected) << "trial " << trial;
    refusedForOverlap += expected == geometry_messages::kMergeOverlap ? 1 : 0;
    carried += edited ? 1 : 0;
  }
  // The table must reach both outcomes the index decides.
  EXPECT_GT(refusedForOverlap, 5);
  EXPECT_GT(carried, 5);
}

}  // namespace
}  // namespace tarnell
