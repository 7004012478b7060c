/*
 * Builds a form for choosing which edges of a selection get a border, or lose it, and turns the
 * controls into a JSON object keyed by their labels. The constructor puts the controls into the
 * stack of a DataForm; run() shows that form and reads the controls through answers() only when it
 * was accepted. The chosen colour lives in color_, and the colour button merely displays it, so
 * the two have to be updated together.
 */
#include "formatting/ui/BordersDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLayout>
#include <QToolButton>

#include "commands/ui/DataForm.h"
#include "formatting/StyleCommands.h"

namespace tarnell {

namespace {
// Each string is both a checkbox label and a key in the answers, and its index is the checkbox's
// place in `edges`, so rewording one also renames the argument.
constexpr const char* kBordersDialogEdges[6] = {"Left edge",   "Right edge",      "Top edge",
                                                "Bottom edge", "Inside vertical", "Inside horizontal"};

void paintBordersWell(QToolButton* well, const QColor& color) {
  well->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #b8c2bd; min-width: 40px; }")
                          .arg(color.name()));
}
}  // namespace

BordersDialog::BordersDialog() : form_(std::make_unique<DataForm>(QStringLiteral("Borders"), QString())) {
  chooseColor = [this](const QColor& current) -> std::optional<QColor> {
    const QColor chosen = QColorDialog::getColor(current, form_->alert(), QStringLiteral("Border color"));
    // A cancelled colour dialog returns an invalid colour; it becomes nullopt, so the click
    // handler leaves color_ as it was.
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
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
  color = new QToolButton;
  color->setAccessibleName(QStringLiteral("Border color"));
  paintBordersWell(color, color_);
  // The hook is looked up at the click, so one assigned after construction is used; an empty hook
  // counts as a cancelled choice.
  QObject::connect(color, &QToolButton::clicked, color, [this] {
    if (const std::optional<QColor> chosen = chooseColor ? chooseColor(color_) : std::nullopt) {
      color_ = *chosen;
      paintBordersWell(color, color_);
    }
  });
  stack->addWidget(color);
  remove = makeCheckbox(QStringLiteral("Remove checked edges"));
  stack->addWidget(remove);
}

// Defined here because deleting the DataForm needs its complete type, which the header only
// forward-declares.
BordersDialog::~BordersDialog() = default;

nlohmann::json BordersDialog::answers() const {
  nlohmann::json answers = nlohmann::json::object();
  for (std::size_t i = 0; i < edges.size(); ++i) answers[kBordersDialogEdges[i]] = edges[i]->isChecked();
  // With no entry selected the index is -1, and "thin" is sent instead of an empty style.
  answers["Border line style"] = lineStyle->currentIndex() >= 0 ? lineStyle->currentText().toStdString() : "thin";
  const QColor rgb = color_.toExtendedRgb();
  answers["Border color"] = hexColorString(RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF(), 1});
  answers["Remove checked edges"] = remove->isChecked();
  return answers;
}

std::optional<nlohmann::json> BordersDialog::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
