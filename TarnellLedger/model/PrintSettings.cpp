/*
 * Resolves a sheet's paper code, custom size and orientation into a page size in points, and
 * checks print settings against fixed limits. A size is looked for in the short built-in list,
 * then in the sheet's custom size, then in the long table of standard papers, with A4 as the last
 * resort. validatePrintSettings uses that same resolved size, so margins are judged against the
 * page that printPageSize reports. The two paper lists are constant once built.
 */
#include "model/PrintSettings.h"

#include <cmath>

#include "model/Utf16Units.h"

namespace tarnell {
namespace {

constexpr double kPointsPerInch = 72.0;
// An inch is 25.4 mm, so 210 mm becomes 595.2756 points.
constexpr double kPointsPerMillimetre = 72.0 / 25.4;

// Takes inches and stores points: 8.5 by 11 becomes 612 by 792.
PaperSize printPaperInches(std::int64_t code, std::string_view name, double width, double height) {
  return {code, name, width * kPointsPerInch, height * kPointsPerInch};
}
PaperSize printPaperMillimetres(std::int64_t code, std::string_view name, double width, double height) {
  return {code, name, width * kPointsPerMillimetre, height * kPointsPerMillimetre};
}

// The paper codes of the package format (its ST_PaperSize list); 48 and 49 are not assigned.
const std::vector<PaperSize>& printStandardPapers() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The language makes this first initialization thread-safe.
  static const std::vector<PaperSize> papers = {
      printPaperInches(1, "US Letter", 8.5, 11),
      printPaperInches(2, "Letter Small", 8.5, 11),
      printPaperInches(3, "Tabloid", 11, 17),
      printPaperInches(4, "Ledger", 17, 11),
      printPaperInches(5, "US Legal", 8.5, 14),
      printPaperInches(6, "Statement", 5.5, 8.5),
      printPaperInches(7, "Executive", 7.25, 10.5),
      printPaperMillimetres(8, "A3", 297, 420),
      printPaperMillimetres(9, "A4", 210, 297),
      printPaperMillimetres(10, "A4 Small", 210, 297),
      printPaperMillimetres(11, "A5", 148, 210),
      printPaperMillimetres(12, "B4", 250, 353),
      printPaperMillimetres(13, "B5", 176, 250),
      printPaperInches(14, "Folio", 8.5, 13),
      printPaperMillimetres(15, "Quarto", 215, 275),
      printPaperInches(16, "10 × 14 in", 10, 14),
      printPaperInches(17, "11 × 17 in", 11, 17),
      printPaperInches(18, "Note", 8.5, 11),
      printPaperInches(19, "Envelope #9", 3.875, 8.875),
      printPaperInches(20, "Envelope #10", 4.125, 9.5),
      printPaperInches(21, "Envelope #11", 4.5, 10.375),
      printPaperInches(22, "Envelope #12", 4.75, 11),
      printPaperInches(23, "Envelope #14", 5, 11.5),
      printPaperInches(24, "C Sheet", 17, 22),
      printPaperInches(25, "D Sheet", 22, 34),
      printPaperInches(26, "E Sheet", 34, 44),
      printPaperMillimetres(27, "Envelope DL", 110, 220),
      printPaperMillimetres(28, "Envelope C5", 162, 229),
      printPaperMillimetres(29, "Envelope C3", 324, 458),
      printPaperMillimetres(30, "Envelope C4", 229, 324),
      printPaperMillimetres(31, "Envelope C6", 114, 162),
      printPaperMillimetres(32, "Envelope C65", 114, 229),
      printPaperMillimetres(33, "Envelope B4", 250, 353),
      printPaperMillimetres(34, "Envelope B5", 176, 250),
      printPaperMillimetres(35, "Envelope B6", 176, 125),
      printPaperMillimetres(36, "Envelope Italy", 110, 230),
      printPaperInches(37, "Envelope Monarch", 3.875, 7.5),
      printPaperInches(38, "Envelope 6 3/4", 3.625, 6.5),
      printPaperInches(39, "US Std Fanfold", 14.875, 11),
      printPaperInches(40, "German Std Fanfold", 8.5, 12),
      printPaperInches(41, "German Legal Fanfold", 8.5, 13),
      printPaperMillimetres(42, "ISO B4", 250, 353),
      printPaperMillimetres(43, "Japanese Double Postcard", 200, 148),
      printPaperInches(44, "9 × 11 in", 9, 11),
      printPaperInches(45, "10 × 11 in", 10, 11),
      printPaperInches(46, "15 × 11 in", 15, 11),
      printPaperMillimetres(47, "Envelope Invite", 220, 220),
      printPaperInches(50, "Letter Extra", 9.275, 12),
      printPaperInches(51, "Legal Extra", 9.275, 15),
      printPaperInches(52, "Tabloid Extra", 11.69, 18),
      printPaperMillimetres(53, "A4 Extra", 236, 322),
      printPaperInches(54, "Letter Transverse", 8.275, 11),
      printPaperMillimetres(55, "A4 Transverse", 210, 297),
      printPaperInches(56, "Letter Extra Transverse", 9.275, 12),
      printPaperMillimetres(57, "Super A", 227, 356),
      printPaperMillimetres(58, "Super B", 305, 487),
      printPaperInches(59, "Letter Plus", 8.5, 12.69),
      printPaperMillimetres(60, "A4 Plus", 210, 330),
      printPaperMillimetres(61, "A5 Transverse", 148, 210),
      printPaperMillimetres(62, "JIS B5 Transverse", 182, 257),
      printPaperMillimetres(63, "A3 Extra", 322, 445),
      printPaperMillimetres(64, "A5 Extra", 174, 235),
      printPaperMillimetres(65, "ISO B5 Extra", 201, 276),
      printPaperMillimetres(66, "A2", 420, 594),
      printPaperMillimetres(67, "A3 Transverse", 297, 420),
      printPaperMillimetres(68, "A3 Extra Transverse", 322, 445),
  };
  return papers;
}

// Margins are in inches, unlike paper sizes. Both 0 and 20 are accepted; negative, infinite and
// NaN values are not.
bool printMarginInRange(double inches) { return std::isfinite(inches) && inches >= 0 && inches <= 20; }

}  // namespace

