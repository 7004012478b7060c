// The application's side of the file-picker helper against a scripted stand-in for the helper
// process: requests, events, faults, restarts and the one completion of every request.
#include "platform/FilePickerClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/FileBookmark.h"

namespace {

namespace fs = std::filesystem;
using tarnell::FilePickerClient;

// What the client did to the helpers: launches, lines written, terminations.
struct ScriptedHelpers {
  // This is both the number of launches and the id of the newest helper: the first is 1, the next
  // 2. A failed launch does not raise it.
  std::uint64_t launched = 0;
  std::vector<std::string> written;
  int terminated = 0;
  // Both switches are read at the moment of the call, so a test can turn them on and off between
  // requests.
  bool failLaunch = false;
  bool failWrite = false;
};

// The client owns its transport, so the record is kept outside and reached by reference; the tests
// can then read it whatever the client does with the transport. The record has to outlive the
// client.
class ScriptedTransport final : public tarnell::FilePickerTransport {
 public:
  explicit ScriptedTransport(ScriptedHelpers& helpers) : helpers_(helpers) {}
  tarnell::Outcome<std::uint64_t> launch() override {
    if (helpers_.failLaunch) return tarnell::FileError("No such program.");
    return ++helpers_.launched;
  }
  tarnell::Outcome<void> write(const std::string& line) override {
    if (helpers_.failWrite) return tarnell::FileError("Broken pipe.");
    helpers_.written.push_back(line);
    return {};
  }
  // Stopping is only counted. No end is reported back by itself, so a test that needs one calls
  // helperEnded.
  void terminate() override { ++helpers_.terminated; }

 private:
  ScriptedHelpers& helpers_;
};

// The count is kept beside the result because a second completion would overwrite the first
// unnoticed. Set but empty paths mean a success without files; unset paths mean that no success
// has arrived.
struct PickerOutcomes {
  int calls = 0;
  std::optional<std::vector<fs::path>> paths;
  std::optional<std::string> error;
};

class PickerClient : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_unique<FilePickerClient>(std::make_unique<ScriptedTransport>(helpers_));
    // The client and say() share this loop, so a completion the client hands to it gets run while
    // say() waits.
    loop_ = std::make_shared<tarnell::MainThreadLoop>();
    client_->mainThread = loop_;
    client_->log = [this](const std::string& line) { logged_.push_back(line); };
    int next = 0;
    // The counter lives inside the stored function, which makes the ids predictable: REQ-1, REQ-2
    // and so on, starting again for each test.
    client_->makeID = [next]() mutable { return "REQ-" + std::to_string(++next); };
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("tarnell-client-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The client goes first, while the members its callbacks and transport refer to still exist.
    client_.reset();
    fs::remove_all(folder_);
  }
  void open(tarnell::FilePickerKind kind = tarnell::FilePickerKind::workbook) {
    client_->open(kind, std::nullopt, "light", [this](tarnell::Outcome<std::vector<fs::path>> chosen) {
      ++outcomes_.calls;
      if (chosen) {
        outcomes_.paths = *chosen;
      } else {
        outcomes_.error = chosen.error().message;
      }
    });
  }
  // One event line from the current helper; bookmark results are waited for.
  void say(const nlohmann::json& event) {
    // The count is taken before the event is delivered. If the completion already comes during
    // receiveOutput, the wait below ends at once instead of missing it.
    const int before = outcomes_.calls;
    client_->receiveOutput(helpers_.launched, event.dump() + "\n");
    if (event.value("event", "") == "result") {
      loop_->runUntil([&] { return outcomes_.calls > before; }, std::chrono::minutes(2));  // only a hang takes this long
    }
  }
  // Neither outcome is checked before it is used, so a test must call this while the file still
  // exists.
  std::string bookmark(const fs::path& path) { return tarnell::fileBookmarkText(*tarnell::makeFileBookmark(path)); }
  fs::path file(const std::string& name) {
    const fs::path path = folder_ / name;
    std::ofstream(path) << "x";
    return path;
  }

