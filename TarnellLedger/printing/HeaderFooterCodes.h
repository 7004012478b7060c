#pragma once
// The header and footer code language: "&L", "&C", "&R" sections, fields ("&P", "&N", "&D",
// "&T", "&F", "&Z", "&A"), font, size, colour and effect codes. A text becomes three styled
// sections (left, centre, right) and the warnings of what the PDF cannot show; the stored text
// is never changed.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/PrintSettings.h"

namespace tarnell {

// The values of the fields on one page of a print job.
struct PrintHeaderContext {
  std::string sheetName;
  std::optional<std::string> filePath;  // absent for a workbook never saved
  std::int64_t page = 1;
  std::int64_t totalPages = 1;
  std::chrono::system_clock::time_point now;
  std::string bodyFont = "Calibri";
  std::string headingFont = "Calibri";
  std::vector<std::string> theme;  // twelve colours, six hex digits each, theme order
};

// The running style of one section.
struct HeaderFooterStyle {
  std::string family;
  double size = 11;
  bool bold = false;
  bool italic = false;
  int underline = 0;  // 0 none, 1 single, 9 double
  bool strike = false;
  int baseline = 0;   // 0 normal, 1 superscript, -1 subscript
  std::string color = "#000000";  // "#RRGGBB" or a palette name

  friend bool operator==(const HeaderFooterStyle&, const HeaderFooterStyle&) = default;
};

struct HeaderFooterRun {
  std::string text;
  HeaderFooterStyle style;
};
using HeaderFooterSection = std::vector<HeaderFooterRun>;

struct HeaderFooterParse {
  std::array<HeaderFooterSection, 3> sections;  // left, centre, right
  std::vector<std::string> warnings;            // each once, in the order first raised
};

// The text a page uses (header or footer); empty when none applies.
std::string headerFooterPageText(const PrintHeaderFooter& texts, bool header, std::int64_t pageIndex,
                                 std::int64_t printedPage);
HeaderFooterParse parseHeaderFooterCodes(std::string_view text, const PrintHeaderContext& context);
// A section's text without its styles.
std::string headerFooterSectionText(const HeaderFooterSection& section);
// Appends a warning unless the list holds it already.
void appendHeaderFooterWarning(std::string_view warning, std::vector<std::string>& warnings);

inline constexpr std::string_view kHeaderFooterFixedAlignmentWarning =
    "Header/footer fixed alignment uses half-inch side positions in this PDF; Excel’s original alignment setting "
    "remains preserved.";
inline constexpr std::string_view kHeaderFooterOverlapWarning =
    "Header/footer sections overlap in this PDF. Shorten the text or reduce its font size.";
inline constexpr std::string_view kHeaderFooterIntoAreaWarning =
    "Header/footer text extends into the worksheet’s print area. Increase the top/bottom margin or reduce its text "
    "size.";

}  // namespace tarnell
