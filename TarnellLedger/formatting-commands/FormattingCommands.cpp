/*
 * Binds command ids to handlers that turn the window's selection, tag and named arguments into a
 * CommandEffect, with a second function for many of them that reports the enabled and checked
 * state. Style commands build a style change and pass it through styleCommandEffect to
 * formattingBatchEffect, which resolves the selected cells and produces a batch of cell changes;
 * merge and freeze commands return a whole changed workbook instead. The format painter's two
 * commands share the current brush. registerFormattingAnswers describes the arguments separately,
 * so its labels and tag ranges must match what the handlers read.
 */
#include "formatting-commands/FormattingCommands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/CommandRegistry.h"
#include "commands/CommandRules.h"
#include "commands/WindowCommands.h"
#include "formatting/MergeCells.h"
#include "formatting/NumberFormatCode.h"
#include "formatting/StyleCommands.h"
#include "grid/FreezePanes.h"
#include "package-reader/StylesImport.h"

namespace tarnell {

namespace {

// Shared path of the commands that change selected cells. Without a sheet it does nothing, and a
// selection that cannot be resolved is refused with its own message, so `make` only runs with a
// sheet and a resolved address list.
CommandEffect formattingBatchEffect(const CommandContext& context, const std::string& actionName,
                                    const std::function<CellChangeBatch(const Sheet&, const std::vector<Address>&)>& make) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  // Every selected area; rows a filter or visible-cells-only hides are left alone.
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  CommandEffect effect;
  // `make` is called before this function returns and is not kept, which is why callers can pass
  // lambdas that capture their locals by reference.
  effect.change = make(*sheet, *addresses);
  effect.undoName = actionName;
  return effect;
}

// The style driver on the window's selection: every selected cell restyled by the change.
CommandEffect styleCommandEffect(const CommandContext& context, const std::string& actionName, StyleChange change) {
  return formattingBatchEffect(context, actionName, [&](const Sheet& sheet, const std::vector<Address>& addresses) {
    return restyleCells(sheet, addresses, change, actionName);
  });
}

// Toggles and check marks are decided by the active cell alone, however mixed the selection is.
// Without a sheet the default style is returned, so state functions can call this without a check
// of their own.
CellStyle activeStyle(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet ? shownStyle(*sheet, context.selection.active()) : CellStyle{};
}

bool hasSheet(const CommandContext& context) { return context.sheet() != nullptr; }

CommandState enabledWithSheet(const CommandContext& context) { return CommandState{hasSheet(context), false, std::nullopt}; }

std::optional<std::string> valueText(const CommandContext& context) { return context.textArg("value"); }

// A toggle's value: the control's new state when it sends one, else the opposite of the active
// cell's state.
bool toggleValue(const CommandContext& context, bool activeState) {
  // With a bold active cell and no "value" argument this gives false, so the whole selection is
  // set to not bold. An explicit true wins over the active cell and sets bold everywhere.
  return context.boolArg("value").value_or(!activeState);
}

// No underline can be stored as an absent value or as the text "none"; both count as off.
bool showsUnderline(const CellStyle& style) { return style.underline && *style.underline != "none"; }

// The final `true` applies the selection limit, as for Merge Cells, because these commands mostly
// work through every selected cell. Commands that read only the active cell or the selection's
// rectangle are added with `false` instead.
void addStyleCommand(CommandRegistry& registry, std::string id, std::string undoName,
                     std::function<CommandEffect(const CommandContext&)> run,
                     CommandRule rule = enabledWithSheet) {
  registry.add(Command{std::move(id), std::move(undoName), std::move(run), std::move(rule), true});
}

// Shared run function of the freeze commands; `request` turns the selection into the wanted panes.
// It is a plain function pointer, so a lambda passed here cannot capture anything.
CommandEffect freezeEffect(const CommandContext& context, FreezeRequest (*request)(const CommandContext&, const Sheet&)) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const FreezeRequest wanted = request(context, *sheet);
  // The request is checked against the sheet's row and column counts before the workbook is
  // copied, so a refused freeze costs no copy.
  if (std::optional<std::string> refusal = freezeRefusal(*sheet, wanted, sheet->rowCount, sheet->columnCount)) {
    return CommandEffect::refuse(std::move(*refusal));
  }
  Workbook copy = *context.book;
  for (Sheet& candidate : copy.sheets) {
    if (candidate.id == context.sheetID) candidate = frozenSheet(candidate, wanted);
  }
  // Asking for panes that are already frozen changes nothing. This comes before the read-only
  // test, so repeating the current freeze on a read-only sheet does nothing instead of being
  // refused.
  if (copy == *context.book) return CommandEffect::nothing();
  if (sheet->readOnlyReason) return CommandEffect::refuse(*sheet->readOnlyReason);
  CommandEffect effect;
  effect.change = std::move(copy);
  return effect;
}

