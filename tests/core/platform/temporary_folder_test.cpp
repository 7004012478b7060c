// Private temporary folders: who may enter them, and that they go away on every path.
#include "platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// The permission bits of the path itself, not of what a link points to.
mode_t linkModeOf(const fs::path& path) {
  // The struct keyword is needed because stat is also the name of a function. Zeroing it makes a
  // failed lstat yield mode 0, which matches none of the modes the tests expect.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask 07777 drops the file type bits but keeps setuid, setgid and sticky, so a comparison
  // with 0700 also proves that none of those three is set.
  return info.st_mode & 07777;
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line runs.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(TemporaryFolder, IsPrivateWhateverTheUmask) {
  // The masks bracket the outcome: a folder asked for with 0777 would come out as 0777, 0755 and
  // 0700 in turn, so reaching 0700 under mask 0 needs an explicit private mode.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    // The umask belongs to the whole process, so it is put back straight after create and before
    // the first ASSERT, which could leave the test early.
    const mode_t previous = ::umask(mask);
    auto folder = tarnell::TemporaryFolder::create("tarnell-test-");
    ::umask(previous);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_TRUE(fs::is_directory(folder->path()));
    EXPECT_EQ(linkModeOf(folder->path()), mode_t{0700}) << "umask " << mask;
    EXPECT_EQ(folder->path().parent_path(), tarnell::temporaryDirectory());
    EXPECT_EQ(folder->path().filename().string().rfind("tarnell-test-", 0), 0u);
  }
}

// Both folders are alive at once, so the second create has to avoid a name that is already on
// disk.
TEST(TemporaryFolder, TwoFoldersNeverShareAName) {
  auto first = tarnell::TemporaryFolder::create("tarnell-test-");
  auto second = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
}

TEST(TemporaryFolder, EverythingInsideIsRemovedWithoutFollowingLinks) {
  auto outside = tarnell::TemporaryFolder::create("tarnell-test-outside-");
  ASSERT_TRUE(outside);
  const fs::path keep = outside->path() / "keep.txt";
  writeText(keep, "the user's file");

  // Kept outside the block because the path is needed after the folder object is gone; leaving the
  // block runs the destructor under test.
  fs::path made;
  {
    auto folder = tarnell::TemporaryFolder::create("tarnell-test-");
    ASSERT_TRUE(folder);
    made = folder->path();
    fs::create_directories(made / "package/xl/worksheets");
    writeText(made / "package/xl/worksheets/sheet1.xml", "<worksheet/>");
    fs::create_symlink(keep, made / "package/link-to-file");
    fs::create_directory_symlink(outside->path(), made / "package/link-to-folder");
    // A folder made read-only inside (as an unpacked archive can) must not keep the rest alive.
    fs::create_directories(made / "locked/inner");
    // Deleting an entry needs write permission on the folder holding it. With both folders at
    // 0500, part.xml cannot go until inner is writable again, nor inner until locked is.
    writeText(made / "locked/inner/part.xml", "x");
    ::chmod((made / "locked/inner").c_str(), 0500);
    ::chmod((made / "locked").c_str(), 0500);
  }
  // symlink_status looks at the path itself, so even a dangling link left under that name would
  // count as still existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_TRUE(fs::exists(keep));
  // The folder behind link-to-folder must be neither emptied nor given another mode while the link
  // to it is deleted.
  EXPECT_EQ(linkModeOf(outside->path()), mode_t{0700});
}

TEST(TemporaryFolder, OwnershipMovesWithTheValue) {
  auto made = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(made);
  const fs::path first = made->path();
  // An optional lets the test end the folder's life by hand with reset, while made stays in scope
  // as the moved-from value.
  std::optional<tarnell::TemporaryFolder> holder(std::move(made).value());
  EXPECT_TRUE(fs::exists(first));  // the moved-from value removed nothing

  auto other = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(other);
  const fs::path second = other->path();
  *holder = std::move(other).value();  // the folder held before is released
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));

  // After an explicit remove the path is empty, and the reset below then runs the destructor on a
  // folder that has nothing left to delete.
  holder->remove();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(holder->path().empty());
  holder.reset();
}

TEST(TemporaryFolder, AFolderThatCannotBeMadeGivesASentence) {
  // The second argument names the parent folder. It does not exist, so creation fails and the
  // system's reason appears in brackets in the message.
  auto folder = tarnell::TemporaryFolder::create("tarnell-test-", "/nonexistent/parent");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "A temporary folder could not be created (No such file or directory).");
}

TEST(TemporaryFolder, TemporaryDirectoryHonoursOnlyAnAbsoluteExistingTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // Copied into a string because setenv may invalidate the pointer getenv returned. nullopt keeps
  // a variable that was unset apart from one that was empty.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Made while TMPDIR still has its old value, so this folder can then serve as the new temporary
  // directory.
  auto base = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(base);

  ::setenv("TMPDIR", base->path().c_str(), 1);
  EXPECT_EQ(tarnell::temporaryDirectory(), base->path());
  auto inside = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->path().parent_path(), base->path());
  inside->remove();
  // One value for each way to be refused: not absolute, absolute but missing, and empty. All three
  // fall back to /tmp.
  for (const char* bad : {"relative/dir", "/nonexistent/tmp", ""}) {
    ::setenv("TMPDIR", bad, 1);
    EXPECT_EQ(tarnell::temporaryDirectory(), fs::path("/tmp")) << bad;
  }
  // A variable that was absent is unset again rather than set to an empty string, so later tests
  // in this process see the environment as it was.
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(TemporaryFolder, RemoveTemporaryItemTakesFilesAndIgnoresWhatIsGone) {
  auto folder = tarnell::TemporaryFolder::create("tarnell-test-");
  ASSERT_TRUE(folder);
  const fs::path file = folder->path() / "fresh.xlsx";
  writeText(file, "bytes");
  tarnell::removeTemporaryItem(file);
  EXPECT_FALSE(fs::exists(file));
  tarnell::removeTemporaryItem(file);  // already gone: no error, no crash
  // An empty path must be a no-op; the check below shows that the surrounding folder is still
  // there.
  tarnell::removeTemporaryItem({});
  EXPECT_TRUE(fs::exists(folder->path()));
}

}  // namespace
