/*
 * Makes the random steps of a fuzz run: a command, a sheet, selected areas and answers suited to
 * the command's schema. `make` is called once per step with the workbook as the earlier steps left
 * it, and it keeps two things between calls, the random generator and a paste waiting to follow a
 * copy or cut. Answers go from `schemaAnswers` to `fieldAnswer` field by field, or come from
 * `sharedAnswers` when no schema is used. An answer that must be refused is named in the step's
 * `mustRefuse`, and the run then reports any change that step makes.
 */
#pragma once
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
#include "data-tools/ClipboardCommands.h"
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
namespace fs = std::filesystem;

// A random step on the workbook as it stands.
class StepMaker {
 public:
  // The command list is read once here, so commands registered later are not drawn.
  explicit StepMaker(std::uint64_t seed) : rng_(seed), commands_(commandFuzzCommands()) {}
  bool empty() const { return commands_.empty(); }

  // `shownSheet` is read and written: it holds the name of the sheet shown after the last step and
  // is updated when this step moves to another. The workbook must have at least one sheet, because
  // sheets are drawn by index.
  FuzzStep make(const Workbook& book, std::string& shownSheet) {
    if (pendingPaste_) {
      FuzzStep paste = std::move(*pendingPaste_);
      // Moving out of an optional leaves it engaged, so without this reset the next call would
      // return a moved-from paste.
      pendingPaste_.reset();
      shownSheet = paste.sheet;
      return paste;
    }
    FuzzStep step;
    // Now and then a copy or cut, and the paste that follows it on the next step.
    const bool clipboard = pick(8) == 0;
    // One step in eight uses the clipboard, and a quarter of those cut. "copyCells:" comes only
    // from here, since `commandFuzzCommands` drops ids containing "copy".
    step.command = clipboard ? (pick(4) == 0 ? "cutCells:" : "copyCells:") : commands_[pick(commands_.size())];
    const Sheet* sheet = commandFuzzSheet(book, shownSheet);
    // An earlier step may have renamed or deleted the shown sheet, so a name that is not found
    // leads to a fresh draw. Otherwise one step in ten draws a sheet anyway, possibly the same
    // one.
    if (!sheet || pick(10) == 0) {
      sheet = &book.sheets[pick(book.sheets.size())];
      shownSheet = sheet->name;
    }
    step.sheet = shownSheet;
    // The used area and a little beyond it, where commands find something to work on.
    std::int64_t rows = 8, cols = 4;
    // Rows and columns count from zero, so a last used cell at row 9, column 4 gives 12 rows and 6
    // columns: two rows and one column past it. An empty sheet keeps 8 by 4.
    for (const auto& entry : sheet->cells) {
      rows = std::max(rows, entry.first.row + 3);
      cols = std::max(cols, entry.first.col + 2);
    }
    // The area stays inside the sheet but never falls below one row and one column, which `pick`
    // needs.
    rows = std::min(rows, std::max<std::int64_t>(sheet->rowCount, 1));
    cols = std::min(cols, std::max<std::int64_t>(sheet->columnCount, 1));
    // A block of up to 6 rows and 4 columns, cut off at the area's edge. With 8 rows, a start at
    // row 6 and a draw of 5 end at row 7, not 11.
    const auto block = [&] {
      const std::int64_t r = pick(rows), c = pick(cols);
      return Selection{{r, c}, {std::min(rows - 1, r + pick(6)), std::min(cols - 1, c + pick(4))}};
    };
    switch (pick(6)) {
      case 0: {
        const std::int64_t r = pick(rows), c = pick(cols);
        step.areas = {Selection{{r, c}, {r, c}}};
        break;
      }
      // The three blocks are drawn independently, so they may overlap or coincide.
      case 1: step.areas = {block(), block(), block()}; break;
      case 2: {
        const std::int64_t r = pick(rows);
        // One to three whole rows: the head goes to the sheet's last column, not to the last one
        // of the used area.
        step.areas = {Selection{{r, 0}, {std::min(rows - 1, r + pick(3)), sheet->columnCount - 1}}};
        break;
      }
      case 3: {
        const std::int64_t c = pick(cols);
        // One or two whole columns, down to the sheet's last row.
        step.areas = {Selection{{0, c}, {sheet->rowCount - 1, std::min(cols - 1, c + pick(2))}}};
        break;
      }
      default: step.areas = {block()};
    }
    step.visibleOnly = pick(8) == 0;
    if (clipboard) {
      // The run checks a paste only against a copy of one area, so three in four clipboard steps
      // get a single block. The others keep the shape drawn above, which may have several areas.
      if (pick(4) != 0) step.areas = {block()};
      // The paste is made now, while the copied block's size is known, and names its sheet rather
      // than pointing to it, because `book` may change before the next call.
      pendingPaste_ = pasteAfter(book, *sheet, step.areas.front().bounds(), rows, cols);
      return step;
    }
    const AnswerSchema* schema = CommandRegistry::shared().answers(step.command);
    // Must be set before `schemaAnswers`, whose fields for cell texts, drawings, rules and charts
    // read this sheet.
    shown_ = sheet;
    // One time in ten a command with a schema still gets the shared answers, which may not fit it.
    // Those never set `mustRefuse`, as nothing tells which of them are invalid.
    if (schema && pick(10) != 0) {
      std::string invalidKey;
      step.args = schemaAnswers(*schema, book, rows, cols, invalidKey);
      if (!invalidKey.empty()) step.mustRefuse = invalidKey;
    } else {
      step.args = sharedAnswers(book);
    }
    return step;
  }

