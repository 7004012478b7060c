// command-fuzz: opens workbooks of the corpus and applies random sequences of registered
// commands with random selections and answers, through the registry and the document's commit
// as `workbook-probe run` does. After every step: a refused command left the workbook as it
// was; undo gives the workbook back and redo the same result. Every 20 steps the workbook is
// saved, opened again, and the model read back must equal the saved one. A crash or a
// sanitizer report ends the process; the step list written before each step (and each broken
// invariant) is a JSON file that `command-fuzz replay` runs again.
//
//   command-fuzz run [--seconds N] [--seed S] [--rounds N] [--steps N] [--largest BYTES] [--corpus DIR] [--findings DIR]
//     (--rounds: that many workbooks, --steps steps each, the same every time for one seed;
//      --largest: workbooks up to that size, 256 KB unless given, 0 for every one)
//   command-fuzz replay [--corpus DIR] FILE-OR-FOLDER...
//   command-fuzz list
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

#include <unistd.h>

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

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarnell;

namespace {

constexpr int kSaveEvery = 20;
// Bytes: larger files make few steps a second, so the short runs leave them out; a long run may
// take every workbook (`--largest 0`).
constexpr std::uintmax_t kLargestWorkbook = 256 * 1024;

struct FuzzStep {
  std::string command;
  std::string sheet;  // the shown sheet's name
  std::vector<Selection> areas;
  json args = json::object();
  bool visibleOnly = false;
  // A field given a value outside its kind or bounds, which the command must refuse or ignore:
  // the step must leave the workbook as it was.
  std::string mustRefuse;
};

json stepJson(const FuzzStep& step) {
  json areas = json::array();
  for (const Selection& area : step.areas)
    areas.push_back({area.anchor.row, area.anchor.col, area.head.row, area.head.col});
  json value = {{"command", step.command}, {"sheet", step.sheet}, {"areas", areas}, {"args", step.args},
                {"visibleOnly", step.visibleOnly}};
  if (!step.mustRefuse.empty()) value["mustRefuse"] = step.mustRefuse;
  return value;
}

FuzzStep stepFromJson(const json& value) {
  FuzzStep step;
  step.command = value.at("command").get<std::string>();
  step.sheet = value.at("sheet").get<std::string>();
  for (const json& area : value.at("areas"))
    step.areas.push_back(Selection{{area.at(0).get<std::int64_t>(), area.at(1).get<std::int64_t>()},
                                   {area.at(2).get<std::int64_t>(), area.at(3).get<std::int64_t>()}});
  step.args = value.at("args");
  step.visibleOnly = value.at("visibleOnly").get<bool>();
  step.mustRefuse = value.value("mustRefuse", std::string());
  return step;
}

// Commands that reach outside the workbook (files, printers, the clipboard of the desktop, other
// windows) or only show something: they are the window's, not the fuzzer's, to exercise.
bool commandFuzzLeavesOut(std::string_view id) {
  static const char* const kWords[] = {"save", "Save", "export", "Export", "print", "Print", "open", "Open",
                                       "close", "Close", "revert", "Revert", "Version", "version", "Recover",
                                       "recover", "Image", "Picture", "Link", "link", "copy", "Copy",
                                       "cut:", "Cut", "paste", "Paste", "Window", "Document", "import", "Import",
                                       "refresh", "Refresh"};
  for (const char* word : kWords)
    if (id.find(word) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> commandFuzzCommands() {
  const CommandRegistry& registry = CommandRegistry::shared();
  std::vector<std::string> ids;
  for (const std::string& id : registry.identifiers()) {
    const Command* command = registry.find(id);
    if (command && command->run && !commandFuzzLeavesOut(id)) ids.push_back(id);
  }
  return ids;
}

const Sheet* commandFuzzSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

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

class CommandFuzzRun {
 public:
  CommandFuzzRun(fs::path workbook, fs::path scratch) : workbook_(std::move(workbook)), scratch_(std::move(scratch)) {}

  // Opens the workbook; false (with the sentence) when it cannot be opened: not a finding.
  bool open(std::string& sentence) {
    Outcome<Workbook> opened = openWorkbook(workbook_.string());
    if (!opened) {
      sentence = opened.error().message;
      return false;
    }
    document_ = std::make_shared<TarnellDocument>();
    document_->replaceBook(std::move(opened).value());
    return true;
  }
  const Workbook& book() const { return document_->book(); }

  // Runs one step and checks the invariants: the broken one's sentence, or none.
  std::optional<std::string> apply(const FuzzStep& step) {
    ++steps_;
    const Sheet* sheet = commandFuzzSheet(document_->book(), step.sheet);
    const std::string sheetID = sheet ? sheet->id : firstVisibleSheetID(document_->book());
    const Workbook before = document_->book();
    const CommandContext context = headlessCommandContext(*document_, sheetID, step.areas, step.args, step.visibleOnly);
    const CommandEffect effect = CommandRegistry::shared().run(step.command, context);
    const CommandCommitResult result = commitCommandEffect(*document_, sheetID, effect);
    if (result.changed && !step.mustRefuse.empty())
      return "the answer " + json(step.args.value(step.mustRefuse, json())).dump() + " for \"" + step.mustRefuse +
             "\" was taken: it is outside the field's kind or bounds";
    if (!result.changed) {
      if (!(document_->book() == before))
        return std::string(result.ok ? "a command that made no undo step" : "a refused command") + " changed the workbook";
    } else {
      const Workbook after = document_->book();
      if (!document_->undo()) return std::string("the step could not be undone");
      if (!(document_->book() == before)) return std::string("undo did not give the workbook back");
      if (!document_->redo()) return std::string("the step could not be redone");
      if (!(document_->book() == after)) return std::string("redo did not give the same workbook");
    }
    if (steps_ % kSaveEvery == 0) return saveAndReopen();
    return std::nullopt;
  }

  std::optional<std::string> saveAndReopen() {
    if (!saves_) return std::nullopt;
    const fs::path file = scratch_ / "saved.xlsx";
    // The window's save reads the document's calculation where it stands for the workbook; it
    // must write what a save that calculates the workbook again writes.
    const std::shared_ptr<const CalculationSnapshot> calculated = document_->currentCalculation();
    if (calculated) {
      SaveOptions reading;
      reading.importer = importSavedPackage;
      reading.calculated = calculated;
      SaveOptions calculating;
      calculating.importer = importSavedPackage;
      const Outcome<SharedBytes> read = encodeWorkbookPackage(document_->book(), reading);
      const Outcome<SharedBytes> recalculated = encodeWorkbookPackage(document_->book(), calculating);
      if (read && recalculated) {
        if (std::optional<std::string> part = firstDifferingPart(*read, *recalculated))
          return "the save with the document's calculation differs from one that calculates, in " + *part;
      } else if (static_cast<bool>(read) != static_cast<bool>(recalculated)) {
        return std::string("the save with the document's calculation ") + (read ? "succeeded" : "failed") +
               " where one that calculates " + (recalculated ? "succeeded" : "failed");
      }
    }
    const Outcome<void> saved = saveWorkbook(document_->book(), file, calculated);
    if (!saved) {
      // A source the save cannot read (a damaged part it copies, or rewrites once a command
      // changed it) is refused with its sentence: no finding, and no more saves of it.
      Outcome<Workbook> untouched = openWorkbook(workbook_.string());
      if ((untouched && !saveWorkbook(*untouched, file)) || saved.error().message.find("CRC") != std::string::npos) {
        saves_ = false;
        return std::nullopt;
      }
      return "the save failed: " + saved.error().message;
    }
    Outcome<Workbook> reopened = openWorkbook(file.string());
    if (!reopened) return "the saved file does not open: " + reopened.error().message;
    if (std::optional<std::string> difference = modelDifference(document_->book(), *reopened))
      return "the reopened workbook differs: " + *difference;
    return std::nullopt;
  }

 private:
  fs::path workbook_;
  fs::path scratch_;
  std::shared_ptr<TarnellDocument> document_;
  int steps_ = 0;
  bool saves_ = true;
};

// A random step on the workbook as it stands.
class StepMaker {
 public:
  explicit StepMaker(std::uint64_t seed) : rng_(seed), commands_(commandFuzzCommands()) {}
  bool empty() const { return commands_.empty(); }

  FuzzStep make(const Workbook& book, std::string& shownSheet) {
    FuzzStep step;
    step.command = commands_[pick(commands_.size())];
    const Sheet* sheet = commandFuzzSheet(book, shownSheet);
    if (!sheet || pick(10) == 0) {
      sheet = &book.sheets[pick(book.sheets.size())];
      shownSheet = sheet->name;
    }
    step.sheet = shownSheet;
    // The used area and a little beyond it, where commands find something to work on.
    std::int64_t rows = 8, cols = 4;
    for (const auto& entry : sheet->cells) {
      rows = std::max(rows, entry.first.row + 3);
      cols = std::max(cols, entry.first.col + 2);
    }
    rows = std::min(rows, std::max<std::int64_t>(sheet->rowCount, 1));
    cols = std::min(cols, std::max<std::int64_t>(sheet->columnCount, 1));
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
      case 1: step.areas = {block(), block(), block()}; break;
      case 2: {
        const std::int64_t r = pick(rows);
        step.areas = {Selection{{r, 0}, {std::min(rows - 1, r + pick(3)), sheet->columnCount - 1}}};
        break;
      }
      case 3: {
        const std::int64_t c = pick(cols);
        step.areas = {Selection{{0, c}, {sheet->rowCount - 1, std::min(cols - 1, c + pick(2))}}};
        break;
      }
      default: step.areas = {block()};
    }
    step.visibleOnly = pick(8) == 0;
    const AnswerSchema* schema = CommandRegistry::shared().answers(step.command);
    shown_ = sheet;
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
  std::int64_t pick(std::size_t n) { return static_cast<std::int64_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_)); }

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
    for (std::size_t i = 0; i < fields; ++i) args[kFields[pick(std::size(kFields))]] = typedText();
    if (pick(3) == 0) args["Match case"] = pick(2) == 0;
    if (pick(4) == 0) args["sheet"] = book.sheets[pick(book.sheets.size())].name;
    return args;
  }