// Translates a merge result: an error becomes a refusal and a workbook becomes the change. An
// outcome holding neither gives an effect without a change. The outcome is taken by value so that
// the message or workbook can be moved out.
CommandEffect mergeEffect(MergeOutcome outcome) {
  CommandEffect effect;
  if (FileError* refusal = std::get_if<FileError>(&outcome)) return CommandEffect::refuse(std::move(refusal->message));
  if (Workbook* book = std::get_if<Workbook>(&outcome)) effect.change = std::move(*book);
  return effect;
}

void registerStyleToolbarCommands(CommandRegistry& registry) {
  addStyleCommand(registry, "fontChanged:", style_action::kFontFamily, [](const CommandContext& context) {
    const std::optional<std::string> family = valueText(context);
    // An empty name is treated like a missing one, so it is never written into the cells as a
    // font.
    if (!family || family->empty()) return CommandEffect::nothing();
    return styleCommandEffect(context, style_action::kFontFamily, fontFamilyChange(*family));
  });
  addStyleCommand(registry, "sizeChanged:", style_action::kFontSize, [](const CommandContext& context) {
    const std::optional<double> size = fontSizeFromText(valueText(context).value_or(""));
    // Unlike a missing font name, text that gives no size is refused with a message.
    if (!size) return CommandEffect::refuse(kFontSizeMessage);
    return styleCommandEffect(context, style_action::kFontSize, fontSizeChange(*size));
  });
  addStyleCommand(
      registry, "italicChanged:", style_action::kItalic,
      [](const CommandContext& context) {
        // An unset italic counts as off. The state function below uses the same default, so the
        // check mark and the next toggle agree; change both together.
        const bool on = toggleValue(context, activeStyle(context).italic.value_or(false));
        return styleCommandEffect(context, style_action::kItalic, italicChange(on));
      },
      [](const CommandContext& context) {
        return CommandState{hasSheet(context), activeStyle(context).italic.value_or(false), std::nullopt};
      });
  addStyleCommand(
      registry, "underlineChanged:", style_action::kUnderline,
      [](const CommandContext& context) {
        const bool on = toggleValue(context, showsUnderline(activeStyle(context)));
        return styleCommandEffect(context, style_action::kUnderline, underlineChange(on));
      },
      [](const CommandContext& context) {
        return CommandState{hasSheet(context), showsUnderline(activeStyle(context)), std::nullopt};
      });
  addStyleCommand(
      registry, "wrapChanged:", style_action::kWrapText,
      [](const CommandContext& context) {
        // Wrapping is optional in the style, as italic is, and unset counts as off here and in the
        // state function.
        const bool on = toggleValue(context, activeStyle(context).wrapText.value_or(false));
        return styleCommandEffect(context, style_action::kWrapText, wrapTextChange(on));
      },
      [](const CommandContext& context) {
        return CommandState{hasSheet(context), activeStyle(context).wrapText.value_or(false), std::nullopt};
      });
  addStyleCommand(registry, "horizontalChanged:", style_action::kHorizontal, [](const CommandContext& context) {
    // Segmented controls send a position, not a value. A tag with no matching alignment does
    // nothing; registerFormattingAnswers declares tags 0 to 2.
    const std::optional<std::string> value = horizontalForSegment(context.tag);
    if (!value) return CommandEffect::nothing();
    return styleCommandEffect(context, style_action::kHorizontal, horizontalChange(*value));
  });
  addStyleCommand(registry, "verticalChanged:", style_action::kVertical, [](const CommandContext& context) {
    const std::optional<std::string> value = verticalForSegment(context.tag);
    if (!value) return CommandEffect::nothing();
    return styleCommandEffect(context, style_action::kVertical, verticalChange(*value));
  });
  addStyleCommand(registry, "foregroundChanged:", style_action::kTextColor, [](const CommandContext& context) {
    // The colour is normalized before it reaches the cells, and a missing argument goes through
    // the same check as empty text. A colour that cannot be normalized is refused and not replaced
    // by a default, as the border dialogs do.
    const std::optional<std::string> color = normalizedHexColor(valueText(context).value_or(""));
    if (!color) return CommandEffect::refuse(kColorTextMessage);
    return styleCommandEffect(context, style_action::kTextColor, textColorChange(*color));
  });
  addStyleCommand(registry, "backgroundChanged:", style_action::kBackgroundColor, [](const CommandContext& context) {
    const std::optional<std::string> color = normalizedHexColor(valueText(context).value_or(""));
    if (!color) return CommandEffect::refuse(kColorTextMessage);
    return styleCommandEffect(context, style_action::kBackgroundColor, fillChange(*color));
  });
}

