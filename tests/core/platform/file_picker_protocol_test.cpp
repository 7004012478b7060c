// The file-picker messages: requests as the helper reads them, events as the application
// reads them, framing, limits and bookmarks.
#include "platform/FilePickerProtocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/FileAccessLease.h"
#include "platform/FileBookmark.h"

namespace {

namespace fs = std::filesystem;
using tarnell::FilePickerRequest;

// An accepted line always gives a reading that starts with "open" or "raise", so the empty reading
// can stand for a dropped line without being mistaken for one.
struct PickerRequestCase {
  const char* name;
  std::string line;
  std::string reading;  // command, kind, appearance and directory as the helper takes them; empty: dropped
};

// Flattens a request into one text so that a case compares every field at once. An absent
// directory shows as "-", which keeps it apart from an empty one. The id appears only for raise,
// so the open cases with a long id show that the line was accepted, not which id was read.
std::string pickerReading(const std::optional<FilePickerRequest>& request) {
  if (!request) return "";
  if (request->command == FilePickerRequest::Command::raise) return "raise " + request->id;
  return "open " + request->kind + " " + request->appearance + " " + request->directory.value_or("-");
}

TEST(FilePickerRequests, TheHelperAcceptsOrDropsEachLineAsTheRulesSay) {
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  // 64 characters as the person sees them, each an "e" with a combining accent (3 bytes).
  std::string accented64;
  // This makes 192 bytes and 128 code points but only 64 visible characters. The case is accepted
  // while 65 plain letters are refused, so the limit of 64 counts neither bytes nor code points.
  for (int index = 0; index < 64; ++index) accented64 += "e\u0301";
  // A bad id or command drops the line, while a missing or non-text optional value falls back to
  // its default: kind 7 reads as "workbook" and a null appearance as "light". Text values pass
  // unchanged, so "movie" and "Dark" are neither refused nor corrected here.
  const std::vector<PickerRequestCase> cases = {
      {"bare open", R"({"id":"A","command":"open"})", "open workbook light -"},
      {"all keys", R"({"id":"A","command":"open","kind":"folder","appearance":"dark","directory":"/tmp","x":1})",
       "open folder dark /tmp"},
      {"relative directory ignored", R"({"id":"A","command":"open","directory":"tmp"})", "open workbook light -"},
      {"values not text", R"({"id":"A","command":"open","kind":7,"appearance":null})", "open workbook light -"},
      {"odd kind kept", R"({"id":"A","command":"open","kind":"movie","appearance":"Dark"})", "open movie Dark -"},
      {"raise", R"({"command":"raise","id":"A"})", "raise A"},
      {"id of 64", R"({"id":")" + id64 + R"(","command":"open"})", "open workbook light -"},
      {"id of 64 accented characters", R"({"id":")" + accented64 + R"(","command":"open"})", "open workbook light -"},
      {"id of 65", R"({"id":")" + id65 + R"(","command":"open"})", ""},
      {"no id", R"({"command":"open"})", ""},
      {"numeric id", R"({"id":5,"command":"open"})", ""},
      {"no command", R"({"id":"A"})", ""},
      {"unknown command", R"({"id":"A","command":"close"})", ""},
      {"command not text", R"({"id":"A","command":["open"]})", ""},
      {"array", R"([{"id":"A","command":"open"}])", ""},
      {"number", "42", ""},
      {"empty object", "{}", ""},
      {"not JSON", "{\"id\":", ""},
      {"empty line", "", ""},
      {"invalid UTF-8", "{\"id\":\"\xff\",\"command\":\"open\"}", ""},
      {"escapes", R"({"id":"\u0041","command":"raise"})", "raise A"},
      {"escaped slash", R"({"id":"A","command":"open","directory":"\/x"})", "open workbook light /x"},
  };
  for (const PickerRequestCase& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(pickerReading(tarnell::parseFilePickerRequest(test.line)), test.reading);
  }
}

TEST(FilePickerRequests, DeeplyNestedInputIsDroppedWithoutHarm) {
  // The brackets balance, so this is well-formed JSON, 30,000 arrays deep. Code that recurses once
  // per level could exhaust the stack while reading or freeing it, so both parsers have to return
  // normally.
  const std::string nested = std::string(30'000, '[') + std::string(30'000, ']');
  EXPECT_FALSE(tarnell::parseFilePickerRequest(nested).has_value());
  // For an event the result itself is an error, not an accepted parse holding an ignored event.
  EXPECT_FALSE(tarnell::parseFilePickerEvent(nested));
}

TEST(FilePickerRequests, TheApplicationWritesOneCompactLinePerRequest) {
  const std::string open = tarnell::encodeOpenRequest("ID-1", tarnell::FilePickerKind::folder, "dark", fs::path("/home/a b"));
  ASSERT_EQ(open.back(), '\n');
  // The first newline is also the last character. The reader splits on newlines, so one inside the
  // text would cut the request in two.
  EXPECT_EQ(open.find('\n'), open.size() - 1);
  // The parser is given a line without its terminator, the form in which FilePickerLineBuffer
  // hands lines out.
  const auto parsed = tarnell::parseFilePickerRequest(std::string_view(open).substr(0, open.size() - 1));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, "ID-1");
  EXPECT_EQ(parsed->kind, "folder");
  EXPECT_EQ(parsed->appearance, "dark");
  EXPECT_EQ(parsed->directory, "/home/a b");
  const std::string noFolder = tarnell::encodeOpenRequest("ID-2", tarnell::FilePickerKind::image, "light", std::nullopt);
  // Without a folder the key is left out altogether; a null value would still count as 1 here.
  EXPECT_EQ(nlohmann::json::parse(noFolder).count("directory"), 0u);
  // Compares the exact bytes: keys in alphabetical order, no spaces, and the closing newline.
  EXPECT_EQ(tarnell::encodeRaiseRequest("ID-2"), "{\"command\":\"raise\",\"id\":\"ID-2\"}\n");
}

TEST(FilePickerFraming, LinesArriveWholeInOrderWhateverTheReadsWere) {
  tarnell::FilePickerLineBuffer buffer;
  buffer.append("dropped\nhalf");
  EXPECT_EQ(buffer.nextLine(), "dropped");
  // Without clear, the leftover "half" would become the start of the next line and spoil its JSON.
  buffer.clear();
  EXPECT_EQ(buffer.pendingBytes(), 0u);
  buffer.append("{\"a\":1}\n{\"b\"");
  EXPECT_EQ(buffer.nextLine(), "{\"a\":1}");
  // No value means that no complete line is waiting yet; the part received so far stays in the
  // buffer for the next append.
  EXPECT_EQ(buffer.nextLine(), std::nullopt);
  // The four bytes are the unfinished {"b" and nothing else, so a line already taken no longer
  // counts.
  EXPECT_EQ(buffer.pendingBytes(), 4u);
  // One read finishes the pending line, then brings an empty line and a third whole one.
  buffer.append(":2}\n\n{\"c\":3}\n");
  EXPECT_EQ(buffer.nextLine(), "{\"b\":2}");
  // An empty line comes out as empty text, distinct from the missing value that ends the lines. A
  // loop that stopped at empty text would leave the third line unread.
  EXPECT_EQ(buffer.nextLine(), "");
  EXPECT_EQ(buffer.nextLine(), "{\"c\":3}");
  EXPECT_EQ(buffer.nextLine(), std::nullopt);
  EXPECT_EQ(buffer.pendingBytes(), 0u);
}

TEST(FilePickerRequestIDs, AreFreshUpperCaseUUIDs) {
  const std::string first = tarnell::makePickerRequestID();
  EXPECT_EQ(first.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, which holds the UUID
  // version; 4 is the random kind.
  EXPECT_EQ(first[14], '4');
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(first[dash], '-');
  EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(first, tarnell::makePickerRequestID());
}

// Gives each test its own folder of real files, since bookmarks and leases depend on what exists
// on disk.
class PickerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and other tests out of this folder.
    folder_ = fs::temp_directory_path() / ("tarnell-picker-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name, as process ids are
    // reused.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path write(const std::string& name, const std::string& text = "x") {
    const fs::path path = folder_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }
  fs::path folder_;
};

TEST_F(PickerFiles, ABookmarkResolvesToItsFileAndIsStaleOnceTheFileIsReplaced) {
  const fs::path path = write("budget.xlsx");
  const tarnell::FilePickerChoice choice = tarnell::makeFilePickerChoice({path});
  ASSERT_FALSE(choice.failure);
  ASSERT_EQ(choice.records.size(), 1u);
  EXPECT_EQ(choice.records[0].path, path.string());
  const auto resolved = tarnell::resolveFileBookmark(choice.records[0].bookmark);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(*resolved, path);

  // Replaced under the same name: another inode, so the bookmark is stale.
  const fs::path other = write("other.xlsx");
  // Both files exist until the rename, so their inodes must differ. Deleting the first and writing
  // it anew could reuse its inode number, and the replacement might then go unnoticed.
  fs::rename(other, path);
  const auto replaced = tarnell::resolveFileBookmark(choice.records[0].bookmark);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, tarnell::kBookmarkStale);
  // A file that is gone gives the same stale message as a replaced one, not the message for an
  // invalid bookmark.
  fs::remove(path);
  EXPECT_EQ(tarnell::resolveFileBookmark(choice.records[0].bookmark).error().message, tarnell::kBookmarkStale);
}

