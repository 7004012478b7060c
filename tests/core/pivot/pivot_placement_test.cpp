// Reading a pivot source (range, table, defined name) and placing a pivot in a sheet: the
// refusals in their order, a refresh in place, and the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "model/PivotCalculation.h"
#include "model/Workbook.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

using A = PivotAtom;

void placementSet(Sheet& sheet, const std::string& a1, const std::string& input) {
  const std::optional<Address> at = parseAddress(a1);
  Cell cell;
  cell.input = input;
  sheet.setCell(at->row, at->col, std::move(cell));
}

// Region | Amount over A1:B6 of the first sheet; a second, empty sheet.
Workbook placementBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Region", "Amount"}, {"North", "10"}, {"south", "5"}, {"NORTH", "=2*3"}, {"", "'x"}, {"South", ""}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    placementSet(sheet, "A" + std::to_string(r + 1), rows[r].first);
    placementSet(sheet, "B" + std::to_string(r + 1), rows[r].second);
  }
  Sheet second = defaultSheet();
  second.name = "Other";
  book.sheets.push_back(second);
  return book;
}

// A pivot named `name` on the second sheet.
void placementOtherSheetPivot(Workbook& book, const char* name) {
  WorkbookPivot other;
  other.id = "OTHER";
  other.name = name;
  book.sheets[1].pivots.editOrCreate().push_back(other);
}

WorkbookPivot placementPivot(std::string source, Address start) {
  WorkbookPivot pivot;
  pivot.id = "PIVOT-1";
  pivot.name = "PivotTable1";
  pivot.source = std::move(source);
  pivot.start = start;
  pivot.rows = {0};
  pivot.measures = {{1, PivotAggregation::sum, "Sum of Amount", std::nullopt}};
  return pivot;
}

Outcome<PivotCacheSnapshot> placementRead(const Workbook& book, std::string_view text) {
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  return readPivotSource(text, 0, book, engine);
}

TEST(PivotSource, ItemsFoldCaseAndKeepFirstSpelling) {
  Outcome<PivotCacheSnapshot> snapshot = placementRead(placementBook(), "=A1:B6");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->fields.size(), 2u);
  EXPECT_EQ(snapshot->fields[0].name, "Region");
  EXPECT_EQ(snapshot->fields[0].items,
            (std::vector<PivotAtom>{A::textItem("North"), A::textItem("south"), A::blankItem()}));
  EXPECT_EQ(snapshot->fields[1].items, (std::vector<PivotAtom>{A::numberItem(10), A::numberItem(5), A::numberItem(6),
                                                               A::textItem("x"), A::blankItem()}));
  EXPECT_EQ(snapshot->records, (std::vector<std::vector<std::int64_t>>{{0, 0}, {1, 1}, {0, 2}, {2, 3}, {1, 4}}));
}

TEST(PivotSource, RefusalsBeforeReading) {
  struct Case {
    const char* name;
    void (*prepare)(Workbook&);
    const char* source;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"header row only", [](Workbook&) {}, "A1:B1", kPivotSourceMissingMessage},
      {"unknown name", [](Workbook&) {}, "Nowhere", kPivotSourceMissingMessage},
      {"65 fields", [](Workbook&) {}, "A1:BM2", kPivotSourceTooLargeMessage},
      {"100,000 rows of 5 fields", [](Workbook&) {}, "A1:E100000", kPivotSourceTooLargeMessage},
      {"64 × 3,126", [](Workbook&) {}, "A1:BL3127", kPivotSourceTooLargeMessage},
      {"blank header", [](Workbook& b) { placementSet(b.sheets[0], "A1", "   "); }, "A1:B6", kPivotSourceHeaderMessage},
      {"error header", [](Workbook& b) { placementSet(b.sheets[0], "A1", "=NA()"); }, "A1:B6",
       kPivotSourceHeaderMessage},
      {"long header", [](Workbook& b) { placementSet(b.sheets[0], "A1", std::string(256, 'h')); }, "A1:B6",
       kPivotSourceHeaderMessage},
      {"duplicate headers", [](Workbook& b) { placementSet(b.sheets[0], "B1", "REGION"); }, "A1:B6",
       kPivotSourceDuplicateMessage},
  };
  for (const Case& c : cases) {
    Workbook book = placementBook();
    c.prepare(book);
    Outcome<PivotCacheSnapshot> snapshot = placementRead(book, c.source);
    ASSERT_FALSE(snapshot) << c.name;
    EXPECT_EQ(snapshot.error().message, c.message) << c.name;
  }
  // Accents are not case: Region and Région are two fields; a header keeps its spaces.
  Workbook book = placementBook();
  placementSet(book.sheets[0], "B1", "  Région");
  Outcome<PivotCacheSnapshot> accented = placementRead(book, "A1:B6");
  ASSERT_TRUE(accented);
  EXPECT_EQ(accented->fields[1].name, "  Région");
}