  // Declared ahead of client_ and therefore destroyed after it, since the transport inside the
  // client holds a reference to it.
  ScriptedHelpers helpers_;
  std::shared_ptr<tarnell::MainThreadLoop> loop_;
  std::unique_ptr<FilePickerClient> client_;
  std::vector<std::string> logged_;
  PickerOutcomes outcomes_;
  fs::path folder_;
};

TEST_F(PickerClient, ARequestStartsTheHelperAndResolvesTheChosenFilesThroughTheirBookmarks) {
  const fs::path book = file("book.xlsx");
  int shown = 0;
  int selected = 0;
  client_->didShow = [&] { ++shown; };
  client_->didSelect = [&] { ++selected; };
  open();
  ASSERT_EQ(helpers_.launched, 1u);
  ASSERT_EQ(helpers_.written.size(), 1u);
  // Comparing parsed JSON leaves the order of keys open but still rejects an extra one, so an
  // absent starting folder must not add a key.
  EXPECT_EQ(nlohmann::json::parse(helpers_.written[0]),
            (nlohmann::json{{"id", "REQ-1"}, {"command", "open"}, {"kind", "workbook"}, {"appearance", "light"}}));
  // "created" is accepted without a visible effect; the count of 1 below shows that only "shown"
  // calls didShow.
  say({{"id", "REQ-1"}, {"event", "created"}, {"milliseconds", 12.5}});
  say({{"id", "REQ-1"}, {"event", "shown"}, {"milliseconds", 1}});
  say({{"id", "REQ-1"}, {"event", "selected"}});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(selected, 1);
  // After "selected", another Open only waits: nothing is written.
  open();
  EXPECT_EQ(helpers_.written.size(), 1u);
  say({{"id", "REQ-1"}, {"event", "result"}, {"records", nlohmann::json::array({nlohmann::json{{"path", book.string()}, {"bookmark", bookmark(book)}}})}});
  ASSERT_EQ(outcomes_.calls, 1);
  ASSERT_TRUE(outcomes_.paths);
  EXPECT_EQ(*outcomes_.paths, std::vector<fs::path>{book});
  EXPECT_FALSE(client_->hasRequest());
  EXPECT_TRUE(client_->helperRunning());  // kept for the next request
  open();
  EXPECT_EQ(helpers_.launched, 1u);
  // The same helper receives the second request, told apart from the first by its new id.
  EXPECT_EQ(nlohmann::json::parse(helpers_.written.back())["id"], "REQ-2");
}

TEST_F(PickerClient, ASecondOpenWhileThePanelIsUpRaisesIt) {
  open(tarnell::FilePickerKind::folder);
  // This call asks for a workbook while a folder panel is open. Its kind is not sent; the helper
  // is only told to raise the panel of the first request.
  open();
  ASSERT_EQ(helpers_.written.size(), 2u);
  // The comparison is on the raw text here, so it also fixes the framing: one object on a single
  // line, ended by a newline.
  EXPECT_EQ(helpers_.written[1], "{\"command\":\"raise\",\"id\":\"REQ-1\"}\n");
  say({{"id", "REQ-1"}, {"event", "result"}, {"records", nlohmann::json::array()}});
  EXPECT_EQ(outcomes_.calls, 1);  // the second call's completion is never called
  ASSERT_TRUE(outcomes_.paths);
  EXPECT_TRUE(outcomes_.paths->empty());
}

TEST_F(PickerClient, EventsOfAnotherRequestOrAnEarlierHelperAreIgnored) {
  open();
  // These results go straight to receiveOutput. say() would wait for a completion that an ignored
  // event never brings.
  client_->receiveOutput(helpers_.launched, R"({"id":"OLD","event":"result","records":[]})" "\n");
  // The id of the request is right but the helper is number 8, which was never launched, so the
  // event must be dropped on the helper's number alone.
  client_->receiveOutput(helpers_.launched + 7, R"({"id":"REQ-1","event":"failure"})" "\n");
  // An object without id and event is passed over like a foreign one; it is not treated as a
  // fault.
  say(nlohmann::json::object());
  EXPECT_EQ(outcomes_.calls, 0);
  EXPECT_TRUE(client_->hasRequest());
  client_->cancel();
  ASSERT_EQ(outcomes_.calls, 1);
  // The fixture keeps just the message, so the error is built again from it. This works only
  // because a cancellation can be recognised by its sentence.
  EXPECT_TRUE(tarnell::isPickerCancellation(tarnell::FileError(*outcomes_.error)));
  EXPECT_EQ(helpers_.terminated, 1);
  // A late result of the stopped helper changes nothing.
  client_->receiveOutput(1, R"({"id":"REQ-1","event":"result","records":[]})" "\n");
  EXPECT_EQ(outcomes_.calls, 1);
  EXPECT_FALSE(client_->helperRunning());
}

