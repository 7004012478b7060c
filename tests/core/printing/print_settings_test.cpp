// The settings check and the page sizes: the paper table (standard codes of the package
// format included), custom sizes, margins, scale and fit counts, texts and first page number,
// and the JSON form inside the workbook.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/PrintSettings.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

// Sets the odd header alone and leaves the other texts and flags as a new value has them, so a
// verdict depends on this one text.
PrintHeaderFooter printSettingsOddHeader(std::string text) {
  PrintHeaderFooter texts;
  texts.oddHeader = std::move(text);
  return texts;
}

// An empty string means the settings passed; otherwise it is the message of the refusal, which
// lets the tests tell the two sentences apart.
std::string printSettingsVerdict(const SheetPrintSettings& settings) {
  const Outcome<void> valid = validatePrintSettings(settings);
  return valid ? "" : valid.error().message;
}

TEST(PrintSettings, PageSizesComeFromTheTableThenTheCustomSize) {
  struct Case {
    std::int64_t paper;
    std::optional<double> width, height;
    bool landscape;
    double expectedWidth, expectedHeight;
  };
  // The rows fix the order in which a size is looked up. Code 9 ignores the custom size beside it,
  // code 7 takes the custom size when there is one, and without it falls back to the standard 522
  // × 756 points. Landscape swaps the two lengths afterwards, so A5 becomes wider than it is high.
  const Case cases[] = {
      {9, 300, 400, false, 595.2756, 841.8898},   // a built-in code wins over a custom size
      {9, std::nullopt, std::nullopt, true, 841.8898, 595.2756},
      {1, std::nullopt, std::nullopt, false, 612, 792},
      {5, std::nullopt, std::nullopt, false, 612, 1008},
      {8, std::nullopt, std::nullopt, false, 841.8898, 1190.5512},
      {7, 500, 700, false, 500, 700},             // a custom size names an imported code's paper
      {7, std::nullopt, std::nullopt, false, 522, 756},      // Executive, 7.25 × 10.5 in
      {10, std::nullopt, std::nullopt, false, 595.2756, 841.8898},  // A4 small
      {11, std::nullopt, std::nullopt, true, 595.2756, 419.5276},   // A5 landscape
      {20, std::nullopt, std::nullopt, false, 297, 684},     // envelope #10
  };
  for (const Case& c : cases) {
    SheetPrintSettings settings;
    settings.paper = c.paper;
    settings.customWidth = c.width;
    settings.customHeight = c.height;
    settings.landscape = c.landscape;
    const auto size = settings.pageSize();
    ASSERT_TRUE(size) << c.paper;
    // The expected lengths are rounded to four decimals (210 mm is 595.27559… points), so the
    // comparison needs a small tolerance.
    EXPECT_NEAR(size->first, c.expectedWidth, 0.001) << c.paper;
    EXPECT_NEAR(size->second, c.expectedHeight, 0.001) << c.paper;
    EXPECT_EQ(printSettingsVerdict(settings), "") << c.paper;
  }
}