void registerMenuStyleCommands(CommandRegistry& registry) {
  addStyleCommand(
      registry, "toggleBold:", style_action::kBold,
      [](const CommandContext& context) {
        // Bold is a plain boolean in the style, so it needs no default for an unset value.
        const bool on = toggleValue(context, activeStyle(context).bold);
        return styleCommandEffect(context, style_action::kBold, boldChange(on));
      },
      [](const CommandContext& context) {
        return CommandState{hasSheet(context), activeStyle(context).bold, std::nullopt};
      });
  addStyleCommand(registry, "formatChanged:", style_action::kNumberFormat, [](const CommandContext& context) {
    // The tag indexes the preset array directly, so both bounds are tested first. A tag equal to
    // the array's size is already out of range; with 8 presets, 7 would be the last one accepted.
    if (context.tag < 0 || context.tag >= static_cast<int>(std::size(kFormatPresets))) return CommandEffect::nothing();
    return styleCommandEffect(context, style_action::kNumberFormat, numberFormatChange(std::string(kFormatPresets[context.tag])));
  });
  addStyleCommand(registry, "fillChanged:", style_action::kCellFill, [](const CommandContext& context) {
    if (context.tag < 0 || context.tag >= static_cast<int>(std::size(kFillPresets))) return CommandEffect::nothing();
    return styleCommandEffect(context, style_action::kCellFill, fillChange(std::string(kFillPresets[context.tag])));
  });
  addStyleCommand(registry, "alignCells:", style_action::kHorizontal, [](const CommandContext& context) {
    std::optional<AlignmentCommand> command = alignmentCommandForTag(context.tag);
    if (!command) return CommandEffect::nothing();
    // The undo name comes from the entry chosen by the tag, not from the horizontal alignment name
    // the command is registered with, since one command id covers several alignment actions.
    return styleCommandEffect(context, command->actionName, std::move(command->change));
  }, alignmentCheckState);
  addStyleCommand(registry, "indentCells:", style_action::kIndentation, [](const CommandContext& context) {
    // The tag is used as a signed amount and not as an index; the declared answers run from -1 to
    // 1.
    return styleCommandEffect(context, style_action::kIndentation, indentChange(context.tag));
  });
  // The protection commands may register it first.
  if (!registry.contains("lockSelectedCells:")) {
    addStyleCommand(registry, "lockSelectedCells:", style_action::kCellProtection, [](const CommandContext& context) {
      // Tag 1 passes true and every other tag passes false. If the command was registered earlier,
      // that handler is kept, and only the answers set in registerFormattingAnswers still apply to
      // it.
      return styleCommandEffect(context, style_action::kCellProtection, protectionChange(context.tag == 1));
    });
  }
}

