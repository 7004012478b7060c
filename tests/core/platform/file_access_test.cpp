// Atomic replacement, bounded reads and writes confined to a folder.
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TemporaryFolder.h"

namespace {
namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  // An empty file and one that cannot be opened both come back as an empty string, so a test that
  // expects no content cannot tell the two apart through this function.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission bits together with set-user-ID,
  // set-group-ID and sticky. If stat fails, the zeroed struct gives mode 0.
  return info.st_mode & 07777;
}

// Hidden names are listed too, so a temporary file left beside the target shows up in the
// comparison. Subfolders appear by name but are not entered.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each test gets a folder of its own. It sits in an optional because creating it can fail, and a
// fatal failure in SetUp keeps the test body from running with nothing in it.
class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tarnell::TemporaryFolder::create("tarnell-file-test-");
    ASSERT_TRUE(made) << made.error().message;
    folder_.emplace(std::move(made).value());
  }
  fs::path path(const std::string& name) const { return folder_->path() / name; }
  std::optional<tarnell::TemporaryFolder> folder_;
};

TEST_F(FileAccess, ReplacementWritesEveryByteAndLeavesNothingBeside) {
  // The length 5 is given because the literal holds a zero byte; without it the string would end
  // after four. The whole is 3,000,005 bytes.
  const std::string bytes = std::string("PK\x03\x04\0", 5) + std::string(3'000'000, 'z');
  ASSERT_TRUE(tarnell::replaceFileAtomically(path("Book.xlsx"), bytes));
  EXPECT_EQ(readText(path("Book.xlsx")), bytes);
  // The second content is far shorter, so a tail of the first one left in the file would be
  // noticed.
  ASSERT_TRUE(tarnell::replaceFileAtomically(path("Book.xlsx"), "second"));
  EXPECT_EQ(readText(path("Book.xlsx")), "second");
  EXPECT_EQ(namesIn(folder_->path()), std::set<std::string>{"Book.xlsx"});
}

TEST_F(FileAccess, ReplacementKeepsTheFilesPermissions) {
  // The unnamed stream is closed at the end of this statement, so the text is on the file before
  // its mode is changed and the replacement begins.
  std::ofstream(path("Shared.xlsx")) << "old";
  ::chmod(path("Shared.xlsx").c_str(), 0640);
  ASSERT_TRUE(tarnell::replaceFileAtomically(path("Shared.xlsx"), "new"));
  EXPECT_EQ(modeOf(path("Shared.xlsx")), mode_t{0640});

  // A new file's mode depends on the umask, so it is fixed for the call: 0666 without 022 gives
  // the 0644 expected below.
  const mode_t previous = ::umask(022);
  // The result is kept rather than asserted at once, because the umask belongs to the whole
  // process and a failed ASSERT would leave the test before it is put back.
  const bool made = static_cast<bool>(tarnell::replaceFileAtomically(path("Fresh.xlsx"), "new"));
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(path("Fresh.xlsx")), mode_t{0644});
}

TEST_F(FileAccess, ReplacementThroughALinkReplacesTheFileAndKeepsTheLink) {
  fs::create_directory(path("real"));
  std::ofstream(path("real/Book.xlsx")) << "old";
  fs::create_symlink(path("real/Book.xlsx"), path("Link.xlsx"));
  ASSERT_TRUE(tarnell::replaceFileAtomically(path("Link.xlsx"), "new"));
  EXPECT_TRUE(fs::is_symlink(path("Link.xlsx")));
  EXPECT_EQ(readText(path("real/Book.xlsx")), "new");
  // The folder the link leads to is checked as well, since that is where the replaced file lives
  // and where a leftover would lie.
  EXPECT_EQ(namesIn(path("real")), std::set<std::string>{"Book.xlsx"});
}

TEST_F(FileAccess, AReplacementThatCannotHappenLeavesEverythingAsItWas) {
  fs::create_directory(path("Folder.xlsx"));
  std::ofstream(path("Folder.xlsx/inside")) << "kept";
  auto onFolder = tarnell::replaceFileAtomically(path("Folder.xlsx"), "bytes");
  ASSERT_FALSE(onFolder);
  EXPECT_EQ(onFolder.error().message, "The file \u201CFolder.xlsx\u201D could not be written (Is a directory).");
  EXPECT_EQ(readText(path("Folder.xlsx/inside")), "kept");

  auto noFolder = tarnell::replaceFileAtomically(path("missing/Book.xlsx"), "bytes");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().message, "The file \u201CBook.xlsx\u201D could not be written (No such file or directory).");
  // The failed attempts made neither the missing folder nor a stray file next to the existing one.
  EXPECT_EQ(namesIn(folder_->path()), std::set<std::string>{"Folder.xlsx"});
}

TEST_F(FileAccess, AReadOnlyFileIsNotReplacedBehindItsOwnersBack) {
  std::ofstream(path("Locked.xlsx")) << "old";
  ::chmod(path("Locked.xlsx").c_str(), 0444);
  // Renaming over a file asks for write permission on the folder, not on the file. The folder is
  // writable here, so a rename alone would succeed; the refusal has to come from looking at the
  // file itself.
  auto replaced = tarnell::replaceFileAtomically(path("Locked.xlsx"), "new");
  if (::geteuid() == 0) {
    // The superuser may write any file, so the save goes ahead and keeps the mode.
    ASSERT_TRUE(replaced);
    EXPECT_EQ(readText(path("Locked.xlsx")), "new");
    EXPECT_EQ(modeOf(path("Locked.xlsx")), mode_t{0444});
  } else {
    ASSERT_FALSE(replaced);
    EXPECT_EQ(readText(path("Locked.xlsx")), "old");
  }
  EXPECT_EQ(namesIn(folder_->path()), std::set<std::string>{"Locked.xlsx"});
}

