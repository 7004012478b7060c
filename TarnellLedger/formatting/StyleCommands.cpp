/*
 * Builds edits to cell styles and the batches of changed cells they produce. A StyleChange alters
 * one CellStyle, and restyleCells runs it over a list of addresses; clearing, the Format Cells
 * choices and detailed borders build their batches directly. Sheets are only read here: each batch
 * holds edited copies paired with their addresses. Other functions save and find named styles in a
 * workbook, convert colours and font sizes, and hold one formatting brush shared by the whole
 * process.
 */
#include "formatting/StyleCommands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "formatting/TextRuns.h"
#include "common/number_text.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

constexpr std::array<std::string_view, 6> kStyleCharacterActions = {
    style_action::kFontFamily, style_action::kFontSize, style_action::kBold,
    style_action::kItalic,     style_action::kUnderline, style_action::kTextColor};

int styleHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns a view into the caller's text, so it is valid only as long as that text is. Only ASCII
// blanks are trimmed.
std::string_view trimStyleName(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool isCharacterAttributeAction(std::string_view actionName) {
  return std::find(kStyleCharacterActions.begin(), kStyleCharacterActions.end(), actionName) !=
         kStyleCharacterActions.end();
}

// These two actions replace a style as a whole. restyleCells asks this to decide whether a cell's
// own protection settings must be put back afterwards.
bool isWholeStyleAction(std::string_view actionName) {
  return actionName == style_action::kFormatPainter || actionName == style_action::kApplyCellStyle;
}

// The name is owned by the returned function and copied on each call, never moved out, because one
// change runs on many styles. The other text changes below work the same way.
StyleChange fontFamilyChange(std::string name) {
  return [name = std::move(name)](CellStyle& style) { style.fontName = name; };
}
StyleChange fontSizeChange(double points) {
  return [points](CellStyle& style) { style.fontSize = points; };
}
StyleChange boldChange(bool on) {
  return [on](CellStyle& style) { style.bold = on; };
}
StyleChange italicChange(bool on) {
  return [on](CellStyle& style) { style.italic = on; };
}
StyleChange underlineChange(bool on) {
  return [on](CellStyle& style) {
    if (on) {
      style.underline = "single";
    } else {
      // Off clears the value instead of storing a word for it, so a style without underline has
      // none recorded.
      style.underline.reset();
    }
  };
}
StyleChange textColorChange(std::string hex) {
  return [hex = std::move(hex)](CellStyle& style) { style.foreground = hex; };
}
StyleChange wrapTextChange(bool on) {
  return [on](CellStyle& style) { style.wrapText = on; };
}
StyleChange horizontalChange(std::string value) {
  return [value = std::move(value)](CellStyle& style) {
    style.horizontal = value;
    // Centred text takes no indent, so a stored one is cleared; the other alignments leave it
    // alone.
    if (value == "center") style.indent = 0;
  };
}
StyleChange verticalChange(std::string value) {
  return [value = std::move(value)](CellStyle& style) { style.vertical = value; };
}
StyleChange centerInCellChange() {
  return [](CellStyle& style) {
    style.horizontal = "center";
    style.vertical = "center";
    style.indent = 0;
  };
}
StyleChange numberFormatChange(std::string format) {
  return [format = std::move(format)](CellStyle& style) {
    style.format = format;
    // A code left from an earlier custom format would no longer belong to the new format, so the
    // two fields change together.
    style.numberCode.reset();
  };
}
StyleChange customNumberFormatChange(std::string code, std::string kind) {
  return [code = std::move(code), kind = std::move(kind)](CellStyle& style) {
    style.format = kind;
    style.numberCode = code;
  };
}
StyleChange fillChange(std::string fill) {
  return [fill = std::move(fill)](CellStyle& style) { style.fill = fill; };
}
StyleChange protectionChange(bool locked) {
  return [locked](CellStyle& style) { style.locked = locked; };
}
StyleChange indentChange(std::int64_t step) {
  return [step](CellStyle& style) {
    const std::int64_t now = style.indent.value_or(0);
    // Saturating: a step can never carry an extreme stored indent past the limits.
    const std::int64_t wanted = step > 0 ? (now > kMaxIndent - step ? kMaxIndent : now + step)
                                         : (now < -step ? 0 : now + step);
    // A missing indent counts as 0, so step -1 on such a cell stays at 0. The clamp also brings a
    // stored value from outside the range back in: -5 with step 1 gives -4 and ends at 0.
    style.indent = std::clamp<std::int64_t>(wanted, 0, kMaxIndent);
  };
}
StyleChange wholeStyleChange(CellStyle replacement) {
  return [replacement = std::move(replacement)](CellStyle& style) {
    // Read before the assignment overwrites it: the target keeps its own sourceStyleID and does
    // not take over the one carried by the replacement.
    const std::optional<std::int64_t> source = style.sourceStyleID;
    style = replacement;
    style.sourceStyleID = source;
  };
}

// Pairs each change with its action name, since restyleCells needs both. Tags 0 to 2 align
// horizontally, 3 to 5 vertically, 6 does both, and any other tag gives nothing.
std::optional<AlignmentCommand> alignmentCommandForTag(int tag) {
  switch (tag) {
    case 0: return AlignmentCommand{style_action::kHorizontal, horizontalChange("left")};
    case 1: return AlignmentCommand{style_action::kHorizontal, horizontalChange("center")};
    case 2: return AlignmentCommand{style_action::kHorizontal, horizontalChange("right")};
    case 3: return AlignmentCommand{style_action::kVertical, verticalChange("top")};
    case 4: return AlignmentCommand{style_action::kVertical, verticalChange("center")};
    case 5: return AlignmentCommand{style_action::kVertical, verticalChange("bottom")};
    case 6: return AlignmentCommand{style_action::kCenterInCell, centerInCellChange()};
    default: return std::nullopt;
  }
}

std::optional<std::string> horizontalForSegment(int segment) {
  static const std::array<const char*, 3> values = {"left", "center", "right"};
  // The range check has to come before the cast, which would turn -1 into a huge index.
  if (segment < 0 || segment > 2) return std::nullopt;
  return std::string(values[static_cast<std::size_t>(segment)]);
}

std::optional<std::string> verticalForSegment(int segment) {
  static const std::array<const char*, 3> values = {"top", "center", "bottom"};
  if (segment < 0 || segment > 2) return std::nullopt;
  return std::string(values[static_cast<std::size_t>(segment)]);
}

// A stored cell answers with its own style; only an address without one falls back to what the
// sheet gives that row and column.
CellStyle shownStyle(const Sheet& sheet, const Address& address) {
  if (const Cell* stored = sheet.cells.find(address)) return stored->style();
  return sheet.inheritedStyle(address.row, address.col);
}

// Returns one edited copy per address, in the order given, and leaves the sheet as it was. The
// action name decides how protection and rich text runs are treated.
StyledCells restyleCells(const Sheet& sheet, const std::vector<Address>& addresses, const StyleChange& change,
                             const std::string& actionName) {
  StyledCells batch;
  batch.reserve(addresses.size());
  const bool whole = isWholeStyleAction(actionName);
  // Cells of one old style all end in one new style: work each distinct change out once, so a
  // large selection interns one style instead of one per cell.
  std::vector<std::pair<CellStyleBox, CellStyleBox>> memo;
  for (const Address& address : addresses) {
    Cell cell = sheet.cellAt(address.row, address.col);
    // Kept apart from the cell because the cell's box is replaced below, while the runs still need
    // the old style to compare with.
    const CellStyleBox oldBox = cell.styleBox;
    CellStyleBox newBox;
    bool known = false;
    // Boxes are compared by identity, not content. Two equal styles in separate boxes are merely
    // worked out twice, with the same result.
    for (const auto& [from, to] : memo) {
      if (from.isSameBox(oldBox)) {
        newBox = to;
        known = true;
        break;
      }
    }
    if (!known) {
      CellStyle style = oldBox.value();
      change(style);
      // Painting or applying a style must not change the protection of the cells it lands on, so
      // both settings are restored from the old style.
      if (whole) {
        style.locked = oldBox->locked;
        style.hiddenFormula = oldBox->hiddenFormula;
      }
      newBox = internStyle(style);
      // The cap bounds the linear search for every cell. Past 64 distinct styles the result is the
      // same, only computed again each time.
      if (memo.size() < 64) memo.emplace_back(oldBox, newBox);
    }
    cell.styleBox = newBox;
    // Runs carry character attributes of their own, so changing the cell's style alone would leave
    // parts of its text as they were. Each run is adjusted from the old and new style together.
    if (cell.richRuns() && !cell.richRuns()->empty()) {
      for (RichRun& run : *cell.editRichRuns()) {
        run = followCellStyleInRun(run, whole, oldBox.value(), newBox.value(), actionName);
      }
    }
    batch.emplace_back(address, std::move(cell));
  }
  return batch;
}

// The active cell alone decides the value: if it is bold the answer is false, whatever the other
// cells show.
bool boldToggleValue(const Sheet& sheet, const Address& active) { return !shownStyle(sheet, active).bold; }

StyledCells clearedFormattingCells(const Sheet& sheet, const std::vector<Address>& addresses) {
  StyledCells batch;
  batch.reserve(addresses.size());
  for (const Address& address : addresses) {
    Cell cell = sheet.cellAt(address.row, address.col);
    const CellStyle& old = cell.style();
    // Clearing removes the look of a cell but not its protection or its sourceStyleID. old refers
    // into the cell, so all three are copied out before setStyle replaces the style.
    if (old.sourceStyleID || old.locked || old.hiddenFormula) {
      CellStyle style;
      style.sourceStyleID = old.sourceStyleID;
      style.locked = old.locked;
      style.hiddenFormula = old.hiddenFormula;
      cell.setStyle(style);
    } else {
      // With nothing to keep, the cell takes the shared default box and no new style is made.
      cell.styleBox = CellStyleStore::defaultBox();
    }
    cell.setRichRuns(std::nullopt);
    batch.emplace_back(address, std::move(cell));
  }
  return batch;
}

namespace {
// The brush lives in a static made on first use, and both functions below reach it through here.
// It therefore lasts until it is replaced or the process ends.
std::optional<FormattingBrush>& processFormattingBrush() {
  static std::optional<FormattingBrush> brush;
  return brush;
}
}  // namespace

// The reference follows later changes: after setCurrentFormattingBrush it shows the new brush.
// Copy it to keep the old one.
const std::optional<FormattingBrush>& currentFormattingBrush() { return processFormattingBrush(); }
void setCurrentFormattingBrush(std::optional<FormattingBrush> brush) { processFormattingBrush() = std::move(brush); }

std::string hexColorString(const RGBColor& color) {
  static const char* digits = "0123456789ABCDEF";
  std::string text = "#";
  for (double component : {color.red, color.green, color.blue}) {
    // Not a number counts as 0; anything outside sRGB's range is clamped before scaling.
    const double clamped = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    // Rounds to the nearest of 256 steps: 0.5 gives 127.5, rounds to 128 and is written as "80".
    const long value = std::lround(clamped * 255.0);
    text.push_back(digits[(value >> 4) & 0xF]);
    text.push_back(digits[value & 0xF]);
  }
  return text;
}

// The leading # is optional, but exactly six hex digits must follow; short forms are refused.
// "#FF8000" gives 1.0, 128/255 and 0, with the fourth component set to 1.
std::optional<RGBColor> srgbColorFromHex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int digit = styleHexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
}

