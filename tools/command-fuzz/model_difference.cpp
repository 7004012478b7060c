#include "model_difference.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "charts/DrawingModel.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/SheetHelpers.h"
#include "model/StandardCellLook.h"
#include "model/WorkbookJSON.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SaveVerification.h"
#include "package-writer/StyleWriter.h"
#include "platform/Alerts.h"
#include "platform/ProcessHeap.h"
#include "shell/DocumentServices.h"

#include "fuzz_step.h"

namespace commandfuzz {

using namespace tarnell;

namespace {

std::string anchorDifference(const DrawingAnchor& a, const DrawingAnchor& b) {
  const auto text = [](const DrawingAnchor& anchor) {
    return cellKey(anchor.start) + "+" + json(anchor.offsetX).dump() + "," + json(anchor.offsetY).dump() + " " +
           json(anchor.width).dump() + "x" + json(anchor.height).dump() +
           (anchor.end ? " to " + cellKey(*anchor.end) + "+" + json(anchor.endOffsetX.value_or(0)).dump() + "," +
                             json(anchor.endOffsetY.value_or(0)).dump()
                       : std::string());
  };
  return " (" + text(a) + " saved, " + text(b) + " read)";
}

// Where a drawing is anchored, as the file keeps it. Its size is made from the rows
// and columns it spans when read; a row hidden since (Collapse Rows) leaves the size kept in the
// model as it was until the file is read again.
// The file keeps sizes and offsets in whole EMUs, 9,525 to a grid unit (a 96th of an inch, the
// unit the model keeps): a size of 834.6570340538871 units is read back as 834.6570078740158.
bool sameAnchor(DrawingAnchor a, DrawingAnchor b) {
  if (a.end && b.end) a.width = b.width = a.height = b.height = 0;
  for (DrawingAnchor* anchor : {&a, &b})
    for (double* length : {&anchor->offsetX, &anchor->offsetY, &anchor->width, &anchor->height})
      *length = std::round(*length * 9'525);
  for (DrawingAnchor* anchor : {&a, &b})
    for (std::optional<double>* length : {&anchor->endOffsetX, &anchor->endOffsetY})
      if (*length) **length = std::round(**length * 9'525);
  return a == b;
}

// Styles as a cell shows them: the index of the record it was read from is the file's own, and
// a cell of the default style is written in the workbook's normal style, which reads back
// with its font, colour and "General" spelled out.
// A flag left out reads as off; a number format named by its kind ("currency") reads back with
// its code spelled out.
bool sameLook(CellStyle a, CellStyle b) {
  if (a.isDefault()) return true;
  for (CellStyle* style : {&a, &b}) {
    // Where the text sits, as the grid places it: a style made here centres it, one read from
    // a file leaves it at the bottom, and the saved file says which.
    *style = styleWithoutSourceRecord(*style);
    for (std::optional<bool>* flag : {&style->italic, &style->strike, &style->wrapText, &style->shrinkToFit,
                                      &style->hiddenFormula})
      if (!flag->value_or(false)) flag->reset();
    if (style->locked.value_or(true)) style->locked.reset();
    if (style->underline == "none") style->underline.reset();
  }
  // Colours and number formats as the file writes them: a named colour is its hex code, a format
  // named by its kind ("currency") its code.
  for (CellStyle* style : {&a, &b}) {
    if (style->fill != "none") style->fill = argbHexForColor(style->fill);
    if (style->foreground != "default") style->foreground = argbHexForColor(style->foreground);
  }
  if (numberFormatCode(a) == numberFormatCode(b)) {
    a.format = b.format;
    a.numberCode = b.numberCode;
  }
  // What the saved style leaves to the workbook's normal style is read back as that style's.
  if (!a.fontName) b.fontName.reset();
  if (!a.fontSize) b.fontSize.reset();
  if (a.foreground == "default") b.foreground = a.foreground;
  if (!a.namedStyle) b.namedStyle.reset();
  return a == b;
}

std::string styleDifference(const CellStyle& a, const CellStyle& b) {
  std::string fields;
  const auto note = [&](bool same, const char* name) {
    if (!same) fields += (fields.empty() ? "" : ", ") + std::string(name);
  };
  note(a.bold == b.bold, "bold");
  note(a.format == b.format, "format");
  note(a.fill == b.fill, ("fill " + a.fill + " / " + b.fill).c_str());
  note(a.foreground == b.foreground, ("foreground " + a.foreground + " / " + b.foreground).c_str());
  note(a.fontName == b.fontName, ("font " + json(a.fontName.value_or("-")).dump() + " / " + json(b.fontName.value_or("-")).dump()).c_str());
  note(a.fontSize == b.fontSize, "size");
  note(a.italic == b.italic && a.underline == b.underline && a.strike == b.strike, "italic, underline or strike");
  note(a.horizontal == b.horizontal && a.vertical == b.vertical,
       ("alignment " + a.horizontal.value_or("-") + "," + a.vertical.value_or("-") + " / " + b.horizontal.value_or("-") +
        "," + b.vertical.value_or("-")).c_str());
  note(a.wrapText == b.wrapText && a.textRotation == b.textRotation && a.indent == b.indent &&
           a.shrinkToFit == b.shrinkToFit,
       "wrap, rotation, indent or shrink");
  note(a.numberCode == b.numberCode, "number code " + std::string(a.numberCode.value_or("-")) + " / " + b.numberCode.value_or("-") == "" ? "" : ("number code " + a.numberCode.value_or("-") + " / " + b.numberCode.value_or("-")).c_str());
  const auto bordersText = [](const std::optional<CellBorders>& borders) {
    if (!borders) return std::string("-");
    std::string text;
    for (const std::optional<BorderEdge>* edge : {&borders->left, &borders->right, &borders->top, &borders->bottom}) {
      if (!text.empty()) text.push_back(' ');
      if (!*edge) {
        text.push_back('-');
        continue;
      }
      text.append((*edge)->style).append(":").append((*edge)->color);
    }
    return text;
  };
  note(a.borders == b.borders, ("borders " + bordersText(a.borders) + " / " + bordersText(b.borders)).c_str());
  note(a.namedStyle == b.namedStyle,
       ("named style " + json(a.namedStyle.value_or("-")).dump() + " / " + json(b.namedStyle.value_or("-")).dump()).c_str());
  note(a.locked == b.locked && a.hiddenFormula == b.hiddenFormula, "protection");
  return fields;
}

}  // namespace

// The first difference between the model that was saved and the one read back, or none.
std::optional<std::string> modelDifference(const Workbook& saved, const Workbook& read) {
  if (saved.sheets.size() != read.sheets.size()) return "the sheet count";
  for (std::size_t s = 0; s < saved.sheets.size(); ++s) {
    const Sheet& a = saved.sheets[s];
    const Sheet& b = read.sheets[s];
    const std::string where = "sheet " + a.name + ": ";
    if (a.name != b.name) return where + "its name";
    for (const auto& [at, cell] : a.cells) {
      const Cell* other = b.cells.find(at);
      const std::string input = other ? other->input : std::string();
      if (cell.input != input) return where + cellKey(at) + " holds " + json(input).dump() + ", saved " + json(cell.input).dump();
      if (!cell.input.empty() && other && !sameLook(cell.style(), other->style()))
        return where + cellKey(at) + "'s style (" + styleDifference(cell.style(), other->style()) + ")";
    }
    for (const auto& [at, cell] : b.cells)
      if (!cell.input.empty() && !a.cells.find(at)) return where + cellKey(at) + " appeared";
    const auto merges = [](const Sheet& sheet) {
      std::vector<std::string> list;
      if (sheet.merges)
        for (const MergeRange& merge : *sheet.merges) list.push_back(cellKey(merge.start) + ":" + cellKey(merge.end));
      std::sort(list.begin(), list.end());
      return list;
    };
    if (merges(a) != merges(b)) return where + "its merged cells";
    const auto tables = [](const Sheet& sheet) {
      std::vector<std::string> list;
      if (sheet.tables)
        for (const SpreadsheetTable& table : *sheet.tables)
          list.push_back(table.name + " " + cellKey(table.range.start) + ":" + cellKey(table.range.end));
      return list;
    };
    if (tables(a) != tables(b)) return where + "its tables";
    const auto count = [](const auto& list) { return list ? list->size() : std::size_t{0}; };
    if (count(a.validations) != count(b.validations)) return where + "its validation rules";
    if (count(a.conditionalFormats) != count(b.conditionalFormats)) return where + "its conditional formats";
    if (count(a.charts) != count(b.charts) || count(a.images) != count(b.images)) return where + "its drawings";
    for (std::size_t i = 0; i < count(a.charts); ++i) {
      const auto x = charts::chartFromRecord((*a.charts)[i]), y = charts::chartFromRecord((*b.charts)[i]);
      if (x && (!y || !sameAnchor(x->anchor, y->anchor))) return where + "a chart's anchor" + (y ? anchorDifference(x->anchor, y->anchor) : "");
    }
    for (std::size_t i = 0; i < count(a.images); ++i) {
      const auto x = charts::imageFromRecord((*a.images)[i], false), y = charts::imageFromRecord((*b.images)[i], false);
      if (x && (!y || !sameAnchor(x->anchor, y->anchor))) return where + "an image's anchor" + (y ? anchorDifference(x->anchor, y->anchor) : "");
    }
  }
  const auto names = [](const Workbook& book) {
    std::vector<std::string> list;
    if (book.names)
      for (const DefinedName& name : *book.names) list.push_back(name.name + "=" + name.formula);
    std::sort(list.begin(), list.end());
    return list;
  };
  if (names(saved) != names(read)) return std::string("the defined names");
  return std::nullopt;
}

}  // namespace commandfuzz
