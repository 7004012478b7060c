#pragma once
// The modal alert that shows an analysis result or a preview and offers what may follow
// ("Apply Input Value" and "Cancel", or only "Close").
#include <QString>
#include <QStringList>

class QWidget;

namespace tarnell {

inline constexpr const char* kAnalysisChoiceName = "analysisChoice";

// The title of the button pressed; empty when the alert was dismissed otherwise. The first
// button is the default.
QString askAnalysisChoice(QWidget* parent, const QString& message, const QString& informative,
                          const QStringList& buttons);

}  // namespace tarnell