// Stricter than srgbColorFromHex, since the # is required. Going through the colour and back
// settles the case: "#ff8000" becomes "#FF8000".
std::optional<std::string> normalizedHexColor(std::string_view text) {
  if (text.size() != 7 || text.front() != '#') return std::nullopt;
  const std::optional<RGBColor> color = srgbColorFromHex(text);
  if (!color) return std::nullopt;
  return hexColorString(*color);
}

std::optional<double> fontSizeFromText(std::string_view text) {
  const std::optional<double> value = number_text::parse_decimal(text);
  // The range test is written as a negation so that a value that is not a number fails it too. 1
  // and 409 themselves are accepted.
  if (!value || !(*value >= 1.0 && *value <= 409.0)) return std::nullopt;
  return value;
}

// Each entry holds the label to show, the format kind and the code. The list is built once, so the
// returned reference stays valid.
const std::vector<NumberFormatPreset>& formatCellsNumberPresets() {
  static const std::vector<NumberFormatPreset> presets = {
      {"General", "general", "General"},
      {"Integer \u00B7 1,235", "number", "#,##0"},
      {"Number \u00B7 1,234.56", "number", "#,##0.00"},
      {"USD \u00B7 $1,234.56", "currency", "\"$\"#,##0.00"},
      {"SAR \u00B7 1,234.56 SAR", "currency", "#,##0.00\" SAR\""},
      {"EUR \u00B7 \u20AC1,234.56", "currency", "\"\u20AC\"#,##0.00"},
      {"GBP \u00B7 \u00A31,234.56", "currency", "\"\u00A3\"#,##0.00"},
      {"Percent \u00B7 12.3%", "percent", "0.0%"},
      {"Percent \u00B7 12.34%", "percent", "0.00%"},
      {"Scientific \u00B7 1.23E+04", "number", "0.00E+00"},
      {"Date \u00B7 2026-11-03", "date", "yyyy-mm-dd"},
      {"Date \u00B7 3 Nov 2026", "date", "d mmm yyyy"},
      {"Date \u00B7 Tuesday, 3 November 2026", "date", "dddd, d mmmm yyyy"},
      {"Time \u00B7 14:30", "date", "hh:mm"},
      {"Date and time", "date", "yyyy-mm-dd hh:mm"},
  };
  return presets;
}

