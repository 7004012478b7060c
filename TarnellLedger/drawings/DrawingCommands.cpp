/*
 * Carries out the commands that insert, position, edit, delete and list drawings on the shown
 * sheet, and registers them with the answers they expect. A command reads its answers from the
 * context and ends in one of three ways: nothing when answers are missing or nothing changed, a
 * refusal with a sentence for the user, or a changed workbook. Changes are made on a copy, so the
 * context's book stays as it was. The object list has no editing of its own; its buttons lead to
 * the same functions as the single commands.
 */
#include "drawings/DrawingCommands.h"

#include <cmath>
#include <optional>
#include <string>

#include "chart-editing/ChartEditingCommands.h"
#include "charts/DrawingModel.h"
#include "drawings/ImageFile.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

// The workbook with the shown sheet changed by `edit`; nothing when it changed nothing.
template <typename Edit>
std::optional<Workbook> drawingCommandEdit(const CommandContext& context, Edit edit) {
  // The edit works on this copy, which is simply dropped when `edit` reports no change or the
  // sheet id is not found.
  Workbook book = *context.book;
  for (Sheet& sheet : book.sheets)
    if (sheet.id == context.sheetID) {
      if (!edit(sheet)) return std::nullopt;
      return book;
    }
  return std::nullopt;
}

// An empty result becomes no effect at all, so an edit that changed nothing brings neither a new
// book nor an undo name.
CommandEffect drawingCommandResult(std::optional<Workbook> changed, std::string undoName = {}) {
  if (!changed) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = std::move(*changed);
  effect.undoName = std::move(undoName);
  return effect;
}

const Sheet* drawingCommandSheet(const CommandContext& context) {
  return context.sheet();
}

std::optional<charts::DrawingItem> drawingCommandItem(const CommandContext& context, const std::string& id) {
  const Sheet* sheet = drawingCommandSheet(context);
  if (!sheet) return std::nullopt;
  // The match is moved out of the list, so the caller owns an item that does not depend on that
  // list.
  for (charts::DrawingItem& item : charts::drawingItems(*sheet))
    if (item.id == id) return std::move(item);
  return std::nullopt;
}

// The reason a sheet that is kept as it was read (a chart sheet) gives for every drawing edit.
std::optional<std::string> drawingSheetReadOnly(const CommandContext& context) {
  // Without a shown sheet there is no reason either; the edit that follows then finds no sheet and
  // does nothing.
  const Sheet* sheet = drawingCommandSheet(context);
  return sheet ? sheet->readOnlyReason : std::nullopt;
}

CommandEffect positionDrawing(const CommandContext& context, const std::string& id, const DrawingAnchor& anchor) {
  if (const std::optional<std::string> reason = drawingSheetReadOnly(context)) return CommandEffect::refuse(*reason);
  // A bad anchor ends silently here. The form's path, editDrawing(), makes the same two checks
  // beforehand so that it can answer with a sentence.
  if (!isValidAnchor(anchor) || !anchorSizeFitsFile(anchor)) return CommandEffect::nothing();
  return drawingCommandResult(
      drawingCommandEdit(context, [&](Sheet& sheet) { return charts::setDrawingAnchor(sheet, id, anchor); }),
      "Position Object");
}

// Takes the whole anchor as JSON, not as form fields. A missing id, a missing anchor or one that
// cannot be decoded does nothing.
CommandEffect runPositionObject(const CommandContext& context) {
  const std::optional<std::string> id = context.textArg("object");
  const auto found = context.args.find("anchor");
  if (!id || found == context.args.end()) return CommandEffect::nothing();
  Outcome<DrawingAnchor> anchor = fromJSONValue<DrawingAnchor>(*found);
  if (!anchor) return CommandEffect::nothing();
  return positionDrawing(context, *id, *anchor);
}

CommandEffect deleteDrawing(const CommandContext& context, const std::string& id) {
  if (const std::optional<std::string> reason = drawingSheetReadOnly(context)) return CommandEffect::refuse(*reason);
  // An id that matches no drawing makes the removal report false, which leaves the workbook
  // unchanged.
  return drawingCommandResult(drawingCommandEdit(context, [&](Sheet& sheet) { return charts::removeDrawing(sheet, id); }),
                              "Delete Object");
}

