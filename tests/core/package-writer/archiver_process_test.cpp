// Packing with the system zip tool, and the runner's limits and sentences.
#include "package-writer/ArchiverProcess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"
#include "scoped_environment.h"

namespace {

using tarnell::kArchiverFailedMessage;
using tarnell::kArchiverOutputLimitMessage;
using tarnell::runArchiverProcess;

using tarnell::testing::ScopedEnvironment;

// The parts of a directory record that the tests compare. Bit 0 of flags marks an encrypted entry.
struct ZipEntry {
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};

// Starts at the last byte because ZIP stores the lowest first: bytes 34 12 in hex with width 2
// give 0x12, then 0x1234. The unsigned cast keeps bytes from 0x80 up from turning negative, and
// at() throws when reading past the end.
std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// The central directory of a ZIP file: entry name to flags, CRC-32 and size.
std::map<std::string, ZipEntry> zipDirectory(const std::string& zip) {
  std::map<std::string, ZipEntry> entries;
  // Searched from the back because the end record closes the file. Without one the map stays
  // empty.
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return entries;
  // The end record holds the number of entries at offset 10 and the start of the directory at
  // offset 16.
  const std::uint32_t count = little(zip, end + 10, 2);
  std::size_t at = little(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A wrong signature ends the walk and keeps the entries read so far, so damage shows up as
    // missing names.
    if (zip.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) break;
    // Offset 24 holds the uncompressed size, which is why it can be compared with the part's own
    // length.
    ZipEntry entry{static_cast<std::uint16_t>(little(zip, at + 8, 2)), little(zip, at + 16, 4), little(zip, at + 24, 4)};
    const std::uint32_t nameLength = little(zip, at + 28, 2);
    entries[zip.substr(at + 46, nameLength)] = entry;
    // A record is 46 fixed bytes, then name, extra field and comment. For xl/workbook.xml with
    // neither of the last two, the next record starts 46 + 15 = 61 bytes on.
    at += 46 + nameLength + little(zip, at + 30, 2) + little(zip, at + 32, 2);
  }
  return entries;
}

std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Gives each test a temporary folder for the loose parts and the packed result. The folder is
// optional because creating it can fail, which stops the test in SetUp.
class PackageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tarnell::TemporaryFolder::create("tarnell-archiver-test-");
    ASSERT_TRUE(made) << made.error().message;
    folder_.emplace(std::move(made).value());
    // Only the path is set here. The folder appears with the first part written, so a test that
    // wants it empty creates it itself.
    package_ = folder_->path() / "package";
    result_ = folder_->path() / "result.xlsx";
  }

  void writePart(const std::string& name, const std::string& bytes) {
    auto written = tarnell::writeFileInside(package_, name, bytes);
    ASSERT_TRUE(written) << written.error().message;
    // Recorded only after the write succeeded, so parts_ holds what is really on disk for the
    // later comparison.
    parts_[name] = bytes;
  }

  // Failures are recorded without ending the test and give an empty map when the result can't be
  // read, so callers check for the names they need.
  std::map<std::string, ZipEntry> packAndList() {
    auto packed = tarnell::packPackageFolder(package_, result_);
    EXPECT_TRUE(packed) << packed.error().message;
    auto bytes = tarnell::readFileBytes(result_, 100'000'000);
    EXPECT_TRUE(bytes);
    return bytes ? zipDirectory(bytes.value()) : std::map<std::string, ZipEntry>{};
  }

  std::optional<tarnell::TemporaryFolder> folder_;
  std::filesystem::path package_;
  std::filesystem::path result_;
  std::map<std::string, std::string> parts_;
};