// Downward angles are stored as 90 plus the angle, so 45 down is 135 and 90 down is 180, while 255
// means stacked characters. The entry without a value leaves each cell's rotation unchanged.
const std::vector<RotationChoice>& formatCellsRotationChoices() {
  static const std::vector<RotationChoice> choices = {
      {"Keep rotation", std::nullopt}, {"Horizontal", 0},  {"90\u00B0 up", 90},
      {"45\u00B0 up", 45},             {"45\u00B0 down", 135}, {"90\u00B0 down", 180},
      {"Vertical characters", 255},
  };
  return choices;
}

StyledCells formatCellsBatch(const Sheet& sheet, const std::vector<Address>& addresses, const Selection& rectangle,
                                 const FormatCellsChoice& choice) {
  // The anchor can lie below or to the right of the head, so the corners are put in order before
  // cells are compared with them.
  const std::int64_t top = std::min(rectangle.anchor.row, rectangle.head.row);
  const std::int64_t bottom = std::max(rectangle.anchor.row, rectangle.head.row);
  const std::int64_t left = std::min(rectangle.anchor.col, rectangle.head.col);
  const std::int64_t right = std::max(rectangle.anchor.col, rectangle.head.col);
  const BorderEdge edge{choice.lineStyle, choice.color};
  StyledCells batch;
  batch.reserve(addresses.size());
  for (const Address& address : addresses) {
    Cell cell = sheet.cellAt(address.row, address.col);
    CellStyle style = cell.style();
    if (choice.numberFormat) {
      style.format = std::string(choice.numberFormat->format);
      style.numberCode = std::string(choice.numberFormat->code);
    }
    if (choice.borders != "Keep borders") {
      // Starting from the cell's present borders lets the outside and bottom choices change their
      // own edges and keep the others. A choice that matches none of the names changes nothing.
      CellBorders borders = style.borders.value_or(CellBorders{});
      if (choice.borders == "No borders") {
        borders = CellBorders{};
      } else if (choice.borders == "All borders") {
        borders = CellBorders{edge, edge, edge, edge};
      } else if (choice.borders == "Outside border") {
        // These tests are independent on purpose: a corner cell gets two edges, a one-cell
        // rectangle all four, and an inner cell none.
        if (address.col == left) borders.left = edge;
        if (address.col == right) borders.right = edge;
        if (address.row == top) borders.top = edge;
        if (address.row == bottom) borders.bottom = edge;
      } else if (choice.borders == "Bottom border") {
        borders.bottom = edge;
      }
      // A cell left without any edge has no borders record, as a file read back gives it.
      if (borders == CellBorders{}) style.borders.reset();
      else style.borders = borders;
    }
    if (choice.rotation) style.textRotation = *choice.rotation;
    cell.setStyle(style);
    batch.emplace_back(address, std::move(cell));
  }
  return batch;
}

