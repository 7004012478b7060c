/*
 * Pins down the JSON form of the workbook model: what is written, what is accepted back, and which
 * sentence a refusal carries. Small wrappers turn text into a value, text into an error message,
 * or a value into parsed JSON, and two builders supply a style and a workbook with a great many
 * fields filled in. Decoding has two layers: the plain decoder checks keys and value types, and
 * the native loader adds limits on version, sheets, coordinates and sizes, so a text can pass the
 * first and fail the second. Base64 is covered too, because archive bytes are stored as such text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Decodes text that must be accepted. A failure is recorded but does not stop the test: the caller
// then gets a default-built value, so the type must have a default constructor.
template <typename T>
T decodeOk(const std::string& text) {
  Outcome<T> decoded = decodeJSON<T>(text);
  EXPECT_TRUE(decoded.ok()) << text << ": " << (decoded.ok() ? "" : decoded.error().message);
  return decoded.ok() ? decoded.value() : T{};
}

// Returns the message of a decode that must fail. If it succeeds after all, the empty result also
// fails the caller's comparison with a sentence.
template <typename T>
std::string decodeError(const std::string& text) {
  Outcome<T> decoded = decodeJSON<T>(text);
  EXPECT_FALSE(decoded.ok()) << text;
  return decoded.ok() ? std::string() : decoded.error().message;
}

// Parses the written text again, so callers compare keys and values and not key order or spacing.
template <typename T>
json encodeOk(const T& value) {
  Outcome<std::string> text = encodeJSON(value);
  EXPECT_TRUE(text.ok());
  return text.ok() ? json::parse(text.value()) : json();
}

CellStyle richStyle() {
  CellStyle s;
  s.bold = true;
  s.format = "currency";
  s.fill = "#AABBCC";
  s.foreground = "teal";
  s.fontName = "Carlito";
  s.fontSize = 11.5;
  s.italic = true;
  s.underline = "double";
  // A false that is set is not the same as an absent value, so the round trip has to carry it;
  // shrinkToFit and locked below are further cases.
  s.strike = false;
  s.horizontal = "center";
  s.vertical = "top";
  s.wrapText = true;
  s.textRotation = 90;
  s.indent = 2;
  s.shrinkToFit = false;
  s.numberCode = "0.00;[Red]-0.00";
  // Set and absent edges alternate, so an edge written under its neighbour's key would break
  // equality.
  s.borders = CellBorders{BorderEdge{"thin", "#000000"}, std::nullopt, BorderEdge{"double", "#FF0000"}, std::nullopt};
  s.sourceStyleID = 4;
  s.namedStyle = std::string("Good");
  s.locked = false;
  s.hiddenFormula = true;
  return s;
}

// Builds the workbook for the round-trip test. That test proves only what is set here, so a field
// added to the model needs a value here as well, preferably one that differs from its default.
Workbook fullWorkbook() {
  Workbook book = newWorkbook();
  book.hyperlinkBase = std::string("https://example.test/");
  book.calculationChanged = true;
  Sheet& sheet = book.sheets[0];
  sheet.name = "Data";
  Cell a1;
  a1.input = "=SUM(B1:B3)";
  a1.setStyle(richStyle());
  a1.setErrorCode(std::string("#N/A"));
  a1.cachedValue = std::string("6");
  a1.setCachedType(std::string("n"));
  a1.setFormulaKind(std::string("array"));
  a1.setArrayRef(std::string("A1:A2"));
  a1.dynamicArray = true;
  // One run has a full style and the other the default box, which covers both forms a run can
  // take.
  a1.setRichRuns(std::vector<RichRun>{RichRun{"ab", internStyle(richStyle())}, RichRun{"c", CellStyleBox()}});
  a1.sourceCellLocation = 5;
  sheet.setCell(0, 0, a1);
  Cell spilled;
  // This cell carries nothing but its parent's address, so it is lost if the writer treats cells
  // without input as empty.
  spilled.setSpillParent(std::string("A1"));
  sheet.setCell(1, 0, spilled);
  Cell plain;
  plain.input = "text";
  // The cell lies far outside the 500 rows and 30 columns set below. The plain decoder must keep
  // it, since it does not compare cells with the sheet's size.
  sheet.setCell(99'999, 16'383, plain);
  sheet.widths.edit()["0"] = 120;
  sheet.frozenFirstRow = true;
  sheet.frozenRowCount = 2;
  sheet.frozenColumnCount = 1;
  sheet.rowCount = 500;
  sheet.columnCount = 30;
  sheet.heights = IndexMap<double>{{"3", 22.5}};
  sheet.hiddenRows = std::vector<std::int64_t>{4, 5};
  sheet.hiddenColumns = std::vector<std::int64_t>{7};
  sheet.merges = std::vector<MergeRange>{{{2, 2}, {3, 4}}};
  sheet.arrayRanges = std::map<std::string, std::string>{{"C1", "C1:C4"}};
  sheet.rightToLeft = false;
  sheet.showGridLines = true;
  sheet.hidden = false;
  sheet.readOnlyReason = std::string("Preserved.");
  sheet.defaultStyle = richStyle();
  sheet.columnStyles = IndexMap<CellStyle>{{"2", richStyle()}};
  // An entry that holds the default style is still an entry: the map must come back with key 9 in
  // it.
  sheet.rowStyles = IndexMap<CellStyle>{{"9", CellStyle{}}};
  sheet.defaultRowHeight = 15;
  sheet.defaultColumnWidth = 64;
  ConditionalStyleRule rule;
  rule.id = "R1";
  rule.ranges = {{{0, 0}, {9, 0}}};
  rule.kind = "colorScale";
  rule.style.bold = true;
  rule.fields = {"bold"};
  rule.priority = 3;
  // The first threshold leaves both optional parts out and the second sets both.
  rule.thresholds = std::vector<ConditionalThreshold>{{"min", std::nullopt, std::nullopt}, {"num", "5", true}};
  rule.colors = std::vector<std::string>{"#FF0000", "#00FF00"};
  rule.barMinimumLength = 10;
  rule.rank = 5;
  // Zero is a set value here and must not be dropped as if the field were absent.
  rule.sourceGroup = 0;
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{rule};
  sheet.conditionalReservedPriorities = std::vector<std::int64_t>{1, 2};
  SpreadsheetTable table;
  table.id = "T";
  table.name = "Sales";
  table.range = MergeRange{{1, 1}, {5, 2}};
  // The second column has an empty total that is set, while its last three fields are absent. The
  // round-trip test reads that empty text back.
  table.columns = {TableColumn{"Item", "sum", std::nullopt, "B2*2", std::nullopt, "1"}, TableColumn{"Qty", "", {}, {}, {}, {}}};
  table.headerRows = 2;
  table.filter = RecordFilter(json{{"columns", json::array()}});
  table.sourcePath = "xl/tables/table1.xml";
  table.paints = std::map<std::string, TablePaint>{{"headerRow", TablePaint{CellStyle{}, {"bold", "fill"}}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  // Validations, like charts, images, outlines and sparklines further down, are records built
  // straight from a JSON object, so one or two keys are enough to show that the content comes
  // through.
  sheet.validations = std::vector<ValidationRule>{PreservedRecord(json{{"kind", "list"}})};
  sheet.recordFilter = PreservedRecord(json{{"columns", json::array()}});
  sheet.structureEdits = std::vector<StructureEdit>{StructureEdit{false, 2, 1, true}};
  sheet.sourceSheetID = std::string("rId1");
  // 1.25 is exact in binary, so the comparison after the round trip does not hang on rounding.
  sheet.charts = std::vector<WorkbookChart>{PreservedRecord(json{{"title", "Chart"}, {"scale", 1.25}})};
  sheet.images = std::vector<WorkbookImage>{PreservedRecord(json{{"name", "Logo"}})};
  sheet.drawingUnmodeledCount = 1;
  WorkbookPivot pivot;
  pivot.id = "P";
  pivot.name = "Pivot";
  pivot.measures = {{0, PivotAggregation::average, "Average of A", std::nullopt}};
  pivot.filters = {{0, {PivotAtom::textItem("x")}, true}};
  sheet.pivots = std::vector<WorkbookPivot>{pivot};
  SheetPrintSettings print;
  print.landscape = true;
  print.headerFooter = PrintHeaderFooter{std::string("&CPage &P"), {}, {}, {}, {}, {}, true, {}, {}, false};
  print.rowBreaks = {PrintBreak{5, 0, 16'383, true}};
  sheet.printSettings = print;
  sheet.protection = EditingProtection{{{"sheet", "1"}, {"formatCells", "0"}}};
  sheet.outlineSummaryBelow = true;
  sheet.rowOutlines = IndexMap<OutlineDimension>{{"4", PreservedRecord(json{{"level", 1}})}};
  sheet.columnOutlines = IndexMap<OutlineDimension>{{"1", PreservedRecord(json{{"level", 2}})}};
  sheet.watchedCells = std::vector<std::string>{"A1", "B2"};
  sheet.unmodeledWatches = false;
  sheet.notes = std::vector<CellNote>{CellNote{"N1", "B2", "Ann", "Check", std::string("Check"), std::nullopt,
                                               std::nullopt, std::nullopt, std::string("B2")}};
  sheet.hyperlinks = std::vector<CellHyperlink>{PreservedRecord(json{{"address", "A1"}})};
  sheet.annotationSource = PreservedRecord(json{{"commentsPath", "xl/comments1.xml"}});
  sheet.unmodeledNotes = true;
  sheet.unmodeledHyperlinks = false;
  WorksheetScenarios scenarios;
  scenarios.items = {WorkbookScenario{"S1", "Best", {ScenarioInput{"B2", "5", std::nullopt}}, true, false, "c", std::nullopt}};
  scenarios.currentID = std::string("S1");
  scenarios.results = {{{0, 0}, {1, 1}}};
  sheet.scenarios = scenarios;
  sheet.unmodeledScenarios = false;
  sheet.sparklines = std::vector<SparklineGroup>{PreservedRecord(json{{"type", "line"}})};
  sheet.unmodeledSparklines = true;

  const Sheet first = sheet;  // `sheet` dangles once the list grows
  Sheet second = defaultSheet();
  second.name = "Second";
  book.sheets.push_back(second);

  // The first name sets every optional field and the second sets none.
  book.names = std::vector<DefinedName>{
      DefinedName{"D1", "Rate", "Data!$A$1", first.id, true, std::string("A rate"), std::string("src")},
      DefinedName{"D2", "Total", "=1", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  book.cellStyles = std::vector<NamedCellStyle>{NamedCellStyle{"Good", richStyle()}};
  book.protection = EditingProtection{{{"lockStructure", "1"}}};

  ExcelSource source;
  source.schemaRevision = 1;
  source.scenarioMetadataLoaded = true;
  source.metadataRevision = 5;
  // The bytes include a zero and values above 127, which cannot go into JSON text as they are.
  // They come back right only if the archive passes through base64 in both directions.
  source.archive = PackageBytes(std::vector<std::uint8_t>{'P', 'K', 3, 4, 0, 255, 128});
  source.sheets = {first};
  source.paths = {{"workbook", "xl/workbook.xml"}};
  source.styles = {CellStyle{}, richStyle()};
  source.warnings = {"Charts are preserved."};
  // The source has its own date system flag, and here too a set false has to survive.
  source.date1904 = false;
  source.names = std::vector<DefinedName>{book.names->front()};
  source.cellStyles = std::vector<NamedCellStyle>{NamedCellStyle{"Normal", CellStyle{}}};
  source.protection = EditingProtection{{{"workbookPassword", "ABCD"}}};
  book.source = source;
  return book;
}

TEST(WorkbookJSON, RoundTripsEveryFieldOfAFullWorkbook) {
  const Workbook book = fullWorkbook();
  Outcome<std::string> text = encodeJSON(book);
  ASSERT_TRUE(text.ok());
  Outcome<Workbook> back = decodeJSON<Workbook>(text.value());
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), book);
  // Spot checks that the equality above is not vacuous.
  const Sheet& sheet = back->sheets[0];
  // The three cells are A1, the spilled A2 and the far corner. Without such checks, two workbooks
  // that had both lost their cells would still compare equal.
  EXPECT_EQ(sheet.cells.size(), 3u);
  EXPECT_EQ(sheet.cells.find({0, 0})->richRuns()->size(), 2u);
  EXPECT_EQ(sheet.tables->front().headerRows, 2);
  EXPECT_EQ(sheet.tables->front().columns[1].total, std::optional<std::string>(""));
  EXPECT_FALSE(sheet.tables->front().sourceRelation);
  EXPECT_EQ(back->source->archive.bytes(), (std::vector<std::uint8_t>{'P', 'K', 3, 4, 0, 255, 128}));
  EXPECT_EQ(back->sheets[1].name, "Second");
  // Writing the decoded value gives the same text.
  EXPECT_EQ(encodeJSON(back.value()).value(), text.value());
}

TEST(WorkbookJSON, AChangedFieldBreaksEquality) {
  const Workbook book = fullWorkbook();
  Workbook changed = book;
  // The edit goes to a copy. If the copy shared its notes with the original and changed them in
  // place, both would change together and the inequality below would fail.
  changed.sheets[0].notes.edit()[0].text = "Other";
  EXPECT_NE(changed, book);
  Workbook decoded = decodeJSON<Workbook>(encodeJSON(changed).value()).value();
  EXPECT_EQ(decoded.sheets[0].notes->at(0).text, "Other");
}

TEST(WorkbookJSON, AddressAndRangeForms) {
  EXPECT_EQ(decodeOk<Address>(R"({"row": 0, "col": 0})"), (Address{0, 0}));
  // Unknown keys are ignored, so text with extra keys still decodes.
  EXPECT_EQ(decodeOk<Address>(R"({"row": 0, "col": 0, "sheet": "x"})"), (Address{0, 0}));
  EXPECT_EQ(decodeOk<Address>(R"({"row": 3.0, "col": 4})"), (Address{3, 4}));  // integral number
  EXPECT_EQ(decodeOk<MergeRange>(R"({"start": {"row": 1, "col": 2}, "end": {"row": 3, "col": 4}})"),
            (MergeRange{{1, 2}, {3, 4}}));
  EXPECT_EQ(encodeOk(Address{2, 5}), json::parse(R"({"row": 2, "col": 5})"));
}

TEST(WorkbookJSON, MissingKeysAndWrongTypesFailWithTheDecoderSentence) {
  struct Case {
    const char* text;
    const char* sentence;
  };
  // Null counts as a missing key, not as a wrong type. 9223372036854775808 is one more than the
  // largest signed 64-bit integer and 1e300 is a whole number far beyond it; both must be refused,
  // not wrapped or cut to fit.
  const std::vector<Case> addressCases = {
      {R"({"row": 0})", kJSONMissingSentence},
      {R"({"row": null, "col": 0})", kJSONMissingSentence},
      {R"({"row": 0.5, "col": 0})", kJSONFormatSentence},
      {R"({"row": "0", "col": 0})", kJSONFormatSentence},
      {R"({"row": 9223372036854775808, "col": 0})", kJSONFormatSentence},
      {R"({"row": 1e300, "col": 0})", kJSONFormatSentence},
      {R"([0, 0])", kJSONFormatSentence},
      {R"({"row": 0, "col": 0)", kJSONFormatSentence},  // not JSON
      {R"({"row": 0, "col": 0, "col": 1})", kJSONFormatSentence},  // duplicate key
      {"{\"row\": 0, \"col\": 0, \"x\": \"\xff\"}", kJSONFormatSentence},  // not UTF-8
  };
  for (const Case& c : addressCases) EXPECT_EQ(decodeError<Address>(c.text), c.sentence) << c.text;

  EXPECT_EQ(decodeError<CellStyle>(R"({"bold": false, "format": "general", "foreground": "default"})"),
            kJSONMissingSentence);
  // A number is not accepted as a boolean, not even 0.
  EXPECT_EQ(decodeError<CellStyle>(R"({"bold": 0, "format": "general", "fill": "none", "foreground": "default"})"),
            kJSONFormatSentence);
  EXPECT_EQ(decodeError<RichRun>(R"({"text": "a"})"), kJSONMissingSentence);
  // The location is an unsigned value, so a negative number is a format error and does not wrap
  // round to a huge one.
  EXPECT_EQ(decodeError<Cell>(R"({"sourceCellLocation": -1})"), kJSONFormatSentence);
  EXPECT_EQ(decodeError<Workbook>(R"({"version": 1})"), kJSONMissingSentence);
  // All the keys shown have the right type; the refusal comes from the archive text, which does
  // not decode as base64.
  EXPECT_EQ(decodeError<ExcelSource>(
                R"({"archive": "not base64!", "sheets": [], "paths": {}, "styles": [], "warnings": []})"),
            kJSONFormatSentence);
  EXPECT_EQ(decodeError<ConditionalStyleRule>(
                R"({"id": "r", "ranges": [], "kind": "k", "text": "", "fields": [],
                    "style": {"bold": false, "format": "general", "fill": "none", "foreground": "default"}})"),
            kJSONMissingSentence);

  // Balanced brackets 600 deep are well-formed JSON. The decoder must answer with its ordinary
  // sentence and not exhaust the stack.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_EQ(decodeError<Address>(deep), kJSONFormatSentence);
}

TEST(WorkbookJSON, CellDefaultsAndWrittenKeys) {
  const Cell empty = decodeOk<Cell>("{}");
  EXPECT_EQ(empty, Cell{});
  // A cell without a style key gets the shared default box, so a sheet full of plain cells needs
  // no style of its own for each.
  EXPECT_TRUE(empty.styleBox.isSameBox(CellStyleStore::defaultBox()));
  // Input and style are written even for an empty cell, and the style always has its four required
  // keys. Every other key is left out until it is set.
  EXPECT_EQ(encodeOk(empty),
            json::parse(R"({"input": "", "style": {"bold": false, "format": "general", "fill": "none",
                            "foreground": "default"}})"));
  // Location 0 means the same as no location. It is therefore not written, while the 5 below is.
  EXPECT_EQ(decodeOk<Cell>(R"({"sourceCellLocation": 0})"), decodeOk<Cell>("{}"));
  // Null stands for an absent key, and both of these keys have a default to fall back on.
  EXPECT_EQ(decodeOk<Cell>(R"({"style": null, "input": null})"), Cell{});
  Cell located;
  located.sourceCellLocation = 5;
  EXPECT_EQ(encodeOk(located).at("sourceCellLocation"), 5);

  const CellStyle plain = decodeOk<CellStyle>(R"({"bold": false, "format": "general", "fill": "none",
                                                 "foreground": "default"})");
  EXPECT_TRUE(plain.isDefault());
  // Just the four required keys are written, so reading and writing a default style does not make
  // it grow.
  EXPECT_EQ(encodeOk(plain).size(), 4u);
}

TEST(WorkbookJSON, TableKeysAreWrittenOnlyWhenSet) {
  // The two columns differ on purpose: one has an empty total and the other has no total key. The
  // decoded table is later written back and compared with this object, so an extra key would fail
  // the test as surely as a lost one.
  const json plain = {{"id", "T"},       {"name", "Sales"},   {"range", {{"start", {{"row", 0}, {"col", 0}}}, {"end", {{"row", 3}, {"col", 1}}}}},
                      {"columns", json::array({json{{"name", "Item"}, {"total", ""}}, json{{"name", "Qty"}}})},
                      {"headerRows", 2}, {"totals", false}, {"styleName", ""}, {"stripes", false},
                      {"filterEnabled", true}};
  Outcome<SpreadsheetTable> table = fromJSONValue<SpreadsheetTable>(plain);
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_FALSE(table->filter);
  EXPECT_FALSE(table->paints);
  EXPECT_FALSE(table->sourcePath);
  EXPECT_EQ(table->headerRows, 2);
  // An empty totals function is a choice of its own, unlike a column without one.
  EXPECT_EQ(table->columns[0].total, std::optional<std::string>(""));
  EXPECT_FALSE(table->columns[1].total);
  Outcome<json> back = toJSONValue(*table);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, plain);

  for (const char* key : {"id", "name", "range", "columns", "headerRows", "totals", "styleName", "stripes",
                          "filterEnabled"}) {
    // Each round removes one key from a fresh copy, so a refusal can be due to that key alone.
    json missing = plain;
    missing.erase(key);
    EXPECT_FALSE(fromJSONValue<SpreadsheetTable>(missing).ok()) << key;
  }
  json wrong = plain;
  // The number 1 is not taken as true.
  wrong["totals"] = 1;
  EXPECT_FALSE(fromJSONValue<SpreadsheetTable>(wrong).ok());
}

TEST(WorkbookJSON, EqualDecodedStylesShareOneBox) {
  // A1 and B2 spell out the same bold style and C3 has none. Decoding must send styles through the
  // shared store, or the first two would end up with separate boxes.
  const std::string sheetText = R"({"id": "S", "name": "N", "widths": {}, "frozenFirstRow": false,
      "rowCount": 10, "columnCount": 5, "cells": {
        "A1": {"input": "1", "style": {"bold": true, "format": "general", "fill": "none", "foreground": "default"}},
        "B2": {"input": "2", "style": {"bold": true, "format": "general", "fill": "none", "foreground": "default"}},
        "C3": {"input": "3"}}})";
  const Sheet sheet = decodeOk<Sheet>(sheetText);
  EXPECT_TRUE(sheet.cells.find({0, 0})->styleBox.isSameBox(sheet.cells.find({1, 1})->styleBox));
  EXPECT_TRUE(sheet.cells.find({2, 2})->styleBox.isSameBox(CellStyleStore::defaultBox()));
}

TEST(WorkbookJSON, SheetRequiredAndOptionalKeys) {
  // The text has no outer braces, so each check below can append its own keys before closing the
  // object.
  const std::string base = R"("id": "S", "name": "N", "cells": {}, "frozenFirstRow": false, "rowCount": 10,
                              "columnCount": 5)";
  EXPECT_EQ(decodeError<Sheet>("{" + base + "}"), kJSONMissingSentence);  // no widths
  // Null for an optional key reads as absent, and the sheet is still accepted.
  const Sheet sheet = decodeOk<Sheet>("{" + base + R"(, "widths": {}, "frozenRowCount": null})");
  EXPECT_FALSE(sheet.heights);
  EXPECT_FALSE(sheet.frozenRowCount);
  EXPECT_EQ(decodeError<Sheet>("{" + base + R"(, "widths": {}, "cells": {"XYZ": {}}})"), kJSONFormatSentence);
  // Widths must be numbers; text in their place fails the whole sheet, not just that one entry.
  EXPECT_EQ(decodeError<Sheet>("{" + base + R"(, "widths": {"0": "wide"}})"), kJSONFormatSentence);
}

TEST(WorkbookJSON, EncodingANonFiniteNumberFails) {
  Workbook book = newWorkbook();
  // JSON has no way to write infinity, and the JSON library would put null in its place. Encoding
  // must fail with its own sentence instead, so that a width is not lost without notice.
  book.sheets[0].widths.edit()["0"] = std::numeric_limits<double>::infinity();
  Outcome<std::string> text = encodeJSON(book);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, kJSONNonFiniteSentence);
}

TEST(WorkbookJSON, NumbersAreWrittenWithoutTheLocale) {
  CellStyle style;
  style.fontSize = 10.5;
  const Outcome<std::string> text = encodeJSON(style);
  ASSERT_TRUE(text.ok());
  // Looks at the raw text, because a parsed value would hide how the number was written. The
  // pattern also fixes the compact form, with no space after the colon.
  EXPECT_NE(text->find("\"fontSize\":10.5"), std::string::npos) << text.value();
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 9 cover each remainder of division by three, and so each amount of padding: none,
  // one or two signs.
  for (std::size_t n = 0; n < 10; ++n) {
    std::vector<std::uint8_t> bytes;
    // The sum passes 255 from the third byte on and the cast wraps it: 200, 237, then 274 - 256 =
    // 18. The data thus mixes high and low bytes.
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 200));
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(base64Encode({'M', 'a'}), "TWE=");
  // In turn: padding missing, padding in the middle, too much padding, text after the padding, and
  // white space inside or at the end.
  for (const char* bad : {"TWE", "TW=E", "T===", "TWE=TWE=", "TW E", "TWE\n"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

// A stored sheet; `changes` (a JSON object text) replaces or adds keys.
std::string nativeSheet(const std::string& id, const std::string& name, const std::string& changes = "{}") {
  json sheet = {{"id", id}, {"name", name}, {"cells", json::object()}, {"widths", json::object()},
                {"frozenFirstRow", false}, {"rowCount", 100}, {"columnCount", 10}};
  // The update works on top-level keys: a changed cells or widths object replaces the empty one as
  // a whole. Keys not named keep the small valid defaults above, so a refusal comes from the
  // change.
  sheet.update(json::parse(changes));
  return sheet.dump();
}

TEST(NativeWorkbook, RefusesBadVersionsSheetsAndCoordinatesWithTheirSentences) {
  const std::string invalidSheets = "This workbook has an unsupported version or invalid sheets.";
  const std::string invalidCells = "The workbook contains invalid cell coordinates or dimensions.";
  struct Case {
    std::string text;
    std::string sentence;  // empty: accepted
  };
  // Many cases sit on or near a limit: 100,001 rows are refused, and a height of 2,000 passes
  // where 2,000.5 fails. Sheet names may not differ in letter case only, A1 and $A$1 are the same
  // cell given twice, and A0 names no row. Schema revision 2 and metadata revision 6 are each one
  // above what the full workbook uses, and each has its own sentence. The last text has no sheets
  // key and so fails in the plain decoder, before the loader's own checks.
  const std::vector<Case> cases = {
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One") + "]}", ""},
      {R"({"version": 2, "sheets": [)" + nativeSheet("a", "One") + "]}", invalidSheets},
      {R"({"version": 1, "sheets": []})", invalidSheets},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One") + "," + nativeSheet("a", "Two") + "]}",
       invalidSheets},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One") + "," + nativeSheet("b", "ONE") + "]}",
       invalidSheets},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"widths": {"0": 49}})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"widths": {"0": 600}})") + "]}", ""},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"rowCount": 100001})") + "]}", invalidCells},
      // Row heights and default sizes feed the grid's offsets: finite and within its range.
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"heights": {"3": 20, "4": 2000}})") + "]}", ""},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"heights": {"3": 0}})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"heights": {"3": -4}})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"heights": {"3": 2000.5}})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"defaultRowHeight": 0})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"defaultRowHeight": 1e300})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"defaultColumnWidth": 5001})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"defaultColumnWidth": 90, "defaultRowHeight": 29})") + "]}", ""},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"columnCount": 0})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"cells": {"A0": {}}})") + "]}", invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One", R"({"cells": {"A1": {"input": "1"}, "$A$1": {"input": "2"}}})") + "]}",
       invalidCells},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One") +
           R"(], "source": {"archive": "", "sheets": [], "paths": {}, "styles": [], "warnings": [],
               "schemaRevision": 2}})",
       "This recovered workbook was made by a newer workbook model. Open it with that version to retain its "
       "contents safely."},
      {R"({"version": 1, "sheets": [)" + nativeSheet("a", "One") +
           R"(], "source": {"archive": "", "sheets": [], "paths": {}, "styles": [], "warnings": [],
               "metadataRevision": 6}})",
       "This recovered workbook uses newer workbook metadata. Open it with that version to retain its contents "
       "safely."},
      {R"({"version": 1})", kJSONMissingSentence},
  };
  for (const Case& c : cases) {
    Outcome<Workbook> decoded = decodeNativeWorkbook(c.text);
    if (c.sentence.empty()) {
      EXPECT_TRUE(decoded.ok()) << c.text << ": " << (decoded.ok() ? "" : decoded.error().message);
    } else {
      // Stops the test here, because the next line reads an error that exists only if decoding
      // failed.
      ASSERT_FALSE(decoded.ok()) << c.text;
      EXPECT_EQ(decoded.error().message, c.sentence) << c.text;
    }
  }
  // A version-2 workbook decodes as a value; only the loader refuses it.
  EXPECT_TRUE(decodeJSON<Workbook>(R"({"version": 2, "sheets": [)" + nativeSheet("a", "One") + "]}").ok());
}

}  // namespace
}  // namespace tarnell