TEST_F(PackageFolder, PacksEveryPartUnderItsPathWithItsExactBytes) {
  writePart("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>");
  writePart("_rels/.rels", "<Relationships/>");
  writePart("xl/workbook.xml", "<workbook/>");
  // The long run of one character compresses well, so the size check only passes with the
  // uncompressed length, 200,012 bytes.
  writePart("xl/worksheets/sheet1.xml", std::string(200'000, 'x') + "<worksheet/>");
  // The name has a space and a UTF-8 letter. The explicit length of 10 is needed because the bytes
  // end in two zeros, which would otherwise cut the string short.
  writePart("xl/media/Bild \xC3\xA4.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10));

  const auto entries = packAndList();
  std::map<std::string, ZipEntry> files;
  // The tool may list folders as entries ending in a slash; they are not parts and would spoil the
  // count.
  for (const auto& [name, entry] : entries)
    if (name.empty() || name.back() != '/') files[name] = entry;
  ASSERT_EQ(files.size(), parts_.size());
  for (const auto& [name, bytes] : parts_) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_EQ(files[name].crc, crcOf(bytes)) << name;
    EXPECT_EQ(files[name].size, bytes.size()) << name;
  }
}

TEST_F(PackageFolder, OptionsFromTheUsersEnvironmentNeverReachTheTool) {
  // A password in ZIPOPT would encrypt every part, leaving a package no reader opens.
  const ScopedEnvironment options("ZIPOPT", "-P secret");
  const ScopedEnvironment more("ZIP", "-P secret");
  writePart("xl/workbook.xml", "<workbook/>");
  const auto entries = packAndList();
  ASSERT_TRUE(entries.count("xl/workbook.xml"));
  for (const auto& [name, entry] : entries) EXPECT_FALSE(entry.flags & 0x0001) << name << " is encrypted";
}

TEST_F(PackageFolder, AnExistingOutputIsReplacedNotUpdated) {
  writePart("xl/workbook.xml", "<workbook/>");
  writePart("xl/calcChain.xml", "<calcChain/>");
  // Leaves a result holding both parts. The zip tool adds to an archive it finds, so without
  // replacement the deleted part would survive the second run.
  packAndList();
  std::filesystem::remove(package_ / "xl/calcChain.xml");
  const auto entries = packAndList();
  EXPECT_TRUE(entries.count("xl/workbook.xml"));
  EXPECT_FALSE(entries.count("xl/calcChain.xml"));
}

TEST_F(PackageFolder, NothingToPackAndAMissingFolderFail) {
  std::filesystem::create_directories(package_);
  auto empty = tarnell::packPackageFolder(package_, result_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, kArchiverFailedMessage);
  // A failed run must not leave a file behind that could pass for a package.
  EXPECT_FALSE(std::filesystem::exists(result_));

  auto missing = tarnell::packPackageFolder(folder_->path() / "absent", result_);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("could not be started"), std::string::npos) << missing.error().message;
}

TEST(ArchiverProcess, ReturnsWhatTheToolWroteAndNothingOfItsErrorOutput) {
  auto silent = runArchiverProcess("/bin/true", {}, std::nullopt, 100);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent.value(), "");
  auto both = runArchiverProcess("/bin/sh", {"-c", "echo secret >&2; printf listed"}, std::nullopt, 100);
  ASSERT_TRUE(both);
  EXPECT_EQ(both.value(), "listed");
}

TEST(ArchiverProcess, FailuresBecomeTheirSentences) {
  // For a case that succeeds, cap is also the exact output size expected.
  struct Case {
    std::string script;
    std::size_t cap;
    const char* message;  // nullptr: succeeds
  } cases[] = {
      {"exit 12", 100, kArchiverFailedMessage},
      {"kill -KILL $$", 100, kArchiverFailedMessage},
      {"head -c 1000 /dev/zero", 1000, nullptr},  // exactly the cap is accepted
      {"head -c 1001 /dev/zero", 1000, kArchiverOutputLimitMessage},
      {"exec yes", 100'000, kArchiverOutputLimitMessage},  // never ends by itself
  };
  for (const Case& c : cases) {
    auto run = runArchiverProcess("/bin/sh", {"-c", c.script}, std::nullopt, c.cap);
    if (c.message == nullptr) {
      ASSERT_TRUE(run) << c.script << ": " << run.error().message;
      EXPECT_EQ(run.value().size(), c.cap);
    } else {
      ASSERT_FALSE(run) << c.script;
      EXPECT_EQ(run.error().message, c.message) << c.script;
    }
  }
}

TEST(ArchiverProcess, AToolThatHangsEndsTheRunWithTheFailureSentence) {
  // The exec makes sleep take the shell's place, so the process that is stopped after 200 ms is
  // the one that hangs.
  auto run = runArchiverProcess("/bin/sh", {"-c", "exec sleep 30"}, std::nullopt, 100, std::chrono::milliseconds(200));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, kArchiverFailedMessage);
}

TEST(ArchiverProcess, RunsWithACleanEnvironmentInTheGivenFolder) {
  // These values are set in the test's own environment, so finding any of them in the child's list
  // would mean it was inherited.
  const ScopedEnvironment zip("ZIP", "-v");
  const ScopedEnvironment options("ZIPOPT", "-v");
  const ScopedEnvironment locale("LC_ALL", "de_DE.ISO-8859-1");
  auto listed = runArchiverProcess("/usr/bin/env", {}, std::nullopt, 10'000);
  ASSERT_TRUE(listed);
  // The locale is replaced by a fixed one, not merely dropped.
  EXPECT_NE(listed.value().find("LC_ALL=C.UTF-8\n"), std::string::npos) << listed.value();
  // One search covers both ZIP and ZIPOPT.
  EXPECT_EQ(listed.value().find("ZIP"), std::string::npos) << listed.value();
  EXPECT_EQ(listed.value().find("HOME="), std::string::npos) << listed.value();

  auto folder = tarnell::TemporaryFolder::create("tarnell-archiver-test-");
  ASSERT_TRUE(folder);
  auto where = runArchiverProcess("/bin/pwd", {"-P"}, folder->path(), 10'000);
  ASSERT_TRUE(where);
  // Both sides resolve symbolic links, pwd through -P, so a temporary folder reached through a
  // link still compares equal.
  EXPECT_EQ(where.value(), std::filesystem::canonical(folder->path()).string() + "\n");
}

TEST(ArchiverProcess, AToolThatCannotStartIsReportedWithItsName) {
  auto run = runArchiverProcess("/nonexistent/zip", {"-q"}, std::nullopt, 100);
  ASSERT_FALSE(run);
  // The sentence names only the last piece of the path, zip, followed by the system's own reason
  // in brackets.
  EXPECT_EQ(run.error().message, "The program \u201Czip\u201D could not be started (No such file or directory).");
}

}  // namespace