TEST_F(PickerFiles, TextThatIsNoBookmarkIsRefused) {
  // "QUJD" is refused here, yet checkFilePickerResult accepts it as a record's bookmark in the
  // limits test below. Passing that check therefore does not mean that a bookmark resolves.
  for (const std::string text : {"", "!!!!", "QUJD", "VExCMQ=="}) {
    SCOPED_TRACE(text);
    const auto resolved = tarnell::resolveFileBookmark(text);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, tarnell::kBookmarkInvalid);
  }
  // This text comes from the proper encoder, so the refusal is about the relative path rather than
  // the encoding.
  tarnell::FileBookmark relative{"relative/path", 1, 2};
  EXPECT_FALSE(tarnell::resolveFileBookmark(tarnell::fileBookmarkText(relative)));
}

TEST_F(PickerFiles, AChoiceKeepsTheFirstHundredItemsInOrder) {
  std::vector<fs::path> chosen;
  // All 150 files are really written, because an item without a bookmark would fail the whole
  // choice.
  for (int index = 0; index < 150; ++index) chosen.push_back(write("book" + std::to_string(index) + ".xlsx"));
  const tarnell::FilePickerChoice choice = tarnell::makeFilePickerChoice(chosen);
  // The surplus is cut without a failure: book0 to book99 stay and the last 50 are left out.
  ASSERT_EQ(choice.records.size(), 100u);
  EXPECT_EQ(choice.records.front().path, chosen.front().string());
  EXPECT_EQ(choice.records.back().path, chosen[99].string());
  const std::string line = tarnell::encodeFinalEvent("R", choice);
  const auto event = tarnell::parseFilePickerEvent(std::string_view(line).substr(0, line.size() - 1));
  // Two layers are checked: the outer one holds no error, and the inner one holds an event that
  // was not ignored.
  ASSERT_TRUE(event && *event);
  EXPECT_EQ((*event)->event, "result");
  EXPECT_EQ((*event)->records->size(), 100u);
}