void registerPainterCommands(CommandRegistry& registry) {
  registry.add(Command{"copyFormatting:", "",
                       [](const CommandContext& context) {
                         // Only the active cell's style is copied, even from a larger selection.
                         // The effect carries a status text and no change, which is why the
                         // command is registered with an empty undo name.
                         setCurrentFormattingBrush(FormattingBrush{activeStyle(context)});
                         CommandEffect effect;
                         effect.status = kBrushCopiedStatus;
                         return effect;
                       },
                       enabledWithSheet, false});
  addStyleCommand(registry, "paintFormatting:", style_action::kFormatPainter, [](const CommandContext& context) {
    // The brush is read and not cleared here, so one copy can be painted several times. Painting
    // before anything was copied is refused with a message.
    const std::optional<FormattingBrush>& brush = currentFormattingBrush();
    if (!brush) return CommandEffect::refuse(kNoBrushMessage);
    return styleCommandEffect(context, style_action::kFormatPainter, wholeStyleChange(brush->style));
  });
  addStyleCommand(registry, "clearFormatting:", style_action::kClearFormatting, [](const CommandContext& context) {
    // Clearing needs no style change: clearedFormattingCells already takes a sheet and addresses,
    // so it is passed directly as the batch maker.
    return formattingBatchEffect(context, style_action::kClearFormatting, clearedFormattingCells);
  });
}

void registerMergeCommands(CommandRegistry& registry) {
  // The selection limit applies to Merge Cells; Unmerge reads only the rectangle.
  registry.add(Command{"mergeCells:", kMergeUndoName,
                       [](const CommandContext& context) {
                         CommandEffect effect = mergeEffect(mergeSelection(*context.book, context.sheetID, context.selection));
                         // A refused merge leaves the selection where it was. Otherwise the
                         // selection shrinks to the top left cell of the rectangle: one dragged
                         // from row 5, column 4 back to row 2, column 1 ends at row 2, column 1. A
                         // single selected cell needs no new selection.
                         if (!effect.refused()) {
                           const Address corner = normalizedRange(context.selection).start;
                           if (!(normalizedRange(context.selection).start == normalizedRange(context.selection).end)) {
                             effect.select = Selection{corner, corner};
                           }
                         }
                         return effect;
                       },
                       [](const CommandContext& context) {
                         // The range is normalized first, so the direction of the drag does not
                         // matter. The command is enabled once the rectangle holds more than one
                         // cell.
                         const MergeRange range = normalizedRange(context.selection);
                         return CommandState{hasSheet(context) && !(range.start == range.end), false, std::nullopt};
                       },
                       true});
  registry.add(Command{"unmergeCells:", kUnmergeUndoName,
                       [](const CommandContext& context) {
                         return mergeEffect(unmergeSelection(*context.book, context.sheetID, context.selection));
                       },
                       [](const CommandContext& context) {
                         const Sheet* sheet = context.sheet();
                         bool touches = false;
                         // Enabled as soon as one merge overlaps the selection, even partly.
                         // Without a sheet or without merges `touches` stays false, so no separate
                         // sheet test is needed.
                         if (sheet && sheet->merges) {
                           const MergeRange range = normalizedRange(context.selection);
                           for (const MergeRange& merge : *sheet->merges) touches = touches || rangesIntersect(merge, range);
                         }
                         return CommandState{touches, false, std::nullopt};
                       },
                       false});
}

std::optional<bool> dialogFlag(const CommandContext& context, std::string_view key) { return context.boolArg(key); }

