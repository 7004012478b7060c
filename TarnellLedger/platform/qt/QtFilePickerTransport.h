#pragma once
// Runs the file-picker helper as a child process: its standard input and output on pipes, its
// standard error on the null device. Output and the end of each helper reach the client on the
// main thread, tagged with that helper's number.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/FilePickerClient.h"

class QProcess;

namespace tarnell {

class QtFilePickerTransport final : public FilePickerTransport {
 public:
  using OutputSink = std::function<void(std::uint64_t process, std::string_view bytes)>;
  using EndSink = std::function<void(std::uint64_t process)>;

  QtFilePickerTransport(QString executable, OutputSink output, EndSink ended);
  ~QtFilePickerTransport() override;

  Outcome<std::uint64_t> launch() override;
  Outcome<void> write(const std::string& line) override;
  void terminate() override;

 private:
  struct Sinks {
    OutputSink output;
    EndSink ended;
  };
  QString executable_;
  // Shared with the signal handlers of every helper started, which may outlive the transport.
  std::shared_ptr<Sinks> sinks_;
  QPointer<QProcess> process_;
  // Every helper started and not yet deleted, the one in use and those stopped but not yet
  // reported ended: the transport's end stops and deletes them, so none outlives it unowned.
  std::vector<QPointer<QProcess>> started_;
  std::uint64_t number_ = 0;
  std::uint64_t lastNumber_ = 0;
};

// The helper program beside the application's own executable.
QString filePickerExecutable();

// A client whose helper is `executable` (empty: the one beside the application).
std::unique_ptr<FilePickerClient> makeFilePickerClient(QString executable = QString());

}  // namespace tarnell