  std::string typedText() {
    static const char* const kTexts[] = {"", "1", "2.5", "-3", "Red", "=A1*2", "=SUM(A1:A4)", "A1:B3", "TRUE",
                                         "#N/A", "2024-01-31", "x\ny", "Sheet 1!A1"};
    return kTexts[pick(std::size(kTexts))];
  }

  // A cell of the used area (and a little beyond), sometimes on a named sheet.
  std::string cellText(const Workbook& book, std::int64_t rows, std::int64_t cols) {
    std::string text = cellKey(Address{pick(static_cast<std::size_t>(rows)), pick(static_cast<std::size_t>(cols))});
    if (pick(6) == 0) text = quotedSheetPrefix(book.sheets[pick(book.sheets.size())].name) + text;
    return text;
  }
  static std::string quotedSheetPrefix(const std::string& name) {
    std::string quoted = "'";
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'!";
  }

  // One field's answer: mostly a valid value, sometimes one at the field's bounds, and now and
  // then one outside its kind or bounds (`invalid` set), which the command must refuse or ignore.
  json fieldAnswer(const AnswerField& field, const Workbook& book, std::int64_t rows, std::int64_t cols, bool& invalid) {
    const int roll = static_cast<int>(pick(20));
    invalid = roll == 0;
    const bool boundary = roll >= 1 && roll <= 4;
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
        if (field.choices.empty()) return "";
        // The usual choice (the button that does the work) most of the time.
        return field.choices[pick(3) != 0 ? 0 : pick(field.choices.size())];
      case AnswerKind::flag:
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
        const double low = std::max(field.low, -1e9), high = std::min(field.high, 1e9);
        if (invalid) {
          // Outside a bound only where the field has one.
          switch (pick(4)) {
            case 0: return "abc";
            case 1: return field.low > -1e300 ? numberText(low - 1) : "1e999";
            case 2: return field.high < 1e300 ? numberText(high + 1) : "nan";
            default:
              if (whole) return numberText(low) + ".5";
              return "1.2.3";
          }
        }
        if (boundary) return numberText(pick(2) == 0 ? low : high);
        const double span = std::min(high - low, 1000.0);
        double value = low + std::uniform_real_distribution<double>(0, span)(rng_);
        if (whole) value = std::floor(value);
        return numberText(value);
      }
      case AnswerKind::jsonNumber: {
        const double low = std::max(field.low, -1e9), high = std::min(field.high, 1e9);
        if (invalid) return pick(2) == 0 ? json(low - 1) : json("1");
        if (boundary) return pick(2) == 0 ? json(low) : json(high);
        return json(std::floor(low + std::uniform_real_distribution<double>(0, std::min(high - low, 1000.0))(rng_)));
      }
      case AnswerKind::tag: {
        if (invalid) return static_cast<int>(field.high) + 1;
        return static_cast<int>(field.low) + static_cast<int>(pick(static_cast<std::size_t>(field.high - field.low) + 1));
      }
      case AnswerKind::cell:
        if (invalid) {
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
        if (boundary) return pick(2) == 0 ? "XFD" : "XFE";
        return columnLetters(pick(static_cast<std::size_t>(cols)));
      case AnswerKind::cellText: {
        invalid = false;
        if (!field.choices.empty() && pick(4) == 0) return field.choices[pick(field.choices.size())];
        if (boundary || !shown_) return typedText();
        // A text of the first rows, where headers and field names are.
        std::vector<const std::string*> texts;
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
        anchor.width = invalid ? -5.0 : boundary ? 1.0 : static_cast<double>(10 + pick(500));
        anchor.height = boundary ? 1.0 : static_cast<double>(10 + pick(300));
        Outcome<json> value = toJSONValue(anchor);
        return value ? *value : json();
      }
      case AnswerKind::chart: {
        if (invalid || !shown_) return json{{"id", 5}};
        std::optional<charts::WorkbookChart> chart;
        if (shown_->charts && !shown_->charts->empty() && pick(2) == 0) {
          Outcome<charts::WorkbookChart> read = charts::chartFromRecord((*shown_->charts)[pick(shown_->charts->size())]);
          if (read) chart = std::move(*read);
        }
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
        return json::array({column, pick(2) == 0 ? "Ascending" : "Descending"});
      }
      case AnswerKind::textList: {
        invalid = false;
        json list = json::array();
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
    return nullptr;
  }

  // Answers drawn from the command's own schema: each field present most of the time (its
  // default otherwise), values of the field's kind; `invalidKey` names a field given a value
  // outside its kind or bounds that the command must refuse.
  json schemaAnswers(const AnswerSchema& schema, const Workbook& book, std::int64_t rows, std::int64_t cols,
                     std::string& invalidKey) {
    json args = json::object();
    for (const AnswerField& field : schema.fields) {
      if (field.kind != AnswerKind::button && pick(8) == 0) continue;
      bool invalid = false;
      args[field.key] = fieldAnswer(field, book, rows, cols, invalid);
      if (invalid && field.refusesInvalid && invalidKey.empty()) invalidKey = field.key;
    }
    // Another button than the one that does the work (Remove, Delete, Cancel) may read none of
    // the other fields.
    if (const AnswerField* button = schema.find("button");
        button && !button->choices.empty() && args.value("button", json()) != json(button->choices.front()))
      invalidKey.clear();
    return args;
  }

  std::mt19937_64 rng_;
  std::vector<std::string> commands_;
  const Sheet* shown_ = nullptr;  // the step's sheet, while its answers are made
};

std::vector<fs::path> corpusWorkbooks(const fs::path& folder, std::uintmax_t largest) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xlsx") continue;
    if (largest == 0 || entry.file_size() <= largest) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void writeJson(const fs::path& path, const json& value) {
  const fs::path temporary = path.string() + ".part";
  std::ofstream(temporary) << value.dump(1) << '\n';
  fs::rename(temporary, path);
}

struct Options {
  double seconds = 60;
  std::uint64_t seed = 1;
  int stepsPerWorkbook = 60;
  std::uint64_t rounds = 0;  // workbooks to run; 0: as many as the time allows
  std::uintmax_t largest = kLargestWorkbook;  // the largest workbook taken, in bytes; 0: any
  fs::path corpus = TARNELL_COMMAND_FUZZ_CORPUS;
  fs::path findings = "command-fuzz-findings";
  std::vector<fs::path> files;
};

int runFuzz(const Options& options) {
  const std::vector<fs::path> workbooks = corpusWorkbooks(options.corpus, options.largest);
  if (workbooks.empty()) {
    std::printf("no workbooks in %s: nothing to run\n", options.corpus.string().c_str());
    return 0;
  }
  fs::create_directories(options.findings);
  const fs::path scratch = fs::temp_directory_path() / ("command-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::uint64_t steps = 0, rounds = 0, findings = 0;
  for (std::uint64_t round = 0; elapsed() < options.seconds && (options.rounds == 0 || round < options.rounds); ++round) {
    const std::uint64_t seed = options.seed * 1'000'003 + round;
    std::mt19937_64 choose(seed);
    const fs::path workbook = workbooks[choose() % workbooks.size()];
    CommandFuzzRun run(workbook, scratch);
    std::string sentence;
    if (!run.open(sentence)) continue;
    StepMaker maker(seed);
    if (maker.empty()) break;
    ++rounds;
    json record = {{"workbook", workbook.filename().string()}, {"seed", seed}, {"steps", json::array()}};
    const fs::path journal = options.findings / ("running-" + std::to_string(::getpid()) + ".json");
    std::string shown = run.book().sheets.empty() ? std::string() : run.book().sheets.front().name;
    std::optional<std::string> failure;
    for (int i = 0; i < options.stepsPerWorkbook && !failure && elapsed() < options.seconds; ++i) {
      const FuzzStep step = maker.make(run.book(), shown);
      record["steps"].push_back(stepJson(step));
      writeJson(journal, record);  // a crash leaves the steps that led to it
      failure = run.apply(step);
      ++steps;
    }
    if (!failure) failure = run.saveAndReopen();
    if (failure) {
      ++findings;
      record["failure"] = *failure;
      const fs::path found = options.findings / ("finding-" + std::to_string(seed) + ".json");
      writeJson(found, record);
      std::printf("FINDING %s after %zu steps on %s: %s\n", found.string().c_str(), record["steps"].size(),
                  workbook.filename().string().c_str(), failure->c_str());
    }
    fs::remove(journal);
  }
  fs::remove_all(scratch);
  const double seconds = elapsed();
  std::printf("%llu commands on %llu workbooks in %.1f s: %.1f commands a second, %llu findings\n",
              static_cast<unsigned long long>(steps), static_cast<unsigned long long>(rounds), seconds,
              seconds > 0 ? static_cast<double>(steps) / seconds : 0.0, static_cast<unsigned long long>(findings));
  return findings == 0 ? 0 : 1;
}

int replay(const Options& options) {
  std::vector<fs::path> files;
  for (const fs::path& path : options.files) {
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  const fs::path scratch = fs::temp_directory_path() / ("command-fuzz-replay-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  int failed = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    const json record = json::parse(in);
    const std::string name = record.at("workbook").get<std::string>();
    fs::path workbook = file.parent_path() / name;
    if (!fs::exists(workbook)) workbook = options.corpus / name;
    if (!fs::exists(workbook)) {
      std::printf("skipped %s: %s is not here\n", file.filename().string().c_str(), name.c_str());
      continue;
    }
    CommandFuzzRun run(workbook, scratch);
    std::string sentence;
    if (!run.open(sentence)) {
      std::printf("FAILED %s: the workbook does not open: %s\n", file.filename().string().c_str(), sentence.c_str());
      ++failed;
      continue;
    }
    std::optional<std::string> failure;
    for (const json& step : record.at("steps")) {
      failure = run.apply(stepFromJson(step));
      if (failure) break;
    }
    if (!failure) failure = run.saveAndReopen();
    if (failure) {
      std::printf("FAILED %s: %s\n", file.filename().string().c_str(), failure->c_str());
      ++failed;
    } else {
      std::printf("passed %s (%zu steps)\n", file.filename().string().c_str(), record.at("steps").size());
    }
  }
  fs::remove_all(scratch);
  return failed == 0 ? 0 : 1;
}

constexpr const char* kCommandFuzzUsage =
    "usage: command-fuzz run [--seconds N] [--seed S] [--rounds N] [--steps N] [--largest BYTES] [--corpus DIR]\n"
    "                        [--findings DIR]\n"
    "       command-fuzz replay [--corpus DIR] FILE-OR-FOLDER...\n"
    "       command-fuzz list\n";

}  // namespace

int main(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  if (argc < 2) {
    std::fputs(kCommandFuzzUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--seconds" && hasValue) options.seconds = std::stod(argv[++i]);
    else if (argument == "--seed" && hasValue) options.seed = std::stoull(argv[++i]);
    else if (argument == "--steps" && hasValue) options.stepsPerWorkbook = std::stoi(argv[++i]);
    else if (argument == "--rounds" && hasValue) options.rounds = std::stoull(argv[++i]);
    else if (argument == "--largest" && hasValue) options.largest = std::stoull(argv[++i]);
    else if (argument == "--corpus" && hasValue) options.corpus = argv[++i];
    else if (argument == "--findings" && hasValue) options.findings = argv[++i];
    else options.files.emplace_back(argument);
  }
  // Refusals are the steps' answers, not something to show.
  setAlertPresenter([](const std::string&) {});
  installDocumentServices();
  if (mode == "list") {
    for (const std::string& id : commandFuzzCommands()) std::printf("%s\n", id.c_str());
    return 0;
  }
  if (mode == "run") return runFuzz(options);
  if (mode == "replay") return replay(options);
  std::fputs(kCommandFuzzUsage, stderr);
  return 2;
}
