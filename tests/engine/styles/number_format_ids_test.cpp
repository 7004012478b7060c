/*
 * Checks the mapping between number format ids and codes in both directions: id to code, with
 * custom entries searched before the built-in table, and code to built-in id. The last test passes
 * built-in codes on to the formatter to see what they show.
 */
#include "styles/number_format_ids.h"

#include <gtest/gtest.h>

#include "base/result.h"
#include "formatter/format.h"
#include "locale/locale.h"

namespace vantrel::number_format {
namespace {

// An empty custom list leaves only the built-in table. The rows sit on both sides of its gap, 23
// to 36, and of its end at 50; ids without a code of their own read as "general".
TEST(NumberFormatIds, CodeOfIdWithoutCustomFormats) {
  const struct {
    std::int32_t id;
    const char* code;
  } rows[] = {
      {0, "general"},
      {3, "#,##0"},
      {6, "$#,##0_);[Red]($#,##0)"},
      {12, "# ?/?"},
      {13, "# ?\?/?\?"},
      {14, "mm-dd-yy"},
      {22, "m/d/yy h:mm"},
      {23, "general"},
      {27, "general"},
      {36, "general"},
      {37, "#,##0_);(#,##0)"},
      {41, R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))"},
      {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
      {45, "mm:ss"},
      {46, "[h]:mm:ss"},
      {47, "mm:ss.0"},
      {48, "##0.0E+0"},
      {49, "@"},
      {50, "general"},
      {1000, "general"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_code_of_id(row.id, {}), row.code) << row.id;
}

TEST(NumberFormatIds, CustomEntriesComeFirst) {
  const std::vector<NumberFormatEntry> custom = {{"0.000", 3}, {"0.0", 60}, {"#", 60}, {"[Blue]0", -4}};
  EXPECT_EQ(format_code_of_id(3, custom), "0.000");  // overrides the built-in "#,##0"
  EXPECT_EQ(format_code_of_id(60, custom), "0.0");   // the first of two entries with one id
  EXPECT_EQ(format_code_of_id(-4, custom), "[Blue]0");
  EXPECT_EQ(format_code_of_id(4, custom), "#,##0.00");
  EXPECT_EQ(format_code_of_id(61, custom), "general");
}

// Unlike an unknown positive id, which falls back to "general", a negative one needs a custom
// entry, as -4 has above.
TEST(NumberFormatIds, NegativeIdWithoutEntryStopsTheCall) {
  EXPECT_THROW((void)format_code_of_id(-1, {}), EngineStop);
}

TEST(NumberFormatIds, CodesMapBackToTheFirstBuiltinId) {
  EXPECT_EQ(builtin_format_id("general"), 0);  // not one of 23 to 36
  EXPECT_EQ(builtin_format_id("0.00%"), 10);
  EXPECT_EQ(builtin_format_id("@"), 49);
  EXPECT_EQ(builtin_format_id("General"), std::nullopt);  // byte for byte
  EXPECT_EQ(builtin_format_id("0.000"), std::nullopt);
  // A round trip over the whole table: apart from the ids sharing "general", two ids with one code
  // would fail here, because the second would map back to the first.
  for (std::int32_t id = 0; id < kBuiltinFormatCount; ++id) {
    auto format = builtin_format(id);
    ASSERT_TRUE(format.has_value());
    const std::int32_t first = *builtin_format_id(format->code);
    EXPECT_TRUE(first == id || (id >= 23 && id <= 36 && first == 0)) << id;
  }
  EXPECT_EQ(builtin_format(-1), std::nullopt);
  EXPECT_EQ(builtin_format(50), std::nullopt);
}

// Formats 45 to 47 count minutes: an "mm" before seconds is never the month.
TEST(NumberFormatIds, MinuteFormatsShowMinutes) {
  // A time is a fraction of a day: 90.25 seconds is 1 minute 30.25 seconds, so the format with one
  // decimal shows 30.3. Adding 1 adds a whole day, which [h] counts as 24 hours.
  const double ninety_seconds = 90.25 / 86400;
  const Locale& en = locale::default_locale();
  EXPECT_EQ(format_number(std::string(builtin_format(45)->code), ninety_seconds, en).text, "01:30");
  EXPECT_EQ(format_number(std::string(builtin_format(46)->code), 1 + ninety_seconds, en).text, "24:01:30");
  EXPECT_EQ(format_number(std::string(builtin_format(47)->code), ninety_seconds, en).text, "01:30.3");
}

}  // namespace
}  // namespace vantrel::number_format
