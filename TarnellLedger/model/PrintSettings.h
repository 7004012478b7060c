#pragma once
// A sheet's page setup: paper, orientation, margins, scaling, centring, gridlines, headings,
// page order, first page number, header and footer texts and page breaks.
//
// Margins are inches, paper sizes points (72 to the inch). A sheet without settings prints
// with the defaults below. `validatePrintSettings` is the one check every path applies before
// settings are stored, saved or paginated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

// One page break. `id` is the 0-based index of the first row (column) of the new page;
// `minimum` and `maximum` its extent on the other axis.
struct PrintBreak {
  std::int64_t id = 0;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  bool manual = false;

  friend bool operator==(const PrintBreak&, const PrintBreak&) = default;
};

// Header and footer texts in the header/footer code language, with their switches. Absent
// differs from false and from the empty text.
struct PrintHeaderFooter {
  std::optional<std::string> oddHeader;
  std::optional<std::string> oddFooter;
  std::optional<std::string> evenHeader;
  std::optional<std::string> evenFooter;
  std::optional<std::string> firstHeader;
  std::optional<std::string> firstFooter;
  std::optional<bool> differentOddEven;  // absent reads as false
  std::optional<bool> differentFirst;    // absent reads as false
  std::optional<bool> scaleWithDocument;  // absent reads as true
  std::optional<bool> alignWithMargins;   // absent reads as true

  friend bool operator==(const PrintHeaderFooter&, const PrintHeaderFooter&) = default;

  // The present texts in the order odd header, odd footer, even header, even footer, first
  // header, first footer (an empty text is present).
  std::vector<std::string> texts() const;
};

struct SheetPrintSettings {
  std::int64_t paper = 9;  // paper code of the package numbering
  std::optional<double> customWidth;   // points, used when the code has no known size
  std::optional<double> customHeight;  // points
  std::optional<PrintHeaderFooter> headerFooter;
  std::optional<std::int64_t> firstPageNumber;
  std::optional<bool> useFirstPageNumber;
  bool landscape = false;
  double left = 0.7;
  double right = 0.7;
  double top = 0.75;
  double bottom = 0.75;
  double header = 0.3;
  double footer = 0.3;
  std::int64_t scale = 100;
  std::int64_t fitWidth = 1;   // 0: no limit across
  std::int64_t fitHeight = 0;  // 0: no limit down
  bool fit = false;
  bool centered = false;
  bool verticallyCentered = false;
  bool gridLines = false;
  bool headings = false;
  bool acrossFirst = false;
  std::vector<PrintBreak> rowBreaks;
  std::vector<PrintBreak> columnBreaks;
  // Imported print options the PDF does not reproduce, shown with the preview.
  std::vector<std::string> previewWarnings;

  friend bool operator==(const SheetPrintSettings&, const SheetPrintSettings&) = default;

  // Width and height in points (landscape swapped); nothing when the code has no known size
  // and no custom size is given.
  std::optional<std::pair<double, double>> pageSize() const;
};

// A paper of the package's numbering with a known size in portrait points.
struct PaperSize {
  std::int64_t code;
  std::string_view name;
  double width;
  double height;
};

// The papers the Page Setup menu offers, in its order (A4, US Letter, US Legal, A3).
const std::vector<PaperSize>& builtInPaperSizes();
// Every standard paper code of the package format with its size; nothing for another code.
std::optional<PaperSize> standardPaperSize(std::int64_t code);

inline constexpr std::string_view kPrintSettingsMessage =
    "Choose a supported paper size, margins that leave room for content, and a scale from 10% to 400%.";
inline constexpr std::string_view kPrintTextMessage =
    "Use a starting page from 1 to 32767 and header/footer text up to 32767 characters.";
// Listed with the preview of a sheet whose paper code has no known size and no custom size.
inline constexpr std::string_view kUnknownPaperWarning =
    "This sheet’s paper size is unknown here, so the preview uses A4; its original paper setting remains preserved.";

// Succeeds when the settings are usable; otherwise one of the two messages above.
Outcome<void> validatePrintSettings(const SheetPrintSettings& settings);

// The page a sheet prints on, in points (landscape swapped): `pageSize`, or A4 for a paper
// code without a known or custom size (the preview lists the warning above; the stored code
// stays as read, so the file keeps it).
std::pair<double, double> printPageSize(const SheetPrintSettings& settings);

}  // namespace tarnell