 private:
  // A number from 0 to n - 1. `n` must be at least 1: for 0, n - 1 wraps to the largest size and
  // the result is no usable index. The standard leaves the distribution's algorithm to the
  // library, so one seed may give other steps with another standard library.
  std::int64_t pick(std::size_t n) { return static_cast<std::int64_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }

  // The paste that follows a copy of `copied`: plain or special in any mode, transposed now
  // and then, onto a selection of the block's size, a whole multiple of it, a larger or a
  // smaller one, one cell, or one overlapping the copied block, on this sheet or another.
  FuzzStep pasteAfter(const Workbook& book, const Sheet& sheet, const MergeRange& copied, std::int64_t rows,
                      std::int64_t cols) {
    FuzzStep paste;
    // The draw covers all sheets, so it may also return the copied one.
    paste.sheet = pick(4) == 0 ? book.sheets[pick(book.sheets.size())].name : sheet.name;
    if (pick(3) == 0) {
      paste.command = "pasteCells:";
    } else {
      static const char* const kModes[] = {"Cells and formatting", "Values", "Formulas and values", "Formatting"};
      paste.command = "showPasteSpecial:";
      paste.args = {{kPasteSpecialModeField, kModes[pick(std::size(kModes))]}, {kPasteSpecialTransposeField, pick(5) == 0}};
    }
    const std::int64_t height = copied.end.row - copied.start.row + 1, width = copied.end.col - copied.start.col + 1;
    // Builds a selection of `h` by `w` cells with its top left at `row`, `col`: row 5 and height 3
    // end at row 7. Starts past the grid are pulled back to its last row or column, sizes below 1
    // count as 1, and an end past the grid is trimmed, so the result can be smaller than asked.
    const auto at = [&](std::int64_t row, std::int64_t col, std::int64_t h, std::int64_t w) {
      row = std::clamp<std::int64_t>(row, 0, kMaxRows - 1);
      col = std::clamp<std::int64_t>(col, 0, kMaxColumns - 1);
      const Address end{std::min(kMaxRows - 1, row + std::max<std::int64_t>(h, 1) - 1),
                        std::min(kMaxColumns - 1, col + std::max<std::int64_t>(w, 1) - 1)};
      // Dragged from either corner: the block lands at the top-left whichever it was.
      return pick(3) == 0 ? Selection{end, {row, col}} : Selection{{row, col}, end};
    };
    // Adding the height lets the destination start below the used area, where a paste meets empty
    // cells.
    const std::int64_t row = pick(static_cast<std::size_t>(rows + height)), col = pick(static_cast<std::size_t>(cols));
    switch (pick(6)) {
      case 0: paste.areas = {at(row, col, height, width)}; break;
      // One to three times the height and one or two times the width: a 2 by 3 block may get a 6
      // by 6 destination.
      case 1: paste.areas = {at(row, col, height * (1 + pick(3)), width * (1 + pick(2)))}; break;
      // Larger than the block, though not always off its multiples: 2 rows become 3 to 5, and 4 is
      // again a whole multiple.
      case 2: paste.areas = {at(row, col, height + 1 + pick(3), width + pick(2))}; break;
      case 3: paste.areas = {at(row, col, std::max<std::int64_t>(1, height - 1), std::max<std::int64_t>(1, width - 1))}; break;
      case 4: paste.areas = {at(row, col, 1, 1)}; break;
      default:
        // Shifted by at most one row and one column, so the paste may land exactly on its source.
        // The sheet is set back to the copied one, overriding the draw above, since blocks on two
        // sheets cannot overlap.
        paste.areas = {at(copied.start.row + pick(2), copied.start.col + pick(2), height, width)};
        paste.sheet = sheet.name;
    }
    return paste;
  }

