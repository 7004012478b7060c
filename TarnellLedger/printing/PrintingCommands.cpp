/*
 * Implements the print commands as functions that propose a changed workbook instead of altering
 * the current one. A command copies the book, applies its change and hands both to
 * printingProposal, which decides between no effect, a refusal and a change. Form commands first
 * turn the answers into new settings or title ranges, where an answer that is missing leaves the
 * stored value alone. Registration at the end ties command ids to these functions and describes
 * the forms whose labels serve as the answer keys.
 */
#include "printing/PrintingCommands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/number_text.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "model/Utf16Units.h"
#include "model/ValueText.h"
#include "printing/PrintAreas.h"
#include "printing/PrintTitles.h"

namespace tarnell {
namespace {

// A missing key and a value of another type both count as unanswered, so a JSON number under a
// text key is ignored, not converted. Arguments that are not an object find nothing.
std::optional<std::string> printingTextArg(const nlohmann::json& args, std::string_view key) {
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> printingBoolArg(const nlohmann::json& args, std::string_view key) {
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// Needs a sheet and no cell being edited, so a command cannot run in the middle of typing.
CommandState printingEditableState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

// A proposal: the changed workbook, nothing when it equals the current one, or the read-only
// sheet's reason.
CommandEffect printingProposal(const Workbook& current, Workbook proposed) {
  // Equality is tested first, so a command that changes nothing on a read-only sheet has no effect
  // instead of being refused.
  if (proposed == current) return CommandEffect::nothing();
  if (const Sheet* readOnly = changedReadOnlySheet(current.sheets, proposed))
    return CommandEffect::refuse(readOnly->readOnlyReason.value_or(std::string()));
  CommandEffect effect;
  effect.change = std::move(proposed);
  return effect;
}

// The anchor may lie on any side of the head, so the corners are sorted: a selection dragged from
// D9 to B2 gives B2 to D9. The name is set on the copy, keeping the original for the comparison.
CommandEffect runSetPrintArea(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const Selection& area = context.selection;
  const MergeRange range{{std::min(area.anchor.row, area.head.row), std::min(area.anchor.col, area.head.col)},
                         {std::max(area.anchor.row, area.head.row), std::max(area.anchor.col, area.head.col)}};
  Workbook copy = *context.book;
  setPrintAreaName(copy, sheet->id, printAreaRangeText(sheet->name, range));
  return printingProposal(*context.book, std::move(copy));
}

CommandEffect runClearPrintArea(const CommandContext& context) {
  // Leaves before edit() is called on a names list that does not exist.
  if (!context.book->names) return CommandEffect::nothing();
  Workbook copy = *context.book;
  removePrintAreaNames(copy.names.edit(), context.sheetID);
  return printingProposal(*context.book, std::move(copy));
}

// The row flag picks which index of the active cell is passed on; the rest of the selection has no
// influence. An error from insertPageBreak becomes the refusal text.
CommandEffect runInsertPageBreak(const CommandContext& context, bool row) {
  const std::int64_t index = row ? context.selection.active().row : context.selection.active().col;
  Outcome<Workbook> proposed = insertPageBreak(*context.book, context.sheetID, row, index);
  if (!proposed) return CommandEffect::refuse(proposed.error().message);
  return printingProposal(*context.book, std::move(*proposed));
}

CommandEffect runRemoveManualPageBreaks(const CommandContext& context) {
  return printingProposal(*context.book, removeManualPageBreaks(*context.book, context.sheetID));
}

// A call without a button counts as applied, so the command also works when its arguments do not
// come with one. Any button other than "Apply" cancels.
bool printingApplied(const CommandContext& context) {
  const std::optional<std::string> button = context.textArg("button");
  return !button || *button == "Apply";
}

// The stored titles are resolved first, and if they cannot be represented the command is refused
// before it could overwrite them. A missing answer falls back to the text of the stored range,
// while an empty one removes that range. With columns A:A stored, answering just Rows "1:2"
// therefore writes both ranges.
CommandEffect runRepeatingPrintTitles(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet || !printingApplied(context)) return CommandEffect::nothing();
  Outcome<PrintTitleRanges> current = resolvePrintTitles(*context.book, *sheet);
  if (!current) return CommandEffect::refuse(current.error().message);
  const std::string rowsText = context.textArg("Rows").value_or(printTitleRowsText(*current));
  const std::string columnsText = context.textArg("Columns").value_or(printTitleColumnsText(*current));
  Outcome<std::optional<IndexSpan>> rows = parsePrintTitleRange(rowsText, true);
  if (!rows) return CommandEffect::refuse(rows.error().message);
  Outcome<std::optional<IndexSpan>> columns = parsePrintTitleRange(columnsText, false);
  if (!columns) return CommandEffect::refuse(columns.error().message);
  Outcome<Workbook> written = writePrintTitles(*context.book, PrintTitleRanges{*rows, *columns}, sheet->id);
  if (!written) return CommandEffect::refuse(written.error().message);
  return printingProposal(*context.book, std::move(*written));
}

using PrintingAnswers = Outcome<SheetPrintSettings> (*)(const SheetPrintSettings&, const nlohmann::json&);

// A form command: the form's answers applied to the shown sheet's settings (or the defaults).
CommandEffect runPrintingForm(const CommandContext& context, PrintingAnswers apply) {
  const Sheet* sheet = context.sheet();
  if (!sheet || !printingApplied(context)) return CommandEffect::nothing();
  // The answer function gets a copy of the stored settings or the defaults and returns a complete
  // replacement, so an error in one answer discards all of them.
  Outcome<SheetPrintSettings> settings = apply(sheet->printSettings.value_or(SheetPrintSettings{}), context.args);
  if (!settings) return CommandEffect::refuse(settings.error().message);
  return printingProposal(*context.book, replaceSheetPrintSettings(*context.book, sheet->id, *settings));
}

// The field's value after the form: the stored one when the text did not change (absent
// counting as empty), else the new text.
std::optional<std::string> printingFieldValue(const std::optional<std::string>& stored, const std::string& typed) {
  if (typed == stored.value_or("")) return stored;
  return typed;
}

// An absent switch stays absent while the form shows its default, so applying an untouched form
// adds nothing. With a default of true and nothing stored, true stays absent and false is stored;
// a stored true stays stored.
std::optional<bool> printingSwitchValue(const std::optional<bool>& stored, bool shown, bool defaultValue) {
  if (!stored && shown == defaultValue) return stored;
  return shown;
}

}  // namespace

// An unknown sheet id returns an equal copy, which printingProposal then treats as no change.
Workbook replaceSheetPrintSettings(const Workbook& book, std::string_view sheetID, const SheetPrintSettings& settings) {
  Workbook copy = book;
  for (Sheet& sheet : copy.sheets)
    if (sheet.id == sheetID) {
      sheet.printSettings = settings;
      break;
    }
  return copy;
}

// Applies the page setup answers to a copy, so the start value survives any error. The two number
// readers succeed when the answer is absent and fail when a text is present but does not parse;
// the first failure stops the chain and one message covers all the number fields.
Outcome<SheetPrintSettings> applyPageSetupAnswers(const SheetPrintSettings& start, const nlohmann::json& args) {
  SheetPrintSettings out = start;
  const FileError numbers{std::string(kPageSetupNumbersMessage)};
  const auto integer = [&](std::string_view key, std::int64_t& target) {
    const std::optional<std::string> text = printingTextArg(args, key);
    if (!text) return true;
    const std::optional<long long> value = number_text::parse_integer(*text);
    if (!value) return false;
    target = *value;
    return true;
  };
  const auto real = [&](std::string_view key, double& target) {
    const std::optional<std::string> text = printingTextArg(args, key);
    if (!text) return true;
    const std::optional<double> value = doubleFromString(*text);
    if (!value) return false;
    target = *value;
    return true;
  };
  if (!integer("Scale %", out.scale) || !integer("Pages wide", out.fitWidth) || !integer("Pages tall", out.fitHeight) ||
      !real("Left margin", out.left) || !real("Right margin", out.right) || !real("Top margin", out.top) ||
      !real("Bottom margin", out.bottom))
    return numbers;
  // Choosing a listed paper drops the custom width and height, so the two cannot contradict each
  // other. A name that is not in the list leaves paper and custom size as they were.
  if (const std::optional<std::string> paper = printingTextArg(args, "Paper")) {
    for (const PaperSize& size : builtInPaperSizes())
      if (size.name == *paper) {
        out.paper = size.code;
        out.customWidth.reset();
        out.customHeight.reset();
      }
  }
  // Each of these choices compares with one text, and any other text selects the opposite, so a
  // changed label in the form must be changed here too.
  if (const std::optional<std::string> orientation = printingTextArg(args, "Orientation"))
    out.landscape = *orientation == "Landscape";
  if (const std::optional<std::string> scaling = printingTextArg(args, "Scaling")) out.fit = *scaling == "Fit to Pages";
  if (const std::optional<std::string> order = printingTextArg(args, "Page order"))
    out.acrossFirst = *order == "Across, then down";
  if (const std::optional<bool> value = printingBoolArg(args, "Center horizontally")) out.centered = *value;
  if (const std::optional<bool> value = printingBoolArg(args, "Center vertically")) out.verticallyCentered = *value;
  if (const std::optional<bool> value = printingBoolArg(args, "Print gridlines")) out.gridLines = *value;
  if (const std::optional<bool> value = printingBoolArg(args, "Row/column headings")) out.headings = *value;
  // The readers above check syntax, not ranges; the finished settings are validated as a whole
  // once all answers are in.
  if (Outcome<void> valid = validatePrintSettings(out); !valid) return valid.error();
  return out;
}

// Works like the page setup answers but keeps the difference between an absent text or switch and
// one stored with its default value. The table of labels and member pointers drives both loops, so
// a new text field needs one entry here and its label in the registered form.
Outcome<SheetPrintSettings> applyHeaderFooterAnswers(const SheetPrintSettings& start, const nlohmann::json& args) {
  SheetPrintSettings out = start;
  const PrintHeaderFooter stored = start.headerFooter.value_or(PrintHeaderFooter{});
  PrintHeaderFooter texts = stored;
  const std::pair<std::string_view, std::optional<std::string> PrintHeaderFooter::*> fields[] = {
      {"Header", &PrintHeaderFooter::oddHeader},
      {"Footer", &PrintHeaderFooter::oddFooter},
      {"Even-page header", &PrintHeaderFooter::evenHeader},
      {"Even-page footer", &PrintHeaderFooter::evenFooter},
      {"First-page header", &PrintHeaderFooter::firstHeader},
      {"First-page footer", &PrintHeaderFooter::firstFooter}};
  for (const auto& [label, member] : fields) {
    const std::optional<std::string> typed = printingTextArg(args, label);
    // The length limit applies to texts that were changed, so a longer stored one passes this loop
    // untouched. Length is counted in UTF-16 units, where a character outside the basic plane
    // counts as two.
    if (!typed || *typed == (stored.*member).value_or("")) continue;
    if (unicode::utf16Units(*typed).length() > 255) return FileError(std::string(kHeaderFooterLengthMessage));
  }
  for (const auto& [label, member] : fields)
    if (const std::optional<std::string> typed = printingTextArg(args, label))
      texts.*member = printingFieldValue(stored.*member, *typed);
  // The answer wins, then the stored value, then the default.
  const auto box = [&](std::string_view label, const std::optional<bool>& value, bool defaultValue) {
    return printingBoolArg(args, label).value_or(value.value_or(defaultValue));
  };
  texts.differentOddEven =
      printingSwitchValue(stored.differentOddEven, box("Different odd and even pages", stored.differentOddEven, false), false);
  texts.differentFirst =
      printingSwitchValue(stored.differentFirst, box("Different first page", stored.differentFirst, false), false);
  texts.scaleWithDocument =
      printingSwitchValue(stored.scaleWithDocument, box("Scale with worksheet", stored.scaleWithDocument, true), true);
  texts.alignWithMargins =
      printingSwitchValue(stored.alignWithMargins, box("Align with page margins", stored.alignWithMargins, true), true);
  const FileError margins{std::string(kHeaderFooterMarginMessage)};
  for (const auto& [label, member] :
       {std::pair{std::string_view("Header margin (in)"), &SheetPrintSettings::header},
        std::pair{std::string_view("Footer margin (in)"), &SheetPrintSettings::footer}}) {
    if (const std::optional<std::string> text = printingTextArg(args, label)) {
      const std::optional<double> value = doubleFromString(*text);
      if (!value) return margins;
      out.*member = *value;
    }
  }
  // A record of texts and switches is created when there was one before or something differs from
  // the defaults. Applying the untouched form to a sheet without one therefore leaves its settings
  // as they were.
  if (start.headerFooter || !(texts == PrintHeaderFooter{})) out.headerFooter = texts;
  if (const std::optional<std::string> raw = printingTextArg(args, "First page number")) {
    const std::string text = trimmedPrintText(*raw);
    if (text.empty()) {
      // Blank text turns custom numbering off but keeps the stored number. A flag that is absent
      // or already false stays as it is, so a blank answer causes no change there.
      if (out.useFirstPageNumber == std::optional<bool>(true)) out.useFirstPageNumber = false;
    } else {
      const std::optional<long long> value = number_text::parse_integer(text);
      // Typing "5" stores 5 and turns the flag on; "0" and "32768" are refused.
      if (!value || *value < 1 || *value > 32'767) return FileError(std::string(kFirstPageNumberMessage));
      out.firstPageNumber = *value;
      out.useFirstPageNumber = true;
    }
  }
  if (Outcome<void> valid = validatePrintSettings(out); !valid) return valid.error();
  return out;
}

// Adds the commands, then marks the three forms and describes their answers by the same ids. The
// field labels must equal the keys the functions above read: with a label changed on one side
// alone, the answer would count as missing and be dropped without an error.
void registerPrintingCommands(CommandRegistry& registry) {
  registry.add(Command{"setPrintArea:", "Set Print Area", runSetPrintArea, printingEditableState});
  registry.add(Command{"clearPrintArea:", "Clear Print Area", runClearPrintArea, printingEditableState});
  // The row and column commands share their title and function; the id and the flag passed by the
  // lambda tell them apart.
  registry.add(Command{"insertRowPageBreak:", "Insert Page Break",
                       [](const CommandContext& context) { return runInsertPageBreak(context, true); },
                       printingEditableState});
  registry.add(Command{"insertColumnPageBreak:", "Insert Page Break",
                       [](const CommandContext& context) { return runInsertPageBreak(context, false); },
                       printingEditableState});
  registry.add(Command{"clearPrintBreaks:", "Remove Manual Page Breaks", runRemoveManualPageBreaks, printingEditableState});
  registry.add(Command{"repeatingPrintTitles:", "Repeating Print Titles", runRepeatingPrintTitles, printingEditableState});
  registry.add(Command{"pageSetup:", "Page Setup",
                       [](const CommandContext& context) { return runPrintingForm(context, applyPageSetupAnswers); },
                       printingEditableState});
  registry.add(Command{"printHeadersFooters:", "Headers and Footers",
                       [](const CommandContext& context) { return runPrintingForm(context, applyHeaderFooterAnswers); },
                       printingEditableState});
  // The preview is a panel of the window (printing/ui): no run function of its own.
  registry.add(Command{"showPrintPreview:", std::string(), nullptr, [](const CommandContext& context) {
                         return CommandState{context.sheet() != nullptr, false, std::nullopt};
                       }});
  for (const char* id : {"repeatingPrintTitles:", "pageSetup:", "printHeadersFooters:"}) registry.setAsksFirst(id);

  AnswerField rows = AnswerField::text("Rows"), columns = AnswerField::text("Columns");
  // The choices mix texts the parser accepts, such as "$1:$3" and the empty text for no range,
  // with ones it refuses: "2" has no colon and "A:A" holds no row numbers.
  rows.choices = {"1:1", "$1:$3", "", "2", "A:A"};
  columns.choices = {"A:A", "$A:$B", "", "1:1"};
  registry.setAnswers("repeatingPrintTitles:", {{AnswerField::button({"Apply", "Cancel"}), rows, columns}});
  // The names come from the list that applyPageSetupAnswers searches, so each offered paper can be
  // found there.
  std::vector<std::string> papers;
  for (const PaperSize& size : builtInPaperSizes()) papers.emplace_back(size.name);
  // For "Pages wide" and "Pages tall" 0 is a real choice: planPrintJob then sets no limit in that
  // direction.
  registry.setAnswers("pageSetup:",
                      {{AnswerField::button({"Apply", "Cancel"}), AnswerField::integer("Scale %", 10, 400),
                        AnswerField::integer("Pages wide", 0, 1000), AnswerField::integer("Pages tall", 0, 1000),
                        AnswerField::number("Left margin", 0, 20), AnswerField::number("Right margin", 0, 20),
                        AnswerField::number("Top margin", 0, 20), AnswerField::number("Bottom margin", 0, 20),
                        AnswerField::choice("Paper", std::move(papers)),
                        AnswerField::choice("Orientation", {"Portrait", "Landscape"}),
                        AnswerField::choice("Scaling", {"Adjust to", "Fit to Pages"}),
                        AnswerField::choice("Page order", {"Down, then across", "Across, then down"}),
                        AnswerField::flag("Center horizontally"), AnswerField::flag("Center vertically"),
                        AnswerField::flag("Print gridlines"), AnswerField::flag("Row/column headings")}});
  AnswerSchema headers{{AnswerField::button({"Apply", "Cancel"})}};
  // These six labels repeat the ones in the table of applyHeaderFooterAnswers.
  for (const char* label : {"Header", "Footer", "Even-page header", "Even-page footer", "First-page header",
                            "First-page footer"}) {
    AnswerField text = AnswerField::text(label);
    text.choices = {"&P of &N", "&L&\"Arial,Bold\"Left&CCentre&RRight", "&D &T", "&A", "&&"};
    headers.fields.push_back(std::move(text));
  }
  for (const char* label : {"Different odd and even pages", "Different first page", "Scale with worksheet",
                            "Align with page margins"})
    headers.fields.push_back(AnswerField::flag(label));
  headers.fields.push_back(AnswerField::number("Header margin (in)", 0, 20));
  headers.fields.push_back(AnswerField::number("Footer margin (in)", 0, 20));
  // The bounds match the range that applyHeaderFooterAnswers accepts; it also takes a blank text.
  headers.fields.push_back(AnswerField::integer("First page number", 1, 32'767));
  registry.setAnswers("printHeadersFooters:", std::move(headers));
}

}  // namespace tarnell
