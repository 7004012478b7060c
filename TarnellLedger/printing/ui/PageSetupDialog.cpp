/*
 * Shows a sheet's page settings as editable widgets and reads them back as JSON. The constructor
 * creates and fills every widget first, then lays them out in rows, some of which hold two
 * controls side by side. After run(), answers() collects switches as booleans and everything else
 * as text, without converting or checking it. Combo choices are passed by their visible wording,
 * so the item texts here are part of what the receiver of the answers must recognise.
 */
#include "printing/ui/PageSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "commands/ui/DataForm.h"
#include "common/number_text.h"
#include "printing/ui/PrintFormRows.h"

namespace tarnell {
namespace {

// The accessible name matters because the caption beside a field may be just "Left", or missing
// altogether, which would not tell a screen reader which value is being edited.
QLineEdit* pageSetupField(const QString& text, const QString& accessibleName) {
  auto* field = new QLineEdit(text);
  field->setAccessibleName(accessibleName);
  field->setFixedWidth(100);
  return field;
}

QString pageSetupNumber(double value) { return QString::fromStdString(number_text::package_text(value)); }

// An empty label adds no widget, so the row holds the bare field. The top and bottom margins use
// this, since their row caption already names both.
QWidget* pageSetupPair(const QString& firstLabel, QLineEdit* first, const QString& secondLabel, QLineEdit* second) {
  std::vector<QWidget*> controls;
  if (!firstLabel.isEmpty()) controls.push_back(new QLabel(firstLabel));
  controls.push_back(first);
  if (!secondLabel.isEmpty()) controls.push_back(new QLabel(secondLabel));
  controls.push_back(second);
  return printFormRow(controls);
}

}  // namespace

PageSetupDialog::PageSetupDialog(const SheetPrintSettings& settings)
    : form_(std::make_unique<DataForm>(QStringLiteral("Page Setup"),
                                       QStringLiteral("Settings are saved in Excel format. Fit to Pages overrides manual page "
                                                      "breaks. Zero pages means unlimited in that direction. Margins are in "
                                                      "inches."))) {
  paper = new QComboBox;
  // Stays -1 until a listed size matches the sheet's paper code, which lets the check after the
  // loop tell "not found" from index 0.
  int current = -1;
  for (const PaperSize& size : builtInPaperSizes()) {
    // The count before the item is added is the index that item will get: the third size is tested
    // while the count is 2 and lands at index 2.
    if (size.code == settings.paper) current = paper->count();
    // The length is passed explicitly, so the name needs no terminating null.
    paper->addItem(QString::fromUtf8(size.name.data(), static_cast<qsizetype>(size.name.size())));
  }
  // A code outside the built-in list gets an entry of its own at the end, so opening the form and
  // applying it does not silently switch the sheet to another paper. If no listed size has code
  // 300, the entry reads "Imported paper 300", and answers() returns that text with the code still
  // in it.
  if (current < 0) {
    current = paper->count();
    paper->addItem(QStringLiteral("Imported paper %1").arg(settings.paper));
  }
  paper->setCurrentIndex(current);
  orientation = new QComboBox;
  orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
  // The index relies on the order of the items just added: 0 is portrait, 1 is landscape. The
  // scaling and page order boxes work the same way, so reordering their items would swap the
  // meaning.
  orientation->setCurrentIndex(settings.landscape ? 1 : 0);
  scaling = new QComboBox;
  scaling->addItems({QStringLiteral("Percentage"), QStringLiteral("Fit to Pages")});
  scaling->setCurrentIndex(settings.fit ? 1 : 0);
  scale = new QLineEdit(QString::number(settings.scale));
  // Both page counts are filled in even when scaling is by percentage, so stored values remain
  // visible whichever mode is selected.
  pagesWide = pageSetupField(QString::number(settings.fitWidth), QStringLiteral("Pages wide"));
  pagesTall = pageSetupField(QString::number(settings.fitHeight), QStringLiteral("Pages tall"));
  leftMargin = pageSetupField(pageSetupNumber(settings.left), QStringLiteral("Left margin"));
  rightMargin = pageSetupField(pageSetupNumber(settings.right), QStringLiteral("Right margin"));
  topMargin = pageSetupField(pageSetupNumber(settings.top), QStringLiteral("Top margin"));
  bottomMargin = pageSetupField(pageSetupNumber(settings.bottom), QStringLiteral("Bottom margin"));
  pageOrder = new QComboBox;
  pageOrder->addItems({QStringLiteral("Down, then across"), QStringLiteral("Across, then down")});
  pageOrder->setCurrentIndex(settings.acrossFirst ? 1 : 0);
  centerHorizontally = makeCheckbox(QStringLiteral("Center horizontally"));
  centerHorizontally->setChecked(settings.centered);
  centerVertically = makeCheckbox(QStringLiteral("Center vertically"));
  centerVertically->setChecked(settings.verticallyCentered);
  gridLines = makeCheckbox(QStringLiteral("Print gridlines"));
  gridLines->setChecked(settings.gridLines);
  headings = makeCheckbox(QStringLiteral("Row/column headings"));
  headings->setChecked(settings.headings);

  form_->makeLabeledRow(QStringLiteral("Paper"), paper);
  form_->makeLabeledRow(QStringLiteral("Orientation"), orientation);
  form_->makeLabeledRow(QStringLiteral("Scaling"), scaling);
  form_->makeLabeledRow(QStringLiteral("Scale %"), scale);
  form_->makeLabeledRow(QStringLiteral("Fit pages"), pageSetupPair(QStringLiteral("Wide"), pagesWide, QStringLiteral("Tall"), pagesTall));
  form_->makeLabeledRow(QStringLiteral("Side margins"),
                        pageSetupPair(QStringLiteral("Left"), leftMargin, QStringLiteral("Right"), rightMargin));
  form_->makeLabeledRow(QStringLiteral("Top / bottom"), pageSetupPair(QString(), topMargin, QString(), bottomMargin));
  form_->makeLabeledRow(QStringLiteral("Page order"), pageOrder);
  form_->makeLabeledRow(QString(), printFormRow({centerHorizontally, centerVertically}));
  form_->makeLabeledRow(QString(), printFormRow({gridLines, headings}));
}

// Placed here because destroying the unique_ptr needs the full DataForm type, which the header
// does not include.
PageSetupDialog::~PageSetupDialog() = default;

bool PageSetupDialog::run() { return form_->run(); }

nlohmann::json PageSetupDialog::answers() const {
  const auto text = [](const QLineEdit* field) { return field->text().toStdString(); };
  // Fields that share a row are keyed by their own accessible names, such as "Pages wide", and not
  // by the row caption "Fit pages". The "button" entry is constant and does not show whether the
  // form was accepted.
  return nlohmann::json{{"button", "Apply"},
                        {"Paper", paper->currentText().toStdString()},
                        {"Orientation", orientation->currentText().toStdString()},
                        {"Scaling", scaling->currentText().toStdString()},
                        {"Scale %", text(scale)},
                        {"Pages wide", text(pagesWide)},
                        {"Pages tall", text(pagesTall)},
                        {"Left margin", text(leftMargin)},
                        {"Right margin", text(rightMargin)},
                        {"Top margin", text(topMargin)},
                        {"Bottom margin", text(bottomMargin)},
                        {"Page order", pageOrder->currentText().toStdString()},
                        {"Center horizontally", centerHorizontally->isChecked()},
                        {"Center vertically", centerVertically->isChecked()},
                        {"Print gridlines", gridLines->isChecked()},
                        {"Row/column headings", headings->isChecked()}};
}

}  // namespace tarnell
