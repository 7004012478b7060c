// The retention fields of Local Storage & Recovery, its text, and the sheet a restore shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recovery/RecoveryPanels.h"

namespace tarnell {
namespace {

TEST(RecoveryPanels, RetentionFieldsAcceptDecimalIntegersWithinTheirRanges) {
  struct Case {
    RetentionFields fields;
    std::optional<LocalVersionPolicy> policy;  // none: refused
    // Compared only for rows without a policy; accepted rows leave it empty.
    const char* refusal;
  };
  // Fields are versions, days and budget in MB, where 1 MB is 1,000,000 bytes, so "200" becomes
  // 200,000,000. The two refusals differ by field: a budget of 501 or 0 is reported as not
  // numeric, while 51 versions or 0 days are reported as out of range. A leading plus is accepted,
  // a leading space is not, and twenty nines, too large for 64 bits, are refused and not wrapped
  // round.
  const Case cases[] = {
      {{"20", "30", "200"}, LocalVersionPolicy{20, 30, 200'000'000}, ""},
      {{"+50", "365", "500"}, LocalVersionPolicy{50, 365, 500'000'000}, ""},
      {{"1", "1", "1"}, LocalVersionPolicy{1, 1, 1'000'000}, ""},
      {{"20", "30", "501"}, std::nullopt, kRetentionNotNumeric},
      {{"20", "30", "0"}, std::nullopt, kRetentionNotNumeric},
      {{"20", "30", " 5"}, std::nullopt, kRetentionNotNumeric},
      {{"20", "30", "2.5"}, std::nullopt, kRetentionNotNumeric},
      {{"1,0", "30", "5"}, std::nullopt, kRetentionNotNumeric},
      {{"", "30", "5"}, std::nullopt, kRetentionNotNumeric},
      {{"-", "30", "5"}, std::nullopt, kRetentionNotNumeric},
      {{"99999999999999999999", "30", "5"}, std::nullopt, kRetentionNotNumeric},
      {{"51", "30", "5"}, std::nullopt, kRetentionOutOfRange},
      {{"20", "0", "5"}, std::nullopt, kRetentionOutOfRange},
      {{"-3", "30", "5"}, std::nullopt, kRetentionOutOfRange},
  };
  for (const Case& c : cases) {
    const Outcome<LocalVersionPolicy> parsed = parseRetentionFields(c.fields);
    // Names the row in any failure below, for example "20/30/501".
    SCOPED_TRACE(c.fields.versions + "/" + c.fields.days + "/" + c.fields.budgetMB);
    if (c.policy) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *c.policy);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message, c.refusal);
    }
  }
  // A budget of 1.5 MB shows 1 and is stored as 1 MB when applied unchanged.
  const RetentionFields shown = retentionFields(LocalVersionPolicy{20, 30, 1'500'000});
  EXPECT_EQ(shown.budgetMB, "1");
  EXPECT_EQ(parseRetentionFields(shown)->historyBytes, 1'000'000);
}

TEST(RecoveryPanels, TheStorageTextListsEverySizeAndCount) {
  // Every figure differs from the others, so two that were swapped in the text would show.
  LocalStorageSummary summary{3000, 200, 10, 5, 2, 1};
  const std::string text =
      localStorageDetail(summary, 7, 0, [](std::int64_t bytes) { return std::to_string(bytes) + " B"; });
  EXPECT_TRUE(text.starts_with(
            "Application contents: 7 B\nCurrent workbook: 0 B\nSaved history: 3000 B (2 versions)\nRecovery workbooks: "
            "200 B (1 copies)\nMetadata / pending cell text: 10 B\nOther recovery files: 5 B\n"))
      << text;
  // This line has its own fixed wording: the formatter passed in above would have written "0 B".
  EXPECT_NE(text.find("App-managed disk cache: 0 bytes"), std::string::npos);
}

TEST(RecoveryPanels, ARestoreShowsTheSameSheetWhenTheVersionShowsIt) {
  Workbook version;
  for (const char* name : {"Intro", "Data", "Hidden"}) {
    Sheet sheet = defaultSheet();
    sheet.id = std::string("id-") + name;
    sheet.name = name;
    if (std::string(name) == "Hidden") sheet.hidden = true;
    version.sheets.push_back(sheet);
  }
  // The sheet is matched by name, since the version's sheets have IDs of their own. A match that
  // is hidden or missing gives way to the first visible sheet, here "Intro".
  EXPECT_EQ(restoredSheetID(version, "Data"), "id-Data");
  EXPECT_EQ(restoredSheetID(version, "Hidden"), "id-Intro");
  EXPECT_EQ(restoredSheetID(version, "Gone"), "id-Intro");
  for (Sheet& sheet : version.sheets) sheet.hidden = true;
  // With every sheet hidden there is no visible one to fall back on, and the first sheet is taken.
  EXPECT_EQ(restoredSheetID(version, "Data"), "id-Intro");
  // A workbook without sheets gives an empty ID, so callers must expect one that names no sheet.
  EXPECT_EQ(restoredSheetID(Workbook{}, "Data"), "");
}

}  // namespace
}  // namespace tarnell