  // Answers for a command without a schema: the button pressed, a menu tag, and the fields the
  // dialogs of the cell and range commands share, with values of every kind a person types.
  json sharedAnswers(const Workbook& book) {
    static const char* const kButtons[] = {"Apply", "OK", "Replace All", "Find Next", "Delete Rule", "Remove Rule"};
    static const char* const kFields[] = {"value", "Find", "Replace with", "Name", "Refers to", "Formula",
                                          "Rows", "Columns", "Step", "Stop", "Title", "Range", "Decimal places"};
    json args = json::object();
    if (pick(4) == 0) return args;
    args["tag"] = static_cast<int>(pick(6));
    if (pick(2) == 0) args["button"] = kButtons[pick(std::size(kButtons))];
    const std::size_t fields = static_cast<std::size_t>(pick(4));
    // Up to three fields; a label drawn twice keeps its last text.
    for (std::size_t i = 0; i < fields; ++i) args[kFields[pick(std::size(kFields))]] = typedText();
    if (pick(3) == 0) args["Match case"] = pick(2) == 0;
    if (pick(4) == 0) args["sheet"] = book.sheets[pick(book.sheets.size())].name;
    return args;
  }

  // Used where any text is acceptable input, so no caller marks the result invalid.
  std::string typedText() {
    static const char* const kTexts[] = {"", "1", "2.5", "-3", "Red", "=A1*2", "=SUM(A1:A4)", "A1:B3", "TRUE",
                                         "#N/A", "2024-01-31", "x\ny", "Sheet 1!A1"};
    return kTexts[pick(std::size(kTexts))];
  }

  // A cell of the used area (and a little beyond), sometimes on a named sheet.
  std::string cellText(const Workbook& book, std::int64_t rows, std::int64_t cols) {
    // The position comes from the shown sheet's used area even when the prefix names another
    // sheet, where that cell may lie far from any content.
    std::string text = cellKey(Address{pick(static_cast<std::size_t>(rows)), pick(static_cast<std::size_t>(cols))});
    if (pick(6) == 0) text = quotedSheetPrefix(book.sheets[pick(book.sheets.size())].name) + text;
    return text;
  }
  // Quotes the name whether it needs it or not and doubles the quotes inside it: x'y becomes
  // 'x''y'!.
  static std::string quotedSheetPrefix(const std::string& name) {
    std::string quoted = "'";
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'!";
  }