TEST(PivotSource, TablesByNameAndDefinedNames) {
  Workbook book = placementBook();
  SpreadsheetTable table;
  table.id = "T";
  table.name = "SalesTable";
  table.range = MergeRange{{0, 0}, {5, 1}};
  table.totals = true;
  book.sheets[0].tables.editOrCreate().push_back(table);
  DefinedName name;
  name.id = "N";
  name.name = "Data";
  name.formula = "'Sheet 1'!$A$1:$B$3";
  book.names.editOrCreate().push_back(name);

  auto resolved = resolvePivotSource("=salestable", book, 1);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->first, 0u);
  EXPECT_EQ(resolved->second, (MergeRange{{0, 0}, {4, 1}}));  // stops above the totals row
  auto named = resolvePivotSource("Data", book, 1);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->second, (MergeRange{{0, 0}, {2, 1}}));
  // A table without its header row is not found by name.
  book.sheets[0].tables.edit()[0].headerRows = 0;
  EXPECT_FALSE(resolvePivotSource("SalesTable", book, 1));
}

TEST(PivotSource, CancelledReadStops) {
  const Workbook book = placementBook();
  FormulaEngine engine([book] { return book; });
  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  CancellationScope scope(token);
  EXPECT_THROW((void)readPivotSource("A1:B6", 0, book, engine), UserCancelledError);
}

std::string placementInput(const Workbook& book, std::size_t sheet, const char* a1) {
  const std::optional<Address> at = parseAddress(a1);
  const Cell* cell = book.sheets[sheet].cells.find(*at);
  return cell ? cell->input : std::string("<none>");
}

TEST(PivotPlacement, PlacesRefreshesAndKeepsUserFormatting) {
  const Workbook book = placementBook();
  const std::string sheetID = book.sheets[0].id;
  Outcome<Workbook> placed = placePivot(placementPivot("A1:B6", {0, 3}), sheetID, book);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(placementInput(*placed, 0, "D1"), "'Region");
  EXPECT_EQ(placementInput(*placed, 0, "D2"), "'North");
  EXPECT_EQ(placementInput(*placed, 0, "E2"), "16.0");
  EXPECT_EQ(placementInput(*placed, 0, "E3"), "5.0");
  EXPECT_EQ(placementInput(*placed, 0, "D4"), "'(blank)");
  EXPECT_EQ(placementInput(*placed, 0, "D5"), "'Grand Total");
  EXPECT_EQ(placementInput(*placed, 0, "E5"), "21.0");
  ASSERT_TRUE(placed->sheets[0].pivots);
  const WorkbookPivot& stored = placed->sheets[0].pivots->front();
  EXPECT_EQ(stored.output, (MergeRange{{0, 3}, {4, 4}}));
  EXPECT_EQ(stored.tableRange, stored.output);
  ASSERT_TRUE(stored.cache);
  EXPECT_EQ(stored.cache->records.size(), 5u);

  // The user colours a result; the source changes; a refresh keeps the colour and the numbers
  // follow. A changed caption writes the calculated style again.
  Workbook edited = *placed;
  Cell coloured = *edited.sheets[0].cells.find(Address{1, 4});
  CellStyle red = coloured.style();
  red.fill = "#FF0000";
  coloured.setStyle(red);
  edited.sheets[0].setCell(1, 4, coloured);
  placementSet(edited.sheets[0], "B2", "100");
  placementSet(edited.sheets[0], "A6", "West");
  Outcome<Workbook> refreshed = placePivot(stored, sheetID, edited);
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  EXPECT_EQ(placementInput(*refreshed, 0, "E2"), "106.0");
  EXPECT_EQ(placementInput(*refreshed, 0, "D6"), "'Grand Total");
  // The table grew by a row, so its rectangle changed and the calculated styles return.
  EXPECT_EQ(refreshed->sheets[0].cells.find(Address{1, 4})->style().fill, "none");
  EXPECT_EQ(refreshed->sheets[0].pivots->size(), 1u);

  Outcome<Workbook> same = placePivot(refreshed->sheets[0].pivots->front(), sheetID, [&] {
    Workbook b = *refreshed;
    Cell cell = *b.sheets[0].cells.find(Address{1, 4});
    CellStyle style = cell.style();
    style.fill = "#00FF00";
    cell.setStyle(style);
    b.sheets[0].setCell(1, 4, cell);
    return b;
  }());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->sheets[0].cells.find(Address{1, 4})->style().fill, "#00FF00");
  WorkbookPivot renamed = same->sheets[0].pivots->front();
  renamed.measures[0].name = "Total";
  Outcome<Workbook> recaptioned = placePivot(renamed, sheetID, *same);
  ASSERT_TRUE(recaptioned);
  EXPECT_EQ(recaptioned->sheets[0].cells.find(Address{1, 4})->style().fill, "none");
  EXPECT_EQ(placementInput(*recaptioned, 0, "E1"), "'Total");
}

