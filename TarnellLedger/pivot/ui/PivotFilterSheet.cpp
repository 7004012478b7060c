#include "pivot/ui/PivotFilterSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pivot/ui/PivotItemChooser.h"

namespace tarnell {

PivotFilterSheet::PivotFilterSheet(const QString& fieldName, PivotItemChoice choice, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Filter ") + fieldName);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Filter ") + fieldName, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* detail = new QLabel(
      QStringLiteral("Filters combine with AND. Searching narrows this list without changing your selection."), this);
  detail->setWordWrap(true);
  layout->addWidget(detail);
  chooser_ = new PivotItemChooser(std::move(choice), this);
  chooser_->setMinimumWidth(450);
  layout->addWidget(chooser_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const QString& text : {QStringLiteral("Apply"), QStringLiteral("Cancel"), QStringLiteral("Remove Filter")}) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    if (text == QStringLiteral("Apply")) button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, text] {
      pressed_ = text;
      accept();
    });
    row->addWidget(button);
  }
  layout->addLayout(row);
}

QString PivotFilterSheet::ask() {
  pressed_ = QStringLiteral("Cancel");
  exec();
  return pressed_;
}

}  // namespace tarnell