// The Image Position form's answers: the cell and the two sizes, a one-cell anchor.
CommandEffect editDrawing(const CommandContext& context, const std::string& id) {
  // Looked up before the refusals, so an id whose drawing is gone does nothing, even on a
  // read-only sheet.
  const std::optional<charts::DrawingItem> item = drawingCommandItem(context, id);
  if (!item) return CommandEffect::nothing();
  if (const std::optional<std::string> reason = drawingSheetReadOnly(context)) return CommandEffect::refuse(*reason);
  if (item->unsupported()) return CommandEffect::refuse(*item->unsupported());
  // A chart is edited in the chart editor, whose Apply answers with the edited chart; it must
  // be the chart the command names.
  if (item->chart) {
    // The chart's own id is compared with the command's object, so an answer for one chart cannot
    // be stored under a command for another.
    const auto chart = context.args.find("chart");
    if (chart == context.args.end() || !chart->is_object() || chart->value("id", std::string()) != id)
      return CommandEffect::nothing();
    // The whole context is handed on, and the position answers below are not read for a chart.
    return storeChartEffect(context);
  }
  const std::optional<std::string> cell = context.textArg("Top-left cell");
  const std::optional<std::string> width = context.textArg("Width in points");
  const std::optional<std::string> height = context.textArg("Height in points");
  // No answer at all means the form was not filled in and does nothing. Once one is present the
  // others are required: "B3" and "200" without a height go on to the refusal below.
  if (!cell && !width && !height) return CommandEffect::nothing();
  const std::optional<Address> start = cell ? parseAddress(*cell) : std::nullopt;
  const std::optional<double> w = width ? doubleFromString(*width) : std::nullopt;
  const std::optional<double> h = height ? doubleFromString(*height) : std::nullopt;
  DrawingAnchor anchor;
  if (start) anchor.start = *start;
  // The zeros only fill the anchor when a number is missing or unreadable; the test below refuses
  // such input by the optionals before it looks at the anchor.
  anchor.width = w.value_or(0);
  anchor.height = h.value_or(0);
  if (!start || !w || !h || !isValidAnchor(anchor) || !anchorSizeFitsFile(anchor))
    return CommandEffect::refuse(kInvalidImagePositionMessage);
  return positionDrawing(context, id, anchor);
}

CommandEffect runEditSelectedObject(const CommandContext& context) {
  const std::optional<std::string> id = context.textArg("object");
  if (!id) return CommandEffect::nothing();
  return editDrawing(context, *id);
}

CommandEffect runDeleteSelectedObject(const CommandContext& context) {
  const std::optional<std::string> id = context.textArg("object");
  if (!id) return CommandEffect::nothing();
  return deleteDrawing(context, *id);
}

CommandEffect runShowObjects(const CommandContext& context) {
  const Sheet* sheet = drawingCommandSheet(context);
  // Checked before the answers are read, so a sheet without drawings gives its sentence even when
  // no object or button was passed.
  if (!sheet || charts::drawingItems(*sheet).empty()) return CommandEffect::refuse(kNoDrawingObjectsMessage);
  const std::optional<std::string> id = context.textArg("object");
  const std::optional<std::string> button = context.textArg("button");
  if (!id || !button) return CommandEffect::nothing();
  if (*button == "Delete") return deleteDrawing(context, *id);
  if (*button == "Edit") return editDrawing(context, *id);
  // "Cancel" ends here, as does a button name other than the two handled above.
  return CommandEffect::nothing();
}