// A pivot read from a file lists its items in the file's order (here sorted), whatever order
// the source rows have: a refresh keeps that order, drops items gone from the source and puts
// new ones last.
TEST(PivotPlacement, ARefreshKeepsTheItemOrderItHadAndAddsNewItemsLast) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Region", "Amount"}, {"South", "1"}, {"Central", "2"}, {"West", "3"}, {"East", "4"}, {"North", "5"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    placementSet(sheet, "A" + std::to_string(r + 1), rows[r].first);
    placementSet(sheet, "B" + std::to_string(r + 1), rows[r].second);
  }
  WorkbookPivot pivot = placementPivot("A1:B6", {0, 3});
  PivotCacheSnapshot read;
  read.fields = {PivotCacheField{"region", {A::textItem("East"), A::textItem("Gone"), A::textItem("North"),
                                            A::textItem("South"), A::textItem("West")}, CellStyle{}},
                 PivotCacheField{"Amount", {A::numberItem(1)}, CellStyle{}}};
  read.records = {{0, 0}};
  pivot.cache = read;
  Outcome<Workbook> refreshed = placePivot(pivot, sheet.id, book);
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  std::vector<std::string> labels;
  for (const char* cell : {"D2", "D3", "D4", "D5", "D6"}) labels.push_back(placementInput(*refreshed, 0, cell));
  EXPECT_EQ(labels, (std::vector<std::string>{"'East", "'North", "'South", "'West", "'Central"}));
  EXPECT_EQ(placementInput(*refreshed, 0, "E2"), "4.0");
  EXPECT_EQ(placementInput(*refreshed, 0, "E6"), "2.0");
  const PivotCacheSnapshot& kept = *refreshed->sheets[0].pivots->front().cache;
  EXPECT_EQ(kept.records.front(), (std::vector<std::int64_t>{2, 0})) << "South is third now";
}

