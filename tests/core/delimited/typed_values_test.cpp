// Typed values, quoted fields and byte-order marks of delimited text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "delimited/ImportColumnType.h"
#include "delimited/ImportDates.h"
#include "delimited/ImportOptionsJSON.h"
#include "delimited/QuotedFields.h"
#include "delimited/TypedValue.h"

namespace tarnell {
namespace {

using Records = std::vector<std::vector<std::string>>;

// One field and what becomes of it. A row without a numberCode expects the default style, so a
// format that slips in is caught too.
struct TypedCase {
  std::string field;
  ImportColumnType type;
  std::string separator;
  bool date1904;
  std::string input;  // expected input, or the expected failure sentence when `fails`
  std::optional<std::string> numberCode = std::nullopt;
  bool fails = false;
};

TEST(ParseTypedValue, MakesTheCellItsColumnTypeAsks) {
  using T = ImportColumnType;
  const std::string notNumber = " is not a number for this decimal separator.";
  // An apostrophe in the expected input means text. Automatic reading takes 15 digits as a number
  // but keeps 16 as text, and also keeps 1e999, which is too large for a double. Groups need three
  // digits each: 1.234,5 with the decimal comma gives 1234.5, while 1,23 with the point stays
  // text. Serial 59 is 28 February 1900 and 61 is 1 March, because the serials count a 29 February
  // that year never had. In the 1904 system the first day is 0.
  const std::vector<TypedCase> cases = {
      // Automatic keeps identifiers as text and reads finite decimal numbers.
      {"007", T::automatic, ".", false, "'007"},
      {"+007", T::automatic, ".", false, "'+007"},
      {"0", T::automatic, ".", false, "0"},
      {"0.5", T::automatic, ".", false, "0.5"},
      {"-12", T::automatic, ".", false, "-12"},
      {"1234567890123456", T::automatic, ".", false, "'1234567890123456"},
      {"123456789012345", T::automatic, ".", false, "123456789012345"},
      {"1e5", T::automatic, ".", false, "1e5"},
      // Another notation holds the number read, as a saved file opens again.
      {".9", T::automatic, ".", false, "0.9"},
      {",9", T::automatic, ",", false, "0.9"},
      {"+5", T::automatic, ".", false, "5"},
      {".9", T::number, ".", false, "0.9"},
      {"1.50", T::automatic, ".", false, "1.50"},
      {" 5", T::automatic, ".", false, "' 5"},
      {"5 ", T::automatic, ".", false, "'5 "},
      {"inf", T::automatic, ".", false, "inf"},
      {"nan", T::automatic, ".", false, "nan"},
      {"0x1A", T::automatic, ".", false, "'0x1A"},
      {"1e999", T::automatic, ".", false, "'1e999"},
      {"=SUM(A1:A2)", T::automatic, ".", false, "'=SUM(A1:A2)"},
      {"TRUE", T::automatic, ".", false, "'TRUE"},
      {"12%", T::automatic, ".", false, "'12%"},
      {"2024-01-05", T::automatic, ".", false, "'2024-01-05"},
      {"1,5", T::automatic, ",", false, "1.5"},
      {"1.5", T::automatic, ",", false, "1.5"},
      {"1,5", T::automatic, ".", false, "'1,5"},
      // Group separators are read in both: points with the decimal comma, commas with the point.
      {"1.234,5", T::automatic, ",", false, "1234.5"},
      {"1.234", T::automatic, ",", false, "1234"},
      {"-12.345.678,90", T::automatic, ",", false, "-12345678.90"},
      {"1,000", T::automatic, ".", false, "1000"},
      {"+12,345.6", T::automatic, ".", false, "12345.6"},
      {"1,23", T::automatic, ".", false, "'1,23"},
      {"1,2345", T::automatic, ".", false, "'1,2345"},
      {"1234,567", T::automatic, ".", false, "'1234,567"},
      {"1,000.", T::automatic, ".", false, "'1,000."},
      // A text that could be read as nothing else is stored as typing stores it.
      {"Name", T::automatic, ".", false, "Name"},
      {"two\nlines", T::text, ".", false, "two\nlines"},
      {"true", T::text, ".", false, "'true"},
      {"#N/A", T::text, ".", false, "'#N/A"},
      {"Infinity", T::text, ".", false, "Infinity"},
      {"-x", T::text, ".", false, "'-x"},
      // Text keeps the field exactly.
      {" =1+1 ", T::text, ".", false, "' =1+1 "},
      {"42", T::text, ".", false, "'42"},
      // Number removes grouping.
      {"1,234,567", T::number, ".", false, "1234567"},
      {"1,234.5", T::number, ".", false, "1234.5"},
      {"1.234,5", T::number, ",", false, "1234.5"},
      {"abc", T::number, ".", false, "\u201C" "abc\u201D" + notNumber, std::nullopt, true},
      {"inf", T::number, ".", false, "\u201Cinf\u201D" + notNumber, std::nullopt, true},
      // Dates are real days of the calendar and become serials in the column's number code.
      {"31/12/1900", T::dateDMY, ".", false, "366.0", "dd/mm/yyyy"},
      {"1900-02-28", T::dateISO, ".", false, "59.0", "yyyy-mm-dd"},
      {"1900-03-01", T::dateISO, ".", false, "61.0", "yyyy-mm-dd"},
      {"1901-01-01", T::dateISO, ".", false, "367.0", "yyyy-mm-dd"},
      {"2024-01-05", T::dateISO, ".", false, "45296.0", "yyyy-mm-dd"},
      {"01/05/2024", T::dateMDY, ".", false, "45296.0", "mm/dd/yyyy"},
      {"1904-01-01", T::dateISO, ".", true, "0.0", "yyyy-mm-dd"},
      {"1899-12-30", T::dateISO, ".", false, "-1.0", "yyyy-mm-dd"},
      {"31/02/2023", T::dateDMY, ".", false,
       "\u201C" "31/02/2023\u201D does not match dd/MM/yyyy. Choose Text to keep it unchanged.", std::nullopt, true},
      {"2024-1-5", T::dateISO, ".", false,
       "\u201C" "2024-1-5\u201D does not match yyyy-MM-dd. Choose Text to keep it unchanged.", std::nullopt, true},
      {"2023-02-29", T::dateISO, ".", false,
       "\u201C" "2023-02-29\u201D does not match yyyy-MM-dd. Choose Text to keep it unchanged.", std::nullopt, true},
      {"13/01/2024", T::dateMDY, ".", false,
       "\u201C" "13/01/2024\u201D does not match MM/dd/yyyy. Choose Text to keep it unchanged.", std::nullopt, true},
      // Empty fields and skipped columns are blank whatever the type.
      {"", T::dateISO, ".", false, ""},
      {"", T::number, ".", false, ""},
      {"x", T::skip, ".", false, ""},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.field + " as " + std::string(importColumnTypeRawValue(c.type)));
    // The separator decides how points and commas are read, and the last argument picks the 1904
    // date system for the serials.
    const Outcome<Cell> cell = parseTypedValue(c.field, c.type, c.separator, c.date1904);
    // For a failing row the input field holds the whole sentence, so the quoted field and the
    // named layout are checked as well.
    if (c.fails) {
      ASSERT_FALSE(cell);
      EXPECT_EQ(cell.error().message, c.input);
      continue;
    }
    ASSERT_TRUE(cell) << cell.error().message;
    EXPECT_EQ(cell->input, c.input);
    // Only the input is made; no result is stored beside it.
    EXPECT_FALSE(cell->cachedValue);
    if (c.numberCode) {
      EXPECT_EQ(cell->style().format, "date");
      EXPECT_EQ(cell->style().numberCode, c.numberCode);
    } else {
      // Numbers, texts and blanks must leave the style alone; a date is the one kind of value here
      // that sets a format.
      EXPECT_TRUE(cell->style().isDefault());
    }
  }
}

// A day and a month of one or two digits read under both day-first and month-first layouts, as
// other programs read them, between slashes, points or hyphens, and the cell shows the date
// with the separator it was written with; the year keeps its four digits, a year-first date its
// two-digit month and day, and what is no date is refused with the layout's sentence.
TEST(ParseTypedValue, DayFirstAndMonthFirstDatesTakeDaysAndMonthsOfOneOrTwoDigitsAndAnySeparator) {
  using T = ImportColumnType;
  // The expected serial is left empty for a refused field; the loop then builds the sentence from
  // the field and its layout.
  struct SlashCase {
    std::string field;
    ImportColumnType type;
    std::optional<std::string> input;  // the serial, or none where the field is refused
  };
  // 5/3/2025 read day first and 3/5/2025 read month first are the same day, 5 March 2025: 5
  // January 2024 is 45296, a year of 366 days leads to 45662, and 59 more days to 45721. Refused
  // rows differ from accepted ones in one point each, such as a second kind of separator, a year
  // of two digits, a blank at either end, or a letter O in place of a zero.
  const std::vector<SlashCase> cases = {
      {"5/3/2025", T::dateDMY, "45721.0"},    // 5 March 2025
      {"05/3/2025", T::dateDMY, "45721.0"},
      {"5/03/2025", T::dateDMY, "45721.0"},
      {"05/03/2025", T::dateDMY, "45721.0"},
      {"5/1/2024", T::dateDMY, "45296.0"},
      {"31/1/2025", T::dateDMY, "45688.0"},
      {"29/2/2024", T::dateDMY, "45351.0"},
      {"3/5/2025", T::dateMDY, "45721.0"},    // 5 March 2025
      {"3/05/2025", T::dateMDY, "45721.0"},
      {"12/31/2024", T::dateMDY, "45657.0"},
      {"1/1/1900", T::dateMDY, "1.0"},
      {"31/02/2025", T::dateDMY, std::nullopt},
      {"29/2/2025", T::dateDMY, std::nullopt},
      {"5/3", T::dateDMY, std::nullopt},
      {"5/3/2025x", T::dateDMY, std::nullopt},
      {"13/13/2025", T::dateDMY, std::nullopt},
      {"13/1/2025", T::dateMDY, std::nullopt},
      {"0/3/2025", T::dateDMY, std::nullopt},
      {"5/0/2025", T::dateDMY, std::nullopt},
      {"005/3/2025", T::dateDMY, std::nullopt},
      {"5/003/2025", T::dateMDY, std::nullopt},
      {"5/3/25", T::dateDMY, std::nullopt},
      {"5/3/025", T::dateMDY, std::nullopt},
      {" 5/3/2025", T::dateDMY, std::nullopt},
      {"5/3/2025 ", T::dateMDY, std::nullopt},
      {"+5/3/2025", T::dateDMY, std::nullopt},
      {"5//2025", T::dateDMY, std::nullopt},
      {"5-3-2025", T::dateDMY, "45721.0"},
      {"10.12.2026", T::dateDMY, "46366.0"},  // 10 December 2026, as a bank statement writes it
      {"10-12-2026", T::dateDMY, "46366.0"},
      {"5.3.2025", T::dateDMY, "45721.0"},
      {"12.10.2026", T::dateMDY, "46366.0"},
      {"12-10-2026", T::dateMDY, "46366.0"},
      {"31.02.2026", T::dateDMY, std::nullopt},
      {"10.12/2026", T::dateDMY, std::nullopt},
      {"10/12.2026", T::dateMDY, std::nullopt},
      {"10.12.26", T::dateDMY, std::nullopt},
      {"1O.12.2026", T::dateDMY, std::nullopt},
      {"10.Dec.2026", T::dateDMY, std::nullopt},
      {"10.12.2026.", T::dateDMY, std::nullopt},
      {"2026.12.10", T::dateDMY, std::nullopt},
      {"2026.12.10", T::dateISO, std::nullopt},
      {"2025-3-5", T::dateISO, std::nullopt},
      {"2025-03-5", T::dateISO, std::nullopt},
  };
  for (const SlashCase& c : cases) {
    SCOPED_TRACE(c.field + " as " + std::string(importColumnTypeRawValue(c.type)));
    const Outcome<Cell> cell = parseTypedValue(c.field, c.type, ".", false);
    if (!c.input) {
      ASSERT_FALSE(cell) << cell->input;
      // The sentence names the layout with slashes even if the field was written with points or
      // hyphens.
      const std::string layout = c.type == T::dateDMY ? "dd/MM/yyyy" : c.type == T::dateMDY ? "MM/dd/yyyy" : "yyyy-MM-dd";
      EXPECT_EQ(cell.error().message,
                "\u201C" + c.field + "\u201D does not match " + layout + ". Choose Text to keep it unchanged.");
      continue;
    }
    ASSERT_TRUE(cell) << cell.error().message;
    EXPECT_EQ(cell->input, *c.input);
    EXPECT_EQ(cell->style().format, "date");
    // An accepted field uses one separator throughout, so the first one found stands for both.
    const char separator = c.field[c.field.find_first_of("/.-")];
    std::string code = c.type == T::dateDMY ? "dd/mm/yyyy" : "mm/dd/yyyy";
    // The number code has the field's separator but keeps its two-digit parts: 10.12.2026 gives
    // dd.mm.yyyy, and 5-3-2025 gives dd-mm-yyyy and so shows as 05-03-2025.
    std::replace(code.begin(), code.end(), '/', separator);
    EXPECT_EQ(cell->style().numberCode, code);
  }
}

// Automatic reads a date written with points, day first, where the locale writes its own dates
// day first; anywhere else, and for dates between slashes or hyphens, which read either way
// round, it keeps the text for a date type to read. What is no real date stays text.
TEST(ParseTypedValue, AutomaticReadsADateWithPointsWhereTheLocaleWritesTheDayFirst) {
  // The flag says whether the locale writes the day first. An absent numberCode means the field
  // became a plain number or text in the default style.
  struct AutomaticCase {
    std::string field;
    bool dayFirst;
    std::string input;
    std::optional<std::string> numberCode = std::nullopt;
  };
  // The first and third rows hold the same field and differ only in the flag: with it 10.12.2026
  // becomes serial 46366, without it the text stays. 10.12 has just two parts, so it remains the
  // number 10.12 even where the day comes first.
  const std::vector<AutomaticCase> cases = {
      {"10.12.2026", true, "46366.0", "dd.mm.yyyy"},
      {"1.2.2026", true, "46054.0", "dd.mm.yyyy"},
      {"10.12.2026", false, "'10.12.2026"},
      {"10/12/2026", true, "'10/12/2026"},
      {"10-12-2026", true, "'10-12-2026"},
      {"31.02.2026", true, "'31.02.2026"},
      {"10.12.26", true, "'10.12.26"},
      {"2026.12.10", true, "'2026.12.10"},
      {"10.12", true, "10.12"},
  };
  for (const AutomaticCase& c : cases) {
    SCOPED_TRACE(c.field + (c.dayFirst ? " day first" : " month first"));
    const Outcome<Cell> cell = parseTypedValue(c.field, ImportColumnType::automatic, ".", false, c.dayFirst);
    // Unlike a date column, automatic reading does not refuse a field such as 31.02.2026; it falls
    // back to text.
    ASSERT_TRUE(cell) << cell.error().message;
    EXPECT_EQ(cell->input, c.input);
    if (c.numberCode) {
      EXPECT_EQ(cell->style().format, "date");
      EXPECT_EQ(cell->style().numberCode, *c.numberCode);
    } else {
      EXPECT_TRUE(cell->style().isDefault());
    }
  }
}

TEST(ParseTypedValue, QuotesAtMostEightyCharactersOfTheField) {
  // The sentence keeps the first 80 of the 100 letters and closes the quotation directly after
  // them.
  const std::string field(100, 'x');
  const Outcome<Cell> cell = parseTypedValue(field, ImportColumnType::number, ".", false);
  ASSERT_FALSE(cell);
  EXPECT_EQ(cell.error().message, "\u201C" + std::string(80, 'x') + "\u201D is not a number for this decimal separator.");
  // Characters, not bytes: eighty accented letters survive whole.
  std::string accents;
  // Each accented letter is an e followed by a combining accent: two code points and three bytes,
  // but one character to a reader.
  for (int i = 0; i < 90; ++i) accents += "e\u0301";
  const Outcome<Cell> dated = parseTypedValue(accents, ImportColumnType::dateISO, ".", false);
  ASSERT_FALSE(dated);
  // Eighty letters take 240 bytes. The match starts at 3 because the opening quotation mark is
  // three bytes long in UTF-8, and the closing mark directly after the letters shows that the cut
  // fell neither earlier nor inside a letter.
  EXPECT_EQ(dated.error().message.find(accents.substr(0, 80 * 3) + "\u201D"), 3u);
}

TEST(ImportColumnTypes, RawValuesAndTitlesRoundTrip) {
  // Runs over the list of types itself, so a type added to that list is checked without a change
  // here.
  for (ImportColumnType type : kImportColumnTypes)
    EXPECT_EQ(importColumnTypeFromRawValue(importColumnTypeRawValue(type)), type);
  // Raw values are matched by case, so a capital letter is enough to make a name unknown; titles
  // are separate texts for display.
  EXPECT_EQ(importColumnTypeFromRawValue("Automatic"), std::nullopt);
  EXPECT_EQ(importColumnTypeTitle(ImportColumnType::automatic), "Automatic (keep zero IDs)");
  for (ImportTextEncoding encoding : kImportTextEncodings)
    EXPECT_EQ(importTextEncodingFromRawValue(importTextEncodingRawValue(encoding)), encoding);
  EXPECT_EQ(importTextEncodingTitle(ImportTextEncoding::arabic1256), "Arabic Windows 1256");
}

TEST(ImportDatesCalendar, SerialsAndDatesAgreeBothWays) {
  // Covers about 2,190 years on either side of day zero. The step of 997 days keeps the loop short
  // and lands on different months and days.
  for (std::int64_t days = -800'000; days <= 800'000; days += 997) {
    const CivilDate date = civilFromDays(days);
    EXPECT_EQ(daysFromCivil(date), days);
  }
  EXPECT_EQ(formatDateSection(CivilDate{2024, 1, 5}, "dd/mm/yyyy"), "05/01/2024");
  // Quoted parts of a code are copied as they are, a single d or m has no leading zero, and yy
  // gives the last two digits of the year.
  EXPECT_EQ(formatDateSection(CivilDate{2024, 1, 5}, "d\"-\"m\"-\"yy"), "5-1-24");
  // The serials on both sides of 60 must skip the 29 February 1900 that the calendar does not
  // have.
  EXPECT_EQ(civilFromSerial(61), (CivilDate{1900, 3, 1}));
  EXPECT_EQ(civilFromSerial(59), (CivilDate{1900, 2, 28}));
}

TEST(DataHasPrefix, ComparesLeadingBytes) {
  // The prefix comes first and the data second. Data shorter than the prefix does not match, even
  // if the bytes it has agree.
  EXPECT_FALSE(dataHasPrefix({0xFF, 0xFE}, "\xFF"));
  // The literal is split before the a because a is a hex digit and would otherwise become part of
  // the escape.
  EXPECT_TRUE(dataHasPrefix({0xFF, 0xFE}, "\xFF\xFE" "a"));
  EXPECT_FALSE(dataHasPrefix({0xFF, 0xFE}, "\xFE\xFF"));
  EXPECT_TRUE(dataHasPrefix({}, ""));
}

// The records are the complete result, so an extra empty record or field at the end fails the
// case.
struct SplitCase {
  std::string text;
  std::string delimiter;
  Records records;
};

TEST(SplitQuotedFields, CutsRecordsAndFieldsAsQuotingSays) {
  // A quote opens quoting only at the start of a field: a"b keeps its quote, while "ab"c joins to
  // abc. A delimiter at the end adds an empty field, but a line break at the end adds no record. A
  // lone "" without a line break gives no record, and with one it gives a record of one empty
  // field, as a blank line does. CR, LF and CR LF each end a record, and the delimiter may be
  // longer than one byte.
  const std::vector<SplitCase> cases = {
      {"a,\"b,c\"\r\nd", ",", {{"a", "b,c"}, {"d"}}},
      {"\"x\"\"y\"", ",", {{"x\"y"}}},
      {"\"ab\"c", ",", {{"abc"}}},
      {"a\"b,c", ",", {{"a\"b", "c"}}},
      {"a,b,", ",", {{"a", "b", ""}}},
      {"a,b\n", ",", {{"a", "b"}}},
      {"", ",", {}},
      {"\"\"", ",", {}},
      {"\"\"\n", ",", {{""}}},
      {"\"line one\nline two\",x\n", ",", {{"line one\nline two", "x"}}},
      {"\xEF\xBB\xBFid,name\n", ",", {{"id", "name"}}},
      {"a\rb\n\nc", ",", {{"a"}, {"b"}, {""}, {"c"}}},
      {"a\tb,c\n", "\t", {{"a", "b,c"}}},
      {"1;2\xC2\xA7" "3", "\xC2\xA7", {{"1;2", "3"}}},
      {"a,b\nc\nd,e,f", ",", {{"a", "b"}, {"c"}, {"d", "e", "f"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto records = splitQuotedFields(c.text, c.delimiter);
    ASSERT_TRUE(records) << records.error().message;
    EXPECT_EQ(*records, c.records);
  }
  // An unclosed quote is refused wherever it stands: in the first field, in a later one whose text
  // runs over a line break, or as the only character.
  for (const std::string text : {"\"abc", "a,\"b\nc", "\""}) {
    const auto records = splitQuotedFields(text, ",");
    ASSERT_FALSE(records) << text;
    EXPECT_EQ(records.error().message, "An opening quote in this file has no closing quote.");
  }
}

// The splitter takes a file in pieces: a quote, a CR LF or a delimiter cut between two pieces
// must split exactly as the whole text does.
TEST(QuotedFieldSplitterPieces, EveryCutGivesTheSameRecords) {
  // The delimiter is the two-byte section sign, so the comma is ordinary text. The records are
  // a"b,c with an empty field, then x CR LF y with z, then an empty field with qw. A lone CR
  // closes the last one.
  const std::string text = "\"a\"\"b\",c\xC2\xA7\r\n\"x\r\ny\"\xC2\xA7z\r\n\"\"\xC2\xA7\"q\"w\r";
  const auto whole = splitQuotedFields(text, "\xC2\xA7");
  ASSERT_TRUE(whole);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // Takes each pair of cuts in the 32 bytes, 561 in all. Equal cuts make the middle piece empty,
    // and cuts one byte apart feed a single byte between two longer pieces.
    for (std::size_t second = cut; second <= text.size(); ++second) {
      Records records;
      // The splitter carries its state from piece to piece, so each pair of cuts starts a new one.
      // The callback gets the fields by reference and copies them into the records.
      QuotedFieldSplitter splitter("\xC2\xA7", SplitLimits{},
                                   [&](std::vector<std::string>& fields) { records.push_back(fields); });
      ASSERT_TRUE(splitter.feed(std::string_view(text).substr(0, cut)));
      ASSERT_TRUE(splitter.feed(std::string_view(text).substr(cut, second - cut)));
      ASSERT_TRUE(splitter.feed(std::string_view(text).substr(second)));
      // Only the end of the input can settle that the last CR has no LF after it, so finish has to
      // come after the last piece and before the records are compared.
      ASSERT_TRUE(splitter.finish());
      EXPECT_EQ(records, *whole) << "cut at " << cut << " and " << second;
    }
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// Encoding must give one fixed text and decoding must give the same options back. Text that lacks
// a key or has a wrong value gives no options at all instead of filling the gap with a default.
TEST(ImportOptionsJson, RoundTripsAndNeedsEveryKey) {
  DelimitedImportOptions options;
  options.delimiter = "\t";
  options.encoding = ImportTextEncoding::utf16LE;
  options.header = false;
  // Column numbers are integers here but become string keys in the JSON, since its object keys
  // must be strings.
  options.types = {{0, ImportColumnType::dateDMY}, {12, ImportColumnType::skip}};
  options.decimalSeparator = ",";
  const std::string json = encodeImportOptions(options);
  // The keys are in alphabetical order. The literal is raw, so the tab has to appear as a
  // backslash and a t.
  EXPECT_EQ(json, R"({"decimalSeparator":",","delimiter":"\t","encoding":"utf16LE","header":false,)"
                  R"("types":{"0":"dateDMY","12":"skip"}})");
  EXPECT_EQ(decodeImportOptions(json), options);
  // In order: no decimalSeparator, an unknown encoding, a column key that is not a number, a type
  // name in the wrong case, a header given as 1 instead of true, an array in place of an object,
  // and JSON that breaks off.
  for (const std::string refused : {
           R"({"delimiter":",","encoding":"utf8","header":true,"types":{}})",
           R"({"delimiter":",","encoding":"latin1","header":true,"types":{},"decimalSeparator":"."})",
           R"({"delimiter":",","encoding":"utf8","header":true,"types":{"x":"text"},"decimalSeparator":"."})",
           R"({"delimiter":",","encoding":"utf8","header":true,"types":{"1":"Text"},"decimalSeparator":"."})",
           R"({"delimiter":",","encoding":"utf8","header":1,"types":{},"decimalSeparator":"."})", "[1]", "{"})
    EXPECT_EQ(decodeImportOptions(refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace tarnell