void registerDialogCommands(CommandRegistry& registry) {
  addStyleCommand(registry, "formatCells:", style_action::kFormatCells, [](const CommandContext& context) {
    // Every text answer is looked up in the list of known choices, and one that matches none
    // leaves its field at the default instead of failing the command. "Keep number format" is such
    // an answer: registerFormattingAnswers adds it in front of the presets, and it does not come
    // from the list searched here.
    FormatCellsChoice choice;
    if (const std::optional<std::string> title = context.textArg("Number format")) {
      for (const NumberFormatPreset& preset : formatCellsNumberPresets()) {
        if (preset.title == *title) choice.numberFormat = preset;
      }
    }
    if (const std::optional<std::string> borders = context.textArg("Borders")) {
      for (std::string_view known : kFormatCellsBorderChoices) {
        if (known == *borders) choice.borders = *borders;
      }
    }
    if (const std::optional<std::string> line = context.textArg("Line style")) {
      for (std::string_view known : kFormatCellsLineStyles) {
        if (known == *line) choice.lineStyle = *line;
      }
    }
    // A missing or unusable colour falls back to the default, so the other choices of the dialog
    // are still applied.
    choice.color = normalizedHexColor(context.textArg("Border color").value_or("")).value_or(kFormatCellsDefaultBorderColor);
    if (const std::optional<std::string> rotation = context.textArg("Text rotation")) {
      for (const RotationChoice& known : formatCellsRotationChoices()) {
        if (known.title == *rotation) choice.rotation = known.rotation;
      }
    }
    return formattingBatchEffect(context, style_action::kFormatCells,
                                 [&](const Sheet& sheet, const std::vector<Address>& addresses) {
                                   // The batch gets the selection as well as the addresses,
                                   // because the address list alone leaves out hidden rows and
                                   // does not carry the selected areas themselves.
                                   return formatCellsBatch(sheet, addresses, context.selection, choice);
                                 });
  });
  addStyleCommand(registry, "customNumberFormat:", style_action::kCustomNumberFormat,
                  [](const CommandContext& context) {
                    const std::optional<std::string> code = context.textArg("Excel number format code");
                    // No code at all does nothing, while a code that fails validation is refused
                    // with the validator's message. Validation comes before classification, so
                    // only accepted codes are classified and written.
                    if (!code) return CommandEffect::nothing();
                    const Outcome<void> valid = validateNumberFormatCode(*code);
                    if (!valid) return CommandEffect::refuse(valid.error().message);
                    return styleCommandEffect(context, style_action::kCustomNumberFormat,
                                              customNumberFormatChange(*code, classifyNumberFormat(*code)));
                  });
  addStyleCommand(registry, "namedCellStyles:", style_action::kApplyCellStyle, [](const CommandContext& context) {
    // One command serves two buttons. "Cancel", an unknown button and a missing one all reach the
    // last return and do nothing.
    const std::string button = context.textArg("button").value_or("");
    if (button == "Apply Style") {
      const std::optional<CellStyle> style = namedCellStyle(*context.book, context.textArg("Saved cell style").value_or(""));
      // A name that matches no saved style does nothing and shows no message, unlike a failed
      // save.
      if (!style) return CommandEffect::nothing();
      return styleCommandEffect(context, style_action::kApplyCellStyle, wholeStyleChange(*style));
    }
    if (button == "Save Current") {
      Outcome<Workbook> saved =
          saveNamedCellStyle(*context.book, context.textArg("New style name").value_or(""), activeStyle(context));
      if (!saved) return CommandEffect::refuse(saved.error().message);
      CommandEffect effect;
      // Saving a style that leaves the workbook equal gives an effect without a change. The
      // comparison has to come before the move, which empties `saved`.
      if (!(*saved == *context.book)) effect.change = std::move(saved).value();
      // Replaces the name the command is registered with, which describes applying a style and not
      // saving one.
      effect.undoName = style_action::kSaveCellStyle;
      return effect;
    }
    return CommandEffect::nothing();
  });
  addStyleCommand(registry, "detailedBorders:", style_action::kDetailedBorders, [](const CommandContext& context) {
    DetailedBordersChoice choice;
    // A box the dialog does not send counts as unchecked, so an answer with no flags selects no
    // edge.
    choice.left = dialogFlag(context, "Left edge").value_or(false);
    choice.right = dialogFlag(context, "Right edge").value_or(false);
    choice.top = dialogFlag(context, "Top edge").value_or(false);
    choice.bottom = dialogFlag(context, "Bottom edge").value_or(false);
    choice.insideVertical = dialogFlag(context, "Inside vertical").value_or(false);
    choice.insideHorizontal = dialogFlag(context, "Inside horizontal").value_or(false);
    choice.remove = dialogFlag(context, "Remove checked edges").value_or(false);
    if (const std::optional<std::string> line = context.textArg("Border line style")) {
      for (std::string_view known : kDetailedBorderLineStyles) {
        // An unknown line style keeps the default of DetailedBordersChoice, as in the Format Cells
        // dialog.
        if (known == *line) choice.lineStyle = *line;
      }
    }
    choice.color = normalizedHexColor(context.textArg("Border color").value_or("")).value_or("#000000");
    return formattingBatchEffect(context, style_action::kDetailedBorders,
                                 [&](const Sheet& sheet, const std::vector<Address>& addresses) {
                                   return detailedBordersBatch(sheet, addresses, choice);
                                 });
  });
}

