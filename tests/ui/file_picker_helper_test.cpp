// The file-picker helper program itself, spoken to line by line over its standard input and
// output with its dialog driven by its test mode; and the application's client against the real
// helper and against scripted stand-ins that die, babble or never answer.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileBookmark.h"
#include "platform/FilePickerClient.h"
#include "platform/qt/QtFilePickerTransport.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// One helper process with its events read as lines.
class HelperSession {
 public:
  // Starts the real helper with the given test script in its environment. The result is kept in
  // started, because a constructor can't use ASSERT; each test checks it first.
  explicit HelperSession(const QString& script) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNELL_FILE_PICKER_SCRIPT"), script);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    // Messages on the error stream are dropped, so only the event lines have to be dealt with.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral(TARNELL_FILE_PICKER_PATH), QStringList());
    started = process_.waitForStarted(kWindowWaitMs);
  }
  ~HelperSession() {
    // The end of its input is the helper's normal signal to quit. It is killed only if it hasn't
    // quit after five seconds, and the last wait collects it so that QProcess isn't destroyed with
    // a running child.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
  }
  void send(const std::string& bytes) {
    // Bytes go out exactly as given. The caller supplies the line breaks, which makes several
    // requests in one write, or broken lines, possible.
    process_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    process_.waitForBytesWritten(2000);
  }
  // The next event line, or nothing within the time.
  std::optional<nlohmann::json> next(int milliseconds = kWindowWaitMs) {
    // One clock for the whole call: output that arrives in pieces shortens the time left instead
    // of starting it again.
    QElapsedTimer timer;
    timer.start();
    while (!process_.canReadLine()) {
      const int left = milliseconds - static_cast<int>(timer.elapsed());
      if (left <= 0 || !process_.waitForReadyRead(left)) {
        // The wait can also fail because the helper has ended. A complete line may still be
        // buffered then, so it is looked for before giving up.
        if (!process_.canReadLine()) return std::nullopt;
      }
    }
    const QByteArray line = process_.readLine();
    // Text that is not JSON makes parse() throw, which fails the test.
    return nlohmann::json::parse(line.constData(), line.constData() + line.size());
  }
  // The state is checked first because waitForFinished() returns false for a process that has
  // already ended.
  bool endsWithin(int milliseconds) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds); }
  void closeInput() { process_.closeWriteChannel(); }
  QByteArray rest() { return process_.readAllStandardOutput(); }

  bool started = false;

 private:
  QProcess process_;
};

// Builds one complete request line. The extra text must begin with a comma, as it is placed right
// after the command: openLine("N", ",\"kind\":\"folder\"") gives
// {"id":"N","command":"open","kind":"folder"}. Nothing is escaped, so ids must be plain text.
std::string openLine(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","command":"open")" + extra + "}\n";
}

TEST(FilePickerHelper, AnswersOnlyTheRequestsItAcceptsAndCreatesItsPanelOnce) {
  HelperSession helper(QStringLiteral("cancel"));
  ASSERT_TRUE(helper.started);
  // Lines it drops without a word, then an accepted request, all in one write.
  helper.send(std::string("not json\n[1]\n42\n{}\n") + R"({"id":"X","command":"close"})" "\n" +
              openLine(std::string(65, 'L')) + R"({"id":"R0","command":"raise"})" "\n" + openLine("A"));
  // Seven lines went out before this request: four that hold no usable request, an unknown
  // command, an id of 65 characters, and a raise with nothing to raise. The first event already
  // belongs to A, so none of them was answered.
  std::optional<nlohmann::json> event = helper.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["event"], "created");
  EXPECT_EQ((*event)["id"], "A");
  EXPECT_GE((*event)["milliseconds"].get<double>(), 0.0);
  event = helper.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["event"], "shown");
  event = helper.next();
  ASSERT_TRUE(event);
  // A cancelled dialog is a normal result with an empty list of records, not a failure.
  EXPECT_EQ(*event, (nlohmann::json{{"id", "A"}, {"event", "result"}, {"records", nlohmann::json::array()}}));

  // A second request in the same process: no "created"; an id of 64 characters is taken.
  const std::string id64(64, 'B');
  helper.send(openLine(id64, R"(,"kind":"folder","appearance":"dark","directory":"relative")"));
  event = helper.next();
  ASSERT_TRUE(event);
  // The first event is "shown" at once, since the panel made for A is used again. The relative
  // directory in the request doesn't cause a refusal either.
  EXPECT_EQ((*event)["event"], "shown");
  EXPECT_EQ((*event)["id"], id64);
  event = helper.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["event"], "result");
  EXPECT_FALSE(helper.next(300));  // nothing else was answered
}