StyledCells detailedBordersBatch(const Sheet& sheet, const std::vector<Address>& addresses,
                                     const DetailedBordersChoice& choice) {
  // A set of the selected addresses lets each edge be judged by its neighbour, so the selection
  // need not be a rectangle.
  const std::set<Address> selected(addresses.begin(), addresses.end());
  const auto isSelected = [&selected](std::int64_t row, std::int64_t col) {
    return selected.contains(Address{row, col});
  };
  // Removing is the same operation as drawing, with an empty edge as the value to assign.
  const std::optional<BorderEdge> value =
      choice.remove ? std::nullopt : std::optional<BorderEdge>(BorderEdge{choice.lineStyle, choice.color});
  StyledCells batch;
  batch.reserve(addresses.size());
  for (const Address& address : addresses) {
    Cell cell = sheet.cellAt(address.row, address.col);
    CellStyle style = cell.style();
    CellBorders borders = style.borders.value_or(CellBorders{});
    // An edge changes only when the box that governs it is chosen; otherwise the cell keeps the
    // edge it had.
    const auto govern = [&value](std::optional<BorderEdge>& edge, bool inside, bool insideBox, bool outsideBox) {
      if (inside ? insideBox : outsideBox) edge = value;
    };
    // For two selected cells side by side, the right edge of the first and the left edge of the
    // second both follow insideVertical, so the line between them is set on both cells. Their
    // outer edges follow left and right.
    govern(borders.left, isSelected(address.row, address.col - 1), choice.insideVertical, choice.left);
    govern(borders.right, isSelected(address.row, address.col + 1), choice.insideVertical, choice.right);
    govern(borders.top, isSelected(address.row - 1, address.col), choice.insideHorizontal, choice.top);
    govern(borders.bottom, isSelected(address.row + 1, address.col), choice.insideHorizontal, choice.bottom);
    if (!borders.left && !borders.right && !borders.top && !borders.bottom) {
      style.borders.reset();
    } else {
      style.borders = borders;
    }
    cell.setStyle(style);
    batch.emplace_back(address, std::move(cell));
  }
  return batch;
}

