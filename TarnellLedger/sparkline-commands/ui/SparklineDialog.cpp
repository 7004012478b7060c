/*
 * Builds a form from a proposal and turns what the user leaves in it into one flat JSON object.
 * The constructor fills the controls from sparklineDialogAnswers and files each under its label in
 * one of three maps, which answers() walks again, so a label is both the key read and the key
 * written and has to be unique across the maps. run() collects answers only when the form was
 * accepted, and removing_ tells removal from Apply.
 */
#include "sparkline-commands/ui/SparklineDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "commands/ui/DataForm.h"

namespace tarnell {

namespace {

// The box holds titles only, so answers() reports a title and not the stored value. A title
// missing from the menu leaves the first item selected.
QComboBox* sparklineDialogMenu(const SparklineMenu& menu, const std::string& title) {
  auto* box = new QComboBox;
  for (const auto& [shown, stored] : menu) box->addItem(QString::fromStdString(shown));
  box->setCurrentText(QString::fromStdString(title));
  return box;
}

QLineEdit* sparklineDialogField(const std::string& text) {
  auto* field = new QLineEdit(QString::fromStdString(text));
  QSizePolicy policy = field->sizePolicy();
  // With Ignored, a long text does not ask for its own width; the field takes what its row offers.
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  field->setSizePolicy(policy);
  return field;
}

}  // namespace

SparklineDialog::SparklineDialog(const SparklineDialogProposal& proposal)
    : form_(std::make_unique<DataForm>(QString::fromStdString(proposal.title),
                                       QString::fromStdString(proposal.explanation))) {
  const nlohmann::json initial = sparklineDialogAnswers(proposal);
  // at() throws for a missing key, so every label used below must be spelled exactly as
  // sparklineDialogAnswers writes it.
  const auto text = [&](const char* key) { return initial.at(key).get<std::string>(); };
  const auto addField = [&](const char* label) {
    QLineEdit* field = sparklineDialogField(text(label));
    fields_[label] = field;
    form_->makeLabeledRow(QString::fromUtf8(label), field);
    return field;
  };
  const auto addMenu = [&](const char* label, const SparklineMenu& menu) {
    QComboBox* box = sparklineDialogMenu(menu, text(label));
    menus_[label] = box;
    form_->makeLabeledRow(QString::fromUtf8(label), box);
    return box;
  };
  QLineEdit* source = addField("Source range");
  source->setEnabled(proposal.sourceEditable);
  QLineEdit* destination = addField("First destination");
  QComboBox* createFrom = addMenu("Create from", sparklineCreateFromMenu());
  // Destination and direction only matter when a group is created. Disabled controls still appear
  // in answers().
  destination->setEnabled(!proposal.existing);
  createFrom->setEnabled(!proposal.existing);
  addMenu("Chart type", sparklineTypeMenu());
  addField("Date axis (optional)");
  addMenu("Empty cells", sparklineEmptyCellsMenu());
  addField("Series color");
  addField("Negative color");
  // One visible label covers two controls, so each gets its own accessible name, which is also its
  // key: the "Minimum" row answers as "Minimum scale" and "Custom minimum".
  for (const auto& [label, scale, custom] : {std::tuple{"Minimum", "Minimum scale", "Custom minimum"},
                                             std::tuple{"Maximum", "Maximum scale", "Custom maximum"}}) {
    auto* pair = new QWidget;
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    QComboBox* box = sparklineDialogMenu(sparklineScaleMenu(), text(scale));
    box->setAccessibleName(QString::fromUtf8(scale));
    QLineEdit* field = sparklineDialogField(text(custom));
    field->setAccessibleName(QString::fromUtf8(custom));
    layout->addWidget(box, 1);
    layout->addWidget(field, 1);
    menus_[scale] = box;
    fields_[custom] = field;
    form_->makeLabeledRow(QString::fromUtf8(label), pair);
  }
  addField("Line width (points)");
  for (const auto& row : {std::array{"Markers (line)", "Negative", "First"}, std::array{"Last", "High", "Low"},
                          std::array{"Show zero axis", "Right to left", "Include hidden data"}}) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const char* label : row) {
      QCheckBox* box = makeCheckbox(QString::fromUtf8(label));
      box->setChecked(initial.at(label).get<bool>());
      box->setAccessibleName(QString::fromUtf8(label));
      checks_[label] = box;
      layout->addWidget(box, 1);
    }
    form_->stack()->layout()->addWidget(line);
  }
  if (proposal.existing) {
    if (auto* buttons = form_->alert()->findChild<QDialogButtonBox*>()) {
      remove_ = buttons->addButton(QString::fromUtf8(kRemoveSparklineGroupButton), QDialogButtonBox::DestructiveRole);
      // Keeps Enter in a text field from choosing removal.
      remove_->setAutoDefault(false);
      // A DestructiveRole button does not close the dialog by itself, so the handler notes the
      // choice and then accepts.
      QObject::connect(remove_, &QPushButton::clicked, form_->alert(), [this] {
        removing_ = true;
        form_->alert()->accept();
      });
    }
  }
  form_->alert()->resize(560, 730);
}

// Defined here because the unique_ptr needs the full DataForm, which the header only declares.
SparklineDialog::~SparklineDialog() = default;

nlohmann::json SparklineDialog::answers() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [label, field] : fields_) out[label] = field->text().toStdString();
  for (const auto& [label, box] : menus_) out[label] = box->currentText().toStdString();
  for (const auto& [label, box] : checks_) out[label] = box->isChecked();
  out["button"] = removing_ ? std::string(kRemoveSparklineGroupButton) : std::string("Apply");
  return out;
}

std::optional<nlohmann::json> SparklineDialog::run() {
  // Forgets a removal chosen in an earlier run of the same dialog.
  removing_ = false;
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
