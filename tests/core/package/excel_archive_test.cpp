/*
 * Builds small ZIP packages in memory, opens them as ExcelArchive and checks how parts are read,
 * cached, counted and refused. Most tests watch the same three figures: the total of decompressed
 * bytes, the bytes held in the cache and the cached paths in order of arrival. A read that misses
 * the cache raises the total, so the total shows whether a part was inflated again. Tests that
 * need a real path write into a TempFolder, which lasts as long as the test. The last test runs
 * the same reading over a corpus of workbooks and accepts a refusal only with a known sentence.
 */
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "../package-reader/import_helpers.h"
#include "../package-reader/zip_builder.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

using ziptest::build;
using ziptest::Member;

// A member of `size` zero bytes (deflated: small in the archive, large once read).
Member zeros(std::string name, std::size_t size) {
  Member m;
  m.name = std::move(name);
  m.data.assign(size, 0);
  return m;
}

// Throws when the archive does not open, because the ASSERT macros cannot be used in a function
// that returns a value. GoogleTest reports the exception as a failure of the calling test.
ExcelArchive openArchive(const std::vector<Member>& members) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(ziptest::share(build(members)));
  if (!archive) throw std::runtime_error(archive.error().message);
  return std::move(archive).value();
}

// A private folder for files the tests write, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer, and
    // the string holds the real path only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnell-archive-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const ByteBuffer& contents) const {
    const std::string path = (path_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()),
                                                static_cast<std::streamsize>(contents.size()));
    return path;
  }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ExcelArchive, SmallPartIsDecompressedOnce) {
  ExcelArchive archive = openArchive({zeros("xl/a.xml", 1000)});
  Outcome<SharedBytes> first = archive.partData("xl/a.xml");
  ASSERT_TRUE(first);
  EXPECT_EQ(archive.decompressedTotal(), 1000u);
  Outcome<SharedBytes> second = archive.partData("xl/a.xml");
  ASSERT_TRUE(second);
  // The total still stands at 1000, so the second read came from the cache. Without the cache it
  // would be 2000.
  EXPECT_EQ(archive.decompressedTotal(), 1000u);
  EXPECT_EQ(first->get(), second->get());  // the same shared bytes
}

TEST(ExcelArchive, PartsAboveTheCacheLimitAreDecompressedOnEveryRead) {
  // One byte above the limit of 8,000,000. Both reads count in full, 2 x 8,000,001 = 16,000,002,
  // and nothing is kept.
  ExcelArchive archive = openArchive({zeros("big", 8'000'001)});
  ASSERT_TRUE(archive.partData("big"));
  ASSERT_TRUE(archive.partData("big"));
  EXPECT_EQ(archive.decompressedTotal(), 16'000'002u);
  EXPECT_EQ(archive.cachedBytes(), 0u);
  EXPECT_TRUE(archive.cachedPaths().empty());
}