// Works on a copy of the workbook and returns it, or a refusal. Names match without regard to
// case, so saving "total" replaces "Total"; the entry moves to the end and takes the new spelling.
Outcome<Workbook> saveNamedCellStyle(const Workbook& book, std::string_view name, const CellStyle& style) {
  const std::string trimmed(trimStyleName(name));
  // Trimming comes first, so a name of blanks is refused as empty. The length limit counts
  // characters, not bytes.
  if (trimmed.empty() || unicode::characterCount(trimmed) > kMaxStyleNameCharacters) return FileError(kStyleNameMessage);
  const std::string folded = unicode::foldCase(trimmed);
  const std::vector<NamedCellStyle> saved = book.cellStyles ? *book.cellStyles : std::vector<NamedCellStyle>{};
  const bool replaces = std::any_of(saved.begin(), saved.end(), [&folded](const NamedCellStyle& entry) {
    return unicode::foldCase(entry.name) == folded;
  });
  // The limit applies to new names only; a full list still accepts a replacement.
  if (!replaces && saved.size() >= kReusableCellStyleLimit) return FileError(kStyleNameMessage);
  std::vector<NamedCellStyle> kept;
  kept.reserve(saved.size() + 1);
  for (const NamedCellStyle& entry : saved) {
    if (unicode::foldCase(entry.name) != folded) kept.push_back(entry);
  }
  CellStyle stored = style;
  // A saved style is meant for other cells, so it does not carry the sourceStyleID of the cell it
  // came from.
  stored.sourceStyleID.reset();
  kept.push_back(NamedCellStyle{trimmed, stored});
  Workbook copy = book;
  copy.cellStyles.editOrCreate() = std::move(kept);
  return copy;
}

std::optional<CellStyle> namedCellStyle(const Workbook& book, std::string_view name) {
  if (!book.cellStyles) return std::nullopt;
  for (const NamedCellStyle& entry : *book.cellStyles) {
    // The name must match exactly, including case, unlike the comparison made when saving.
    if (entry.name == name) {
      CellStyle style = entry.style;
      // The returned copy is marked with its name, which the stored entry's style need not carry.
      style.namedStyle = entry.name;
      return style;
    }
  }
  return std::nullopt;
}

}  // namespace tarnell
