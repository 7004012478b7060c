// What typing a text into a cell stores: formula, number with its implied format, boolean,
// error literal or text.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/local_calendar.h"
#include "common/typed_number.h"
#include "user_input_fixture.h"

namespace vantrel::testing {
namespace {

using TypedValues = InputTest;

// Every typing goes into D5, so each row replaces the formula of the row before. The expected text
// is rebuilt from the parsed tree with D5 as its context. It therefore matches only if the
// references were parsed relative to that same cell. A leading plus is dropped ("+A1" comes back
// as "=A1"), but a leading minus is part of the expression and stays.
TEST_F(TypedValues, FormulasAreParsedForTheirCellAndMissingLastBracketIsSupplied) {
  struct Case {
    const char* typed;
    const char* stored;  // the formula as the user sees it again
  };
  for (const Case& c : std::vector<Case>{
           {"=SUM(A1:A3", "=SUM(A1:A3)"},
           {"=SUM(A1:A3)", "=SUM(A1:A3)"},
           {"+A1", "=A1"},
           {"-B2*2", "=-B2*2"},
           {"=Sheet2!B3+1", "=Sheet2!B3+1"},
       }) {
    SCOPED_TRACE(c.typed);
    type_ok(5, 4, c.typed);
    ASSERT_TRUE(cell(5, 4)->is<StoredCell::Formula>());
    // Typing only stores and parses; nothing has evaluated the workbook yet, so the result is
    // still pending.
    EXPECT_TRUE(cell(5, 4)->get_if<StoredCell::Formula>()->result.is_pending());
    EXPECT_FALSE(tree_at(5, 4).is<node::ParseError>());
    EXPECT_EQ(formula_text(5, 4), c.stored);
  }
}

// Two brackets are missing here and only one is ever supplied, so the repaired text fails as well.
// The error then holds what was typed, without the equals sign and without the added bracket.
TEST_F(TypedValues, AFormulaThatStillFailsKeepsItsFirstParseError) {
  type_ok(1, 1, "=SUM((A1");
  ASSERT_TRUE(cell(1, 1)->is<StoredCell::Formula>());
  const auto* error = tree_at(1, 1).get_if<node::ParseError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->formula, "SUM((A1");
}

// The digits typed shape the format. "12%" has no decimals and gives "#,##0%", while "12.5%" gives
// two places. In "3/14/2024" the one-digit month gives "m" and the two-digit day "dd". The value
// 45365 is 14 March 2024 counted in days from 30 December 1899, so both date rows expect the same
// number.
TEST_F(TypedValues, NumbersTakeTheFormatTheirTypingImplies) {
  struct Case {
    const char* typed;
    double value;
    const char* format;
  };
  for (const Case& c : std::vector<Case>{
           {"12%", 0.12, "#,##0%"},
           {"12.5%", 0.125, "#,##0.00%"},
           {"$1,234.50", 1234.5, "$#,##0.00"},
           {"-$5", -5, "$#,##0"},
           {"1,234", 1234, "#,##0"},
           {"1e5", 100000, "0.00E+00"},
           {"1234.5", 1234.5, "general"},
           {"+5", 5, "general"},
           {"-5", -5, "general"},
           {"3/14/2024", 45365, "m/dd/yyyy"},
           {"2024-03-14", 45365, "yyyy-mm-dd"},
       }) {
    SCOPED_TRACE(c.typed);
    // A new model for each row: in a shared cell the format left by one typing could affect the
    // format chosen for the next.
    Model fresh = make_input_model();
    ASSERT_TRUE(fresh.set_user_input(0, 2, 2, c.typed).ok());
    std::optional<CellView> stored = fresh.cell_at(0, 2, 2);
    ASSERT_TRUE(stored && (*stored)->is<StoredCell::Number>());
    // Percent values come from a division or its like, so the comparison allows for the last bits
    // of rounding.
    EXPECT_DOUBLE_EQ((*stored)->get_if<StoredCell::Number>()->value, c.value);
    EXPECT_EQ(fresh.styles.get_style(static_cast<std::int32_t>((*stored)->style_index()))->num_fmt, c.format);
  }
}

// "#NV" is the German spelling of #N/A and is plain text in English. A lone "=", "+" or "-" has
// nothing after it to calculate and stays text, although "+A1" is a formula. Booleans are accepted
// in lower case too.
TEST_F(TypedValues, BooleansErrorLiteralsAndTextInEnglish) {
  type_ok(1, 1, "TRUE");
  type_ok(1, 2, "false");
  type_ok(1, 3, "#N/A");
  type_ok(1, 4, "#DIV/0!");
  type_ok(1, 5, "#NV");
  type_ok(1, 6, "=");
  type_ok(1, 7, "+");
  type_ok(1, 8, "hello world");
  type_ok(1, 9, "-");
  EXPECT_EQ(cell(1, 1), StoredCell::boolean(true));
  EXPECT_EQ(cell(1, 2), StoredCell::boolean(false));
  EXPECT_EQ(cell(1, 3), StoredCell::error(ErrorKind::NA));
  EXPECT_EQ(cell(1, 4), StoredCell::error(ErrorKind::DIV));
  EXPECT_EQ(text_at(1, 5), "#NV");
  EXPECT_EQ(text_at(1, 6), "=");
  EXPECT_EQ(text_at(1, 7), "+");
  EXPECT_EQ(text_at(1, 8), "hello world");
  EXPECT_EQ(text_at(1, 9), "-");
}

// The counterpart of the English test: "#NV" now becomes the same error kind that "#N/A" gives
// there. "WAHR", the German word for true, remains text.
TEST(TypedValuesInGerman, ErrorTextsFollowTheLanguageButBooleansStayEnglish) {
  Model model = make_input_model("de", "de");
  ASSERT_TRUE(model.set_user_input(0, 1, 1, "#NV").ok());
  ASSERT_TRUE(model.set_user_input(0, 1, 2, "WAHR").ok());
  ASSERT_TRUE(model.set_user_input(0, 1, 3, "TRUE").ok());
  EXPECT_EQ(model.cell_at(0, 1, 1)->clone(), StoredCell::error(ErrorKind::NA));
  EXPECT_TRUE(model.cell_at(0, 1, 2)->cell().is<StoredCell::SharedText>());
  EXPECT_EQ(model.cell_at(0, 1, 3)->clone(), StoredCell::boolean(true));
}

// The apostrophe is taken off before storing and stops any further reading of the text, so "=1+2"
// is no formula and "TRUE" no boolean. The only trace of it is quote_prefix in the style.
TEST_F(TypedValues, ALeadingApostropheKeepsTheTextAndMarksTheStyle) {
  type_ok(2, 2, "'=1+2");
  EXPECT_EQ(text_at(2, 2), "=1+2");
  EXPECT_TRUE(style_of(2, 2).quote_prefix);

  // The mark belongs to that typing only: a number typed next drops it.
  type_ok(2, 2, "5");
  ASSERT_TRUE(cell(2, 2)->is<StoredCell::Number>());
  EXPECT_FALSE(style_of(2, 2).quote_prefix);

  type_ok(3, 2, "'TRUE");
  EXPECT_EQ(text_at(3, 2), "TRUE");
  type_ok(4, 2, "'");
  // text_at gives no value for a cell that is not text, so this also shows that a lone apostrophe
  // stores an empty text rather than clearing the cell.
  EXPECT_EQ(text_at(4, 2), "");
}

// The style is set on the position before anything is typed there. Each kind of input then goes
// into the same cell, and bold has to survive all of them, including the change of number format
// that "12%" brings.
TEST_F(TypedValues, TypedValuesKeepTheCellsOwnStyle) {
  Result<Style> base = model.styles.get_style(0);
  Style bold = *base;
  bold.font.bold = true;
  const auto bold_index = static_cast<std::uint32_t>(model.styles.get_or_create_style_index(bold));
  ASSERT_TRUE(model.worksheet_at(0).set_cell_style(3, 3, bold_index).ok());

  // "12%" has to stay last, because the check after the loop reads the format which the final
  // typing leaves behind.
  for (const char* typed : {"7", "TRUE", "#REF!", "text", "=1+1", "12%"}) {
    SCOPED_TRACE(typed);
    type_ok(3, 3, typed);
    EXPECT_TRUE(style_of(3, 3).font.bold);
  }
  EXPECT_EQ(format_of(3, 3), "#,##0%");
}

TEST_F(TypedValues, EmptyInputClearsTheCellButKeepsItsStyle) {
  format_cell(2, 5, "0.00");
  type_ok(2, 5, "3.5");
  type_ok(2, 5, "");
  // The cell must still exist as an Empty one, not vanish, since it carries the style.
  ASSERT_TRUE(cell(2, 5)->is<StoredCell::Empty>());
  EXPECT_EQ(format_of(2, 5), "0.00");
}

// Only the cell's own format survives, not the order in which the date is read: "3/4/2025" is 4
// March and the cell shows it as 04/03/2025.
TEST_F(TypedValues, ADateTypedIntoADateCellKeepsTheCellsDateFormat) {
  format_cell(1, 1, "dd/mm/yyyy");
  type_ok(1, 1, "3/4/2025");
  EXPECT_EQ(cell(1, 1)->get_if<StoredCell::Number>()->value, 45720);  // 4 March 2025: "en" reads month first
  EXPECT_EQ(format_of(1, 1), "dd/mm/yyyy");

  // A format that is no date gives way to the typed one.
  format_cell(1, 2, "0.00");
  type_ok(1, 2, "3/4/2025");
  EXPECT_EQ(format_of(1, 2), "m/d/yyyy");
}

TEST(TypedValuesInLocales, DatesAreReadInTheOrderOfTheLocale) {
  Model british = make_input_model("en-GB");
  ASSERT_TRUE(british.set_user_input(0, 1, 1, "14/03/2024").ok());
  const StoredCell stored = british.cell_at(0, 1, 1)->clone();
  ASSERT_TRUE(stored.is<StoredCell::Number>());
  EXPECT_EQ(stored.get_if<StoredCell::Number>()->value, 45365);
  EXPECT_EQ(british.styles.get_style(static_cast<std::int32_t>(stored.style_index()))->num_fmt, "dd/mm/yyyy");

  // Month first in "en": there is no 14th month, so the text stays text.
  Model american = make_input_model("en");
  ASSERT_TRUE(american.set_user_input(0, 1, 1, "14/03/2024").ok());
  EXPECT_TRUE(american.cell_at(0, 1, 1)->cell().is<StoredCell::SharedText>());
}

// Day 0 is 30 December 1899, so (2024, 3, 14) gives 45365, the number written out in the tests
// above.
double typed_values_serial(int year, unsigned month, unsigned day) {
  return static_cast<double>(typed_number::days_from_civil(year, month, day) -
                             typed_number::days_from_civil(1899, 12, 30));
}

// Dates written with the month's name, in either order, and day and month without a year, as
// each locale writes them. A date without a year takes the year of today's date (a clock fixed
// in 2019 here). The format shows the date as it was typed.
TEST(TypedValuesInLocales, DatesWithTheMonthsNameOrWithoutAYearAreNumbers) {
  const local_calendar::FixedClockScope clock(1'561'982'400'000);  // 1 July 2019, 12:00 UTC
  // Must be the year of the fixed clock above; the rows typed without a year expect it.
  const int year = 2019;
  const auto serial = typed_values_serial;
  const double march15 = serial(2026, 3, 15);
  struct Case {
    const char* locale;
    const char* typed;
    std::optional<double> value;  // none: the text stays text
    const char* format;
  };
  // Month names belong to the locale, in any case of letters: "15-Mär-2026" is a date in "de" and
  // text in "en". Separators matter too: "3/15" is a date in "en", but "3-15" and "15Mar2026" are
  // not, and 30 February does not exist. The two-digit year 26 means 2026. The ä is written as its
  // two UTF-8 bytes; a hex escape runs on through following letters a to f, so split the literal
  // if one comes next.
  const std::vector<Case> cases = {
      {"en", "Mar 15, 2026", march15, "mmm dd, yyyy"},
      {"en", "March 15, 2026", march15, "mmmm dd, yyyy"},
      {"en", "March 15 2026", march15, "mmmm dd yyyy"},
      {"en", "15 Mar 2026", march15, "dd mmm yyyy"},
      {"en", "15-Mar-2026", march15, "dd-mmm-yyyy"},
      {"en", "5-mar-26", serial(2026, 3, 5), "d-mmm-yy"},
      {"en", "15-Mar", serial(year, 3, 15), "dd-mmm"},
      {"en", "Mar 5", serial(year, 3, 5), "mmm d"},
      {"en", "3/15", serial(year, 3, 15), "m/dd"},
      {"en", "Feb 30, 2026", std::nullopt, ""},
      {"en", "15-M\xC3\xA4r-2026", std::nullopt, ""},
      {"en", "15Mar2026", std::nullopt, ""},
      {"en", "3-15", std::nullopt, ""},
      {"de", "15. M\xC3\xA4rz 2026", march15, "dd. mmmm yyyy"},
      {"de", "15 m\xC3\xA4rz 2026", march15, "dd mmmm yyyy"},
      {"de", "15-M\xC3\xA4r-2026", march15, "dd-mmm-yyyy"},
      {"de", "15. M\xC3\xA4r", serial(year, 3, 15), "dd. mmm"},
      {"de", "15.3.", serial(year, 3, 15), "dd.m."},
      {"de", "Mar 15, 2026", std::nullopt, ""},
      {"de", "3/15", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    Model model = make_input_model(c.locale, c.locale);
    ASSERT_TRUE(model.set_user_input(0, 1, 1, c.typed).ok());
    const StoredCell stored = model.cell_at(0, 1, 1)->clone();
    // Rows without a value check only that text was stored; their empty format is not looked at.
    if (!c.value) {
      EXPECT_TRUE(stored.is<StoredCell::SharedText>());
      continue;
    }
    ASSERT_TRUE(stored.is<StoredCell::Number>());
    EXPECT_EQ(stored.get_if<StoredCell::Number>()->value, *c.value);
    EXPECT_EQ(model.styles.get_style(static_cast<std::int32_t>(stored.style_index()))->num_fmt, c.format);
  }
}

// A date typed without its year takes the year of the local date in the model's zone, the
// calendar TODAY reads there (the application sends its computer's zone), not the year in UTC:
// at 04:30 UTC on 1 January 2020 it is still 2019 in New York.
TEST(TypedValuesInLocales, ADateWithoutAYearTakesTheYearOfTheModelsZone) {
  // The same instant is 23:30 on 31 December 2019 in New York, 20:30 in Los Angeles and 13:30 on 1
  // January 2020 in Tokyo.
  const local_calendar::FixedClockScope clock(1'577'853'000'000);  // 2020-01-01 04:30 UTC
  struct Case {
    const char* zone;
    int year;
  };
  for (const Case& c : std::vector<Case>{{"America/New_York", 2019}, {"America/Los_Angeles", 2019},
                                         {"UTC", 2020}, {"Asia/Tokyo", 2020}, {"", 2020}}) {
    SCOPED_TRACE(c.zone);
    Model model = make_input_model("en");
    // The zone has to be set before typing, because the year is settled when the text is stored,
    // not when the workbook is evaluated.
    model.timezone = c.zone;
    ASSERT_TRUE(model.set_user_input(0, 1, 1, "15-Mar").ok());
    ASSERT_TRUE(model.set_user_input(0, 2, 1, "=TODAY()").ok());
    // TODAY has no result until the workbook is evaluated; the typed date needs no evaluation.
    model.evaluate_workbook();
    const StoredCell stored = model.cell_at(0, 1, 1)->clone();
    ASSERT_TRUE(stored.is<StoredCell::Number>());
    EXPECT_EQ(stored.get_if<StoredCell::Number>()->value, typed_values_serial(c.year, 3, 15));
    // TODAY in the same zone is in that year too.
    const Result<CellValue> today = model.get_cell_value(0, 2, 1);
    ASSERT_TRUE(today);
    const double* serial = std::get_if<double>(&today->data);
    ASSERT_NE(serial, nullptr);
    // Both bounds are inclusive because TODAY falls right on them: 31 December 2019 in New York, 1
    // January 2020 in Tokyo.
    EXPECT_GE(*serial, typed_values_serial(c.year, 1, 1));
    EXPECT_LE(*serial, typed_values_serial(c.year, 12, 31));
  }
  // A zone the database does not know reads no such date: the text stays text.
  Model unknown = make_input_model("en");
  unknown.timezone = "Nowhere/Special";
  ASSERT_TRUE(unknown.set_user_input(0, 1, 1, "15-Mar").ok());
  EXPECT_TRUE(unknown.cell_at(0, 1, 1)->cell().is<StoredCell::SharedText>());
}

// Typed text uses a dot for thousands and a comma for decimals, so "1.234,50 €" is 1234.5. The
// stored format code keeps the comma for thousands and the dot for decimals whatever the locale,
// and drops the space before the euro sign.
TEST(TypedValuesInLocales, SpanishAmountsUseItsSeparatorsAndEuroWithAPlainSpace) {
  Model model = make_input_model("es", "es");
  struct Case {
    const char* typed;
    double value;
    const char* format;
  };
  std::int32_t row = 0;
  for (const Case& c : std::vector<Case>{
           {"1.234,50 €", 1234.5, "#,##0.00€"},
           {"12 €", 12, "#,##0€"},
           {"3,5", 3.5, "general"},
           {"12,5%", 0.125, "#,##0.00%"},
       }) {
    SCOPED_TRACE(c.typed);
    // Each amount gets a row of its own, starting at 1, so no format carries over from the one
    // before.
    ASSERT_TRUE(model.set_user_input(0, ++row, 1, c.typed).ok());
    const StoredCell stored = model.cell_at(0, row, 1)->clone();
    ASSERT_TRUE(stored.is<StoredCell::Number>());
    EXPECT_DOUBLE_EQ(stored.get_if<StoredCell::Number>()->value, c.value);
    EXPECT_EQ(model.styles.get_style(static_cast<std::int32_t>(stored.style_index()))->num_fmt, c.format);
  }
}

TEST_F(TypedValues, WebAndMailAddressesBecomeUnderlinedHyperlinks) {
  type_ok(1, 1, "www.example.com");
  EXPECT_EQ(text_at(1, 1), "www.example.com");
  // Links are kept by the worksheet under row and column, apart from the cell, whose text stays as
  // typed.
  ASSERT_EQ(model.worksheet_at(0).hyperlinks.count({1, 1}), 1u);
  EXPECT_EQ(model.worksheet_at(0).hyperlinks.at({1, 1}).target, "https://www.example.com");
  EXPECT_TRUE(style_of(1, 1).font.underline);
  EXPECT_EQ(style_of(1, 1).font.color, Color::theme_color(10, 0.0));

  type_ok(1, 2, "someone@localhost");
  type_ok(1, 3, "see www.example.com");
  // Still only the first link: the domain "localhost" has no dot, and an address inside a longer
  // text does not count.
  EXPECT_EQ(model.worksheet_at(0).hyperlinks.size(), 1u);
  EXPECT_FALSE(style_of(1, 2).font.underline);

  // Clearing the cell removes its link.
  type_ok(1, 1, "");
  EXPECT_TRUE(model.worksheet_at(0).hyperlinks.empty());
}

TEST(HyperlinkTargets, WebMailAndPlainTexts) {
  struct Case {
    const char* text;
    std::optional<std::string> target;
  };
  for (const Case& c : std::vector<Case>{
           {"www.example.com", "https://www.example.com"},
           {"  www.example.com\t", "https://www.example.com"},
           {"HTTP://Example.org/A", "HTTP://Example.org/A"},
           {"ftps://files.example.org", "ftps://files.example.org"},
           {"mailto:x", "mailto:x"},
           {"someone@example.com", "mailto:someone@example.com"},
           {"http://", std::nullopt},
           {"www.x", std::nullopt},
           {"www..x.com", std::nullopt},
           {"someone@localhost", std::nullopt},
           {"@example.com", std::nullopt},
           {"a@b@example.com", std::nullopt},
           {"a@.example.com", std::nullopt},
           {"a@example.com.", std::nullopt},
           {"see www.example.com", std::nullopt},
           {"www.example.com\u00A0more", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hyperlink_target_for_text(c.text), c.target);
  }
}

TEST_F(TypedValues, EqualTextsShareOneSharedText) {
  type_ok(1, 1, "north");
  type_ok(2, 1, "south");
  type_ok(3, 1, "north");
  EXPECT_EQ(cell(1, 1)->get_if<StoredCell::SharedText>()->index, cell(3, 1)->get_if<StoredCell::SharedText>()->index);
  // Three cells were typed, but "north" is stored once.
  EXPECT_EQ(model.shared_strings.size(), 2u);

  // Texts that the model builder put in directly are found as well.
  model.shared_strings.push_back("east");
  ASSERT_TRUE(model.set_text_cell(0, 4, 1, "east", 0).ok());
  // "east" was third in the list, so index 2 shows that the existing entry was used instead of a
  // second one being added.
  EXPECT_EQ(cell(4, 1), StoredCell::shared_text(2));
  EXPECT_EQ(model.shared_strings.size(), 3u);

  // A refused position adds no text.
  EXPECT_EQ(model.set_text_cell(0, 0, 1, "west", 0).error().message, "Incorrect row or column");
  EXPECT_EQ(model.shared_strings.size(), 3u);
}

TEST_F(TypedValues, NumbersKeepingTheStyleOfTheirPlace) {
  // A text typed with an apostrophe: the number keeps that style less the mark.
  type_ok(1, 1, "'12");
  // "'12" left a text with the quote mark in its style; writing a number there must clear the
  // mark, as typing one does.
  ASSERT_TRUE(model.set_cell_number_keep_style(0, 1, 1, 5).ok());
  EXPECT_EQ(cell(1, 1)->get_if<StoredCell::Number>()->value, 5);
  EXPECT_FALSE(style_of(1, 1).quote_prefix);

  // An empty cell of a styled row takes the row's style.
  Style row_style = *model.styles.get_style(0);
  row_style.num_fmt = "0.000";
  const auto row_index = static_cast<std::uint32_t>(model.styles.get_or_create_style_index(row_style));
  model.worksheet_at(0).row_infos.push_back(RowInfo{7, 16, 0, 1, 0, row_index});
  ASSERT_TRUE(model.set_cell_number_keep_style(0, 7, 3, 5).ok());
  // Row 7 has no cell in column 3 beforehand, so the style can come only from the row's record.
  EXPECT_EQ(cell(7, 3), StoredCell::number(5, row_index));

  // No target guard: a covered cell of a merged area takes the number all the same.
  model.worksheet_at(0).merged_ranges.push_back(CellArea{10, 1, 2, 2});
  // The merged area starts at row 10, column 1 and is two by two, so row 11, column 2 is its far
  // corner.
  EXPECT_TRUE(model.set_cell_number_keep_style(0, 11, 2, 5).ok());

  Status nan = model.set_cell_number_keep_style(0, 1, 1, std::nan(""));
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().message, "A cell cannot hold the number nan");
  // The refusal comes before any change: the 5 written at the start of the test is still there.
  EXPECT_EQ(cell(1, 1)->get_if<StoredCell::Number>()->value, 5);
  // Column 16385 is one past the last column of a sheet, 16384.
  EXPECT_EQ(model.set_cell_number_keep_style(0, 1, 16385, 5).error().message, "Incorrect row or column");
  EXPECT_EQ(model.set_cell_number_keep_style(9, 1, 1, 5).error().message, "Invalid sheet index");
}

}  // namespace
}  // namespace vantrel::testing
