/*
 * Builds a form of six edge checkboxes, a line style list, a colour well and a remove checkbox,
 * and turns their state into a JSON object. The constructor adds the widgets in display order.
 * run() shows the form and reads it through answers() only when the form's own run() succeeds,
 * while answers() alone reads the widgets as they stand.
 */
#include "formatting-commands/ui/BordersDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>

#include "commands/ui/DataForm.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/ColorWell.h"

namespace tarnell {

namespace {
// Each text is both a checkbox label and its key in the answers, and its position is the index in
// edges, so rewording or reordering one changes both.
constexpr const char* kBordersDialogEdges[6] = {"Left edge",   "Right edge",      "Top edge",
                                                "Bottom edge", "Inside vertical", "Inside horizontal"};
}  // namespace

BordersDialog::BordersDialog() : form_(std::make_unique<DataForm>(QStringLiteral("Borders"), QString())) {
  QLayout* stack = form_->stack()->layout();
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edges[i] = makeCheckbox(QString::fromUtf8(kBordersDialogEdges[i]));
    stack->addWidget(edges[i]);
  }
  lineStyle = new QComboBox;
  for (std::string_view style : kDetailedBorderLineStyles) {
    lineStyle->addItem(QString::fromUtf8(style.data(), static_cast<qsizetype>(style.size())));
  }
  lineStyle->setAccessibleName(QStringLiteral("Border line style"));
  stack->addWidget(lineStyle);
  color = new ColorWell(Qt::black, QStringLiteral("Border color"));
  stack->addWidget(color);
  remove = makeCheckbox(QStringLiteral("Remove checked edges"));
  stack->addWidget(remove);
}

BordersDialog::~BordersDialog() = default;

nlohmann::json BordersDialog::answers() const {
  nlohmann::json answers = nlohmann::json::object();
  for (std::size_t i = 0; i < edges.size(); ++i) answers[kBordersDialogEdges[i]] = edges[i]->isChecked();
  // An empty list has index -1 and no current text, so "thin" stands in.
  answers["Border line style"] = lineStyle->currentIndex() >= 0 ? lineStyle->currentText().toStdString() : "thin";
  answers["Border color"] = color->hexText();
  answers["Remove checked edges"] = remove->isChecked();
  return answers;
}

std::optional<nlohmann::json> BordersDialog::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