TEST_F(PickerFiles, AnItemWithoutBookmarkFailsTheWholeChoice) {
  // The missing file stands third, after two good ones, so records already made have to be
  // discarded as well.
  const std::vector<fs::path> chosen = {write("a.xlsx"), write("b.xlsx"), folder_ / "gone.xlsx", write("d.xlsx")};
  const tarnell::FilePickerChoice choice = tarnell::makeFilePickerChoice(chosen);
  EXPECT_TRUE(choice.records.empty());
  EXPECT_EQ(choice.failure, tarnell::kPickerAccessFailure);
  const std::string line = tarnell::encodeFinalEvent("R", choice);
  // Comparing the whole object also shows that a failure carries no records key.
  EXPECT_EQ(nlohmann::json::parse(line),
            (nlohmann::json{{"id", "R"}, {"event", "failure"}, {"message", tarnell::kPickerAccessFailure}}));
}

// A file name that is not UTF-8 cannot be written as JSON text: the final answer is still
// written, as a failure that names the item.
TEST_F(PickerFiles, ANameThatIsNotUTF8EndsInAFailureThatNamesIt) {
  // The byte E9 opens a three-byte sequence in UTF-8, but a plain dot follows it, so the name is
  // invalid. The file itself exists, which leaves the name as the only reason to fail.
  const fs::path odd = write("caf\xe9.xlsx");
  const tarnell::FilePickerChoice choice = tarnell::makeFilePickerChoice({odd});
  ASSERT_TRUE(choice.failure);
  // The message spells the bad byte out as the four characters \xE9, which makes the message
  // itself valid JSON text.
  EXPECT_NE(choice.failure->find("caf\\xE9.xlsx"), std::string::npos) << *choice.failure;
  const std::string line = tarnell::encodeFinalEvent("R", choice);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(nlohmann::json::parse(line)["event"], "failure");

  // Records made elsewhere with such a path turn the result into a failure too.
  tarnell::FilePickerChoice raw;
  // Filling the choice by hand bypasses makeFilePickerChoice, so encodeFinalEvent has to catch the
  // name itself. By default nlohmann's dump throws on invalid UTF-8.
  raw.records.push_back({odd.string(), "QUJD"});
  const nlohmann::json event = nlohmann::json::parse(tarnell::encodeFinalEvent("R", raw));
  EXPECT_EQ(event["event"], "failure");
  EXPECT_NE(event["message"].get<std::string>().find("caf\\xE9"), std::string::npos);
}

