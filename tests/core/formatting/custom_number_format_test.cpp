#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formatting/CustomNumberFormat.h"
#include "formatting/CellValueText.h"
#include "format_code_table.h"

namespace tarnell {
namespace {

struct DisplayCase {
  double value;
  const char* kind;  // the style's coarse kind
  std::optional<std::string> code;
  const char* text;
  std::optional<std::string> color;
  bool date1904 = false;
};

// Each number shows its text and its colour, and the colour lookup alone agrees.
void expectDisplayCases(const std::vector<DisplayCase>& cases) {
  for (const DisplayCase& c : cases) {
    CellStyle style;
    style.format = c.kind;
    style.numberCode = c.code;
    const FormattedText shown = cellDisplayText(Value::number(c.value), style, c.date1904, nullptr);
    EXPECT_EQ(shown.text, c.text) << c.code.value_or("(none)") << " with " << c.value;
    EXPECT_EQ(shown.color, c.color) << c.code.value_or("(none)") << " with " << c.value;
    EXPECT_EQ(numberFormatColor(c.code, c.value), c.color) << c.code.value_or("(none)");
  }
}

const std::optional<std::string> kNone;
const std::string kRed = "#FF0000";

// Numbers under custom codes, the grid's main path.
TEST(CellDisplayText, NumbersUnderCustomCodes) {
  const std::vector<DisplayCase> cases{
      {1234.5, "number", "#,##0.00", "1,234.50", kNone},
      {-1234.5, "number", "#,##0.00", "\u22121,234.50", kNone},
      {-1234.5, "number", "#,##0.00;(#,##0.00)", "(1,234.50)", kNone},
      {0, "number", "0;0;\"zero\"", "zero", kNone},
      {0.125, "percent", "0.0%", "12.5%", kNone},
      {1234567, "number", "#,##0,", "1,235", kNone},
      {5000000, "number", "0,,\"M\"", "5M", kNone},
      {0, "number", "#,###", "", kNone},
      {0, "number", "??.??", "    ", kNone},
      {101, "number", "[>100]\"big\";[<=100]\"small\"", "big", kNone},
      {100, "number", "[>100]\"big\";[<=100]\"small\"", "small", kNone},
      {50, "number", "[>100]0;[<0]0", "", kNone},
      {1234.5, "currency", "[$\u20AC-407] #,##0.00", "\u20AC 1.234,50", kNone},
      // Rounding from 15 significant digits, halves away from zero, as the engine's TEXT does.
      {2.5, "number", "0", "3", kNone},
      {1.005, "number", "0.00", "1.01", kNone},
      {-0.04, "number", "0.0", "0.0", kNone},  // no minus on a value that shows as zero
      {0.999, "number", "0.00", "1.00", kNone},
      // Scientific, fractions, literals between digits.
      {12345, "number", "0.00E+00", "1.23E+04", kNone},
      {0.000123, "number", "0.00E+00", "1.23E-04", kNone},
      {99999, "number", "0.00E+00", "1.00E+05", kNone},
      {12345, "number", "##0.0E+0", "12.3E+3", kNone},
      {1.5, "number", "# ?/?", "1 1/2", kNone},
      {-1.5, "number", "# ?/?", "\u22121 1/2", kNone},
      {3, "number", "# ?/?", "3    ", kNone},
      {2.125, "number", "# ?/8", "2 1/8", kNone},
      {0.3333, "number", "# ?\?/?\?", "  1/3 ", kNone},
      {1.5, "number", "?/?", "3/2", kNone},
      {1e20, "number", "# ?/?", "100000000000000000000    ", kNone},  // no fraction past 15 digits
      {123456789, "number", "000-00-0000", "123-45-6789", kNone},
      {1234.5, "currency", "$#,##0.00_);($#,##0.00)", "$1,234.50 ", kNone},
      {-1234.5, "currency", "$#,##0.00_);[Red]($#,##0.00)", "($1,234.50)", kRed},
      {-5, "currency", "$#,##0", "\u2212$5", kNone},
      // Colour tags, in any letter case and by palette number; quoted text is no tag.
      {-4, "number", "0;[Red]-0", "-4", kRed},
      {4, "number", "0;[Red]-0", "4", kNone},
      {1, "number", "[BLUE]0.00", "1.00", std::string("#0000FF")},
      {5, "number", "[Color10]0", "5", std::string("#008000")},
      {5, "number", "[Color57]0", "5", kNone},
      {5, "number", "\"[Red]\"0", "[Red]5", kNone},
      {150, "number", "[>100][Magenta]0;[Cyan]0", "150", std::string("#FF00FF")},
      // General inside a code, and codes without placeholders.
      {-5, "number", "General;[Red]-General", "-5", kRed},
      {0.5, "number", "[Blue]General", "0.5", std::string("#0000FF")},
      {7, "number", "\"fixed\"", "fixed", kNone},
      {-7.5, "number", "", "-7.5", kNone},  // an empty code reads as General, never hides the number
      {-7.5, "number", ";;;", "", kNone},   // three empty sections do hide it
      {1234.5, "currency", "#,##0.00 [$\u20AC-407]", "1.234,50 \u20AC", kNone},  // the symbol where it is written
      {-0.001, "currency", "$#,##0.00", "$0.00", kNone},
      {-0.25, "percent", "0.00%", "\u221225.00%", kNone},
  };
  expectDisplayCases(cases);
}

// Codes real files carry that the grid shows as the files' program shows them: a fraction of
// a number below one, lower-case exponents, one-letter AM/PM, elapsed hours beside quoted text,
// and conditions that leave a value to General.
TEST(CellDisplayText, CodesFromRealFiles) {
  const std::vector<DisplayCase> cases{
      {0.5, "number", "# ?/?", " 1/2", kNone},
      {0.75, "number", "|#\\:#/#|", "|3/4|", kNone},
      {12345, "number", "0.00e+00", "1.23e+04", kNone},
      // Without a sign the exponent letter shows as typed, signed only when negative.
      {100000, "number", "0e0", "1e5", kNone},
      {0.00001, "number", "0e0", "1e-5", kNone},
      {-1500, "number", "0.0e0", "\u22121.5e3", kNone},
      {100000, "number", "0E0", "1E5", kNone},
      {1.5, "number", "[h] \"hours\"", "36 hours", kNone},
      {1.5, "number", "\"Total \"[h]:mm", "Total 36:00", kNone},
      {1.5, "number", "[<10]#\" Wow\"", "2 Wow", kNone},
      {10, "number", "[<10]#\" Wow\"", "10", kNone},
      {10, "number", "[<>10]#\" Wow\"", "10", kNone},
      {11, "number", "[<>10]#\" Wow\"", "11 Wow", kNone},
      {1, "number", "[< 10]#\" Wow\"", "1 Wow", kNone},
      {5, "number", "[>10]0.0;0", "5", kNone},
      {0.75, "date", "h:mm a/p", "6:00 p", kNone},
      {0.25, "date", "h:mm A/P", "6:00 A", kNone},
  };
  expectDisplayCases(cases);
}

// The grid against the shared table of format codes (the engine's TEXT answers the same table
// in tests/abi).
void expectTabledDisplay(const std::vector<format_code_table::Row>& rows, const char* kind) {
  // The grid's own minus sign where TEXT writes "-" before a negative value.
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const format_code_table::Row& row : rows) {
    const std::string text = row.text;
    texts.push_back(row.value < 0 && text.starts_with('-') ? "\u2212" + text.substr(1) : text);
  }
  std::vector<DisplayCase> cases;
  for (std::size_t i = 0; i < rows.size(); ++i)
    cases.push_back({rows[i].value, kind, std::string(rows[i].code), texts[i].c_str(), kNone});
  expectDisplayCases(cases);
}

TEST(CellDisplayText, ScientificCodesAsTabled) { expectTabledDisplay(format_code_table::scientific_rows(), "number"); }

TEST(CellDisplayText, ElapsedCodesAsTabled) { expectTabledDisplay(format_code_table::elapsed_rows(), "date"); }

// A cell in the General format shows what TEXT writes for "General", its own minus sign included.
TEST(CellDisplayText, GeneralAsTabled) {
  for (const format_code_table::Row& row : format_code_table::general_rows()) {
    for (const std::optional<std::string>& code : {std::optional<std::string>(), std::optional<std::string>(row.code)})
      expectDisplayCases({{row.value, "general", code, row.text, kNone}});
  }
}

TEST(CellDisplayText, DatesAndTimesInBothDateSystems) {
  const std::vector<DisplayCase> cases{
      {45000, "date", "yyyy-mm-dd", "2023-03-15", kNone},
      {60, "date", "d/m/yyyy", "29/2/1900", kNone},
      {61, "date", "yyyy-mm-dd", "1900-03-01", kNone},
      {0, "date", "yyyy-mm-dd", "1900-01-00", kNone},
      {0.5, "date", "dd", "00", kNone},
      {1.5, "date", "[h]:mm:ss", "36:00:00", kNone},
      {-1.5, "date", "[h]:mm:ss", "\u221236:00:00", kNone},
      // Elapsed hours between quoted texts are each the count; a negative time's sign comes
      // before the first text (the files' cached texts).
      {1.125, "date", "\"It was \"[h]\" [yes, \"[h]\"] hours\"", "It was 27 [yes, 27] hours", kNone},
      {-1.125, "date", "\"It was \"[h]\" [yes, \"[h]\"] hours\"", "\u2212It was 27 [yes, 27] hours", kNone},
      {1.5, "date", "\"[h]\" [h]:mm", "[h] 36:00", kNone},
      {0.001, "date", "[mm]:ss", "01:26", kNone},
      {2958466, "date", "yyyy-mm-dd", "#NUM!", kNone},
      {-1, "date", "yyyy-mm-dd", "#NUM!", kNone},
      {0.75, "date", "h:mm AM/PM", "6:00 PM", kNone},
      {0.75, "date", "hh:mm", "18:00", kNone},
      {60.0 / 86400, "date", "mm:ss", "01:00", kNone},  // "mm" before seconds is minutes
      {45000, "date", "mm/dd", "03/15", kNone},         // and a month elsewhere
      {45000, "date", "dddd, mmmm d", "Wednesday, March 15", kNone},
      {45000, "date", "d-mmm-yy", "15-Mar-23", kNone},
      {45000.75, "date", "m/d/yy h:mm", "3/15/23 18:00", kNone},
      {45000, "date", "[$-407]mmmm", "M\u00E4rz", kNone},
      {45000.25, "date", "[$-409]h:mm AM/PM", "6:00 AM", kNone},
      {45000, "date", "mmm-yy", "Mar-23", kNone},
      {45000.5, "date", "h:mm a/p", "12:00 p", kNone},
      {45000, "date", std::nullopt, "Mar 15, 2023", kNone},  // the medium date without a code
      {45000, "date", "[Red]yyyy-mm-dd", "2023-03-15", kRed},
      // One rounding to whole seconds: 13 minutes less a hair is 0:13:00, never 0:12:60.
      {13.0 / 1440 - 1e-9, "date", "h:mm:ss", "0:13:00", kNone},
      // Coarser fields are cut, as a clock shows them.
      {(10 * 3600 + 29 * 60 + 51) / 86400.0, "date", "h:mm", "10:29", kNone},
      {0.5 + 1.234 / 86400, "date", "h:mm:ss.00", "12:00:01.23", kNone},
      {65.3 / 86400, "date", "mm:ss.0", "01:05.3", kNone},
      {0.9999999, "date", "yyyy-mm-dd hh:mm:ss", "1900-01-01 00:00:00", kNone},  // rounds into the next day
      // The 1904 system starts on 1 January 1904 and has no 29 February 1900.
      {0, "date", "yyyy-mm-dd", "1904-01-01", kNone, true},
      {45000, "date", "yyyy-mm-dd", "2027-03-16", kNone, true},
      {2957004, "date", "yyyy-mm-dd", "#NUM!", kNone, true},
      // A custom code of kind "number" that holds date fields still shows a date.
      {45000, "number", "yyyy-mm-dd", "2023-03-15", kNone},
  };
  expectDisplayCases(cases);
}

TEST(CellDisplayText, GeneralFormatAndPresets) {
  CellStyle general;
  general.numberCode = "General";
  const std::vector<std::pair<double, const char*>> cases{
      {0.1 + 0.2, "0.3"},         {1e15, "1E+15"},          {0.00001, "0.00001"},
      {123456789012345678.0, "1.23457E+17"},                {-2.5, "-2.5"},
      {1.0 / 3, "0.333333333"},                             {1e-15, "1E-15"},
      {123456789012345.0, "1.23457E+14"},                   {12345678901.0, "12345678901"},
      {0, "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formattedText(Value::number(value), general), text) << value;
  EXPECT_EQ(formattedText(Value::number(std::numeric_limits<double>::infinity()), general), "#NUM!");

  // The presets round as the codes do, and an amount that shows as zero has no minus.
  CellStyle currency;
  currency.format = "currency";
  EXPECT_EQ(formattedText(Value::number(-12), currency), "$-12.00");
  EXPECT_EQ(formattedText(Value::number(1.005), currency), "$1.01");
  EXPECT_EQ(formattedText(Value::number(-0.001), currency), "$0.00");
  CellStyle percent;
  percent.format = "percent";
  EXPECT_EQ(formattedText(Value::number(0.12345), percent), "12.3%");
  EXPECT_EQ(formattedText(Value::number(0.00125), percent), "0.1%");
}

TEST(CellDisplayText, TextSections) {
  CellStyle style;
  style.numberCode = "@";
  EXPECT_EQ(formattedText(Value::text("Ann"), style), "Ann");
  style.numberCode = "0;0;0;\"Name: \"@";
  EXPECT_EQ(formattedText(Value::text("Ann"), style), "Name: Ann");
  // A code whose only section holds "@" applies it to texts too.
  style.numberCode = "\"Name: \"@";
  EXPECT_EQ(formattedText(Value::text("Ann"), style), "Name: Ann");
  // A numeric code leaves texts as they are; a fourth section without "@" replaces them.
  style.numberCode = "0.00;-0.00";
  EXPECT_EQ(formattedText(Value::text("Ann"), style), "Ann");
  style.numberCode = "0;0;0;\"n/a\"";
  EXPECT_EQ(formattedText(Value::text("Ann"), style), "n/a");
  EXPECT_EQ(formattedText(Value::boolean(true), style), "TRUE");
  EXPECT_EQ(formattedText(Value::error("#DIV/0!"), style), "#DIV/0!");
}

TEST(CellDisplayText, RepeatedCharactersFillTheCell) {
  CellStyle accounting;
  accounting.format = "currency";
  accounting.numberCode = "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
  const FormattedText positive = cellDisplayText(Value::number(1234.5), accounting, false, nullptr);
  EXPECT_EQ(positive.text, " $1,234.50 ");
  ASSERT_TRUE(positive.fill.has_value());
  EXPECT_EQ(positive.fill->at, 2u);
  EXPECT_EQ(positive.fill->character, " ");
  EXPECT_EQ(cellDisplayText(Value::number(-3), accounting, false, nullptr).text, " $(3.00)");
  EXPECT_EQ(cellDisplayText(Value::number(0), accounting, false, nullptr).text, " $-   ");
  const FormattedText text = cellDisplayText(Value::text("n/a"), accounting, false, nullptr);
  EXPECT_EQ(text.text, " n/a ");
  // Without a cell to fill, the text alone.
  EXPECT_EQ(formattedText(Value::number(1234.5), accounting), " $1,234.50 ");
  CellStyle dashes;
  dashes.numberCode = "0*-";
  dashes.format = "number";
  const FormattedText filled = cellDisplayText(Value::number(7), dashes, false, nullptr);
  EXPECT_EQ(filled.text, "7");
  EXPECT_EQ(filled.fill, (RepeatFill{1, "-"}));
}

TEST(CustomNumberFormat, SectionsTokensAndLocales) {
  EXPECT_EQ(splitFormatSections(""), std::vector<std::string>{""});
  EXPECT_EQ(splitFormatSections("0;"), (std::vector<std::string>{"0", ""}));
  EXPECT_EQ(splitFormatSections("\"a;b\"0;\\;0"), (std::vector<std::string>{"\"a;b\"0", "\\;0"}));

  const SectionChoice negative = formatSectionForValue("0;(0)", -1);
  EXPECT_EQ(negative.section, "(0)");
  EXPECT_TRUE(negative.usesNegativeSection);
  EXPECT_EQ(formatSectionForValue("0;(0);\"z\"", -0.0).section, "\"z\"");
  EXPECT_EQ(formatSectionForValue("0;(0)", std::nan("")).section, "0");
  EXPECT_FALSE(formatSectionForValue("[<0]0;0", -1).usesNegativeSection);

  const std::vector<SectionToken> tokens = tokenizeFormatSection("[$\u20AC-407]\"a\"\\b_)*x0[Red]");
  const std::vector<SectionToken> expected{{"\u20AC", true}, {"a", true}, {"b", true}, {" ", true}, {"0", false}};
  EXPECT_EQ(tokens, expected);

  EXPECT_EQ(localeForNumberFormat("[$-40C]0.00").identifier, "fr_FR");
  EXPECT_EQ(localeForNumberFormat("[$-999]0.00").identifier, "en_US");
  EXPECT_EQ(localeForNumberFormat("0.00").identifier, "en_US");
}

TEST(CustomNumberFormat, CacheIsBoundedAndReused) {
  NumberFormatCache cache;
  CellStyle style;
  style.format = "number";
  for (int i = 0; i < 300; ++i) {
    style.numberCode = "0." + std::string(static_cast<std::size_t>(i % 280 + 1), '0');
    ASSERT_TRUE(formatNumberSection(style, &cache, 1, false).has_value());
    EXPECT_LE(cache.size(), NumberFormatCache::kCapacity);
  }
  style.numberCode = "#,##0";
  const auto first = formatNumberSection(style, &cache, 1e6, false);
  const std::size_t size = cache.size();
  EXPECT_EQ(formatNumberSection(style, &cache, 1e6, false), first);
  EXPECT_EQ(cache.size(), size);
  // Styles without a code, or of another kind, leave the number to the preset formats.
  style.format = "general";
  EXPECT_FALSE(formatNumberSection(style, &cache, 1, false).has_value());
}

}  // namespace
}  // namespace tarnell