  // One field's answer: mostly a valid value, sometimes one at the field's bounds, and now and
  // then one outside its kind or bounds (`invalid` set), which the command must refuse or ignore.
  json fieldAnswer(const AnswerField& field, const Workbook& book, std::int64_t rows, std::int64_t cols, bool& invalid) {
    // Of twenty rolls, 0 asks for an invalid value, 1 to 4 for one at the bounds, and the rest for
    // an ordinary one. Kinds without a value that must be refused set `invalid` back to false; if
    // they left it true, a command that rightly accepted the answer could be reported as a
    // finding.
    const int roll = static_cast<int>(pick(20));
    invalid = roll == 0;
    const bool boundary = roll >= 1 && roll <= 4;
    // A double that holds a whole number would be written as "3.0", so it is turned into an
    // integer first and gives "3".
    const auto numberText = [](double value) {
      json number = value;
      if (value == static_cast<double>(static_cast<std::int64_t>(value)) && std::abs(value) < 1e15)
        number = static_cast<std::int64_t>(value);
      return number.dump();
    };
    switch (field.kind) {
      case AnswerKind::button:
      case AnswerKind::choice:
        if (invalid) return pick(2) == 0 ? json("") : json("Not a choice");
        // Below, the first choice is taken two times in three and may also come from the even
        // draw: with two choices it has 5 chances in 6.
        if (field.choices.empty()) return "";
        // The usual choice (the button that does the work) most of the time.
        return field.choices[pick(3) != 0 ? 0 : pick(field.choices.size())];
      case AnswerKind::flag:
        // Text where a JSON boolean is expected.
        if (invalid) return "yes";
        return pick(2) == 0;
      case AnswerKind::text:
        invalid = false;
        if (!field.choices.empty() && pick(2) == 0) return field.choices[pick(field.choices.size())];
        if (boundary) return pick(2) == 0 ? std::string() : std::string(300, 'x');
        return typedText();
      case AnswerKind::integer:
      case AnswerKind::number: {
        const bool whole = field.kind == AnswerKind::integer;
        // Fields without real bounds are held to a billion either way, which keeps the sums and
        // the random distribution finite.
        const double low = std::max(field.low, -1e9), high = std::min(field.high, 1e9);
        if (invalid) {
          // Outside a bound only where the field has one.
          switch (pick(4)) {
            case 0: return "abc";
            // Tests the field's own bound, because `low` has already been clamped and no longer
            // shows whether there was one. "1e999" is too large for a double.
            case 1: return field.low > -1e300 ? numberText(low - 1) : "1e999";
            case 2: return field.high < 1e300 ? numberText(high + 1) : "nan";
            default:
              // A fraction is wrong only for a whole-number field; a plain number field would
              // accept it and gets "1.2.3" instead.
              if (whole) return numberText(low) + ".5";
              return "1.2.3";
          }
        }
        if (boundary) return numberText(pick(2) == 0 ? low : high);
        // At most 1000 above the low bound, so a field from 0 to a billion mostly gets small
        // values, while its far end is left to the boundary case.
        const double span = std::min(high - low, 1000.0);
        double value = low + std::uniform_real_distribution<double>(0, span)(rng_);
        if (whole) value = std::floor(value);
        return numberText(value);
      }
      case AnswerKind::jsonNumber: {
        const double low = std::max(field.low, -1e9), high = std::min(field.high, 1e9);
        // Either a number under the low bound, or an acceptable-looking value of the wrong kind,
        // text instead of a number.
        if (invalid) return pick(2) == 0 ? json(low - 1) : json("1");
        if (boundary) return pick(2) == 0 ? json(low) : json(high);
        return json(std::floor(low + std::uniform_real_distribution<double>(0, std::min(high - low, 1000.0))(rng_)));
      }
      case AnswerKind::tag: {
        // Bounds are inclusive: a tag from 0 to 5 gets 6 when invalid and otherwise one of six
        // values.
        if (invalid) return static_cast<int>(field.high) + 1;
        return static_cast<int>(field.low) + static_cast<int>(pick(static_cast<std::size_t>(field.high - field.low) + 1));
      }
      case AnswerKind::cell:
        if (invalid) {
          // Near misses: XFE1 is one column, and A100001 one row, past the corner XFD100000 that
          // the boundary case uses; B2:C3 is a range where one cell is asked for.
          static const char* const kNotCells[] = {"", "A0", "XFE1", "A100001", "B2:C3", "1A", "Nowhere!A1"};
          return kNotCells[pick(std::size(kNotCells))];
        }
        if (boundary) return pick(2) == 0 ? "A1" : "XFD100000";
        return cellText(book, rows, cols);
      case AnswerKind::range: {
        if (invalid) {
          static const char* const kNotRanges[] = {"", "A0:B2", "A1:", ":B2", "A1:XFE3", "A1:B100001", "Nowhere!A1:B2"};
          return kNotRanges[pick(std::size(kNotRanges))];
        }
        if (boundary) return pick(2) == 0 ? "A1" : "A1:XFD100000";
        const std::string first = cellText(book, rows, cols);
        // Drops the sheet prefix so that the end can be counted from the bare address. 'Data'!B3
        // with two rows and one column more gives 'Data'!B3:C5; only the first cell carries the
        // sheet. An address that does not parse counts from A1.
        const std::string bare = first.substr(first.find('!') == std::string::npos ? 0 : first.find('!') + 1);
        const Address from = parseAddress(bare).value_or(Address{0, 0});
        const Address to{std::min<std::int64_t>(from.row + pick(8), kMaxRows - 1), std::min<std::int64_t>(from.col + pick(4), kMaxColumns - 1)};
        return first + ":" + cellKey(to);
      }
      case AnswerKind::sheet:
        if (invalid) return "No such sheet";
        if (!field.choices.empty() && pick(3) == 0) return field.choices[pick(field.choices.size())];
        return book.sheets[pick(book.sheets.size())].name;
      case AnswerKind::definedName:
        invalid = false;
        if (book.names && !book.names->empty() && pick(3) != 0) return (*book.names)[pick(book.names->size())].name;
        // These names may not exist in the workbook, and `invalid` is false, so the command is
        // free to act on them or not.
        return boundary ? std::string("_xlnm.Print_Area") : std::string(pick(2) == 0 ? "Total" : "Rate_2");
      case AnswerKind::color: {
        if (invalid) return pick(2) == 0 ? "#GG0000" : "red-ish";
        if (boundary) return pick(2) == 0 ? "#000000" : "#FFFFFF";
        static const char* const kHex = "0123456789ABCDEF";
        std::string color = "#";
        for (int i = 0; i < 6; ++i) color += kHex[pick(16)];
        return color;
      }
      case AnswerKind::column:
        invalid = false;
        if (!field.choices.empty() && pick(3) == 0) return field.choices[pick(field.choices.size())];
        // XFE is one column past XFD, yet it is not marked as an answer that must be refused.
        if (boundary) return pick(2) == 0 ? "XFD" : "XFE";
        return columnLetters(pick(static_cast<std::size_t>(cols)));
      case AnswerKind::cellText: {
        invalid = false;
        if (!field.choices.empty() && pick(4) == 0) return field.choices[pick(field.choices.size())];
        if (boundary || !shown_) return typedText();
        // A text of the first rows, where headers and field names are.
        std::vector<const std::string*> texts;
        // Holds pointers into the sheet's cells instead of copies; they stay good because nothing
        // changes the sheet before the return.
        for (const auto& [at, cell] : shown_->cells)
          if (at.row < 3 && !cell.input.empty() && cell.input.front() != '=') texts.push_back(&cell.input);
        if (texts.empty()) return typedText();
        return *texts[pick(texts.size())];
      }
      case AnswerKind::drawing: {
        invalid = false;
        std::vector<std::string> ids;
        if (shown_)
          for (const charts::DrawingItem& item : charts::drawingItems(*shown_)) ids.push_back(item.id);
        // With no drawing to name, or at a boundary, the answer is an empty or unknown id.
        if (ids.empty() || boundary) return pick(2) == 0 ? std::string() : std::string("no-such-object");
        return ids[pick(ids.size())];
      }
      case AnswerKind::conditionalRule: {
        invalid = false;
        if (!shown_ || !shown_->conditionalFormats || shown_->conditionalFormats->empty() || pick(2) == 0)
          return boundary ? "no-such-rule" : "";
        return (*shown_->conditionalFormats)[pick(shown_->conditionalFormats->size())].id;
      }
      case AnswerKind::anchor: {
        DrawingAnchor anchor;
        anchor.start = Address{pick(static_cast<std::size_t>(rows)), pick(static_cast<std::size_t>(cols))};
        anchor.offsetX = static_cast<double>(pick(40));
        anchor.offsetY = static_cast<double>(pick(20));
        // Only the width goes negative; the height stays valid, so the refusal has to come from
        // the width.
        anchor.width = invalid ? -5.0 : boundary ? 1.0 : static_cast<double>(10 + pick(500));
        anchor.height = boundary ? 1.0 : static_cast<double>(10 + pick(300));
        Outcome<json> value = toJSONValue(anchor);
        return value ? *value : json();
      }
      case AnswerKind::chart: {
        // An object with nothing but a numeric id. It is also sent when no chart can be made, but
        // then without `invalid`, so the step is not held to a refusal.
        if (invalid || !shown_) return json{{"id", 5}};
        std::optional<charts::WorkbookChart> chart;
        if (shown_->charts && !shown_->charts->empty() && pick(2) == 0) {
          Outcome<charts::WorkbookChart> read = charts::chartFromRecord((*shown_->charts)[pick(shown_->charts->size())]);
          if (read) chart = std::move(*read);
        }
        // Reached when no existing chart was drawn or the one drawn could not be read; the new
        // chart takes a range inside the used area.
        if (!chart) {
          const std::int64_t r = pick(static_cast<std::size_t>(rows)), c = pick(static_cast<std::size_t>(cols));
          const charts::ChartSourceRange range{r, c, std::min(rows - 1, r + pick(8)), std::min(cols - 1, c + pick(3))};
          Outcome<charts::WorkbookChart> made = charts::newChartFromRange(
              *shown_, range, charts::kAllChartKinds[pick(std::size(charts::kAllChartKinds))]);
          if (!made) return json{{"id", 5}};
          chart = std::move(*made);
        }
        // What the editor changes: the title, the kind, the legend, the size.
        if (pick(2) == 0) chart->title = typedText();
        if (pick(3) == 0) chart->kind = charts::kAllChartKinds[pick(std::size(charts::kAllChartKinds))];
        if (pick(3) == 0) chart->legend = !chart->legend;
        if (boundary) chart->anchor.width = chart->anchor.height = 1;
        return charts::chartJSON(*chart);
      }
      case AnswerKind::sortLevel: {
        invalid = false;
        if (!field.choices.empty() && pick(4) == 0) return field.choices[pick(field.choices.size())];
        const std::string column = boundary ? std::string("XFD") : columnLetters(pick(static_cast<std::size_t>(cols)));
        if (pick(2) == 0) return column;
        // A level is either a bare column or a pair of column and direction.
        return json::array({column, pick(2) == 0 ? "Ascending" : "Descending"});
      }
      case AnswerKind::textList: {
        invalid = false;
        json list = json::array();
        // Zero to four texts, so the empty list is covered too.
        const std::size_t count = pick(5);
        for (std::size_t i = 0; i < count; ++i) list.push_back(typedText());
        return list;
      }
      case AnswerKind::formula: {
        static const char* const kFormulas[] = {"=A1*2", "=SUM(A1:A4)", "=1/0", "=A1>0", "=TODAY()", "=ROW()", "5",
                                                "=COUNTIF(A:A,\">0\")", "=ISNUMBER(A1)", "=LEN(A1)<10"};
        if (invalid) return pick(2) == 0 ? "=SUM(" : "=)";
        return kFormulas[pick(std::size(kFormulas))];
      }
    }
    // Every case above returns, so only a kind without a case gets here and is answered with JSON
    // null.
    return nullptr;
  }

