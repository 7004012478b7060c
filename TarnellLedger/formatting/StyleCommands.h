#pragma once
// The style commands as functions on values: each command's change to a cell style, the one
// driver that applies a change to every selected cell (carrying it into the cells' rich-text
// runs), Clear Formatting, the format painter's brush, the Format Cells and Borders dialogs'
// batches, reusable cell styles, and the colour and font-size texts of the style toolbar.
// Nothing here touches a window: the window (or the command runner) hands the proposed batch
// to the document's commit as one undo step named by the command.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "formatting/BorderStroke.h"
#include "model/Cell.h"
#include "model/Address.h"
#include "model/CellStyle.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// Whole new cells for addresses of one sheet, each address once: what the document's commit
// takes as one batch.
using StyledCells = std::vector<std::pair<Address, Cell>>;

// Undo names, which are also the names the rich-text run update compares with.
namespace style_action {
inline constexpr const char* kFontFamily = "Font Family";
inline constexpr const char* kFontSize = "Font Size";
inline constexpr const char* kBold = "Bold";
inline constexpr const char* kItalic = "Italic";
inline constexpr const char* kUnderline = "Underline";
inline constexpr const char* kTextColor = "Text Color";
inline constexpr const char* kWrapText = "Wrap Text";
inline constexpr const char* kHorizontal = "Horizontal Alignment";
inline constexpr const char* kVertical = "Vertical Alignment";
inline constexpr const char* kCenterInCell = "Center in Cell";
inline constexpr const char* kNumberFormat = "Number Format";
inline constexpr const char* kCustomNumberFormat = "Custom Number Format";
inline constexpr const char* kCellFill = "Cell Fill";
inline constexpr const char* kBackgroundColor = "Background Color";
inline constexpr const char* kCellProtection = "Cell Protection";
inline constexpr const char* kIndentation = "Indentation";
inline constexpr const char* kApplyCellStyle = "Apply Cell Style";
inline constexpr const char* kFormatPainter = "Format Painter";
inline constexpr const char* kClearFormatting = "Clear Formatting";
inline constexpr const char* kFormatCells = "Format Cells";
inline constexpr const char* kDetailedBorders = "Detailed Borders";
inline constexpr const char* kSaveCellStyle = "Save Cell Style";
}  // namespace style_action

inline constexpr const char* kNoBrushMessage = "Copy Formatting from a source cell first.";
inline constexpr const char* kBrushCopiedStatus = "Formatting copied. Select cells and choose Paint Formatting.";
inline constexpr const char* kStyleNameMessage = "Enter a style name of up to 255 characters; keep up to 256 styles.";
inline constexpr const char* kFontSizeMessage = "Enter a font size from 1 to 409 points.";
inline constexpr const char* kColorTextMessage = "Enter a colour as # and six hexadecimal digits.";
inline constexpr std::size_t kReusableCellStyleLimit = 256;
inline constexpr std::size_t kMaxStyleNameCharacters = 255;
inline constexpr std::int64_t kMaxIndent = 250;

// The six commands a selected character can take, in the order the editor knows them.
bool isCharacterAttributeAction(std::string_view actionName);
// Format Painter and Apply Cell Style: the change replaces the whole style.
bool isWholeStyleAction(std::string_view actionName);

using StyleChange = std::function<void(CellStyle&)>;

// --- The catalogue's changes ------------------------------------------------------------
StyleChange fontFamilyChange(std::string name);
StyleChange fontSizeChange(double points);
StyleChange boldChange(bool on);
StyleChange italicChange(bool on);
StyleChange underlineChange(bool on);       // "single", or absent when off
StyleChange textColorChange(std::string hex);
StyleChange wrapTextChange(bool on);
StyleChange horizontalChange(std::string value);  // "center" also sets indent 0
StyleChange verticalChange(std::string value);
StyleChange centerInCellChange();
StyleChange numberFormatChange(std::string format);  // a preset kind; clears the custom code
// `kind` is the coarse kind the code is classified as ("percent", "date"...).
StyleChange customNumberFormatChange(std::string code, std::string kind);
StyleChange fillChange(std::string fill);
StyleChange protectionChange(bool locked);
StyleChange indentChange(std::int64_t step);  // clamped to 0..250, always present
// Format Painter and Apply Cell Style: the style replaces the cell's, which keeps its
// `sourceStyleID` (the driver also keeps its protection flags).
StyleChange wholeStyleChange(CellStyle style);