void registerFreezeCommands(CommandRegistry& registry) {
  const auto add = [&registry](std::string id, FreezeRequest (*request)(const CommandContext&, const Sheet&)) {
    // `request` is captured by value because the handler runs long after this helper has returned;
    // a reference to the parameter would dangle.
    registry.add(Command{std::move(id), kFreezeUndoName,
                         [request](const CommandContext& context) { return freezeEffect(context, request); },
                         enabledWithSheet, false});
  };
  add("freezeAtSelection:", [](const CommandContext& context, const Sheet&) { return freezeAtSelection(context.selection); });
  add("freezeSelectedRows:",
      [](const CommandContext& context, const Sheet& sheet) { return freezeSelectedRows(context.selection, sheet); });
  add("freezeSelectedColumns:",
      [](const CommandContext& context, const Sheet& sheet) { return freezeSelectedColumns(context.selection, sheet); });
  // The ribbon's freeze menu: its answer names the entry chosen, which runs as that command.
  registry.add(Command{"showFreezeMenu:", kFreezeUndoName,
                       [](const CommandContext& context) {
                         const std::optional<std::string> chosen = context.textArg("command");
                         // The answer is passed on as a command id, so it is first held against
                         // the menu's entries. Without this test an answer of "mergeCells:" would
                         // run a merge from the freeze menu.
                         if (!chosen || !isFreezeMenuCommand(*chosen)) {
                           return CommandEffect::refuse("Choose one of the freeze menu's entries.");
                         }
                         // The chosen command gets the same context and is looked up in the shared
                         // registry when the menu runs, so the menu's entries must be registered
                         // there, not just in the `registry` passed to this function.
                         return CommandRegistry::shared().run(*chosen, context);
                       },
                       [](const CommandContext& context) {
                         // The button shows whether the sheet has frozen panes.
                         const Sheet* sheet = context.sheet();
                         // Frozen rows or frozen columns alone are enough to show the button as
                         // on.
                         const bool frozen = sheet && (frozenRowLimit(*sheet) > 0 || frozenColumnLimit(*sheet) > 0);
                         return CommandState{sheet != nullptr, frozen, std::nullopt};
                       },
                       false});
  registry.setAsksFirst("showFreezeMenu:");
  std::vector<std::string> entries;
  // The allowed answers come from the menu's own table, so a new entry is offered without a change
  // here, but its command still has to be registered.
  for (const FreezeMenuEntry& entry : kFreezeMenuEntries) entries.emplace_back(entry.command);
  registry.setAnswers("showFreezeMenu:", {{AnswerField::choice("command", std::move(entries))}});
}