// Collects the texts that are set, in a fixed order: odd, even, first page, each with the header
// before the footer. A text that is set but empty is still included.
std::vector<std::string> PrintHeaderFooter::texts() const {
  std::vector<std::string> out;
  for (const std::optional<std::string>* text :
       {&oddHeader, &oddFooter, &evenHeader, &evenFooter, &firstHeader, &firstFooter})
    if (*text) out.push_back(**text);
  return out;
}

// A4 has to stay first, because printPageSize takes the front entry as its fallback. Sizes are in
// points, portrait.
const std::vector<PaperSize>& builtInPaperSizes() {
  static const std::vector<PaperSize> papers = {
      {9, "A4", 595.2756, 841.8898}, {1, "US Letter", 612, 792}, {5, "US Legal", 612, 1008}, {8, "A3", 841.8898, 1190.5512}};
  return papers;
}

// The built-in list is searched first, so its rounded figures win for the codes found in both
// lists. An unassigned code such as 48 gives no value.
std::optional<PaperSize> standardPaperSize(std::int64_t code) {
  for (const PaperSize& paper : builtInPaperSizes())
    if (paper.code == code) return paper;
  for (const PaperSize& paper : printStandardPapers())
    if (paper.code == code) return paper;
  return std::nullopt;
}

std::optional<std::pair<double, double>> SheetPrintSettings::pageSize() const {
  std::optional<std::pair<double, double>> size;
  // These codes win over a custom size: code 9 with a custom 300 by 400 is still A4. Code 11 with
  // a custom 400 by 600 gives 400 by 600 instead of A5.
  for (const PaperSize& paper : builtInPaperSizes())
    if (paper.code == this->paper) size = std::pair{paper.width, paper.height};
  // A custom size names the sheet's paper better than the code's standard size does.
  if (!size && customWidth && customHeight) size = std::pair{*customWidth, *customHeight};
  // Reached with a size still open when the code is not built in and the custom width or height is
  // absent.
  if (!size)
    if (const std::optional<PaperSize> paper = standardPaperSize(this->paper)) size = std::pair{paper->width, paper->height};
  // Swapping comes last, so it applies to a custom size too: US Letter turns from 612 by 792 into
  // 792 by 612.
  if (size && landscape) std::swap(size->first, size->second);
  return size;
}

// Gives a size even for an unknown code. The fallback has to turn A4 itself, since pageSize
// returned nothing and so swapped nothing; landscape gives 841.8898 by 595.2756.
std::pair<double, double> printPageSize(const SheetPrintSettings& settings) {
  if (const std::optional<std::pair<double, double>> size = settings.pageSize()) return *size;
  const PaperSize& a4 = builtInPaperSizes().front();
  return settings.landscape ? std::pair{a4.height, a4.width} : std::pair{a4.width, a4.height};
}

// Reports the first problem found, texts and page number before sizes. The printable area is
// computed after the page and the margins have passed their own range checks, so it works with
// finite numbers.
Outcome<void> validatePrintSettings(const SheetPrintSettings& settings) {
  const FileError sizeError{std::string(kPrintSettingsMessage)};
  const FileError textError{std::string(kPrintTextMessage)};
  // The limit applies to each text separately and counts UTF-16 units, so 32,767 is the longest
  // accepted and a character outside the basic plane uses two.
  if (settings.headerFooter)
    for (const std::string& text : settings.headerFooter->texts())
      if (unicode::utf16Units(text).length() >= 32'768) return textError;
  // A first page number is printed only where it is used: files write 0 beside
  // useFirstPageNumber="false", which numbers the pages from 1 and is kept as it is.
  if (settings.useFirstPageNumber.value_or(false) && settings.firstPageNumber &&
      (*settings.firstPageNumber < 1 || *settings.firstPageNumber > 32'767))
    return textError;
  // An unknown code without a custom size prints on A4 rather than refusing the sheet.
  const auto [width, height] = printPageSize(settings);
  // The limits are 1 to 200 inches in points, both ends included. They also cover custom sizes,
  // which come from the sheet unchecked.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 72 || width > 14'400 || height < 72 || height > 14'400)
    return sizeError;
  for (double margin : {settings.left, settings.right, settings.top, settings.bottom, settings.header, settings.footer})
    if (!printMarginInRange(margin)) return sizeError;
  // More than 24 points, a third of an inch, must remain between the margins. On portrait A4, 3.9
  // inches on each side leave about 33.7 points and pass; 4 inches leave about 19.3 and fail.
  if (!(width - (settings.left + settings.right) * kPointsPerInch > 24)) return sizeError;
  // The header and footer distances are not subtracted here; they have just the range check above.
  if (!(height - (settings.top + settings.bottom) * kPointsPerInch > 24)) return sizeError;
  // Both 10 and 400 are accepted.
  if (settings.scale < 10 || settings.scale > 400) return sizeError;
  // Zero is a valid value for either fit setting, and 1000 is the largest.
  if (settings.fitWidth < 0 || settings.fitWidth > 1000 || settings.fitHeight < 0 || settings.fitHeight > 1000)
    return sizeError;
  return {};
}

}  // namespace tarnell