TEST(FilePickerHelper, ChoosingFilesSendsSelectedThenRecordsWithBookmarks) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const fs::path first = fs::path(folder.path().toStdString()) / "one.xlsx";
  const fs::path second = fs::path(folder.path().toStdString()) / "two.csv";
  std::ofstream(first) << "1";
  std::ofstream(second) << "2";
  // The script takes several paths separated by tabs.
  HelperSession helper(QStringLiteral("choose:") + QString::fromStdString(first.string()) + QLatin1Char('\t') +
                       QString::fromStdString(second.string()));
  ASSERT_TRUE(helper.started);
  helper.send(openLine("C"));
  std::vector<std::string> kinds;
  std::optional<nlohmann::json> result;
  // Collects events up to the one that closes the request. A timeout also ends the loop and leaves
  // result empty, which is asserted below.
  for (std::optional<nlohmann::json> event = helper.next(); event; event = helper.next()) {
    kinds.push_back((*event)["event"]);
    if ((*event)["event"] == "result" || (*event)["event"] == "failure") {
      result = event;
      break;
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"created", "shown", "selected", "result"}));
  ASSERT_TRUE(result);
  ASSERT_EQ((*result)["records"].size(), 2u);
  std::vector<std::string> paths;
  for (const auto& record : (*result)["records"]) {
    paths.push_back(record["path"]);
    // Each bookmark has to lead back to the path it was sent with.
    const auto resolved = resolveFileBookmark(record["bookmark"].get<std::string>());
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->string(), record["path"].get<std::string>());
  }
  // The order of the records is not part of what is tested, so the paths are sorted before they
  // are compared.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{first.string(), second.string()}));
}

TEST(FilePickerHelper, OnlyTheFolderDialogMakesFolders) {
  // Each kind gets its own folder and its own helper, so a folder made for one can't be counted
  // for another.
  for (const std::string kind : {"folder", "workbook", "image"}) {
    SCOPED_TRACE(kind);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    HelperSession helper(QStringLiteral("new-folder:") + folder.path());
    ASSERT_TRUE(helper.started);
    helper.send(openLine("N", R"(,"kind":")" + kind + "\""));
    bool answered = false;
    // Skips the events before the result. A timeout leaves answered false, so a silent helper
    // fails the test instead of hanging it.
    while (!answered) {
      const std::optional<nlohmann::json> event = helper.next();
      if (!event) break;
      answered = (*event)["event"] == "result";
    }
    EXPECT_TRUE(answered);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder.path().toStdString()))
      if (entry.is_directory()) made.push_back(entry.path().filename().string());
    // The same attempt to make a folder succeeds once in the folder dialog and has no effect in
    // the two file dialogs.
    EXPECT_EQ(made.size(), kind == "folder" ? 1u : 0u);
  }
}

TEST(FilePickerHelper, TheEndOfItsInputEndsItEvenInTheMiddleOfARequest) {
  HelperSession helper(QStringLiteral("wait"));
  ASSERT_TRUE(helper.started);
  helper.send(openLine("W"));
  std::optional<nlohmann::json> event = helper.next();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["event"], "created");
  // Read here so that the panel is known to be up when the second request arrives, and so that
  // rest() finds nothing left over from the first.
  ASSERT_TRUE(helper.next());  // shown
  // While one request is up, another "open" only raises the panel and is never answered.
  helper.send(openLine("Second"));
  helper.closeInput();
  EXPECT_TRUE(helper.endsWithin(kWindowWaitMs));
  EXPECT_EQ(helper.rest(), QByteArray());  // no final event
}

