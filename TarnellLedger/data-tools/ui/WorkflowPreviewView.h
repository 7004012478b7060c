#pragma once
// The list of cell changes a data tool shows before it applies them: a read-only, selectable
// text in a fixed-width font that scrolls both ways (long lines are not wrapped).
#include <QPlainTextEdit>
#include <QString>

namespace tarnell {

class WorkflowPreviewView final : public QPlainTextEdit {
 public:
  // Made only from the text it shows.
  explicit WorkflowPreviewView(const QString& previewText, QWidget* parent = nullptr);
};

}  // namespace tarnell