// "@ID@" in the output stands for the id of the active request, which is not known until the case
// has opened one.
struct PickerFaultCase {
  const char* name;
  std::string output;
  std::string sentence;
};

// Each fault: one log line, the request fails once with its sentence, the faulty helper is
// stopped and a fresh one started.
TEST_F(PickerClient, AFaultyHelperIsStoppedLoggedAndReplaced) {
  // The padding alone reaches the limit, so the line as a whole exceeds it. Its event name is
  // unknown too, yet the size sentence is expected: the length has to be judged before the
  // content.
  const std::string huge = "{\"id\":\"@ID@\",\"event\":\"x\",\"pad\":\"" + std::string(tarnell::kPickerMessageLimit, 'a') + "\"}\n";
  // The unfinished line is one byte over the limit and has no newline, so the client must give up
  // on it without waiting for the line to end.
  const std::vector<PickerFaultCase> cases = {
      {"not JSON", "{oops\n", tarnell::kPickerInvalidResponse},
      {"an array", "[1,2]\n", tarnell::kPickerInvalidResponse},
      {"unknown event", R"({"id":"@ID@","event":"exploded"})" "\n", tarnell::kPickerUnknownResponse},
      {"oversized line", huge, tarnell::kPickerTooMuchData},
      {"oversized unfinished line", std::string(tarnell::kPickerMessageLimit + 1, ' '), tarnell::kPickerTooMuchData},
      {"failure event", R"({"id":"@ID@","event":"failure"})" "\n", tarnell::kPickerNoAccess},
      {"too many records", R"({"id":"@ID@","event":"result","records":[)" + [] {
         std::string list;
         // Indexes 0 to 100 give 101 records, with a comma before each but the first.
         for (int index = 0; index < 101; ++index) list += std::string(index ? "," : "") + R"({"path":"/a","bookmark":"QQ=="})";
         return list;
       }() + "]}\n", "The file browser returned invalid file access data."},
  };
  for (const PickerFaultCase& test : cases) {
    SCOPED_TRACE(test.name);
    outcomes_ = {};
    logged_.clear();
    const int terminatedBefore = helpers_.terminated;
    open();
    // Read after open(), which may just have launched a helper; output sent under an older number
    // would be ignored.
    const std::uint64_t helper = helpers_.launched;
    std::string output = test.output;
    // Only the first placeholder is replaced, 4 being its length. Cases without one are sent as
    // they stand.
    if (const std::size_t at = output.find("@ID@"); at != std::string::npos) output.replace(at, 4, *client_->activeID());
    client_->receiveOutput(helper, output);
    // No loop is run before this check, so these failures have to reach the caller during
    // receiveOutput itself.
    ASSERT_EQ(outcomes_.calls, 1);
    EXPECT_EQ(outcomes_.error, test.sentence);
    EXPECT_EQ(helpers_.terminated, terminatedBefore + 1);
    EXPECT_FALSE(client_->hasRequest());
    // The other two cases are well-formed messages that end the request for another reason; the
    // log line and the fresh helper are checked only for breaches of the protocol.
    const bool protocolFault = test.sentence != tarnell::kPickerNoAccess &&
                               test.sentence != "The file browser returned invalid file access data.";
    if (protocolFault) {
      EXPECT_EQ(logged_.size(), 1u);
      EXPECT_TRUE(client_->helperRunning());
      EXPECT_EQ(helpers_.launched, helper + 1);
      // The replacement is stopped so that the next case begins without a helper. This adds a
      // termination, which is why the earlier count is taken anew for each case.
      client_->stop();
    }
  }
}

