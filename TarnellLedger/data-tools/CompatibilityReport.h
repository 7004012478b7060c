#pragma once
// The compatibility report: what the import warned about, the calculation's warning, and the
// fonts the workbook names that this computer does not have.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Workbook.h"

namespace tarnell {

struct CompatibilityReport {
  std::string message;
  std::string informative;
  bool operator==(const CompatibilityReport&) const = default;
};

// The font names the workbook's styles set: the styles as loaded when it was read from a file,
// else those of every stored cell; sorted, each once.
std::vector<std::string> workbookFontNames(const Workbook& book);

// The report; `fontAvailable` answers whether a font of that name or family is installed.
CompatibilityReport compatibilityReport(const Workbook& book, const std::optional<std::string>& calculationWarning,
                                        const std::function<bool(const std::string&)>& fontAvailable);

}  // namespace tarnell
