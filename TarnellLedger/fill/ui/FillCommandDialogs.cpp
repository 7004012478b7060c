// The Fill Series form, asked before the command runs: direction, progression, seed cells and
// step. Fill Text from Examples: its form, then the chooser of the rules its examples show.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "commands/ui/AnalysisJob.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/PreparedWorkbooks.h"
#include "platform/Alerts.h"
#include "commands/ui/DataForm.h"
#include "fill/FillSeries.h"
#include "formatting/CellValueText.h"
#include "fill/TextPatternCommands.h"
#include "fill/ui/FlashFillChooser.h"

namespace tarnell {

namespace {

// The chosen rule's description, or nothing when the chooser was cancelled.
std::optional<std::string> chooseTextPattern(QWidget* parent, std::vector<FlashFillCandidate> candidates) {
  QDialog alert(parent);
  alert.setWindowTitle(QString::fromUtf8(kTextPatternTitle));
  auto* layout = new QVBoxLayout(&alert);
  auto* message = new QLabel(QString::fromStdString(textPatternChooserTitle(candidates.size())));
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  auto* information = new QLabel(QString::fromStdString(textPatternChooserInformation(candidates.size())));
  information->setWordWrap(true);
  layout->addWidget(information);
  // The list is moved away here, so its size has to be read for the title and the information line
  // before this point.
  auto* chooser = new FlashFillChooser(std::move(candidates));
  layout->addWidget(chooser);
  auto* buttons = new QDialogButtonBox;
  QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  apply->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &alert, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &alert, &QDialog::reject);
  layout->addWidget(buttons);
  // Cancel and closing the window both end here, without a choice.
  if (alert.exec() != QDialog::Accepted) return std::nullopt;
  // `chosen` refers into the chooser, which goes away with the dialog on return, so the
  // description is handed back as a string of its own.
  return chooser->chosen().description;
}

// Runs in stages: check the selection, show the form, search in the background, let the user
// choose, then prepare the filled workbook. Returning none ends the command without running it;
// returning answers lets it run, with or without a prepared workbook.
std::optional<nlohmann::json> askExampleTextFill(QWidget* parent, const CommandContext& context) {
  Outcome<TextPatternRequest> selection = textPatternSelection(context);
  // Past the limits the command says so before any form.
  if (!selection) return nlohmann::json{{"button", "Apply"}};
  DataForm form(QString::fromUtf8(kTextPatternTitle),
                QStringLiteral("Enter an example in the output column or in the field below. Every existing output is "
                               "treated as an example. Choose a pattern and inspect the complete preview."));
  // The proposed column is derived from the selection's last column; the user can overwrite it.
  auto* output = new QLineEdit(QString::fromStdString(columnLetters(selection->lastColumn + 1)));
  auto* example = new QLineEdit;
  QCheckBox* header = makeCheckbox(QStringLiteral("First selected row is a header"));
  // On by default, so the first selected row is left out of the data rows unless the user clears
  // the box.
  header->setChecked(true);
  form.makeLabeledRow(QStringLiteral("Output column"), output);
  form.makeLabeledRow(QStringLiteral("First example (optional)"), example);
  form.makeLabeledRow(QStringLiteral("Header"), header);
  if (!form.run()) return std::nullopt;
  // The keys repeat the form's row labels, and `textPatternRequest` reads the answers back through
  // them, so a label and its key must change together.
  nlohmann::json answers{{"button", "Apply"},
                         {"Output column", output->text().toStdString()},
                         {"First example (optional)", example->text().toStdString()},
                         {"Header", header->isChecked()}};
  // The request is read from a context's arguments, so the answers are put into a copy and the
  // caller's context stays as it was. The selection is moved into the call below and must not be
  // used afterwards.
  CommandContext asked = context;
  asked.args = answers;
  const std::optional<TextPatternRequest> request = textPatternRequest(asked, std::move(*selection));
  if (!request) return std::nullopt;  // an output column that does not read ends the command
  // The calculation and the search run in the background; Cancel changes nothing.
  const std::shared_ptr<const Workbook> book = context.book;
  const std::string sheetID = context.sheetID;
  // Taken before the job starts, so that it belongs to the workbook the results are calculated
  // from, not to whatever state the document has when the user has chosen.
  const std::uint64_t generation = context.editGeneration;
  const TextPatternRequest asking = *request;
  // There are three levels to tell apart: no outcome when the job was given up, an outcome holding
  // an error when the search was refused, and a list of rules that may be empty. The job captures
  // its inputs by value, and the shared pointer keeps the workbook alive while it runs.
  std::optional<Outcome<std::vector<FlashFillCandidate>>> candidates =
      runAnalysisJob<std::vector<FlashFillCandidate>>(parent, QString::fromUtf8(kTextPatternTitle),
                                                      [book, sheetID, asking] {
                                                        return textPatternCandidates(*book, sheetID, asking);
                                                      });
  if (!candidates) return std::nullopt;
  // A refusal or no rule at all: the command, run on these answers, gives the sentence (and
  // with no rule chosen applies none).
  answers["Pattern"] = "";
  if (!*candidates || (*candidates)->empty()) {
    // A refusal is shown here and ends the dialog without answers. Only an empty list goes on to
    // the command, with "Pattern" left empty.
    if (!*candidates) {
      presentAlert(candidates->error().message);
      return std::nullopt;
    }
    return answers;
  }
  std::vector<FlashFillCandidate> found = std::move(**candidates);
  // The chooser gets a copy, because `found` is searched below for the rule that was picked.
  const std::optional<std::string> chosen = chooseTextPattern(parent, found);
  if (!chosen) return std::nullopt;
  answers["Pattern"] = *chosen;
  // The description serves as the key. It is unique within one search, since it names the columns
  // and the part, positions, joiner or case that set the rule apart.
  const auto rule = std::find_if(found.begin(), found.end(),
                                 [&](const FlashFillCandidate& candidate) { return candidate.description == *chosen; });
  const auto sheet = std::find_if(book->sheets.begin(), book->sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  // Without a rule or sheet to prepare from, the answers go on alone, and the command has only the
  // "Pattern" text to work from.
  if (rule == found.end() || sheet == book->sheets.end()) return answers;
  // The filled workbook goes to the command, which commits it unless the document changed.
  Workbook filled = *book;
  // `sheet` points into the original workbook, so it is turned into an index; the copy has its
  // sheets in the same order.
  Sheet& target = filled.sheets[static_cast<std::size_t>(sheet - book->sheets.begin())];
  // The changes are worked out from the untouched original sheet while the copy is written, so no
  // write can influence a later cell.
  for (auto& [at, cell] : textPatternChanges(*sheet, asking, *rule)) target.setCell(at.row, at.col, std::move(cell));
  // The answers carry only what `holdPreparedWorkbook` returns, next to the plain answers. The
  // generation goes with the workbook so that an edit made in the meantime can be noticed.
  answers[kPreparedWorkbookKey] = holdPreparedWorkbook(std::move(filled), generation);
  return answers;
}

}  // namespace

// Each form is registered under its command's selector and returns the answers as JSON, or none
// when the user cancels.
void registerFillCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("exampleTextFill:", askExampleTextFill);
  dialogs.add("showFillSeries:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    DataForm form(QStringLiteral("Fill Series"),
                  QStringLiteral("Choose the source edge, seed count and progression. The preview includes every "
                                 "selected area."));
    auto* direction = new QComboBox;
    for (FillDirection choice : kFillDirections)
      direction->addItem(QString::fromStdString(fillTitle(fillDirectionRawValue(choice))));
    auto* series = new QComboBox;
    for (const FillSeriesChoice& choice : kFillSeriesChoices) series->addItem(QString::fromUtf8(choice.title));
    auto* seeds = new QLineEdit(QStringLiteral("1"));
    auto* step = new QLineEdit;
    step->setPlaceholderText(QStringLiteral("Infer from two seeds, or 1"));
    form.makeLabeledRow(QStringLiteral("Direction"), direction);
    form.makeLabeledRow(QStringLiteral("Series"), series);
    form.makeLabeledRow(QStringLiteral("Seed cells per row/column"), seeds);
    form.makeLabeledRow(QStringLiteral("Step (blank = inferred)"), step);
    // A step that does not read keeps the form open with what was typed, as the command reads it.
    const bool date1904 = context.book && workbookUsesDate1904(*context.book);
    // An empty step passes, as it means that the step is inferred. A returned message keeps the
    // form open, and none lets it close. The 1904 setting is passed on because the reading of the
    // step depends on the workbook's date system.
    form.checkBeforeApply(step, [step, date1904]() -> std::optional<std::string> {
      const std::string text = step->text().toStdString();
      if (text.empty() || fillStepFromText(text, date1904)) return std::nullopt;
      return std::string(kFillStepTextMessage);
    });
    if (!form.run()) return std::nullopt;
    // Direction and series are handed over as the titles shown in the boxes, so a change of title
    // also changes what the command receives. The seed count goes as typed, with no check in this
    // form.
    return nlohmann::json{{"button", "Apply"},
                          {"Direction", direction->currentText().toStdString()},
                          {"Series", series->currentText().toStdString()},
                          {"Seed cells per row/column", seeds->text().toStdString()},
                          {"Step (blank = inferred)", step->text().toStdString()}};
  });
}

}  // namespace tarnell