TEST_F(PickerClient, AHelperThatDiesMidRequestFailsItAndIsRestarted) {
  open();
  client_->helperEnded(helpers_.launched);
  ASSERT_EQ(outcomes_.calls, 1);
  EXPECT_EQ(outcomes_.error, tarnell::kPickerClosedEarly);
  // The second launch happens without another open(): the client restarts the helper by itself.
  EXPECT_EQ(helpers_.launched, 2u);
  EXPECT_TRUE(client_->helperRunning());
  // The next request goes to the new helper without another launch.
  open();
  EXPECT_EQ(helpers_.launched, 2u);
  // Ending in the middle of a line is reported as an incomplete response.
  client_->receiveOutput(2, "{\"id\":\"REQ-2\"");
  client_->helperEnded(2);
  EXPECT_EQ(outcomes_.error, tarnell::kPickerIncomplete);
}

TEST_F(PickerClient, AHelperThatKeepsDyingIsNotRestartedForever) {
  open();
  // Each restart raises launched, so each round ends the newest helper until the limit is used up.
  // Ten rounds suffice only while kPickerRestartLimit stays below ten; at ten, the last restarted
  // helper would still be running.
  for (int round = 0; round < 10; ++round) client_->helperEnded(helpers_.launched);
  EXPECT_EQ(helpers_.launched, 1u + tarnell::kPickerRestartLimit);
  EXPECT_FALSE(client_->helperRunning());
  // Only the first end met a waiting request; the later ones had none to fail.
  EXPECT_EQ(outcomes_.calls, 1);
}

TEST_F(PickerClient, AHelperThatNeverAnswersLeavesTheApplicationFreeToCancel) {
  open();
  EXPECT_TRUE(client_->hasRequest());
  client_->cancel();
  EXPECT_EQ(outcomes_.calls, 1);
  client_->cancel();  // nothing in progress: nothing happens
  EXPECT_EQ(outcomes_.calls, 1);
}

TEST_F(PickerClient, AHelperThatCannotStartOrBeWrittenFailsTheRequestOnce) {
  helpers_.failLaunch = true;
  open();
  ASSERT_EQ(outcomes_.calls, 1);
  // The fixed opening is followed by the transport's own sentence, so the user learns the cause.
  EXPECT_EQ(*outcomes_.error, std::string(tarnell::kPickerStartFailure) + "No such program.");
  helpers_.failLaunch = false;
  helpers_.failWrite = true;
  outcomes_ = {};
  open();
  // This time the launch works and the first write fails. The caller still sees one failure with
  // the same opening, and the helper that could not be written to is given up.
  ASSERT_EQ(outcomes_.calls, 1);
  EXPECT_EQ(*outcomes_.error, std::string(tarnell::kPickerStartFailure) + "Broken pipe.");
  EXPECT_FALSE(client_->helperRunning());
}

TEST_F(PickerClient, AStaleBookmarkFailsTheRequestButKeepsTheHelper) {
  const fs::path book = file("moved.xlsx");
  // The bookmark is made before the file is removed, so it is well formed but no longer leads to a
  // file.
  const std::string text = bookmark(book);
  fs::remove(book);
  open();
  say({{"id", "REQ-1"}, {"event", "result"}, {"records", nlohmann::json::array({nlohmann::json{{"path", book.string()}, {"bookmark", text}}})}});
  ASSERT_EQ(outcomes_.calls, 1);
  EXPECT_EQ(outcomes_.error, tarnell::kBookmarkStale);
  // The trouble lies with the file, not with the helper, which remains for the next request.
  EXPECT_TRUE(client_->helperRunning());
}

TEST_F(PickerClient, StoppingForgetsTheRequestWithoutCallingIt) {
  open();
  // Unlike cancel(), which completes the request with a cancellation, stop() drops it silently;
  // both terminate the helper.
  client_->stop();
  EXPECT_EQ(outcomes_.calls, 0);
  EXPECT_EQ(helpers_.terminated, 1);
  client_->helperEnded(1);  // the end of the helper it stopped: no restart
  EXPECT_EQ(helpers_.launched, 1u);
}

}  // namespace
