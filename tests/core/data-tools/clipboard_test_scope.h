#pragma once
// A fixture for tests of the clipboard commands: a pasteboard of the process's own (empty at
// the start and the end of each test) and the refusals the commit presents collected in
// `alerts` instead of shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "platform/Pasteboard.h"

namespace tarnell {

class ClipboardTestScope : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    setGeneralPasteboard(nullptr);
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    setGeneralPasteboard(nullptr);
  }

  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

}  // namespace tarnell
