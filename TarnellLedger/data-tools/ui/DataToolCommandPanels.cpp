// The compatibility report, as an alert over the window.
#include <QFontDatabase>
#include <QMessageBox>

#include "commands/ui/CommandPanels.h"
#include "data-tools/CompatibilityReport.h"
#include "document/TarnellDocument.h"

namespace tarnell {
namespace {

// A font of that name or family is installed (compared as the font database names them).
bool compatibilityFontInstalled(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (const QString& family : QFontDatabase::families())
    if (family.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

void registerDataToolCommandPanels(CommandPanels& panels) {
  panels.add("showCompatibility:", [](PanelHost& host) -> QWidget* {
    TarnellDocument& document = host.document();
    const std::optional<std::string> warning =
        document.hasEngine() ? document.engine().calculationWarning() : std::optional<std::string>();
    const CompatibilityReport report = compatibilityReport(document.book(), warning, compatibilityFontInstalled);
    QMessageBox box(QMessageBox::Information, QString::fromStdString(report.message),
                    QString::fromStdString(report.message), QMessageBox::Ok, host.window());
    box.setInformativeText(QString::fromStdString(report.informative));
    box.exec();
    return nullptr;
  });
}

}  // namespace tarnell
