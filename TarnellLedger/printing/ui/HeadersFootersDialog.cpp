/*
 * Builds the form from a sheet's stored header and footer settings and turns the edited widgets
 * back into JSON. The constructor fills the widgets and adds their rows in display order, run()
 * shows the form, and answers() reads the widgets as they stand at that moment. Nothing is parsed
 * or checked here: numbers leave as the text that was typed.
 */
#include "printing/ui/HeadersFootersDialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include "commands/ui/DataForm.h"
#include "common/number_text.h"
#include "printing/ui/PrintFormRows.h"

namespace tarnell {
namespace {

// These strings serve twice, as row captions and as the JSON keys in answers(), so rewording one
// changes the key that the reader of the answers has to look up. Their order must match `values`
// in the constructor: index 2 is the even-page header in both.
constexpr std::array<const char*, 6> kHeadersFootersLabels = {"Header",           "Footer",          "Even-page header",
                                                               "Even-page footer", "First-page header", "First-page footer"};

}  // namespace

HeadersFootersDialog::HeadersFootersDialog(const SheetPrintSettings& settings)
    : form_(std::make_unique<DataForm>(
          QStringLiteral("Headers and Footers"),
          QStringLiteral("Use &L, &C, &R for left/center/right sections. &P inserts the page number, &N the total pages, "
                         "&A the sheet name, and &F the filename. Use a new line for a second line; && prints an "
                         "ampersand."))) {
  // A local copy, because `values` holds pointers into it; it has to live until the loop has read
  // all six texts. A sheet without header or footer settings starts from a default-constructed
  // value.
  const PrintHeaderFooter stored = settings.headerFooter.value_or(PrintHeaderFooter{});
  const std::array<const std::optional<std::string>*, 6> values = {&stored.oddHeader,  &stored.oddFooter,
                                                                    &stored.evenHeader, &stored.evenFooter,
                                                                    &stored.firstHeader, &stored.firstFooter};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // An absent text and a stored empty one both show as an empty box, so the form does not keep
    // them apart.
    auto* edit = new QPlainTextEdit(QString::fromStdString(values[i]->value_or("")));
    edit->setFixedSize(310, 44);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    edit->setFont(font);
    texts[i] = edit;
    form_->makeLabeledRow(QString::fromLatin1(kHeadersFootersLabels[i]), edit);
  }
  differentFirst = makeCheckbox(QStringLiteral("Different first page"));
  differentFirst->setChecked(stored.differentFirst.value_or(false));
  differentOddEven = makeCheckbox(QStringLiteral("Different odd and even pages"));
  differentOddEven->setChecked(stored.differentOddEven.value_or(false));
  scaleWithWorksheet = makeCheckbox(QStringLiteral("Scale with worksheet"));
  // An absent setting counts as on here and for the margin alignment, but as off for the two
  // page-variant switches above.
  scaleWithWorksheet->setChecked(stored.scaleWithDocument.value_or(true));
  alignWithMargins = makeCheckbox(QStringLiteral("Align with page margins"));
  alignWithMargins->setChecked(stored.alignWithMargins.value_or(true));
  form_->makeLabeledRow(QString(), printFormRow({differentFirst, differentOddEven}));
  form_->makeLabeledRow(QString(), printFormRow({scaleWithWorksheet, alignWithMargins}));
  firstPageNumber = new QLineEdit;
  firstPageNumber->setPlaceholderText(QStringLiteral("Automatic"));
  // The number appears only when its switch is on. With the switch off and 5 stored, the field
  // stays blank and shows "Automatic"; with the switch on and no number stored, it shows 1.
  if (settings.useFirstPageNumber.value_or(false)) firstPageNumber->setText(QString::number(settings.firstPageNumber.value_or(1)));
  headerMargin = new QLineEdit(QString::fromStdString(number_text::package_text(settings.header)));
  footerMargin = new QLineEdit(QString::fromStdString(number_text::package_text(settings.footer)));
  form_->makeLabeledRow(QStringLiteral("First page number"), firstPageNumber);
  form_->makeLabeledRow(QStringLiteral("Header margin (in)"), headerMargin);
  form_->makeLabeledRow(QStringLiteral("Footer margin (in)"), footerMargin);
}

// Defined here, where DataForm is a complete type; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
HeadersFootersDialog::~HeadersFootersDialog() = default;

bool HeadersFootersDialog::run() { return form_->run(); }

nlohmann::json HeadersFootersDialog::answers() const {
  // "Apply" is written whatever run() returned, so the caller must test that result before using
  // the answers.
  nlohmann::json out{{"button", "Apply"},
                     {"Different first page", differentFirst->isChecked()},
                     {"Different odd and even pages", differentOddEven->isChecked()},
                     {"Scale with worksheet", scaleWithWorksheet->isChecked()},
                     {"Align with page margins", alignWithMargins->isChecked()},
                     {"First page number", firstPageNumber->text().toStdString()},
                     {"Header margin (in)", headerMargin->text().toStdString()},
                     {"Footer margin (in)", footerMargin->text().toStdString()}};
  for (std::size_t i = 0; i < texts.size(); ++i) out[kHeadersFootersLabels[i]] = texts[i]->toPlainText().toStdString();
  return out;
}

}  // namespace tarnell