// The picture file named by "path", of the type and pixel size its header gave ("format",
// "pixelWidth", "pixelHeight"), placed at the active cell.
CommandEffect runInsertImage(const CommandContext& context) {
  const std::optional<std::string> path = context.textArg("path");
  if (!path) return CommandEffect::nothing();
  Outcome<std::vector<std::uint8_t>> data = readImageFileData(*path);
  if (!data) return CommandEffect::refuse(data.error().message);
  // A missing or non-integer value counts as 0, so 640.0 is treated like no size at all and fails
  // the check below.
  const auto pixels = [&](const char* key) -> std::int64_t {
    const auto found = context.args.find(key);
    return found != context.args.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
  };
  const std::int64_t width = pixels("pixelWidth");
  const std::int64_t height = pixels("pixelHeight");
  // The pixel limit is tested by division, so no product can overflow, and the earlier test for a
  // height below 1 rules out dividing by zero. With a height of 10'000 the quotient is 8'000: a
  // width of 8'000 passes and 8'001 is refused.
  if (data->size() > kMaxInsertedImageBytes || data->empty() || width < 1 || height < 1 || width > 80'000'000 / height)
    return CommandEffect::refuse(kInvalidInsertedImageMessage);
  const std::string format = context.textArg("format").value_or("");
  static const char* const kInsertedTypes[] = {"png", "jpg", "gif", "tiff", "bmp"};
  // The comparison is exact: "PNG" and "jpeg" are refused, and so is a missing format, which
  // arrives here as empty text.
  if (std::find(std::begin(kInsertedTypes), std::end(kInsertedTypes), format) == std::end(kInsertedTypes))
    return CommandEffect::refuse(kUnsupportedImageTypeMessage);
  const Sheet* shown = drawingCommandSheet(context);
  if (!shown) return CommandEffect::refuse("The destination sheet was removed.");
  if (shown->readOnlyReason) return CommandEffect::refuse(*shown->readOnlyReason);
  // Tested before the image record is built, so a sheet without room is refused with the reason
  // the check gives.
  if (Outcome<void> room = charts::checkRoomForDrawing(*shown); !room) return CommandEffect::refuse(room.error().message);
  charts::WorkbookImage image;
  // An id among the answers is used as given; otherwise a new one is made.
  image.id = context.textArg("id").value_or(newUUIDText());
  image.name = std::filesystem::path(*path).filename().string();
  image.data = std::move(data).value();
  image.fileExtension = format;
  image.anchor.start = context.selection.active();
  const auto [w, h] = charts::insertedImageSize(width, height);
  image.anchor.width = w;
  image.anchor.height = h;
  return drawingCommandResult(drawingCommandEdit(context,
                                                 [&](Sheet& sheet) {
                                                   // The list of images is created when the sheet has
                                                   // none yet. The new record goes at its end, and
                                                   // returning true marks the sheet as changed.
                                                   sheet.images.editOrCreate().push_back(charts::imageRecord(image));
                                                   return true;
                                                 }),
                              "Insert Image");
}

}  // namespace

void registerDrawingCommands(CommandRegistry& registry) {
  registry.add(Command{"positionObject:", "Position Object", runPositionObject, nullptr});
  registry.add(Command{"deleteSelectedObject:", "Delete Object", runDeleteSelectedObject, nullptr});
  registry.add(Command{"editSelectedObject:", "Position Object", runEditSelectedObject, nullptr});
  registry.add(Command{"showObjects:", "Delete Object", runShowObjects, nullptr});
  registry.add(Command{"insertImage:", "Insert Image", runInsertImage, nullptr});
  // `positionObject:` is left out of this list, so the setting is made for the other four.
  for (const char* id : {"deleteSelectedObject:", "editSelectedObject:", "showObjects:", "insertImage:"})
    registry.setAsksFirst(id);
  registry.setAnswers("positionObject:", {{AnswerField::drawing("object"), AnswerField::anchor("anchor")}});
  registry.setAnswers("deleteSelectedObject:", {{AnswerField::drawing("object")}});
  // These labels are also the argument keys editDrawing() reads, so a changed label must change
  // there too.
  const AnswerSchema position{{AnswerField::drawing("object"), AnswerField::cell("Top-left cell"),
                               AnswerField::number("Width in points", 1, 20'000, false),
                               AnswerField::number("Height in points", 1, 20'000, false)}};
  registry.setAnswers("editSelectedObject:", position);
  AnswerSchema objects = position;
  // The button goes in front of a copy, so `editSelectedObject:` keeps its schema without one.
  // "Edit" and "Delete" must match the texts runShowObjects() compares.
  objects.fields.insert(objects.fields.begin(), AnswerField::button({"Edit", "Delete", "Cancel"}));
  registry.setAnswers("showObjects:", std::move(objects));
  // The formats repeat the list in runInsertImage(), and both must change together. The range for
  // each side does not replace the pixel check there: 10'000 by 10'000 fits these fields but is
  // 100 million pixels, above the limit of 80 million.
  registry.setAnswers("insertImage:", {{AnswerField::text("path"), AnswerField::choice("format", {"png", "jpg", "gif", "tiff", "bmp"}),
                                        AnswerField::jsonNumber("pixelWidth", 1, 10'000),
                                        AnswerField::jsonNumber("pixelHeight", 1, 10'000), AnswerField::text("id")}});
}

}  // namespace tarnell