// The two flags describe three outcomes: a fault, an ignored event, or, with both false, an event
// to handle.
struct PickerEventCase {
  const char* name;
  std::string line;
  bool error;
  bool dropped;
};

// What is not a JSON object is a fault, while an object without a text event is merely ignored.
TEST(FilePickerEvents, TheApplicationTellsFaultsFromEventsItIgnores) {
  const std::vector<PickerEventCase> cases = {
      {"not JSON", "{\"id\"", true, false},
      {"empty line", "", true, false},
      {"array", "[]", true, false},
      {"bare string", "\"x\"", true, false},
      {"empty object", "{}", false, true},
      {"no event", R"({"id":"A"})", false, true},
      {"event not text", R"({"id":"A","event":1})", false, true},
      {"shown", R"({"id":"A","event":"shown","milliseconds":3.5})", false, false},
  };
  for (const PickerEventCase& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = tarnell::parseFilePickerEvent(test.line);
    ASSERT_EQ(!parsed, test.error);
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, tarnell::kPickerInvalidResponse);
      continue;
    }
    EXPECT_EQ(!parsed->has_value(), test.dropped);
  }
}

// For a case that expects an error, count and fromRecords are not read.
struct PickerResultCase {
  const char* name;
  nlohmann::json result;
  std::optional<std::string> error;
  std::size_t count;
  bool fromRecords;
};

