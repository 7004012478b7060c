/*
 * These tests drive LocalRecoveryStore through real files in a temporary data folder and compare
 * its answers with what is on disk. Many tests write items, session locks or staging folders by
 * hand, as another instance would leave them, then call one store operation and check the listed
 * ids, the error sentence or the remaining files. A session counts as running while some
 * descriptor holds the flock on its lock file, so one process can play several instances. Dates
 * are taken relative to one fixed moment, which makes the newest-first order and the age limits
 * exact.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "document/ExampleWorkbook.h"
#include "model/Uuid.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "package-reader/ExcelImport.h"
#include "recovery/LocalRecoveryStore.h"
#include "recovery/RecoveryOffer.h"
#include "corpus_folder.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;
using Kind = LocalWorkbookEntry::Kind;

// "Now" for the tables, fixed once; items the store dates itself fall right after it.
const RecoveryDate kStoreNow = recoveryNow();

// The example workbook is encoded once, on first use, and the same bytes serve the tests after
// that, so sizes and digests can be compared between calls. A failed encoding gives an empty
// string, which SetUp turns into a test failure before a test body runs.
const std::string& smallPackage() {
  static const std::string bytes = [] {
    Outcome<SharedBytes> encoded = encodeWorkbookPackage(makeExampleWorkbook());
    return encoded ? std::string(packageText(**encoded)) : std::string();
  }();
  return bytes;
}

// Replaces whatever the file held, since trunc empties it first. The stream closes on return, so
// the bytes are on disk before the store's next call reads them.
void writeStoreTestFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Leaves literalText and additional at their defaults; a test that needs them sets them on the
// returned draft.
RecoveryCellDraft pendingCell(std::string sheet, std::string address, std::string input, bool formulaBar = false) {
  RecoveryCellDraft draft;
  draft.sheet = std::move(sheet);
  draft.address = std::move(address);
  draft.input = std::move(input);
  draft.formulaBar = formulaBar;
  return draft;
}

// Uses lstat so that a link reports its own mode and not its target's. A path that cannot be read
// gives 0, which fails a comparison with 0700 or 0600 instead of passing unnoticed.
mode_t storeTestMode(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A store in a private home: XDG_DATA_HOME points at a temporary folder.
class RecoveryStore : public ::testing::Test {
 public:
  // The old value of XDG_DATA_HOME is saved before it is replaced, because TearDown has to put it
  // back for the rest of the process. The variable must point at the temporary folder before
  // defaultRoot() is called, or the store would be built on the user's own data folder.
  void SetUp() override {
    auto made = TemporaryFolder::create("recovery-store-");
    ASSERT_TRUE(made);
    home_.emplace(std::move(*made));
    if (const char* old = std::getenv("XDG_DATA_HOME")) savedXDG_ = old;
    ::setenv("XDG_DATA_HOME", home_->path().c_str(), 1);
    store_ = std::make_shared<LocalRecoveryStore>(LocalRecoveryStore::defaultRoot());
    ASSERT_FALSE(smallPackage().empty());
  }
  // Closing the descriptors gives up the locks that runningSession() took. The variable is
  // restored to its old value, or removed if it was not set before; setting it to an empty text
  // would not be the same state.
  void TearDown() override {
    for (int fd : heldSessions_) ::close(fd);
    if (savedXDG_) {
      ::setenv("XDG_DATA_HOME", savedXDG_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  fs::path root() const { return store_->root(); }
  fs::path items() const { return root() / "Items"; }

  // The lock file of another running instance: its lock is held through a descriptor of its own.
  std::string runningSession() {
    const std::string id = newUUIDText();
    fs::create_directories(root() / "Sessions");
    // A flock belongs to the open file description, not to the process. A lock taken through this
    // separate open() therefore conflicts with the store's own attempts, although both run in one
    // process. LOCK_NB makes an unexpected holder fail the check below instead of hanging the
    // test.
    const int fd = ::open((root() / "Sessions" / (id + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    heldSessions_.push_back(fd);
    return id;
  }
  // The lock file a crashed instance left behind.
  std::string endedSession() {
    const std::string id = newUUIDText();
    fs::create_directories(root() / "Sessions");
    // The file exists but no descriptor stays open on it, so its lock is free. That is the state
    // the kernel leaves when a process dies, since its locks go with its descriptors.
    writeStoreTestFile(root() / "Sessions" / (id + ".lock"), "");
    return id;
  }

  // Puts an item in place as another instance would have written it; the workbook is a sparse
  // file of the recorded size unless bytes are given.
  LocalWorkbookEntry plant(Kind kind, RecoveryDate date, std::int64_t bytes, std::optional<std::string> key = "k",
                           std::optional<std::string> owner = std::nullopt,
                           std::optional<std::string> session = std::nullopt) {
    // The entry is written to Entry.json and also returned, so a test can change one field and
    // write the record again. With the default key, planted items share the source "k" and count
    // as versions of one file.
    LocalWorkbookEntry entry;
    entry.id = newUUIDText();
    entry.kind = kind;
    entry.date = date;
    entry.title = "Planted";
    entry.sourceKey = std::move(key);
    // A draft needs an owner that is a UUID to be listed, so one is made up when the caller gives
    // none. A version keeps exactly what was passed, which is normally no owner.
    entry.ownerID = kind == Kind::draft ? owner.value_or(newUUIDText()) : owner;
    entry.sessionID = std::move(session);
    // This digest does not match the workbook's content. Listing accepts such items, so they serve
    // for tests of order, retention and sessions; opening one would meet the digest check.
    entry.digest = std::string(64, 'a');
    entry.bytes = bytes;
    fs::create_directories(items() / entry.id);
    Outcome<std::string> record = encodeEntry(entry);
    EXPECT_TRUE(record);
    writeStoreTestFile(items() / entry.id / "Entry.json", *record);
    std::ofstream(items() / entry.id / "Workbook.xlsx").close();
    // Growing the empty file to the recorded size writes no data, so a draft of 50,000,000 bytes
    // costs almost nothing. The size has to equal entry.bytes, because an item whose file differs
    // by even one byte is left out of listings.
    fs::resize_file(items() / entry.id / "Workbook.xlsx", static_cast<std::uintmax_t>(bytes));
    return entry;
  }

  // Returns the ids in the store's order, newest first, which lets one comparison check both
  // membership and order. Listing also sets off upkeep: tests put files in Staging or Sessions,
  // call this once and then look at what is left on disk. A failed listing fails the test and
  // gives an empty vector.
  std::vector<std::string> listedIDs(std::optional<fs::path> source = std::nullopt, bool recoverable = false) {
    Outcome<std::vector<LocalWorkbookEntry>> listed = store_->lockedListEntries(kStoreNow, source, recoverable);
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().message);
    std::vector<std::string> ids;
    if (listed)
      for (const LocalWorkbookEntry& entry : *listed) ids.push_back(entry.id);
    return ids;
  }

  std::optional<TemporaryFolder> home_;
  std::optional<std::string> savedXDG_;
  // Declared after home_, so it is destroyed first and the store gives up its descriptors before
  // the temporary folder object goes.
  std::shared_ptr<LocalRecoveryStore> store_;
  // Descriptors from runningSession(), closed in TearDown. A test that closes them earlier must
  // also clear this list, or the same numbers would be closed twice and might by then belong to
  // other files.
  std::vector<int> heldSessions_;
};

TEST_F(RecoveryStore, TheFirstOperationMakesAPrivateStoreInTheDataHome) {
  EXPECT_EQ(root(), home_->path() / "Tarnell Ledger" / "local.tarnellledger.app" / "Recovery");
  EXPECT_FALSE(fs::exists(root()));  // making the store touches no file
  // Reading the policy is enough to create the folders, store.lock and this store's session file.
  // Other tests begin with the same call when they need the layout in place before they add files
  // to it.
  ASSERT_TRUE(store_->lockedReadPolicy());
  for (const fs::path& folder : {root(), items(), root() / "Sessions", root().parent_path()})
    EXPECT_EQ(storeTestMode(folder), 0700u) << folder;
  EXPECT_EQ(storeTestMode(root() / "store.lock"), 0600u);
  const fs::path session = root() / "Sessions" / (store_->sessionID() + ".lock");
  EXPECT_EQ(storeTestMode(session), 0600u);
  EXPECT_TRUE(store_->isSessionActive(store_->sessionID()));
  EXPECT_FALSE(store_->isSessionActive("not-a-uuid"));

  // Stored files are private too, whatever the umask.
  const mode_t previous = ::umask(0);
  // With the umask at 0 nothing is masked off, so the modes checked below must come from what the
  // store itself asks for. Under a usual umask of 077, a careless 0666 would also end up as 0600
  // and the mistake would stay hidden.
  ASSERT_TRUE(store_->lockedSaveDraft(newUUIDText(), smallPackage(), kStoreNow, "Book", std::nullopt, std::nullopt));
  ::umask(previous);
  const std::vector<std::string> ids = listedIDs();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(storeTestMode(items() / ids[0]), 0700u);
  EXPECT_EQ(storeTestMode(items() / ids[0] / "Workbook.xlsx"), 0600u);
  EXPECT_EQ(storeTestMode(items() / ids[0] / "Entry.json"), 0600u);
}

TEST_F(RecoveryStore, RecordsKeepTheirKeysAndShortenLongTitles) {
  // The optional fields stay unset here. They must be missing from the JSON altogether, not
  // written as null, and decoding must still give back an equal entry.
  LocalWorkbookEntry bare;
  bare.id = newUUIDText();
  bare.date = 60;
  bare.title = "t";
  bare.digest = "d";
  bare.bytes = 1;
  Outcome<std::string> text = encodeEntry(bare);
  ASSERT_TRUE(text);
  for (const char* key : {"sourcePath", "sourceKey", "ownerID", "sessionID"})
    EXPECT_EQ(text->find(key), std::string::npos) << key;
  EXPECT_NE(text->find("\"date\":60"), std::string::npos) << *text;
  EXPECT_EQ(*decodeEntry(*text), bare);
  // Two records that must not decode: this one has a kind that is neither draft nor version, and
  // the next one lacks "bytes".
  EXPECT_FALSE(decodeEntry(R"({"id":"x","kind":"snapshot","date":1,"title":"","digest":"","bytes":1,"hasCellDraft":false})"));
  EXPECT_FALSE(decodeEntry(R"({"id":"x","kind":"draft","date":1,"title":"","digest":"","hasCellDraft":false})"));

  RecoveryCellDraft draft = pendingCell("Sheet 1", "B2", "'12");
  draft.literalText = true;
  // A draft can carry further cells inside it, so the round trip has to keep the nested list and
  // its flags as well as the outer fields.
  draft.additional = std::vector<RecoveryCellDraft>{pendingCell("Two", "$C$3", "=1+", true)};
  EXPECT_EQ(*decodeCellDraft(*encodeCellDraft(draft)), draft);

  const std::string longTitle(300, 'x');
  ASSERT_TRUE(store_->lockedRetainVersionAt(home_->path() / "a.xlsx", smallPackage(), kStoreNow, longTitle));
  Outcome<std::vector<LocalWorkbookEntry>> listed = store_->lockedListEntries(kStoreNow, std::nullopt, false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The title is cut to 255 characters when the version is stored, so a long title is no reason to
  // refuse the save. A record that already holds an overlong title is treated differently: the
  // next tests expect one of 1,025 bytes to be ignored.
  EXPECT_EQ((*listed)[0].title, std::string(255, 'x'));
  EXPECT_EQ((*listed)[0].sourcePath, (home_->path() / "a.xlsx").string());
}

// The key ties versions and drafts to their workbook, so spellings of one path must agree, whether
// they go through ".." or a linked folder. None of the workbook files is created here, so the key
// must also work for a path whose last part does not exist.
TEST_F(RecoveryStore, OnePathOfAFileGivesOneSourceKey) {
  fs::create_directories(home_->path() / "real" / "sub");
  fs::create_directory_symlink(home_->path() / "real", home_->path() / "linked");
  const std::string plain = recoverySourceKey((home_->path() / "real" / "book.xlsx").string());
  EXPECT_EQ(plain.size(), 64u);
  EXPECT_EQ(recoverySourceKey((home_->path() / "real" / "sub" / ".." / "book.xlsx").string()), plain);
  EXPECT_EQ(recoverySourceKey((home_->path() / "linked" / "book.xlsx").string()), plain);
  EXPECT_NE(recoverySourceKey((home_->path() / "real" / "other.xlsx").string()), plain);
}

// The cases run in one store without a reset, so the invalid items pile up, and the good one must
// still be the only id listed after each step. The folder returned by make is then checked,
// because ignoring an item must not delete what may be somebody's work.
TEST_F(RecoveryStore, InvalidItemsAreIgnoredAndLeftOnDisk) {
  ASSERT_TRUE(store_->lockedReadPolicy());
  const LocalWorkbookEntry good = plant(Kind::version, kStoreNow, 10);
  struct Case {
    const char* name;
    std::function<fs::path(RecoveryStore&)> make;  // returns the folder that must stay
  };
  const std::vector<Case> cases = {
      {"record of another id",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::version, kStoreNow, 10);
         const fs::path moved = t.items() / newUUIDText();
         // The folder gets a new valid UUID as its name while Entry.json keeps the old id, so the
         // mismatch between the two is the one thing wrong.
         fs::rename(t.items() / e.id, moved);
         return moved;
       }},
      {"draft without owner",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::draft, kStoreNow, 10);
         e.ownerID.reset();
         writeStoreTestFile(t.items() / e.id / "Entry.json", *encodeEntry(e));
         return t.items() / e.id;
       }},
      {"draft with an owner that is no UUID",
       [](RecoveryStore& t) { return t.items() / t.plant(Kind::draft, kStoreNow, 10, "k", "owner").id; }},
      {"workbook one byte longer",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::version, kStoreNow, 10);
         fs::resize_file(t.items() / e.id / "Workbook.xlsx", 11);
         return t.items() / e.id;
       }},
      {"workbook replaced by a link",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::version, kStoreNow, 10);
         // The real file keeps its 10 bytes and stays in the same folder. Following the link would
         // find the right size, so the item can be rejected only because Workbook.xlsx is a link.
         fs::rename(t.items() / e.id / "Workbook.xlsx", t.items() / e.id / "real");
         fs::create_symlink(t.items() / e.id / "real", t.items() / e.id / "Workbook.xlsx");
         return t.items() / e.id;
       }},
      {"title of 1,025 bytes",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::version, kStoreNow, 10);
         e.title = std::string(1025, 't');
         writeStoreTestFile(t.items() / e.id / "Entry.json", *encodeEntry(e));
         return t.items() / e.id;
       }},
      {"record of 16,385 bytes",
       [](RecoveryStore& t) {
         LocalWorkbookEntry e = t.plant(Kind::version, kStoreNow, 10);
         std::string record = *encodeEntry(e);
         // The padding goes in before the closing brace, so the record stays valid JSON and its
         // length alone decides. The 9 counts the characters around the filler: eight in ,"pad":"
         // and one closing quote. A record of 300 bytes gets 16,076 letters, and 300 + 9 + 16,076
         // = 16,385.
         record.insert(record.size() - 1, ",\"pad\":\"" + std::string(16'385 - record.size() - 9, 'p') + "\"");
         EXPECT_EQ(record.size(), 16'385u);
         writeStoreTestFile(t.items() / e.id / "Entry.json", record);
         return t.items() / e.id;
       }},
      {"a name that is no UUID",
       [](RecoveryStore& t) {
         fs::create_directories(t.items() / "notes");
         return t.items() / "notes";
       }},
  };
  for (const Case& c : cases) {
    const fs::path stays = c.make(*this);
    EXPECT_EQ(listedIDs(), std::vector<std::string>{good.id}) << c.name;
    EXPECT_TRUE(fs::exists(stays)) << c.name;
  }
  // A record padded to exactly 16,384 bytes is read.
  LocalWorkbookEntry e = plant(Kind::version, kStoreNow + 1, 10);
  std::string record = *encodeEntry(e);
  record.insert(record.size() - 1, ",\"pad\":\"" + std::string(16'384 - record.size() - 9, 'p') + "\"");
  writeStoreTestFile(items() / e.id / "Entry.json", record);
  // The padded item is one second newer than the good one and therefore comes first. It also shows
  // that an unknown key such as "pad" does not make a record invalid.
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{e.id, good.id}));
}

// Each case plants its items in a fresh store and expects one listing to return exactly those
// marked kept. Versions are limited by count, age and total size; for drafts the one rule is that
// a newer copy of the same owner replaces the older.
TEST_F(RecoveryStore, RetentionKeepsWhatThePolicyAllowsAndTheNewestDraftOfEveryWorkbook) {
  struct Planted {
    Kind kind;
    double age;          // seconds before now
    std::int64_t bytes;
    const char* key;
    int owner;           // drafts: owners by number; the same number, the same owner
    int session;         // 0 none, 1 running, 2 ended
    bool kept;
  };
  struct Case {
    const char* name;
    std::optional<LocalVersionPolicy> policy;
    std::vector<Planted> items;  // newest first
  };
  const double day = 86'400;
  std::vector<Case> cases;
  {
    Case c{"21 versions of one file keep 20", std::nullopt, {}};
    // Ages run from 0 to 20 seconds, so the item with i = 20 is the oldest and the one that goes.
    // No policy is set, which makes this a check of the default count too.
    for (int i = 0; i < 21; ++i) c.items.push_back({Kind::version, double(i), 100, "a", 0, 0, i < 20});
    cases.push_back(c);
  }
  // Worked from newest to oldest against 1,000,000 bytes: 600,000 fits, 500,000 more would make
  // 1,100,000 and is dropped, and 300,000 then brings the total to 900,000 and is kept. The budget
  // covers files "a" and "b" together, and one item that does not fit does not end the search.
  cases.push_back({"budget shared, smaller older versions still fit",
                   LocalVersionPolicy{20, 30, 1'000'000},
                   {{Kind::version, 1, 600'000, "a", 0, 0, true},
                    {Kind::version, 2, 500'000, "b", 0, 0, false},
                    {Kind::version, 3, 300'000, "a", 0, 0, true}}});
  // Two days are 172,800 seconds. An item of exactly that age stays and one of 172,801 seconds
  // goes, so the comparison must include the limit.
  cases.push_back({"age in days, the boundary kept",
                   LocalVersionPolicy{20, 2, 200'000'000},
                   {{Kind::version, 2 * day, 10, "a", 0, 0, true}, {Kind::version, 2 * day + 1, 10, "a", 0, 0, false}}});
  // Owner 1 has two drafts of a running session; owner 2 has one of an ended session and an older
  // one without a session. In both pairs the newer stays, so the session plays no part in the
  // choice.
  cases.push_back({"one draft per owner, running or not",
                   std::nullopt,
                   {{Kind::draft, 1, 10, nullptr, 1, 1, true}, {Kind::draft, 2, 10, nullptr, 1, 1, false},
                    {Kind::draft, 3, 10, nullptr, 2, 2, true}, {Kind::draft, 4, 10, nullptr, 2, 0, false}}});
  {
    // A crash copy is work that exists nowhere else: nothing but a newer copy of the same
    // workbook, or the person, ever removes it, however many there are.
    Case c{"twelve crash copies all stay", std::nullopt, {}};
    for (int i = 0; i < 12; ++i) c.items.push_back({Kind::draft, double(i), 10, nullptr, 10 + i, 2, true});
    cases.push_back(c);
  }
  {
    // Nor their age or size: large and old copies of running and of ended instances stay.
    Case c{"large and old drafts stay", std::nullopt,
           {{Kind::draft, 1, 49'000'000, nullptr, 1, 1, true}, {Kind::draft, 20 * day, 49'000'000, nullptr, 2, 1, true},
            {Kind::draft, 2, 45'000'000, nullptr, 3, 2, true}}};
    for (int i = 0; i < 10; ++i) c.items.push_back({Kind::draft, 3.0 + i, 10, nullptr, 10 + i, 1, true});
    c.items.push_back({Kind::draft, 20, 45'000'000, nullptr, 30, 2, true});
    c.items.push_back({Kind::draft, 21, 10'000'001, nullptr, 31, 2, true});  // past 100 MB of crash copies
    c.items.push_back({Kind::draft, 15 * day, 10, nullptr, 32, 0, true});    // 15 days old, no session
    c.items.push_back({Kind::draft, 400 * day, 10, nullptr, 33, 2, true});   // older than any policy
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    // The same store object goes on working after its whole folder is removed; the next call has
    // to build the layout again. This must come before the session files are made, as it would
    // delete them.
    fs::remove_all(root());
    ASSERT_TRUE(store_->lockedReadPolicy()) << c.name;
    if (c.policy) {
      ASSERT_TRUE(store_->setPolicy(c.policy->versionsPerFile, c.policy->days, c.policy->historyBytes, kStoreNow));
    }
    std::map<int, std::string> owners;
    const std::string running = runningSession();
    const std::string ended = endedSession();
    std::vector<std::pair<double, std::string>> kept;
    for (const Planted& p : c.items) {
      std::optional<std::string> owner;
      // try_emplace keeps the UUID already stored for a number, so equal numbers in the table give
      // drafts of one owner. The fresh UUID passed in is dropped when the number is known.
      if (p.kind == Kind::draft) owner = owners.try_emplace(p.owner, newUUIDText()).first->second;
      std::optional<std::string> session;
      if (p.session == 1) session = running;
      if (p.session == 2) session = ended;
      const LocalWorkbookEntry e = plant(p.kind, kStoreNow - p.age, p.bytes,
                                         p.key ? std::optional<std::string>(p.key) : std::nullopt, owner, session);
      if (p.kept) kept.emplace_back(p.age, e.id);
    }
    // Listings come newest first, while some tables are not written strictly by age: in the last
    // case a draft of 20 days stands before one of 2 seconds. Sorting by rising age gives the
    // expected order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> keptIDs;
    for (const auto& [age, id] : kept) keptIDs.push_back(id);
    EXPECT_EQ(listedIDs(), keptIDs) << c.name;
  }
}

// One listing has to clear the lock file of the ended session and leave everything else in
// Sessions alone: held locks, its own lock, the link, and names that are not a UUID with ".lock".
// Deleting a lock in use would let a running instance pass for a crashed one.
TEST_F(RecoveryStore, SessionFilesGoOnlyWhileThisProcessHoldsTheirLock) {
  ASSERT_TRUE(store_->lockedReadPolicy());
  const fs::path sessions = root() / "Sessions";
  const std::string running = runningSession();
  const std::string ended = endedSession();
  const std::string linked = newUUIDText();  // a lock file that cannot be opened: doubt counts as running
  fs::create_symlink(sessions / (running + ".lock"), sessions / (linked + ".lock"));
  const LocalWorkbookEntry linkedDraft = plant(Kind::draft, kStoreNow, 10, std::nullopt, std::nullopt, linked);
  writeStoreTestFile(sessions / "notes.txt", "");
  writeStoreTestFile(sessions / "not-a-uuid.lock", "");

  EXPECT_EQ(listedIDs(std::nullopt, true), std::vector<std::string>{});  // the doubtful one is not offered
  EXPECT_TRUE(fs::exists(sessions / (running + ".lock")));
  EXPECT_FALSE(fs::exists(sessions / (ended + ".lock")));
  EXPECT_TRUE(fs::is_symlink(sessions / (linked + ".lock")));
  EXPECT_TRUE(fs::exists(sessions / (store_->sessionID() + ".lock")));
  EXPECT_TRUE(fs::exists(sessions / "notes.txt"));
  EXPECT_TRUE(fs::exists(sessions / "not-a-uuid.lock"));
  // A draft whose session may still be running cannot be taken over, just as it is not offered.
  // Otherwise two instances could end up writing the same workbook's copies.
  EXPECT_FALSE(store_->lockedClaimOwnership(linkedDraft.id, newUUIDText()));
  EXPECT_TRUE(store_->isSessionActive(running));
  // The listing above has already removed this lock file, so a session without a file counts as
  // ended.
  EXPECT_FALSE(store_->isSessionActive(ended));
  EXPECT_TRUE(store_->isSessionActive(linked));
}

// Six items differ in kind, source key and session, so each filter has something to leave out. The
// recoverable listing drops versions, this process's own draft and the running session's draft;
// the listing by file takes drafts and versions alike if their key matches.
TEST_F(RecoveryStore, ListingsChooseByKindSourceAndSession) {
  const fs::path file = home_->path() / "book.xlsx";
  const std::string key = recoverySourceKey(file.string());
  const std::string running = runningSession();
  const std::string ended = endedSession();
  const LocalWorkbookEntry mine = plant(Kind::draft, kStoreNow - 1, 10, key);
  ASSERT_TRUE(store_->lockedReadPolicy());
  LocalWorkbookEntry own = mine;  // this process's own draft
  own.sessionID = store_->sessionID();
  // Only the session changes in the record. The size stays at 10 and still agrees with the file,
  // so the item remains valid.
  writeStoreTestFile(items() / own.id / "Entry.json", *encodeEntry(own));
  const LocalWorkbookEntry other = plant(Kind::draft, kStoreNow - 2, 10, std::nullopt, std::nullopt, running);
  const LocalWorkbookEntry crashed = plant(Kind::draft, kStoreNow - 3, 10, std::nullopt, std::nullopt, ended);
  const LocalWorkbookEntry sessionless = plant(Kind::draft, kStoreNow - 4, 10, std::nullopt);
  const LocalWorkbookEntry version = plant(Kind::version, kStoreNow - 5, 10, key);
  const LocalWorkbookEntry elsewhere = plant(Kind::version, kStoreNow - 6, 10, "other");

  EXPECT_EQ(listedIDs(std::nullopt, true), (std::vector<std::string>{crashed.id, sessionless.id}));
  EXPECT_EQ(listedIDs(file), (std::vector<std::string>{own.id, version.id}));
  EXPECT_EQ(listedIDs().size(), 6u);
  (void)elsewhere;
  (void)other;
}

// A staging folder holds a workbook whose save stopped before the item was put in place. A usable
// one under a free UUID becomes a recoverable draft; unusable or duplicate ones are removed; names
// that are no UUID and links are left untouched.
TEST_F(RecoveryStore, StagingLeftoversAreCompletedOrRemoved) {
  ASSERT_TRUE(store_->lockedReadPolicy());
  const fs::path staging = root() / "Staging";
  const auto stage = [&](const std::string& name, std::string_view workbook) {
    fs::create_directories(staging / name);
    writeStoreTestFile(staging / name / "Workbook.xlsx", workbook);
    return staging / name;
  };
  const std::string complete = newUUIDText();
  stage(complete, smallPackage());
  const std::string duplicate = plant(Kind::version, kStoreNow, 10).id;
  stage(duplicate, smallPackage());
  const std::string notZip = newUUIDText();
  stage(notZip, "not a package");
  const std::string empty = newUUIDText();
  fs::create_directories(staging / empty);
  const std::string huge = newUUIDText();
  stage(huge, "PK");
  // One byte over 50,000,000. The file starts with the letters of a ZIP signature, unlike the
  // plain text in notZip, so the two cases fail for different reasons.
  fs::resize_file(staging / huge / "Workbook.xlsx", 50'000'001);
  stage("unnamed", smallPackage());
  const std::string linked = newUUIDText();
  fs::create_directory_symlink(staging / "unnamed", staging / linked);

  const std::vector<std::string> recoverable = listedIDs(std::nullopt, true);
  EXPECT_EQ(recoverable, std::vector<std::string>{complete});
  // The second listing shows that the result of the first was stored and is not rebuilt from
  // Staging. No record was staged with the workbook, so the title, owner and digest checked below
  // had to be made by the store, and having no session is what lets the draft be offered.
  Outcome<std::vector<LocalWorkbookEntry>> all = store_->lockedListEntries(kStoreNow, std::nullopt, true);
  ASSERT_TRUE(all && all->size() == 1);
  EXPECT_EQ((*all)[0].title, "Recovered Workbook");
  EXPECT_FALSE((*all)[0].sessionID);
  EXPECT_TRUE((*all)[0].ownerID && isUUIDText(*(*all)[0].ownerID));
  EXPECT_EQ((*all)[0].digest, sha256Hex(smallPackage()));
  for (const std::string& gone : {complete, duplicate, notZip, empty, huge}) EXPECT_FALSE(fs::exists(staging / gone)) << gone;
  EXPECT_TRUE(fs::exists(items() / duplicate / "Entry.json"));  // the existing item was not merged
  EXPECT_EQ(fs::file_size(items() / duplicate / "Workbook.xlsx"), 10u);
  EXPECT_TRUE(fs::exists(staging / "unnamed"));
  EXPECT_TRUE(fs::is_symlink(staging / linked));
  Outcome<RetainedWorkbook> opened = store_->lockedOpenRetained(complete);
  ASSERT_TRUE(opened) << opened.error().message;
}

// Each case starts from an empty store, arranges one obstacle and expects one exact message. The
// check on Staging at the end of the loop makes sure that a refused operation leaves no
// half-written item behind for a later listing to pick up.
TEST_F(RecoveryStore, StoreFailuresAreOneSentenceEach) {
  ASSERT_TRUE(store_->lockedReadPolicy());
  const fs::path file = home_->path() / "book.xlsx";
  struct Case {
    const char* name;
    std::function<void(RecoveryStore&)> arrange;
    std::function<Outcome<void>(RecoveryStore&)> run;
    std::string message;
  };
  // Builds a run step for the table. It copies the path and the bytes, since the step is called
  // after this lambda has returned, and drops the id of a stored version so that all cases share
  // the type Outcome<void>.
  const auto retain = [file](std::string bytes) {
    return [file, bytes](RecoveryStore& t) -> Outcome<void> {
      Outcome<std::optional<std::string>> kept = t.store_->lockedRetainVersionAt(file, bytes, kStoreNow, "book.xlsx");
      if (!kept) return kept.error();
      return {};
    };
  };
  const auto noArrangement = [](RecoveryStore&) {};
  std::string zipWithoutWorkbook;
  {
    // A package of the same writer with the workbook part's name changed in place.
    zipWithoutWorkbook = smallPackage();
    // Both names are 15 characters long, so the sizes and offsets inside the ZIP stay right. The
    // loop goes on to the end because a ZIP stores an entry's name more than once, before its data
    // and again in the central directory.
    for (std::size_t at = 0; (at = zipWithoutWorkbook.find("xl/workbook.xml", at)) != std::string::npos; ++at)
      zipWithoutWorkbook.replace(at, 15, "xl/workbook.xmm");
  }
  const std::vector<Case> cases = {
      {"not a package", noArrangement, retain("plain text"), recovery_messages::kCheckpointSize},
      {"no workbook part", noArrangement, retain(zipWithoutWorkbook), recovery_messages::kCheckpointNotExcel},
      {"over the history budget",
       [](RecoveryStore& t) { ASSERT_TRUE(t.store_->setPolicy(20, 30, 1'000'000, kStoreNow)); },
       retain(smallPackage() + std::string(1'000'001 - smallPackage().size(), '\0')), recovery_messages::kHistoryBudget},
      {"policy too large",
       [](RecoveryStore& t) { writeStoreTestFile(t.root() / "Policy.json", std::string(4097, ' ')); },
       [](RecoveryStore& t) -> Outcome<void> {
         Outcome<LocalVersionPolicy> read = t.store_->lockedReadPolicy();
         if (!read) return read.error();
         return {};
       },
       recovery_messages::kPolicyUnreadable},
      {"policy out of range", noArrangement,
       [](RecoveryStore& t) { return t.store_->setPolicy(0, 30, 1'000'000, kStoreNow); }, recovery_messages::kPolicyRange},
      {"days out of range", noArrangement,
       [](RecoveryStore& t) { return t.store_->setPolicy(1, 366, 1'000'000, kStoreNow); }, recovery_messages::kPolicyRange},
      {"budget out of range", noArrangement,
       [](RecoveryStore& t) { return t.store_->setPolicy(1, 30, 999'999, kStoreNow); }, recovery_messages::kPolicyRange},
      {"a link in place of store.lock",
       [](RecoveryStore& t) {
         fs::remove(t.root() / "store.lock");
         // The target does not exist. Opening through the link with O_CREAT would create a file
         // elsewhere, so the store is expected to refuse the link itself.
         fs::create_symlink(t.root() / "elsewhere", t.root() / "store.lock");
       },
       [](RecoveryStore& t) -> Outcome<void> {
         Outcome<LocalStorageSummary> read = t.store_->lockedUsageSummary();
         if (!read) return read.error();
         return {};
       },
       recovery_messages::kUnavailable},
      {"10,001 entries",
       [](RecoveryStore& t) {
         // Plain files count as children too, and are quicker to make and remove than folders.
         for (int i = 0; i < 10'001; ++i) std::ofstream(t.items() / std::to_string(i)).close();
       },
       [](RecoveryStore& t) {
         return t.store_->lockedSaveDraft(newUUIDText(), smallPackage(), kStoreNow, "d", std::nullopt, std::nullopt);
       },
       recovery_messages::kTooManyEntries},
      {"too many pending cells",
       noArrangement,
       [](RecoveryStore& t) {
         RecoveryCellDraft draft = pendingCell("S", "A1", "x");
         draft.additional.emplace();
         // Sixteen further cells and the first one make 17 pending cells, which is over the limit.
         // Most of their texts are empty, so it is their number that counts and not their length.
         for (int i = 0; i < 16; ++i) draft.additional->push_back(pendingCell("S", "B" + std::to_string(i + 1), ""));
         return t.store_->lockedSaveDraft(newUUIDText(), smallPackage(), kStoreNow, "d", std::nullopt, draft);
       },
       recovery_messages::kPendingLimits},
  };
  for (const Case& c : cases) {
    fs::remove_all(root());
    ASSERT_TRUE(store_->lockedReadPolicy());
    c.arrange(*this);
    Outcome<void> result = c.run(*this);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_TRUE(!fs::exists(root() / "Staging") || fs::is_empty(root() / "Staging")) << c.name;
  }
}

// The test holds store.lock through its own descriptor, which blocks the store as another process
// would. The wait is cut to 100 milliseconds to keep the test short, and the same call must
// succeed once the lock is free, so a timeout leaves the store usable.
TEST_F(RecoveryStore, AHeldStoreLockIsAwaitedForALimitedTime) {
  ASSERT_TRUE(store_->lockedReadPolicy());
  const int held = ::open((root() / "store.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  store_->setLockWaitLimit(std::chrono::milliseconds(100));
  Outcome<void> result = store_->lockedRetainVersion(home_->path() / "b.xlsx", smallPackage(), "b.xlsx");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Local recovery storage could not be locked.");
  ::close(held);
  EXPECT_TRUE(store_->lockedRetainVersion(home_->path() / "b.xlsx", smallPackage(), "b.xlsx"));
}

TEST_F(RecoveryStore, VersionsAreKeptOncePerContentAndOpenWithTheirDigestChecked) {
  const fs::path file = home_->path() / "book.xlsx";
  Outcome<SharedBytes> second = encodeWorkbookPackage(newWorkbook());
  ASSERT_TRUE(second);
  const std::string other(packageText(**second));
  auto first = store_->lockedRetainVersionAt(file, smallPackage(), kStoreNow - 3, "book.xlsx");
  // Two questions in one line: the outer value tells whether the call succeeded, the inner one
  // whether a new version was stored and under which id. A repeated save succeeds with an empty
  // inner value.
  ASSERT_TRUE(first && *first);
  auto same = store_->lockedRetainVersionAt(file, smallPackage(), kStoreNow - 2, "book.xlsx");
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);  // equal to the newest version: nothing stored
  auto changed = store_->lockedRetainVersionAt(file, other, kStoreNow - 1, "book.xlsx");
  ASSERT_TRUE(changed && *changed);
  auto back = store_->lockedRetainVersionAt(file, smallPackage(), kStoreNow, "book.xlsx");
  ASSERT_TRUE(back && *back);  // only the newest is compared
  EXPECT_EQ(listedIDs(file), (std::vector<std::string>{**back, **changed, **first}));

  Outcome<RetainedWorkbook> opened = store_->lockedOpenRetained(**first);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->book.sheets.size(), makeExampleWorkbook().sheets.size());
  EXPECT_FALSE(opened->cellDraft);

  // Policy change to one version per file leaves one.
  ASSERT_TRUE(store_->setPolicy(1, 30, 200'000'000, kStoreNow));
  // Changing the policy applies to versions already stored, so of the three the newest alone
  // remains.
  EXPECT_EQ(listedIDs(file), std::vector<std::string>{**back});

  // Puts in bytes of another workbook and then sets the file to the recorded size, cutting or
  // filling with zeros as needed. The size check still passes, so it is the digest that has to
  // reveal the change when the item is opened.
  writeStoreTestFile(items() / **back / "Workbook.xlsx", other.substr(0, smallPackage().size()));
  fs::resize_file(items() / **back / "Workbook.xlsx", smallPackage().size());
  Outcome<RetainedWorkbook> tampered = store_->lockedOpenRetained(**back);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message, "This retained workbook changed outside Tarnell. It has not been loaded.");
  fs::remove_all(items() / **back);
  Outcome<RetainedWorkbook> gone = store_->lockedOpenRetained(**back);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "This retained workbook is no longer available.");
}

TEST_F(RecoveryStore, DraftsCarryTheirCellTextAndRespectTheBudgetOfOtherOpenWorkbooks) {
  const std::string owner = newUUIDText();
  const RecoveryCellDraft pending = pendingCell("Sheet 1", "A1", "unfinished", true);
  ASSERT_TRUE(store_->lockedSaveDraft(owner, smallPackage(), kStoreNow - 1, "Untitled", std::nullopt, pending));
  ASSERT_TRUE(store_->lockedSaveDraft(owner, smallPackage(), kStoreNow, "Untitled", std::nullopt, pending));
  std::vector<std::string> all = listedIDs();
  ASSERT_EQ(all.size(), 1u);  // the owner's older draft is gone
  // Its own drafts are not offered to this process.
  EXPECT_TRUE(listedIDs(std::nullopt, true).empty());

  // Another open workbook's drafts fill the budget up to the byte.
  const std::int64_t size = static_cast<std::int64_t>(smallPackage().size());
  const std::string running = runningSession();
  plant(Kind::draft, kStoreNow - 11, 50'000'000, std::nullopt, std::nullopt, running);
  // With the owner's new draft the total is 50,000,000 + (50,000,000 - size) + size = 100,000,000
  // bytes, which must still be accepted. The draft this owner already has is about to be replaced
  // and must not count, or the save would go over.
  const LocalWorkbookEntry big =
      plant(Kind::draft, kStoreNow - 10, 50'000'000 - size, std::nullopt, std::nullopt, running);
  EXPECT_TRUE(store_->lockedSaveDraft(owner, smallPackage(), kStoreNow + 1, "Untitled", std::nullopt, std::nullopt));
  fs::resize_file(items() / big.id / "Workbook.xlsx", 50'000'001 - size);
  LocalWorkbookEntry grown = big;
  // The record has to follow the file to its new size, or the item would be invalid and fall out
  // of the budget. The total is now 100,000,001 bytes, one more than before, and the save must be
  // refused.
  grown.bytes = 50'000'001 - size;
  writeStoreTestFile(items() / big.id / "Entry.json", *encodeEntry(grown));
  const std::vector<std::string> before = listedIDs();
  Outcome<void> refused = store_->lockedSaveDraft(owner, smallPackage(), kStoreNow + 2, "Untitled", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, recovery_messages::kDraftBudget);
  EXPECT_EQ(listedIDs(), before);  // the previous draft stays

  // Removing the owner's drafts leaves the other workbook's.
  ASSERT_TRUE(store_->lockedDeleteEntry(owner));
  EXPECT_EQ(listedIDs().size(), 2u);
}

TEST_F(RecoveryStore, ACrashCopyIsClaimedOnceAndOpensWithItsCellText) {
  const RecoveryCellDraft pending = pendingCell("Sheet 1", "B2", "=SUM(");
  // Written by the crashed instance: stage its bytes through a store of its own session.
  std::optional<LocalRecoveryStore> crashed;
  // A second store on the same root has a session and a lock descriptor of its own. It sits in an
  // optional so that the test can destroy it at a chosen point and so end its session.
  crashed.emplace(root());
  ASSERT_TRUE(crashed->lockedSaveDraft(newUUIDText(), smallPackage(), kStoreNow, "Budget", std::nullopt, pending));
  EXPECT_TRUE(listedIDs(std::nullopt, true).empty());  // its session is held by the other store
  crashed.reset();  // its session descriptor closes, as at the end of its process
  const std::vector<std::string> recoverable = listedIDs(std::nullopt, true);
  ASSERT_EQ(recoverable.size(), 1u);
  Outcome<RetainedWorkbook> opened = store_->lockedOpenRetained(recoverable[0]);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->cellDraft);
  EXPECT_EQ(*opened->cellDraft, pending);
  const std::string me = newUUIDText();
  ASSERT_TRUE(store_->lockedClaimOwnership(recoverable[0], me));
  // The first claim made the draft part of this process's running session, so a second claimant
  // must be refused even with a fresh owner id. Opening the copy beforehand did not claim it.
  Outcome<void> again = store_->lockedClaimOwnership(recoverable[0], newUUIDText());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, recovery_messages::kAlreadyOwned);
  EXPECT_TRUE(listedIDs(std::nullopt, true).empty());
  // A claimed draft is the new owner's: closing the owner removes it.
  ASSERT_TRUE(store_->lockedDeleteEntry(me));
  EXPECT_TRUE(listedIDs().empty());

  // A record that says it has cell text that is missing fails with the platform's sentence.
  ASSERT_TRUE(store_->lockedSaveDraft(me, smallPackage(), kStoreNow, "Budget", std::nullopt, pending));
  const std::string id = listedIDs()[0];
  fs::remove(items() / id / "Cell Draft.json");
  Outcome<RetainedWorkbook> missing = store_->lockedOpenRetained(id);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
}


// Each workbook goes through import, encoding, a saved draft and reopening, and its sheets are
// compared with the imported ones. Comparing with the import and not with the file leaves out
// whatever the import itself does not carry over.
TARNELL_HEAVY_TEST_F(RecoveryStore, CopiesOfRealWorkbooksReopenEqual) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const char* name : {"45544.xlsx", "Tables.xlsx"}) {
    ImportOutcome imported = importExcelWorkbook((fs::path(TARNELL_CORPUS_DIR) / name).string());
    ASSERT_TRUE(imported) << name;
    Outcome<SharedBytes> bytes = encodeWorkbookPackage(*imported);
    ASSERT_TRUE(bytes) << name;
    const std::string owner = newUUIDText();
    ASSERT_TRUE(store_->lockedSaveDraft(owner, std::string(packageText(**bytes)), kStoreNow, name, std::nullopt,
                                        std::nullopt));
    Outcome<std::vector<LocalWorkbookEntry>> listed = store_->lockedListEntries(kStoreNow, std::nullopt, false);
    ASSERT_TRUE(listed);
    // Both workbooks are saved in one store at the same date, so the position in the list says
    // nothing certain. The owner's id finds the right draft.
    const auto mine = std::find_if(listed->begin(), listed->end(),
                                   [&](const LocalWorkbookEntry& entry) { return entry.ownerID == owner; });
    ASSERT_NE(mine, listed->end());
    Outcome<RetainedWorkbook> opened = store_->lockedOpenRetained(mine->id);
    ASSERT_TRUE(opened) << opened.error().message;
    // Must stop the test on a difference, because the loop below uses the imported count to index
    // the reopened sheets.
    ASSERT_EQ(opened->book.sheets.size(), imported->sheets.size()) << name;
    for (std::size_t i = 0; i < imported->sheets.size(); ++i) {
      EXPECT_EQ(opened->book.sheets[i].name, imported->sheets[i].name) << name;
      EXPECT_TRUE(opened->book.sheets[i].cells == imported->sheets[i].cells) << name << " sheet " << i;
    }
  }
}


// The drafts belong to three sessions: this process's own, a running one with two copies and an
// ended one with one. The scan counts the ended session's copy and names the running session for
// watching, so that its copies can be offered if it ends later.
TEST_F(RecoveryStore, TheLaunchOfferCountsCopiesOfEndedSessionsAndWatchesRunningOnes) {
  const RecoveryLaunchScan empty = scanRecoveryAtLaunch(*store_);
  EXPECT_EQ(empty.copies, 0u);
  EXPECT_TRUE(empty.runningSessions.empty());
  ASSERT_TRUE(store_->lockedSaveDraft(newUUIDText(), smallPackage(), kStoreNow, "Mine", std::nullopt, std::nullopt));
  const std::string running = runningSession();
  plant(Kind::draft, kStoreNow - 1, 10, std::nullopt, std::nullopt, running);
  plant(Kind::draft, kStoreNow - 2, 10, std::nullopt, std::nullopt, running);
  const std::string ended = endedSession();
  plant(Kind::draft, kStoreNow - 3, 10, std::nullopt, std::nullopt, ended);
  const RecoveryLaunchScan scan = scanRecoveryAtLaunch(*store_);
  EXPECT_EQ(scan.copies, 1u);
  EXPECT_EQ(scan.runningSessions, std::vector<std::string>{running});  // once, and never this process's own
  // Once a watched session ends, all copies are offered when it left some; an ended session that
  // left none offers nothing.
  EXPECT_EQ(copiesToOfferAfter(*store_, ended), 1u);
  // The session still holds its lock, so nothing is offered on its account, although the ended
  // session's copy is there.
  EXPECT_EQ(copiesToOfferAfter(*store_, running), 0u);
  for (int fd : heldSessions_) ::close(fd);
  heldSessions_.clear();
  // The locks had to be closed first: this test holds them itself, and waiting for the session to
  // end would otherwise block with nobody left to release it.
  store_->awaitSessionEnd(running);  // returns at once: nothing holds it now
  // Two copies of the session that just ended and one of the earlier ended session make three: the
  // offer covers all that can be recovered, not just the new ones.
  EXPECT_EQ(copiesToOfferAfter(*store_, running), 3u);
  EXPECT_EQ(copiesToOfferAfter(*store_, endedSession()), 0u);
  EXPECT_EQ(recoveryOfferDetail(1),
            "Tarnell found 1 local recovery copy from an earlier session. Open a recovery copy to review it and save it "
            "as an Excel file.");
  // The first 41 characters reach past the number and the noun, which is enough to check the
  // plural "copies" against the singular text above.
  EXPECT_EQ(recoveryOfferDetail(3).substr(0, 41), "Tarnell found 3 local recovery copies fro");
}

}  // namespace
}  // namespace tarnell