TEST(PrintSettings, AnUnknownCodeWithoutCustomSizePrintsOnA4AndPassesTheCheck) {
  // Codes are kept as 64-bit numbers, so negative ones and ones beyond 32 bits must also get
  // through without being cut to a valid code. The LL suffixes give the braced list a single
  // element type, which the loop needs.
  for (std::int64_t code : {0LL, 48LL, 256LL, 99'999'999'999LL, -3LL}) {
    SheetPrintSettings settings;
    settings.paper = code;
    EXPECT_FALSE(settings.pageSize()) << code;
    // The two functions differ on purpose in what they report: pageSize() says that no paper is
    // known, while printPageSize() always has to give a sheet to draw on and here answers A4.
    const auto [width, height] = printPageSize(settings);
    EXPECT_NEAR(width, 595.2756, 1e-9) << code;
    EXPECT_NEAR(height, 841.8898, 1e-9) << code;
    EXPECT_EQ(printSettingsVerdict(settings), "") << code;
    settings.customWidth = 500;  // one custom length alone names no paper
    EXPECT_FALSE(settings.pageSize()) << code;
  }
}

TEST(PrintSettings, TheCheckRefusesWithTheTwoSentences) {
  const std::string A(kPrintSettingsMessage);
  const std::string B(kPrintTextMessage);
  // Each case starts from fresh default settings and alters only what its lambda names, so the
  // verdict can be traced to that change.
  const auto with = [](auto change) {
    SheetPrintSettings settings;
    change(settings);
    return printSettingsVerdict(settings);
  };
  EXPECT_EQ(with([](SheetPrintSettings&) {}), "");
  // A custom length may run from 72 to 14'400 points, both included; 71.9 and 14'400.1 fall just
  // outside.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 300; s.customWidth = 71.9; s.customHeight = 500; }), A);
  // The side margins have to go to 0 here. The default 0.7 inch on each side is 100.8 points
  // together, more than the 72-point page is wide, and would be refused for that reason instead.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 300; s.customWidth = 72; s.customHeight = 14'400; s.left = s.right = 0; s.top = s.bottom = 0; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 300; s.customWidth = 14'400.1; s.customHeight = 500; }), A);
  // Letter is 8.5 inches wide. Margins of 4 + 4 leave 0.5 inch and 4.1 + 4 leave 0.4, both enough
  // to print on; 4.2 + 4 leave 0.3 and are refused. The margins must therefore leave a minimum
  // width, not merely fit on the paper.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 1; s.left = 4; s.right = 4; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 1; s.left = 4.1; s.right = 4; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.paper = 1; s.left = 4.2; s.right = 4; }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.header = 20.01; }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.footer = -0.1; }), A);
  // A huge finite margin turns infinite once it is multiplied by 72 to get points, and NaN makes
  // every ordered comparison false, so a plain test for "too large" would miss it. Both have to
  // end in a refusal.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.left = 1e308; }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.top = std::numeric_limits<double>::quiet_NaN(); }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.scale = 10; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.scale = 400; }), "");
  // The scale is checked even while fitting is on and would replace it, so a bad number cannot
  // stay hidden until fitting is turned off.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.scale = 9; s.fit = true; }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.scale = 401; }), A);
  // 0 is a valid count, since it stands for no limit on that axis; 1000 is the highest accepted.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.fitWidth = 0; s.fitHeight = 1000; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.fitWidth = 1001; }), A);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.fitHeight = -1; }), A);
  // A number in use must lie between 1 and 32'767. Outside that range the text sentence is given,
  // not the one for page settings.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.firstPageNumber = 0; s.useFirstPageNumber = true; }), B);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.firstPageNumber = 32'768; s.useFirstPageNumber = true; }), B);
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.firstPageNumber = 32'767; s.useFirstPageNumber = true; }), "");
  // Files write 0 beside useFirstPageNumber="false": a number not used is kept as it is.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.firstPageNumber = 0; s.useFirstPageNumber = false; }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.firstPageNumber = 0; }), "");
  // Texts are counted in UTF-16 units and checked before the paper.
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.headerFooter = printSettingsOddHeader(std::string(32'767, 'x')); }), "");
  EXPECT_EQ(with([](SheetPrintSettings& s) { s.headerFooter = printSettingsOddHeader(std::string(32'768, 'x')); }), B);
  // This text has 32'767 characters but 32'768 UTF-16 units, one over the limit, so counting
  // characters would wrongly accept it. It also shows that the limit covers the first-page footer
  // as well as the odd header.
  EXPECT_EQ(with([](SheetPrintSettings& s) {
              s.headerFooter = PrintHeaderFooter{};
              s.headerFooter->firstFooter = std::string(32'766, 'x') + "\xF0\x9F\x98\x80";  // one emoji: two units
            }),
            B);
  EXPECT_EQ(with([](SheetPrintSettings& s) {
              s.headerFooter = printSettingsOddHeader(std::string(40'000, 'x'));
              // The scale is wrong too and would give the other sentence on its own, so this case
              // fixes which message wins when both are at fault.
              s.scale = 1;
            }),
            B);
}

TEST(PrintSettings, JsonNeedsEveryPlainMemberAndReadsOptionalsWhenPresent) {
  SheetPrintSettings settings;
  settings.paper = 7;
  settings.customWidth = 500;
  settings.rowBreaks = {PrintBreak{20, 0, 16'383, true}};
  // The line break inside the text has to survive being written and read back.
  settings.headerFooter = printSettingsOddHeader(std::string("&CTwo\nlines"));
  settings.headerFooter->alignWithMargins = false;
  const Outcome<nlohmann::json> encoded = toJSONValue(settings);
  ASSERT_TRUE(encoded.ok());
  // Optional members that were not set are left out altogether. The header and footer object
  // therefore has just two entries, the odd header and the alignment flag given above.
  EXPECT_FALSE(encoded->contains("customHeight"));
  EXPECT_FALSE(encoded->contains("firstPageNumber"));
  EXPECT_EQ((*encoded)["headerFooter"].size(), 2u);
  const Outcome<SheetPrintSettings> decoded = fromJSONValue<SheetPrintSettings>(*encoded);
  ASSERT_TRUE(decoded.ok());
  // Comparing the whole value catches any member that is written but not read, or the reverse.
  EXPECT_EQ(*decoded, settings);

  // Every one of these has a default in a new value, yet its absence is an error when reading.
  // Damaged settings are thus rejected and not quietly filled in.
  for (const char* key : {"previewWarnings", "paper", "fit", "columnBreaks", "left"}) {
    nlohmann::json without = *encoded;
    without.erase(key);
    EXPECT_FALSE(fromJSONValue<SheetPrintSettings>(without).ok()) << key;
  }
  nlohmann::json badBreak = *encoded;
  // The same strictness holds inside the lists: one break without its flag fails the whole value.
  badBreak["rowBreaks"][0].erase("manual");
  EXPECT_FALSE(fromJSONValue<SheetPrintSettings>(badBreak).ok());
}

}  // namespace
}  // namespace tarnell
