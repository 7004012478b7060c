/*
 * Holds the one process-wide presenter in a function-local static, created on first use, so
 * installing one during static initialisation works too.
 */
#include "platform/Alerts.h"

#include <cstdio>
#include <utility>

namespace tarnell {
namespace {
AlertPresenter& presenter() {
  static AlertPresenter installed;
  return installed;
}
}  // namespace

AlertPresenter setAlertPresenter(AlertPresenter next) { return std::exchange(presenter(), std::move(next)); }

void presentAlert(const std::string& message) {
  if (presenter()) {
    presenter()(message);
    return;
  }
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace tarnell