TEST_F(FileAccess, ReadsAreBoundedAndRefuseWhatIsNotAFile) {
  std::ofstream(path("ten")) << "0123456789";
  // The limit is inclusive: ten bytes pass with a limit of 10. With 9 the read fails as a whole
  // instead of returning the first nine.
  auto exact = tarnell::readFileBytes(path("ten"), 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact.value(), "0123456789");
  auto tooLarge = tarnell::readFileBytes(path("ten"), 9);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().message, "The file \u201Cten\u201D could not be read (File too large).");
  EXPECT_FALSE(tarnell::readFileBytes(path("absent"), 10));
  EXPECT_FALSE(tarnell::readFileBytes(folder_->path(), 10));
  std::ofstream(path("empty"));
  // A limit of 0 still admits a file of no bytes, and the result is a success with an empty
  // string, unlike that for the absent file.
  auto empty = tarnell::readFileBytes(path("empty"), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value(), "");
}

TEST_F(FileAccess, WritesInsideMakeFoldersAndTruncate) {
  ASSERT_TRUE(tarnell::writeFileInside(folder_->path(), "xl/worksheets/_rels/sheet1.xml.rels", "long first contents"));
  // Five bytes go over nineteen. Without truncation the file would read "shortfirst contents".
  ASSERT_TRUE(tarnell::writeFileInside(folder_->path(), "xl/worksheets/_rels/sheet1.xml.rels", "short"));
  ASSERT_TRUE(tarnell::writeFileInside(folder_->path(), "[Content_Types].xml", std::string("a\0b", 3)));
  EXPECT_EQ(readText(path("xl/worksheets/_rels/sheet1.xml.rels")), "short");
  EXPECT_EQ(readText(path("[Content_Types].xml")), std::string("a\0b", 3));
}

// Pieces of every size, small ones gathered and large ones written as they come, make the same
// file as the whole text would; a producer that stops leaves a failure, not a success.
TEST_F(FileAccess, WritesInsideInPiecesKeepEveryByteInOrder) {
  std::vector<std::string> pieces;
  std::string whole;
  // The sizes lie around 1 MiB: 1,048,573 bytes followed by 5 pass it together though neither does
  // alone, while 3 MiB and 1 MiB plus one pass it in a single piece. The zero size checks that an
  // empty piece is accepted and adds nothing.
  for (std::size_t size : {0u, 1u, 7u, 1000u, (1u << 20) - 3, 5u, 3u << 20, 2u, (1u << 20) + 1, 9u}) {
    std::string piece(size, '\0');
    // The letter depends on both the position and the number of the piece, so swapped or shifted
    // pieces change the text. The third piece, with two before it, starts with 'c' and goes on
    // with 'j' (2 + 7 = 9).
    for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (i * 7 + pieces.size()) % 26);
    whole += piece;
    pieces.push_back(std::move(piece));
  }
  // Thousands of pieces of one to four bytes follow the large ones, so gathering is also tested
  // after direct writes.
  for (int i = 0; i < 5000; ++i) {
    pieces.push_back(std::to_string(i));
    whole += pieces.back();
  }
  // The producer passes a refusal from put on by returning false and returns true only after the
  // last piece; its return value decides whether the write can count as complete.
  ASSERT_TRUE(tarnell::writeFileInsideInPieces(folder_->path(), "xl/worksheets/sheet1.xml", [&](const auto& put) {
    for (const std::string& piece : pieces)
      if (!put(piece)) return false;
    return true;
  }));
  EXPECT_EQ(readText(path("xl/worksheets/sheet1.xml")), whole);

  auto stopped = tarnell::writeFileInsideInPieces(folder_->path(), "part.xml", [](const auto& put) {
    // The piece may well be accepted; returning false must still turn the whole write into a
    // failure.
    put("begun");
    return false;
  });
  EXPECT_FALSE(stopped);
}

TEST_F(FileAccess, WritesInsideNeverLeaveTheFolder) {
  fs::create_directory(path("root"));
  fs::create_directory(path("outside"));
  fs::create_directory_symlink(path("outside"), path("root/escape"));
  // The target does not exist, so a write that followed this link would create it, and the check
  // for an empty outside folder would catch that.
  fs::create_symlink(path("outside/target"), path("root/file-link"));
  // The list holds empty, absolute and climbing paths, empty and dot components, a trailing slash,
  // ways through both links and a name with a zero byte. That last one needs its length, or it
  // would shrink to the acceptable name "a".
  const std::string paths[] = {"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", "a/", "escape/x",
                               "file-link", std::string("a\0b", 3)};
  for (const std::string& bad : paths) {
    auto written = tarnell::writeFileInside(path("root"), bad, "bytes");
    EXPECT_FALSE(written) << bad;
  }
  EXPECT_TRUE(fs::is_empty(path("outside")));
  // Seen from root, both "../x" and "a/../../x" end at this place.
  EXPECT_FALSE(fs::exists(path("x")));
  // No folder "a" may appear either: a path such as "a//b" must be refused without leaving its
  // first part behind.
  EXPECT_EQ(namesIn(path("root")), (std::set<std::string>{"escape", "file-link"}));
}

}  // namespace
