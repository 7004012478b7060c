// A command answers in the window as it does without one: the window and workbook-probe run
// install the same judges (shell/DocumentServices.h). The same cases run headlessly in
// tests/probe/probe_run_test.cpp on the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "package-reader/ExcelImport.h"
#include "shell/ui/SheetWindowController.h"
#include "open_workbook_window.h"

namespace tarnell {
namespace {

Workbook headlessParityBook() {
  ImportOutcome imported = importExcelWorkbook(std::string(TARNELL_FIXTURES_DIR) + "/list-validated.xlsx");
  EXPECT_TRUE(imported) << (imported ? "" : imported.error().error.message);
  return imported ? std::move(*imported) : newWorkbook();
}

class HeadlessParity : public OpenWorkbookWindow {};

TEST_F(HeadlessParity, AListValidatedCellRefusesAChoiceOutsideItsListAsTheProbeDoes) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(headlessParityBook));
  struct Case {
    std::string value;
    std::string refusal;  // empty when the choice is stored
  };
  for (const Case& c : std::vector<Case>{{"Blue", "Pick a colour from the list."}, {"Green", ""}, {"5", ""}}) {
    alerts.clear();
    window->setSelection(Selection{{2, 1}, {2, 1}});
    window->perform("chooseCellValue:", nlohmann::json{{"value", c.value}});
    const std::string stored = document->book().sheets[0].cellAt(2, 1).input;
    if (c.refusal.empty()) {
      EXPECT_TRUE(alerts.empty()) << c.value << ": " << (alerts.empty() ? "" : alerts.front());
      EXPECT_EQ(stored, c.value);
    } else {
      EXPECT_EQ(alerts, std::vector<std::string>{c.refusal}) << c.value;
      EXPECT_EQ(stored, "Red");
    }
  }
}

}  // namespace
}  // namespace tarnell