// What the toolbar controls, menu items and dialogs answer, command by command.
void registerFormattingAnswers(CommandRegistry& registry) {
  // These four commands read "value" through toggleValue, where a missing flag means the opposite
  // of the active cell's state.
  for (const char* id : {"toggleBold:", "italicChanged:", "underlineChanged:", "wrapChanged:"})
    registry.setAnswers(id, {{AnswerField::flag("value")}});
  registry.setAnswers("fontChanged:", {{AnswerField::text("value")}});
  registry.setAnswers("sizeChanged:", {{AnswerField::number("value", 1, 409)}});
  for (const char* id : {"foregroundChanged:", "backgroundChanged:"}) {
    AnswerField color = AnswerField::color("value");
    // Matches the toolbar handlers, which refuse a bad colour. The border colours of the two
    // dialogs below do not set it, since their handlers fall back to a default colour.
    color.refusesInvalid = true;
    registry.setAnswers(id, {{std::move(color)}});
  }
  registry.setAnswers("horizontalChanged:", {{AnswerField::tag(0, 2)}});
  registry.setAnswers("verticalChanged:", {{AnswerField::tag(0, 2)}});
  // The upper bound is inclusive, hence the size minus one. It follows the array, so adding a
  // preset widens the accepted tags here and in the handler together.
  registry.setAnswers("formatChanged:", {{AnswerField::tag(0, static_cast<double>(std::size(kFormatPresets)) - 1)}});
  registry.setAnswers("fillChanged:", {{AnswerField::tag(0, static_cast<double>(std::size(kFillPresets)) - 1)}});
  registry.setAnswers("alignCells:", {{AnswerField::tag(0, 6)}});
  registry.setAnswers("indentCells:", {{AnswerField::tag(-1, 1)}});
  registry.setAnswers("lockSelectedCells:", {{AnswerField::tag(0, 1)}});

  // The lists are filled from the same tables the dialog handlers search, which keeps each offered
  // border, line and rotation choice one that the handler recognizes.
  std::vector<std::string> presets{"Keep number format"}, borders, lines, rotations, detailedLines;
  for (const NumberFormatPreset& preset : formatCellsNumberPresets()) presets.emplace_back(preset.title);
  for (std::string_view known : kFormatCellsBorderChoices) borders.emplace_back(known);
  for (std::string_view known : kFormatCellsLineStyles) lines.emplace_back(known);
  for (const RotationChoice& known : formatCellsRotationChoices()) rotations.emplace_back(known.title);
  for (std::string_view known : kDetailedBorderLineStyles) detailedLines.emplace_back(known);
  registry.setAnswers("formatCells:", {{AnswerField::choice("Number format", std::move(presets)),
                                        AnswerField::choice("Borders", std::move(borders)),
                                        AnswerField::choice("Line style", std::move(lines)),
                                        AnswerField::color("Border color"),
                                        AnswerField::choice("Text rotation", std::move(rotations))}});
  AnswerField code = AnswerField::text("Excel number format code");
  // The handler does not compare the code with this list; it takes any code that
  // validateNumberFormatCode accepts.
  code.choices = {"0.00", "#,##0", "0%", "yyyy-mm-dd", "[Red]0;-0", "\"x\"@", "0.0E+00", "[h]:mm", "0;;;"};
  registry.setAnswers("customNumberFormat:", {{std::move(code)}});
  registry.setAnswers("namedCellStyles:",
                      {{AnswerField::button({"Apply Style", "Save Current", "Cancel"}), AnswerField::text("Saved cell style"),
                        AnswerField::text("New style name")}});
  AnswerSchema detailed;
  // These labels are the keys the detailedBorders: handler reads. A label changed on one side only
  // would make that box read as unchecked, with no error.
  for (const char* edge : {"Left edge", "Right edge", "Top edge", "Bottom edge", "Inside vertical", "Inside horizontal",
                           "Remove checked edges"})
    detailed.fields.push_back(AnswerField::flag(edge));
  detailed.fields.push_back(AnswerField::choice("Border line style", std::move(detailedLines)));
  detailed.fields.push_back(AnswerField::color("Border color"));
  registry.setAnswers("detailedBorders:", std::move(detailed));
}

}  // namespace

// The answers are set last, when every id they describe has been added, including
// lockSelectedCells:, which comes either from registerMenuStyleCommands or from an earlier
// registration. Protection commands that are to supply that one must therefore be registered
// before this call.
void registerFormattingCommands(CommandRegistry& registry) {
  registerStyleToolbarCommands(registry);
  registerMenuStyleCommands(registry);
  registerPainterCommands(registry);
  registerMergeCommands(registry);
  registerDialogCommands(registry);
  registerFreezeCommands(registry);
  registerFormattingAnswers(registry);
}

}  // namespace tarnell