// The command an item of the Alignment submenu sends: its undo name and change; none for a
// tag outside 0 to 6.
struct AlignmentCommand {
  std::string actionName;
  StyleChange change;
};
std::optional<AlignmentCommand> alignmentCommandForTag(int tag);
// The toolbar's segments: 0, 1, 2 give left/center/right and top/center/bottom.
std::optional<std::string> horizontalForSegment(int segment);
std::optional<std::string> verticalForSegment(int segment);

// --- The driver ---------------------------------------------------------------------------
// The style a cell at this address shows: its own, or the one it inherits.
CellStyle shownStyle(const Sheet& sheet, const Address& address);
// Every address restyled by the change, each cell's runs following it (whole-style commands
// keep each cell's own protection flags). A repeated address keeps its last version.
StyledCells restyleCells(const Sheet& sheet, const std::vector<Address>& addresses, const StyleChange& change,
                             const std::string& actionName);
// Bold's value: the opposite of the active cell's bold.
bool boldToggleValue(const Sheet& sheet, const Address& active);

// --- Clear Formatting ---------------------------------------------------------------------
// Each cell takes the default style, keeping its `sourceStyleID`, `locked` and
// `hiddenFormula`, and loses its runs.
StyledCells clearedFormattingCells(const Sheet& sheet, const std::vector<Address>& addresses);

// --- The format painter's brush: one for the whole process, main thread only ------------
struct FormattingBrush {
  CellStyle style;
};
const std::optional<FormattingBrush>& currentFormattingBrush();
void setCurrentFormattingBrush(std::optional<FormattingBrush> brush);

// --- Colours and sizes of the style toolbar -------------------------------------------------
// "#RRGGBB" of a colour given in sRGB components; components outside 0 to 1 (a wide-gamut
// colour) are clamped, so the text always has six digits.
std::string hexColorString(const RGBColor& color);
// The colour of "RRGGBB" (six hexadecimal digits, either case; a leading "#" allowed).
std::optional<RGBColor> srgbColorFromHex(std::string_view text);
// A "#RRGGBB" text as a command value accepts it (upper-cased), or none.
std::optional<std::string> normalizedHexColor(std::string_view text);
// The font size field's text: a finite decimal number, nothing around it, from 1 to 409.
std::optional<double> fontSizeFromText(std::string_view text);

// --- Format Cells dialog -----------------------------------------------------------------
struct NumberFormatPreset {
  std::string_view title;
  std::string_view format;
  std::string_view code;
};
const std::vector<NumberFormatPreset>& formatCellsNumberPresets();  // after "Keep number format"
inline constexpr std::string_view kFormatCellsBorderChoices[] = {"Keep borders", "No borders", "All borders",
                                                                 "Outside border", "Bottom border"};
inline constexpr std::string_view kFormatCellsLineStyles[] = {"thin", "medium", "thick", "double", "dashed", "dotted"};
struct RotationChoice {
  std::string_view title;
  std::optional<std::int64_t> rotation;  // none: keep
};
const std::vector<RotationChoice>& formatCellsRotationChoices();
inline constexpr const char* kFormatCellsDefaultBorderColor = "#243931";

struct FormatCellsChoice {
  std::optional<NumberFormatPreset> numberFormat;  // none: keep
  std::string borders = "Keep borders";
  std::string lineStyle = "thin";
  std::string color = "#000000";
  std::optional<std::int64_t> rotation;  // none: keep
};
// The batch of the dialog's Apply: every selected cell, changed or not; runs are not touched.
// `rectangle` is the primary selection, whose bounds "Outside border" reads.
StyledCells formatCellsBatch(const Sheet& sheet, const std::vector<Address>& addresses, const Selection& rectangle,
                                 const FormatCellsChoice& choice);

// --- Borders dialog ----------------------------------------------------------------------
inline constexpr std::string_view kDetailedBorderLineStyles[] = {"thin",   "medium", "thick",   "double",
                                                                 "dashed", "dotted", "dashDot", "hair"};
struct DetailedBordersChoice {
  bool left = false, right = false, top = false, bottom = false;
  bool insideVertical = false, insideHorizontal = false;
  bool remove = false;
  std::string lineStyle = "thin";
  std::string color = "#000000";
};
StyledCells detailedBordersBatch(const Sheet& sheet, const std::vector<Address>& addresses,
                                     const DetailedBordersChoice& choice);

// --- Reusable cell styles ----------------------------------------------------------------
// The workbook with the style saved under the name (trimmed), replacing a saved style of the
// same name in any case; or the name sentence.
Outcome<Workbook> saveNamedCellStyle(const Workbook& book, std::string_view name, const CellStyle& style);
// The saved style of that name with `namedStyle` set, or none.
std::optional<CellStyle> namedCellStyle(const Workbook& book, std::string_view name);

}  // namespace tarnell