TEST(FilePickerHelper, ALineOverItsInputLimitEndsIt) {
  HelperSession helper(QStringLiteral("cancel"));
  ASSERT_TRUE(helper.started);
  // The padding alone fills the limit, so the fields around it push the line over. It is otherwise
  // a well-formed request, and only its length can be why it gets no answer.
  helper.send(R"({"id":"big","command":"open","pad":")" + std::string(kPickerInputLimit, 'x') + "\"}\n");
  EXPECT_TRUE(helper.endsWithin(kWindowWaitMs));
  EXPECT_EQ(helper.rest(), QByteArray());
}

// --- The client against the real helper and stand-ins ------------------------------------------

class PickerProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { qunsetenv("TARNELL_FILE_PICKER_SCRIPT"); }
  // A stand-in helper: a shell script.
  QString script(const std::string& name, const std::string& body) {
    const fs::path path = fs::path(folder_.path().toStdString()) / name;
    // The temporary stream closes the script before it is run; a script still open for writing
    // could fail to start.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The execute permission is needed, because the client starts this path directly as a program.
    fs::permissions(path, fs::perms::owner_all);
    return QString::fromStdString(path.string());
  }
  // The callback captures the fixture and counts every answer. Tests keep the client in a local
  // variable, so it is destroyed before the fixture is.
  void open(FilePickerClient& client) {
    client.open(FilePickerKind::workbook, std::nullopt, "light", [this](Outcome<std::vector<fs::path>> chosen) {
      ++calls;
      outcome = std::move(chosen);
    });
  }
  bool answered(int count = 1) { return QTest::qWaitFor([&] { return calls >= count; }, kWindowWaitMs); }

  QTemporaryDir folder_;
  int calls = 0;
  // Two layers: the optional is empty until an answer has come, and the Outcome inside holds
  // either the paths or an error. Tests therefore wait for answered() and then examine *outcome.
  std::optional<Outcome<std::vector<fs::path>>> outcome;
};

TEST_F(PickerProcessTest, TheRealHelperAnswersItsFirstRequestQuickly) {
  const fs::path file = fs::path(folder_.path().toStdString()) / "quick.xlsx";
  std::ofstream(file) << "x";
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(file.string()));
  std::unique_ptr<FilePickerClient> client = makeFilePickerClient(QStringLiteral(TARNELL_FILE_PICKER_PATH));
  int shown = 0;
  QElapsedTimer timer;
  client->didShow = [&] {
    // The time is printed for information only; no limit is asserted, so a slow machine doesn't
    // fail the test.
    if (++shown == 1) std::printf("[ measure  ] the helper started and showed its first panel in %lld ms\n", timer.elapsed());
  };
  timer.start();
  open(*client);
  ASSERT_TRUE(answered());
  ASSERT_TRUE(*outcome) << (*outcome).error().message;
  EXPECT_EQ(**outcome, std::vector<fs::path>{file});
  EXPECT_EQ(shown, 1);
  // An answered request doesn't end the helper, which stays up for the next one.
  EXPECT_TRUE(client->helperRunning());
}

TEST_F(PickerProcessTest, AHelperThatDiesMidRequestFailsItAndAFreshOneIsStarted) {
  // Reads the request, then exits without a word.
  std::unique_ptr<FilePickerClient> client = makeFilePickerClient(script("dies.sh", "read line\nexit 3"));
  std::vector<std::string> logged;
  client->log = [&](const std::string& line) { logged.push_back(line); };
  open(*client);
  ASSERT_TRUE(answered());
  ASSERT_FALSE(*outcome);
  EXPECT_EQ((*outcome).error().message, kPickerClosedEarly);
  EXPECT_FALSE(logged.empty());
  // Waited for separately, since the request may be failed before the replacement has been
  // started.
  EXPECT_TRUE(QTest::qWaitFor([&] { return client->restarts() >= 1; }, kWindowWaitMs));
}