TEST(PivotPlacement, RefusalsInOrder) {
  struct Case {
    const char* name;
    void (*prepare)(Workbook&, WorkbookPivot&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing sheet", [](Workbook& b, WorkbookPivot&) { b.sheets[0].id = "gone"; }, kPivotDestinationMissingMessage},
      {"read-only sheet", [](Workbook& b, WorkbookPivot&) { b.sheets[0].readOnlyReason = std::string("Locked."); },
       "Locked."},
      {"overlaps source", [](Workbook&, WorkbookPivot& p) { p.start = {3, 1}; }, kPivotOverlapsSourceMessage},
      {"merged cells",
       [](Workbook& b, WorkbookPivot&) { b.sheets[0].merges.editOrCreate().push_back(MergeRange{{2, 4}, {3, 5}}); },
       kPivotOverlapsStructureMessage},
      {"array formula",
       [](Workbook& b, WorkbookPivot&) { b.sheets[0].arrayRanges.editOrCreate()["E9"] = "E4:E9"; },
       kPivotOverlapsStructureMessage},
      {"unparsable array range ignored",
       [](Workbook& b, WorkbookPivot&) { b.sheets[0].arrayRanges.editOrCreate()["E9"] = "nonsense"; }, nullptr},
      {"formatted empty cell",
       [](Workbook& b, WorkbookPivot&) {
         Cell cell;
         CellStyle bold;
         bold.bold = true;
         cell.setStyle(bold);
         b.sheets[0].setCell(4, 4, cell);
       },
       kPivotDestinationOccupiedMessage},
      {"name taken on another sheet", [](Workbook& b, WorkbookPivot&) { placementOtherSheetPivot(b, "pivottable1"); },
       kPivotNameTakenMessage},
      // Files from other producers name pivots on different sheets alike: placing one again
      // under the name it already has takes nothing, renaming another to it does.
      {"name shared with another sheet's pivot, kept",
       [](Workbook& b, WorkbookPivot& p) {
         placementOtherSheetPivot(b, "pivottable1");
         b.sheets[0].pivots.editOrCreate().push_back(p);
       },
       nullptr},
      {"name shared with another sheet's pivot, renamed to",
       [](Workbook& b, WorkbookPivot& p) {
         placementOtherSheetPivot(b, "Sales");
         b.sheets[0].pivots.editOrCreate().push_back(p);
         p.name = "SALES";
       },
       kPivotNameTakenMessage},
      {"another pivot's output",
       [](Workbook& b, WorkbookPivot&) {
         WorkbookPivot other;
         other.id = "OTHER";
         other.name = "Second";
         other.output = MergeRange{{4, 4}, {6, 6}};
         b.sheets[0].pivots.editOrCreate().push_back(other);
       },
       kPivotOverlapsStructureMessage},
      {"twenty pivots already",
       [](Workbook& b, WorkbookPivot&) {
         for (int i = 0; i < 20; ++i) {
           WorkbookPivot other;
           other.id = "OTHER" + std::to_string(i);
           other.name = "Other" + std::to_string(i);
           b.sheets[0].pivots.editOrCreate().push_back(other);
         }
       },
       kPivotSheetLimitMessage},
      {"stored-cell limit",
       [](Workbook& b, WorkbookPivot&) {
         Sheet& filler = b.sheets[1];
         const std::int64_t room = static_cast<std::int64_t>(kMaxStoredCells - b.storedCellCount()) - 9;
         for (std::int64_t i = 0; i < room; ++i) placementSet(filler, cellKey(i / 50, i % 50), "1");
       },
       kPivotStoredCellLimitMessage},
      {"exactly at the stored-cell limit",
       [](Workbook& b, WorkbookPivot&) {
         Sheet& filler = b.sheets[1];
         const std::int64_t room = static_cast<std::int64_t>(kMaxStoredCells - b.storedCellCount()) - 10;
         for (std::int64_t i = 0; i < room; ++i) placementSet(filler, cellKey(i / 50, i % 50), "1");
       },
       nullptr},
  };
  for (const Case& c : cases) {
    Workbook book = placementBook();
    WorkbookPivot pivot = placementPivot("A1:B6", {0, 3});
    c.prepare(book, pivot);
    const std::string sheetID = c.name == std::string("missing sheet") ? std::string("nowhere") : book.sheets[0].id;
    Outcome<Workbook> placed = placePivot(pivot, sheetID, book);
    if (c.message == nullptr) {
      EXPECT_TRUE(placed) << c.name << ": " << (placed ? "" : placed.error().message);
    } else {
      ASSERT_FALSE(placed) << c.name;
      EXPECT_EQ(placed.error().message, c.message) << c.name;
    }
  }
  // A source on another sheet may sit at the same coordinates as the output.
  Workbook book = placementBook();
  Outcome<Workbook> across = placePivot(placementPivot("'Sheet 1'!A1:B6", {0, 0}), book.sheets[1].id, book);
  ASSERT_TRUE(across) << across.error().message;
  EXPECT_EQ(placementInput(*across, 1, "A2"), "'North");
  EXPECT_GE(across->sheets[1].rowCount, 5);
}

}  // namespace
}  // namespace tarnell
