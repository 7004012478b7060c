/*
 * Asks for a number format, borders with line style and colour, and text rotation, and returns the
 * choices as JSON keyed by the row labels. The constructor fills the boxes from the lists in
 * StyleCommands and adds them as labelled rows to a DataForm. run() shows the form and yields
 * answers() when it is accepted, nothing otherwise. The answers carry the displayed texts rather
 * than indexes, so the texts in the lists are also the values the receiver gets.
 */
#include "formatting/ui/FormatCellsDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QToolButton>

#include "commands/ui/DataForm.h"
#include "formatting/StyleCommands.h"

namespace tarnell {

namespace {
// The length is passed along because a string_view need not end in a null character.
QString formatCellsText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void paintFormatCellsWell(QToolButton* well, const QColor& color) {
  well->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #b8c2bd; min-width: 40px; }")
                          .arg(color.name()));
}
}  // namespace

FormatCellsDialog::FormatCellsDialog(const QColor& borderColorValue)
    : form_(std::make_unique<DataForm>(QStringLiteral("Format Cells"), QString())), color_(borderColorValue) {
  chooseColor = [this](const QColor& current) -> std::optional<QColor> {
    const QColor chosen = QColorDialog::getColor(current, form_->alert(), QStringLiteral("Border color"));
    // An invalid colour means the dialog was cancelled; nullopt then keeps the current border
    // colour.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
  numberFormat = new QComboBox;
  // Added first, so it is the box's initial selection, and a user who ignores this row sends "Keep
  // number format" instead of a preset.
  numberFormat->addItem(QStringLiteral("Keep number format"));
  for (const NumberFormatPreset& preset : formatCellsNumberPresets()) numberFormat->addItem(formatCellsText(preset.title));
  form_->makeLabeledRow(QStringLiteral("Number format"), numberFormat);
  borders = new QComboBox;
  for (std::string_view choice : kFormatCellsBorderChoices) borders->addItem(formatCellsText(choice));
  form_->makeLabeledRow(QStringLiteral("Borders"), borders);
  lineStyle = new QComboBox;
  for (std::string_view style : kFormatCellsLineStyles) lineStyle->addItem(formatCellsText(style));
  form_->makeLabeledRow(QStringLiteral("Line style"), lineStyle);
  borderColor = new QToolButton;
  paintFormatCellsWell(borderColor, color_);
  QObject::connect(borderColor, &QToolButton::clicked, borderColor, [this] {
    // Without a hook the click changes nothing; otherwise color_ is stored before the button is
    // repainted, since answers() reads color_ and not the button.
    if (const std::optional<QColor> chosen = chooseColor ? chooseColor(color_) : std::nullopt) {
      color_ = *chosen;
      paintFormatCellsWell(borderColor, color_);
    }
  });
  form_->makeLabeledRow(QStringLiteral("Border color"), borderColor);
  rotation = new QComboBox;
  for (const RotationChoice& choice : formatCellsRotationChoices()) rotation->addItem(formatCellsText(choice.title));
  form_->makeLabeledRow(QStringLiteral("Text rotation"), rotation);
}

// The DataForm type is complete only in this source, so the owning pointer has to be destroyed
// from here.
FormatCellsDialog::~FormatCellsDialog() = default;

nlohmann::json FormatCellsDialog::answers() const {
  // A colour picked in another model, such as HSV, is converted to RGB first so that the three
  // components can be read directly; the fourth is fixed at 1, so transparency is not carried
  // over.
  const QColor rgb = color_.toExtendedRgb();
  return {{"Number format", numberFormat->currentText().toStdString()},
          {"Borders", borders->currentText().toStdString()},
          {"Line style", lineStyle->currentIndex() >= 0 ? lineStyle->currentText().toStdString() : "thin"},
          {"Border color", hexColorString(RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF(), 1})},
          {"Text rotation", rotation->currentText().toStdString()}};
}

std::optional<nlohmann::json> FormatCellsDialog::run() {
  // Rejecting the form discards the edits in the result, although the controls themselves keep
  // them.
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