TEST(FilePickerEvents, ResultsAreCheckedAgainstTheLimits) {
  const auto records = [](std::size_t count, const std::string& path = "/a", const std::string& bookmark = "QUJD") {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t index = 0; index < count; ++index) list.push_back({{"path", path}, {"bookmark", bookmark}});
    return list;
  };
  const std::string access = "The file browser returned invalid file access data.";
  const std::string paths = "The file browser returned invalid file paths.";
  // The slash counts too: 1 + (limit - 1) bytes is exactly the limit, so one more "p" goes over
  // it.
  const std::string longPath = "/" + std::string(tarnell::kPickerPathLimit - 1, 'p');
  // Empty records are a valid answer, a cancel, whereas having neither list is an error. 101
  // records are refused whole, not cut to 100 as makeFilePickerChoice does. Plain paths serve only
  // where the records have the wrong types; records that are readable but break a limit give the
  // access error.
  const std::vector<PickerResultCase> cases = {
      {"empty records (cancel)", {{"records", nlohmann::json::array()}}, std::nullopt, 0, true},
      {"100 records", {{"records", records(100)}}, std::nullopt, 100, true},
      {"101 records", {{"records", records(101)}}, access, 0, true},
      {"path of the limit", {{"records", records(1, longPath)}}, std::nullopt, 1, true},
      {"path one byte over", {{"records", records(1, longPath + "p")}}, access, 0, true},
      {"relative path", {{"records", records(1, "a")}}, access, 0, true},
      {"path with NUL", {{"records", records(1, std::string("/a\0b", 4))}}, access, 0, true},
      {"missing bookmark", {{"records", nlohmann::json::array({nlohmann::json{{"path", "/a"}}})}}, access, 0, true},
      {"bookmark over the limit", {{"records", records(1, "/a", std::string(tarnell::kPickerBookmarkLimit + 1, 'A'))}},
       access, 0, true},
      {"records not objects, paths used", {{"records", {1}}, {"paths", {"/a", "/b"}}}, std::nullopt, 2, false},
      {"records with a number, paths used",
       {{"records", nlohmann::json::array({nlohmann::json{{"path", 1}}})}, {"paths", {"/a"}}}, std::nullopt, 1, false},
      {"nothing usable", nlohmann::json::object(), paths, 0, true},
      {"101 paths", {{"paths", std::vector<std::string>(101, "/a")}}, paths, 0, true},
      {"relative plain path", {{"paths", {"a"}}}, paths, 0, true},
  };
  for (const PickerResultCase& test : cases) {
    SCOPED_TRACE(test.name);
    nlohmann::json line = test.result;
    line["id"] = "A";
    line["event"] = "result";
    const auto parsed = tarnell::parseFilePickerEvent(line.dump());
    // Even the cases over a limit must parse, since the limits are applied only by
    // checkFilePickerResult.
    ASSERT_TRUE(parsed && *parsed);
    const auto answer = tarnell::checkFilePickerResult(**parsed);
    ASSERT_EQ(!answer, test.error.has_value());
    if (!answer) {
      EXPECT_EQ(answer.error().message, *test.error);
      continue;
    }
    EXPECT_EQ(answer->fromRecords, test.fromRecords);
    EXPECT_EQ(test.fromRecords ? answer->records.size() : answer->paths.size(), test.count);
  }
}

TEST_F(PickerFiles, ALeaseIsActiveForAnExistingItemAndEndsExactlyOnce) {
  const fs::path path = write("leased.xlsx");
  {
    const tarnell::FileAccessLeaseRef first = tarnell::makeFileAccessLease(path);
    // The "." makes a different spelling of the same file; both leases must count under one path.
    tarnell::FileAccessLeaseRef second = tarnell::makeFileAccessLease(folder_ / "." / "leased.xlsx");
    EXPECT_TRUE(first->active());
    EXPECT_EQ(tarnell::activeFileAccessCount(path), 2u);
    const tarnell::FileAccessLeaseRef copy = second;
    // The copy shares this lease, so dropping one reference ends nothing. The count falls only
    // when the last reference goes, at the end of the block.
    second.reset();
    EXPECT_EQ(tarnell::activeFileAccessCount(path), 2u);  // a reference is still held
  }
  EXPECT_EQ(tarnell::activeFileAccessCount(path), 0u);
  // A missing item still yields a lease object, so callers can ask active() without a null check;
  // it is not counted.
  const tarnell::FileAccessLeaseRef missing = tarnell::makeFileAccessLease(folder_ / "missing.xlsx");
  EXPECT_FALSE(missing->active());
  EXPECT_EQ(tarnell::activeFileAccessCount(folder_ / "missing.xlsx"), 0u);
}

}  // namespace
