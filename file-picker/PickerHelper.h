#pragma once
// The file-picker helper's behaviour: one request at a time, a file dialog per request, the
// events of each request written to standard output.
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

#include "platform/FilePickerProtocol.h"

class QFileDialog;

namespace tarnell {

class PickerHelper final : public QObject {
 public:
  PickerHelper();
  // Starts the thread that reads standard input for the life of the process; its end, or more
  // than kPickerInputLimit unread bytes, quits the event loop.
  void startReading();
  void handleRequest(const FilePickerRequest& request);

 private:
  void showPanel(const FilePickerRequest& request);
  void raisePanel();
  void panelBecameKey();
  void panelDidEnd(int result);
  void finishRequest(const std::string& id, const FilePickerChoice& choice);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The scripted choice of the test mode, applied once the dialog is up.
  void applyScript();

  QPointer<QFileDialog> panel_;
  std::optional<std::string> activeRequestID_;
  bool created_ = false;     // the first dialog of the process has been made
  bool keyObserved_ = false;  // "shown" still to be sent for the active request
  double shownStart_ = 0;
  QString lastDirectory_;
};

// Writes one event line to standard output in a single write; errors are ignored.
void sendPickerEvent(const std::string& line);

}  // namespace tarnell
