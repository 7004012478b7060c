/*
 * Builds a form with four lists and a colour well, and reports the choices as JSON. The
 * constructor fills the lists from shared tables of presets and choices, apart from the first
 * number format entry. run() shows the form and passes the widgets' state on through answers() if
 * the form's own run() succeeds.
 */
#include "formatting-commands/ui/FormatCellsDialog.h"

#include <QComboBox>

#include "commands/ui/DataForm.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/ColorWell.h"

namespace tarnell {

namespace {
// A string_view need not end in a null character, so its length is passed along.
QString formatCellsText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FormatCellsDialog::FormatCellsDialog(const QColor& borderColorValue)
    : form_(std::make_unique<DataForm>(QStringLiteral("Format Cells"), QString())) {
  numberFormat = new QComboBox;
  // Added before the presets, this becomes the current entry, as a combo box selects the first
  // item it receives.
  numberFormat->addItem(QStringLiteral("Keep number format"));
  for (const NumberFormatPreset& preset : formatCellsNumberPresets()) numberFormat->addItem(formatCellsText(preset.title));
  form_->makeLabeledRow(QStringLiteral("Number format"), numberFormat);
  borders = new QComboBox;
  for (std::string_view choice : kFormatCellsBorderChoices) borders->addItem(formatCellsText(choice));
  form_->makeLabeledRow(QStringLiteral("Borders"), borders);
  lineStyle = new QComboBox;
  for (std::string_view style : kFormatCellsLineStyles) lineStyle->addItem(formatCellsText(style));
  form_->makeLabeledRow(QStringLiteral("Line style"), lineStyle);
  borderColor = new ColorWell(borderColorValue, QStringLiteral("Border color"));
  form_->makeLabeledRow(QStringLiteral("Border color"), borderColor);
  rotation = new QComboBox;
  for (const RotationChoice& choice : formatCellsRotationChoices()) rotation->addItem(formatCellsText(choice.title));
  form_->makeLabeledRow(QStringLiteral("Text rotation"), rotation);
}

FormatCellsDialog::~FormatCellsDialog() = default;

nlohmann::json FormatCellsDialog::answers() const {
  // The answers carry the visible texts, not indexes, so changing an entry's title changes what
  // the command receives.
  return {{"Number format", numberFormat->currentText().toStdString()},
          {"Borders", borders->currentText().toStdString()},
          {"Line style", lineStyle->currentIndex() >= 0 ? lineStyle->currentText().toStdString() : "thin"},
          {"Border color", borderColor->hexText()},
          {"Text rotation", rotation->currentText().toStdString()}};
}

std::optional<nlohmann::json> FormatCellsDialog::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