TEST(ExcelArchive, CacheIsFirstInFirstOutWithinEightMillionBytes) {
  // a and b together take 6,000,000 bytes and fit. Adding c would make 9,000,000, so a, the
  // oldest, leaves before the cache settles at 6,000,000 again.
  ExcelArchive archive = openArchive({zeros("a", 3'000'000), zeros("b", 3'000'000), zeros("c", 3'000'000)});
  for (const char* path : {"a", "b", "c"}) ASSERT_TRUE(archive.partData(path));
  EXPECT_EQ(archive.cachedPaths(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(archive.cachedBytes(), 6'000'000u);
  EXPECT_EQ(archive.decompressedTotal(), 9'000'000u);

  ASSERT_TRUE(archive.partData("a"));  // a miss: decompressed again, b leaves
  EXPECT_EQ(archive.cachedPaths(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(archive.cachedBytes(), 6'000'000u);
  EXPECT_EQ(archive.decompressedTotal(), 12'000'000u);

  // c is the oldest entry here, so this read tells the policies apart: if a hit renewed its place,
  // the order would become a, c.
  ASSERT_TRUE(archive.partData("c"));  // a hit: neither counted nor reordered
  EXPECT_EQ(archive.cachedPaths(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(archive.decompressedTotal(), 12'000'000u);
}

TEST(ExcelArchive, DecompressedTotalIsCappedForTheWholeArchive) {
  // A zip bomb of parts too large for the cache, read again and again.
  ExcelArchive archive = openArchive({zeros("bomb", 10'000'000), ziptest::stored("small", "s")});
  // Counts the reads that succeeded. The bound of 100 ends the loop should the cap ever stop
  // working, and the assertion after it then fails instead of the test hanging.
  int reads = 0;
  Outcome<SharedBytes> last = archive.partData("bomb");
  while (last && reads < 100) {
    ++reads;
    last = archive.partData("bomb");
  }
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().message, archive_messages::kTooLargeAfterDecompression);
  EXPECT_EQ(reads, 15);  // 15 reads make 150,000,000; the 16th passes the limit
  // Once over, every later miss is refused as well.
  Outcome<SharedBytes> small = archive.partData("small");
  // This part was not read before, so the cache cannot answer and the request has to meet the cap,
  // although it asks for a single byte.
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, archive_messages::kTooLargeAfterDecompression);
}

TEST(ExcelArchive, MissingPartNamesThePath) {
  ExcelArchive archive = openArchive({ziptest::stored("xl/workbook.xml", "<workbook/>")});
  EXPECT_FALSE(archive.hasPart("xl/sharedStrings.xml"));
  Outcome<SharedBytes> missing = archive.partData("xl/sharedStrings.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "A required Excel part is missing: xl/sharedStrings.xml");
}

TEST(ExcelArchive, FailedReadLeavesTheCacheAlone) {
  Member bad = ziptest::stored("bad", "bytes");
  // The content is intact and only the declared checksum is wrong, so the fault shows once the
  // bytes are compared with it. The bytes must not enter the cache, and the good part must stay
  // there.
  bad.crc = 1;
  ExcelArchive archive = openArchive({ziptest::stored("good", "g"), bad});
  ASSERT_TRUE(archive.partData("good"));
  Outcome<SharedBytes> failed = archive.partData("bad");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, zip_messages::kBadCrc);
  EXPECT_EQ(archive.cachedPaths(), std::vector<std::string>{"good"});
}

TEST(ExcelArchive, KeepsThePackageBytesItParsedWithoutCopying) {
  const SharedBytes bytes = ziptest::share(build({ziptest::stored("a", "1")}));
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(bytes);
  ASSERT_TRUE(archive);
  // The pointers are compared, not the contents: the archive shares the caller's buffer. Opened
  // from a file it has a buffer of its own, so only the contents can be compared below.
  EXPECT_EQ(archive->packageBytes().get(), bytes.get());

  TempFolder folder;
  const std::string path = folder.file("book.xlsx", *bytes);
  Outcome<ExcelArchive> fromFile = ExcelArchive::open(path);
  ASSERT_TRUE(fromFile) << fromFile.error().message;
  EXPECT_EQ(*fromFile->packageBytes(), *bytes);
  EXPECT_EQ(fromFile->path(), path);
}

TEST(ExcelArchive, FileLimitsAndUnreadableFiles) {
  TempFolder folder;
  // A sparse file one byte over the limit: refused from its size, before it is read.
  const std::string large = (folder.path() / "large.xlsx").string();
  {
    const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Setting the length writes no data, so the test gets a file above the limit without filling
    // the disk.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(zip_limits::kMaximumFileSize) + 1), 0);
    ::close(fd);
  }
  Outcome<ExcelArchive> tooLarge = ExcelArchive::open(large);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().message, archive_messages::kFileTooLarge);
  // The two layers refuse the same file with different sentences, so a change to one limit check
  // must keep both messages.
  Outcome<NativeArchive> nativeLarge = NativeArchive::open(large);
  ASSERT_FALSE(nativeLarge);
  EXPECT_EQ(nativeLarge.error().message, zip_messages::kBadFileSize);

  Outcome<ExcelArchive> missing = ExcelArchive::open((folder.path() / "missing.xlsx").string());
  ASSERT_FALSE(missing);
  // Searching backwards from position 0 succeeds only at the very start, so this tests a prefix
  // and leaves room for a reason after the sentence.
  EXPECT_EQ(missing.error().message.rfind(zip_messages::kUnreadableFile, 0), 0u) << missing.error().message;

  Outcome<ExcelArchive> folderItself = ExcelArchive::open(folder.path().string());
  ASSERT_FALSE(folderItself);
  EXPECT_EQ(folderItself.error().message.rfind(zip_messages::kUnreadableFile, 0), 0u);

  // Reading this device never reaches an end, so it has to be refused without trying to read it
  // whole.
  Outcome<ExcelArchive> device = ExcelArchive::open("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, zip_messages::kBadFileSize);
}

TEST(ExcelArchive, XmlDocumentKeepsPrefixesAndNeverLoadsExternalEntities) {
  TempFolder folder;
  // The entity points to a file that really exists. If the parser followed it, the text would turn
  // up in the root, so its absence means something.
  const std::string secret = folder.file("secret.txt", ziptest::bytes("TOP-SECRET"));
  const std::string part = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY ext SYSTEM \"file://" + secret +
                           "\">]><x:root xmlns:x=\"urn:x\"> <x:c>&ext;</x:c><![CDATA[kept]]></x:root>";
  ExcelArchive archive = openArchive({ziptest::deflated("xl/part.xml", part), ziptest::stored("xl/bad.xml", "<a><b></a>")});
  Outcome<XmlDocument> document = archive.xmlDocument("xl/part.xml");
  ASSERT_TRUE(document) << document.error().message;
  const pugi::xml_node root = document->root();
  EXPECT_STREQ(root.name(), "x:root");
  EXPECT_EQ(xmlText(root).find("TOP-SECRET"), std::string::npos);
  // The single space between the root tag and x:c is the first child. A parser set to drop blank
  // text would put x:c here.
  EXPECT_EQ(std::string(root.first_child().value()), " ");  // whitespace-only text kept
  // The CDATA section keeps its own node type and is not turned into plain text.
  EXPECT_EQ(root.last_child().type(), pugi::node_cdata);

  Outcome<XmlDocument> bad = archive.xmlDocument("xl/bad.xml");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
}

// Every real package opens and reads, or is refused with one of the system's sentences.
TARNELL_HEAVY_TEST(ExcelArchive, CorpusPackagesOpenOrAreRefusedWithASentence) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const auto known = packagetest::isArchiveSentence;

  // The callback fills in only the result it is handed, and the count is added up after all files
  // are done, so the parallel work needs no shared counter.
  struct ArchiveCorpusFound {
    bool opened = false;
  };
  // The workbooks several at once.
  const std::vector<ArchiveCorpusFound> found = testparallel::eachInParallel<ArchiveCorpusFound>(
      testcorpus::workbooks(corpus), [&](const std::filesystem::path& file, ArchiveCorpusFound& counted) {
        const std::string path = file.string();
        Outcome<ExcelArchive> archive = ExcelArchive::open(path);
        if (!archive) {
          EXPECT_TRUE(known(archive.error().message)) << path << ": " << archive.error().message;
          // A refusal with a known sentence is a valid outcome. The file just does not count as
          // opened.
          return;
        }
        counted.opened = true;
        for (const std::string& name : archive->names()) {
          Outcome<SharedBytes> part = archive->partData(name);
          if (!part) {
            EXPECT_TRUE(known(part.error().message)) << path << " " << name << ": " << part.error().message;
            // One refused part does not end the workbook. Once the archive's decompression cap is
            // passed, the remaining uncached parts come through here too.
            continue;
          }
          const std::string_view view(reinterpret_cast<const char*>((*part)->data()), (*part)->size());
          // The length check leaves out a part named just ".xml", while ".rels", with five
          // characters, still counts as XML.
          const bool xml = name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
          if (!xml) continue;
          // Parts read both ways; a failure is one sentence, never a crash.
          Outcome<XmlDocument> document = makeXMLDocument((*part)->data(), (*part)->size());
          if (!document) {
            EXPECT_EQ(document.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
          }
          std::size_t events = 0;
          XMLStream stream;
          stream.start = [&](std::string_view, const XMLStream::Attributes&) { ++events; };
          Outcome<void> streamed = stream.parse(view);
          if (!streamed) {
            EXPECT_EQ(streamed.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
          }
        }
      });
  int opened = 0;
  for (const ArchiveCorpusFound& one : found) opened += one.opened ? 1 : 0;
  // Keeps the test from passing when the corpus is empty or every workbook was refused.
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace tarnell
