// The forms of the object commands: the selected object is the grid's (the window's grid view
// is found below the dialog's parent), the Image Position form, the "Charts and Images" list,
// and the picture file Insert Image reads.
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "chart-editing/ui/ChartEditingCommandDialogs.h"
#include "charts/DrawingModel.h"
#include "charts/ui/ImagePreview.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"
#include "commands/ui/FieldForm.h"
#include "document/ui/FileDestinationSheet.h"
#include "drawings/DrawingCommands.h"
#include "drawings/ImageFile.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "model/Address.h"
#include "model/Uuid.h"
#include "platform/FilePickerClient.h"
#include "theme/Theme.h"
#include "theme/ui/ThemeCenter.h"

namespace tarnell {

namespace {

const charts::DrawingItem* drawingDialogItem(GridView* grid, const std::optional<std::string>& id) {
  if (!grid || !id) return nullptr;
  for (const charts::DrawingItem& item : grid->drawings().items())
    if (item.id == *id) return &item;
  return nullptr;
}

std::string drawingSizeText(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// The chart editor on a stored chart, as the command's workbook holds it: its answers with the
// chart's id. A chart kept read-only, or on a sheet kept read-only, goes to the command, which
// answers with its reason.
std::optional<nlohmann::json> chartObjectAnswers(QWidget* parent, const CommandContext& context,
                                                 const charts::DrawingItem& item) {
  const Sheet* sheet = context.sheet();
  std::optional<charts::WorkbookChart> stored;
  if (sheet)
    for (charts::DrawingItem& each : charts::drawingItems(*sheet))
      if (each.id == item.id && each.chart) stored = std::move(each.chart);
  if (!stored || stored->unsupported || (sheet && sheet->readOnlyReason)) return nlohmann::json{{"object", item.id}};
  std::optional<nlohmann::json> answers = askChartEditorAnswers(parent, context, *stored);
  if (answers) (*answers)["object"] = item.id;
  return answers;
}

// The Image Position form of a picture, or the chart editor on a chart: the answers with the
// object's id.
std::optional<nlohmann::json> objectEditAnswers(QWidget* parent, const CommandContext& context,
                                                const charts::DrawingItem& item) {
  if (item.chart) return chartObjectAnswers(parent, context, item);
  const Sheet* sheet = context.sheet();
  if (item.unsupported() || (sheet && sheet->readOnlyReason)) return nlohmann::json{{"object", item.id}};
  FieldForm form(QStringLiteral("Image Position"),
                 QStringLiteral("Drag the image to move it, or enter its top-left cell and size here. Drag the "
                                "lower-right handle to resize."),
                 {{"Top-left cell", cellKey(item.anchor.start)},
                  {"Width in points", drawingSizeText(item.anchor.width)},
                  {"Height in points", drawingSizeText(item.anchor.height)}},
                 {});
  std::optional<nlohmann::json> answers = form.run();
  if (answers) (*answers)["object"] = item.id;
  return answers;
}

// The "Charts and Images" list: the chosen object and the button, with the Image Position
// form's or the chart editor's answers after Edit.
std::optional<nlohmann::json> objectListAnswers(QWidget* parent, const CommandContext& context, GridView* grid) {
  if (!grid || grid->drawings().items().empty()) return nlohmann::json{{"button", "Show"}};
  DataForm form(QStringLiteral("Charts and Images"),
                QStringLiteral("Choose an object to edit its data or position. Objects can also be selected directly on "
                               "the sheet."));
  form.applyButton()->setText(QStringLiteral("Edit"));
  bool removing = false;
  form.addEndingButton(QStringLiteral("Delete"), removing, true);
  auto* list = new QComboBox;
  list->setMinimumWidth(320);
  const std::vector<charts::DrawingItem> items = grid->drawings().items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const charts::DrawingItem& item = items[i];
    list->addItem(QString::fromStdString(std::string(item.chart ? "Chart: " : "Image: ") + item.name + " \u00b7 " +
                                         cellKey(item.anchor.start)));
    if (grid->drawings().selectedID() == item.id) list->setCurrentIndex(static_cast<int>(i));
  }
  form.makeLabeledRow(QStringLiteral("Worksheet object"), list);
  if (!form.run()) return std::nullopt;
  const charts::DrawingItem& chosen = items[static_cast<std::size_t>(std::max(0, list->currentIndex()))];
  grid->drawings().select(chosen.id);
  if (removing) return nlohmann::json{{"object", chosen.id}, {"button", "Delete"}};
  std::optional<nlohmann::json> answers = objectEditAnswers(parent, context, chosen);
  if (answers) (*answers)["button"] = "Edit";
  return answers;
}

// One picture file chosen through the application's picker; nothing when cancelled.
std::optional<std::filesystem::path> chooseImageFile(QWidget* parent) {
  FilePickerClient* picker = FileDestinationSheet::filePickerSource ? FileDestinationSheet::filePickerSource() : nullptr;
  if (!picker) return std::nullopt;
  if (picker->hasRequest()) {
    QMessageBox::warning(parent, QString(), QStringLiteral("Finish the current file selection first."));
    return std::nullopt;
  }
  std::optional<Outcome<std::vector<std::filesystem::path>>> result;
  QEventLoop loop;
  const std::string appearance = themeIsDark(ThemeCenter::shared().current()) ? "dark" : "light";
  picker->open(FilePickerKind::image, std::nullopt, appearance,
               [&result, &loop](Outcome<std::vector<std::filesystem::path>> chosen) {
                 result = std::move(chosen);
                 loop.quit();
               });
  if (!result) loop.exec();
  if (!result || !*result) {
    if (result && !isPickerCancellation(result->error()))
      QMessageBox::warning(parent, QString(), QString::fromStdString(result->error().message));
    return std::nullopt;
  }
  if ((*result)->empty()) return std::nullopt;
  return (*result)->front();
}

// The answers Insert Image runs on for a picture file: its path, and the type and pixel size
// its header gives (the command reads the file again and checks them).
nlohmann::json imageInsertionAnswers(const std::filesystem::path& file) {
  nlohmann::json answers{{"path", file.string()}, {"id", newUUIDText()}};
  Outcome<std::vector<std::uint8_t>> data = readImageFileData(file);
  if (!data) return answers;
  if (const std::optional<charts::ImageHeader> header = charts::readImageHeader(*data)) {
    answers["format"] = header->fileExtension;
    answers["pixelWidth"] = header->width;
    answers["pixelHeight"] = header->height;
  }
  return answers;
}

}  // namespace

void registerDrawingCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("deleteSelectedObject:", [](QWidget* parent, const CommandContext&) -> std::optional<nlohmann::json> {
    GridView* grid = gridViewWithin(parent);
    if (!grid || !grid->drawings().selectedID()) return std::nullopt;
    return nlohmann::json{{"object", *grid->drawings().selectedID()}};
  });
  dialogs.add("editSelectedObject:",
              [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
                GridView* grid = gridViewWithin(parent);
                const charts::DrawingItem* item =
                    drawingDialogItem(grid, grid ? grid->drawings().selectedID() : std::nullopt);
                if (!item) {
                  std::optional<nlohmann::json> listed = objectListAnswers(parent, context, grid);
                  if (listed && !listed->contains("object")) return std::nullopt;
                  return listed;
                }
                return objectEditAnswers(parent, context, *item);
              });
  dialogs.add("showObjects:", [](QWidget* parent, const CommandContext& context) {
    return objectListAnswers(parent, context, gridViewWithin(parent));
  });
  dialogs.add("insertImage:", [](QWidget* parent, const CommandContext&) -> std::optional<nlohmann::json> {
    const std::optional<std::filesystem::path> file = chooseImageFile(parent);
    if (!file) return std::nullopt;
    nlohmann::json answers = imageInsertionAnswers(*file);
    if (GridView* grid = gridViewWithin(parent)) grid->drawings().selectWhenListed(answers["id"].get<std::string>());
    return answers;
  });
}

}  // namespace tarnell
