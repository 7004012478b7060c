#include "platform/qt/QtFilePickerTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>
#include <utility>

namespace tarnell {

namespace {

constexpr const char* kPickerProgramName = "TarnellFilePicker";
constexpr int kPickerStartMilliseconds = 5000;

}  // namespace

QString filePickerExecutable() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kPickerProgramName));
}

QtFilePickerTransport::QtFilePickerTransport(QString executable, OutputSink output, EndSink ended)
    : executable_(std::move(executable)), sinks_(std::make_shared<Sinks>(Sinks{std::move(output), std::move(ended)})) {
  // A write to a helper that has exited must fail with EPIPE, never end the application.
  std::signal(SIGPIPE, SIG_IGN);
}

QtFilePickerTransport::~QtFilePickerTransport() {
  sinks_->output = nullptr;
  sinks_->ended = nullptr;
  process_.clear();
  // No event loop may run after this, so a helper's deleteLater might never come: each is
  // stopped and deleted here, its handlers disconnected first so nothing reports its end.
  for (const QPointer<QProcess>& started : started_) {
    QProcess* process = started.data();
    if (process == nullptr) continue;
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(1000);
    }
    delete process;
  }
}

Outcome<std::uint64_t> QtFilePickerTransport::launch() {
  terminate();
  if (!QFileInfo(executable_).isExecutable()) {
    return FileError("The helper program " + executable_.toStdString() + " is missing.");
  }
  auto* process = new QProcess();
  process->setProgram(executable_);
  process->setStandardErrorFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  const std::uint64_t number = ++lastNumber_;
  const std::shared_ptr<Sinks> sinks = sinks_;
  const auto deliver = [sinks, process, number] {
    const QByteArray bytes = process->readAllStandardOutput();
    if (sinks->output && !bytes.isEmpty()) {
      sinks->output(number, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
  };
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, deliver);
  QObject::connect(process, &QProcess::finished, process, [sinks, process, number, deliver] {
    deliver();  // whatever the helper wrote last comes before its end
    process->deleteLater();
    if (sinks->ended) sinks->ended(number);
  });
  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(kPickerStartMilliseconds)) {
    const std::string reason = process->errorString().toStdString();
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
    delete process;
    return FileError(reason.empty() ? std::string("The helper program did not start.") : reason);
  }
  process_ = process;
  number_ = number;
  std::erase_if(started_, [](const QPointer<QProcess>& started) { return started.isNull(); });
  started_.emplace_back(process);
  return number;
}

Outcome<void> QtFilePickerTransport::write(const std::string& line) {
  if (!process_ || process_->state() != QProcess::Running) return FileError(kPickerNotRunning);
  const qint64 written = process_->write(line.data(), static_cast<qint64>(line.size()));
  if (written != static_cast<qint64>(line.size())) return FileError(process_->errorString().toStdString());
  return {};
}

void QtFilePickerTransport::terminate() {
  QProcess* process = process_.data();
  process_.clear();
  number_ = 0;
  if (!process) return;
  // Its end is still reported (the client ignores it); the object goes once it has ended.
  process->closeWriteChannel();
  if (process->state() != QProcess::NotRunning) {
    process->kill();
  } else {
    process->deleteLater();
  }
}

std::unique_ptr<FilePickerClient> makeFilePickerClient(QString executable) {
  // The client and its transport refer to each other: the transport is made first with sinks
  // that reach the client through a shared slot filled once the client exists.
  auto slot = std::make_shared<FilePickerClient*>(nullptr);
  auto transport = std::make_unique<QtFilePickerTransport>(
      executable.isEmpty() ? filePickerExecutable() : std::move(executable),
      [slot](std::uint64_t process, std::string_view bytes) {
        if (*slot) (*slot)->receiveOutput(process, bytes);
      },
      [slot](std::uint64_t process) {
        if (*slot) (*slot)->helperEnded(process);
      });
  auto client = std::make_unique<FilePickerClient>(std::move(transport));
  *slot = client.get();
  return client;
}

}  // namespace tarnell
