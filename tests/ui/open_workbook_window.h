#pragma once
// A fixture with the application running and one new workbook open in its window, refusals
// collected instead of shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "window_test_support.h"

namespace tarnell {

class OpenWorkbookWindow : public WindowTest {
 protected:
  // Launches the application and opens a new workbook made by `builder`.
  void openWindowWith(const std::function<Workbook()>& builder) {
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    // After the launch, which installs the message boxes.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    presenterInstalled_ = true;
    document = openNewWorkbookDocument(builder, false);
    window = windowOf(*document);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownCalculation(*window));
  }
  // Commits a typed cell of the first sheet as its own step, as an edit made while a job runs
  // would be; the workbook afterwards.
  Workbook commitTypingMeanwhile(std::int64_t row, std::int64_t col, const std::string& text) {
    Workbook edited = document->book();
    Cell typed;
    typed.input = text;
    edited.sheets[0].setCell(row, col, typed);
    EXPECT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
    return document->book();
  }
  void TearDown() override {
    if (presenterInstalled_) setAlertPresenter(previous_);
    WindowTest::TearDown();
  }

  std::shared_ptr<TarnellDocument> document;
  SheetWindowController* window = nullptr;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
  bool presenterInstalled_ = false;
};

}  // namespace tarnell