  // Answers drawn from the command's own schema: each field present most of the time (its
  // default otherwise), values of the field's kind; `invalidKey` names a field given a value
  // outside its kind or bounds that the command must refuse.
  json schemaAnswers(const AnswerSchema& schema, const Workbook& book, std::int64_t rows, std::int64_t cols,
                     std::string& invalidKey) {
    json args = json::object();
    for (const AnswerField& field : schema.fields) {
      // The button is never left out, because the check after the loop compares it with the
      // schema's first choice.
      if (field.kind != AnswerKind::button && pick(8) == 0) continue;
      bool invalid = false;
      args[field.key] = fieldAnswer(field, book, rows, cols, invalid);
      // Only the first such field is named. Later invalid answers are still sent, but one is
      // enough to require that the workbook stays unchanged.
      if (invalid && field.refusesInvalid && invalidKey.empty()) invalidKey = field.key;
    }
    // Another button than the one that does the work (Remove, Delete, Cancel) may read none of
    // the other fields.
    if (const AnswerField* button = schema.find("button");
        button && !button->choices.empty() && args.value("button", json()) != json(button->choices.front()))
      invalidKey.clear();
    return args;
  }

  // All draws come from this one generator in sequence, so adding or moving a `pick` changes the
  // later steps of every seed. Recorded findings are unaffected, since a replay runs the stored
  // steps.
  std::mt19937_64 rng_;
  std::vector<std::string> commands_;
  // Set only between a copy or cut and the next call of `make`.
  std::optional<FuzzStep> pendingPaste_;
  const Sheet* shown_ = nullptr;  // the step's sheet, while its answers are made
};

}  // namespace commandfuzz