TEST_F(PickerProcessTest, MalformedOversizedAndUnknownMessagesRestartTheHelper) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"echo 'this is not JSON'\nread x", kPickerInvalidResponse},
      {"head -c 1100000 /dev/zero | tr '\\0' 'a'\nread x", kPickerTooMuchData},
      {"read line\nid=$(echo \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n"
       "echo \"{\\\"id\\\":\\\"$id\\\",\\\"event\\\":\\\"bewildered\\\"}\"\nread x",
       kPickerUnknownResponse},
  };
  int index = 0;
  for (const auto& [body, sentence] : cases) {
    SCOPED_TRACE(sentence);
    std::unique_ptr<FilePickerClient> client = makeFilePickerClient(script("fault" + std::to_string(index++) + ".sh", body));
    std::vector<std::string> logged;
    client->log = [&](const std::string& line) { logged.push_back(line); };
    calls = 0;
    open(*client);
    ASSERT_TRUE(answered());
    ASSERT_FALSE(*outcome);
    EXPECT_EQ((*outcome).error().message, sentence);
    ASSERT_FALSE(logged.empty());
    // The first line logged has to mention the restart, so the fault can be traced even though the
    // user sees only the sentence.
    EXPECT_NE(logged.front().find("restarted"), std::string::npos) << logged.front();
    EXPECT_TRUE(client->helperRunning());  // a fresh helper waits for the next request
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(PickerProcessTest, AHelperThatNeverAnswersNeitherBlocksNorKeepsTheRequest) {
  std::unique_ptr<FilePickerClient> client = makeFilePickerClient(script("silent.sh", "sleep 60"));
  QElapsedTimer timer;
  timer.start();
  open(*client);
  // open() must return without waiting for the helper, which sleeps and never reads its input.
  EXPECT_LT(timer.elapsed(), 3000);
  QTest::qWait(100);
  EXPECT_EQ(calls, 0);
  open(*client);  // raises: the helper reads nothing, and nothing blocks
  client->cancel();
  // Two calls to open() but a single answer: the second only raised the request already under way.
  // cancel() answers it before returning, so no wait is needed.
  ASSERT_EQ(calls, 1);
  EXPECT_TRUE(isPickerCancellation((*outcome).error()));
  EXPECT_FALSE(client->helperRunning());
}

TEST_F(PickerProcessTest, WritingToAHelperThatHasExitedNeverEndsTheApplication) {
  // The script closes its input and leaves. Writing to a pipe without a reader raises SIGPIPE,
  // which by default ends the process, so reaching the checks at all is part of the test.
  std::unique_ptr<FilePickerClient> client = makeFilePickerClient(script("gone.sh", "exec 0<&-\nexit 0"));
  // Repeated because the write may come before or after the exit, depending on timing. Each round
  // must end in an error either way.
  for (int round = 0; round < 5; ++round) {
    calls = 0;
    open(*client);
    ASSERT_TRUE(answered()) << round;
    EXPECT_FALSE(*outcome);
  }
}

TEST_F(PickerProcessTest, AMissingHelperFailsTheRequestWithASentence) {
  std::unique_ptr<FilePickerClient> client = makeFilePickerClient(folder_.filePath(QStringLiteral("absent")));
  open(*client);
  // Checked without a wait: a helper that can't be started fails the request before open()
  // returns.
  ASSERT_EQ(calls, 1);
  ASSERT_FALSE(*outcome);
  // rfind with position 0 matches only at the start, so the message must begin with the fixed
  // sentence but may go on with details.
  EXPECT_EQ((*outcome).error().message.rfind(kPickerStartFailure, 0), 0u);
}

}  // namespace
}  // namespace tarnell
