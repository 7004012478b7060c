/*
 * Feeds NativeArchive with ZIP bytes made in memory, both sound and deliberately damaged, and
 * compares the outcome with the exact sentence expected. Opening walks the central directory and
 * applies the limits on names, counts, sizes and offsets; reading an entry then checks its local
 * header, its data and its checksum. The two case tables follow that split: openCases holds
 * archives judged on opening, readCases members that must open and then fail when read. openError
 * and readError turn a result into text, so that success and failure can be compared in the same
 * way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../package-reader/zip_builder.h"
#include "base/OperationCancellation.h"
#include "package/NativeArchive.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using namespace zip_messages;
using ziptest::build;
using ziptest::Member;

// Takes the bytes by value, so a test can open its own buffer a second time.
Outcome<NativeArchive> openBytes(ByteBuffer bytes) { return NativeArchive::fromBytes(ziptest::share(std::move(bytes))); }

// Success comes back as a bracketed marker, so a table row can expect "(opened)" just as it
// expects an error sentence.
std::string openError(ByteBuffer bytes) {
  Outcome<NativeArchive> archive = openBytes(std::move(bytes));
  return archive ? std::string("(opened)") : archive.error().message;
}

std::string readError(ByteBuffer bytes, const std::string& name) {
  Outcome<NativeArchive> archive = openBytes(std::move(bytes));
  // The prefix keeps a failure to open apart from a failure to read. A case meant to fail on
  // reading therefore does not pass when the archive is already refused on opening.
  if (!archive) return "(open failed) " + archive.error().message;
  Outcome<ByteBuffer> read = archive->readEntry(name);
  return read ? std::string("(read)") : read.error().message;
}

std::string text(const ByteBuffer& data) { return std::string(data.begin(), data.end()); }

TEST(NativeArchive, ReadsStoredAndDeflatedMembersInDirectoryOrder) {
  const std::string big(200'000, 'x');  // several inflate steps
  Outcome<NativeArchive> archive = openBytes(build({ziptest::stored("[Content_Types].xml", "<Types/>"),
                                                    ziptest::deflated("xl/workbook.xml", "<workbook/>"),
                                                    ziptest::deflated("xl/big.xml", big), ziptest::stored("empty", ""),
                                                    ziptest::deflated("empty-deflated", ""), ziptest::stored("xl/", "")}));
  ASSERT_TRUE(archive) << archive.error().message;
  // The folder entry "xl/" is listed like any other member, and the order is that of the
  // directory, not of the alphabet.
  EXPECT_EQ(archive->names(),
            (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml", "xl/big.xml", "empty", "empty-deflated", "xl/"}));
  EXPECT_EQ(text(archive->readEntry("[Content_Types].xml").value()), "<Types/>");
  EXPECT_EQ(text(archive->readEntry("xl/workbook.xml").value()), "<workbook/>");
  EXPECT_EQ(text(archive->readEntry("xl/big.xml").value()), big);
  EXPECT_TRUE(archive->readEntry("empty").value().empty());
  EXPECT_TRUE(archive->readEntry("empty-deflated").value().empty());
}

// Exact names first; a name found only without regard to case stands for the one member it
// can mean (names differing only in case are refused when the archive is read).
TEST(NativeArchive, LooksNamesUpUnderCanonicalEquivalenceThenWithoutRegardToCase) {
  const std::string composed = "xl/caf\xC3\xA9.xml";     // é as one code point
  const std::string decomposed = "xl/cafe\xCC\x81.xml";  // e + combining acute
  Outcome<NativeArchive> archive = openBytes(build({ziptest::stored(decomposed, "data")}));
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_EQ(archive->names().front(), decomposed);  // listed as written
  EXPECT_TRUE(archive->contains(composed));
  EXPECT_EQ(text(archive->readEntry(composed).value()), "data");
  // The member is stored decomposed and in lower case, while this name is composed and in upper
  // case, so it is found only if normalisation and case folding both apply, and apply beyond
  // ASCII. Dropping the accent, as in the last check, is no equivalence.
  EXPECT_TRUE(archive->contains("XL/CAF\xC3\x89.xml"));
  EXPECT_EQ(text(archive->readEntry("XL/CAF\xC3\x89.xml").value()), "data");
  EXPECT_FALSE(archive->contains("xl/cafe.xml"));
}

TEST(NativeArchive, KeepsExactlyTheBytesItParsed) {
  const SharedBytes data = ziptest::share(build({ziptest::stored("a", "1")}));
  Outcome<NativeArchive> archive = NativeArchive::fromBytes(data);
  ASSERT_TRUE(archive);
  // The same pointer means that the archive shares the buffer and makes no copy.
  EXPECT_EQ(archive->data().get(), data.get());
}

TEST(NativeArchive, EmptyArchiveAndCommentLimits) {
  // An end record takes 22 bytes, so 21 cannot hold one and are refused for their size. An archive
  // without members is exactly that record.
  EXPECT_EQ(openError(ByteBuffer(21, 0)), kBadFileSize);
  Outcome<NativeArchive> empty = openBytes(build({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(build({}).size(), 22u);
  EXPECT_TRUE(empty->names().empty());

  ziptest::Options longComment;
  // The longest comment that the 16-bit length field can state. The end record then starts 22 +
  // 65,535 = 65,557 bytes before the end of the file, and the search for it must reach that far.
  longComment.comment = std::string(65'535, 'c');
  EXPECT_EQ(openError(build({ziptest::stored("a", "1")}, longComment)), "(opened)");

  ziptest::Options stray;
  // One byte after the end record, which its comment length does not account for. The file no
  // longer ends where the record says.
  stray.trailing = {0};
  EXPECT_EQ(openError(build({ziptest::stored("a", "1")}, stray)), kNotSingleArchive);
  EXPECT_EQ(openError(ByteBuffer(100, 0)), kNotSingleArchive);
}

TARNELL_HEAVY_TEST(NativeArchive, FileSizeLimitIsFiftyMillionBytes) {
  // One stored member padded so that the whole archive is exactly the limit.
  ByteBuffer archive = build({ziptest::stored("pad", "")});
  // With a stored member each byte of data adds one byte to the file, so the limit minus this
  // overhead gives the padding. The name must be the same in both builds, as its length is part of
  // the overhead.
  const std::size_t overhead = archive.size();
  Member pad;
  pad.name = "pad";
  pad.method = 0;
  pad.data.assign(static_cast<std::size_t>(zip_limits::kMaximumFileSize) - overhead, 'p');
  archive = build({pad});
  ASSERT_EQ(archive.size(), zip_limits::kMaximumFileSize);
  EXPECT_EQ(openError(archive), "(opened)");
  pad.data.push_back('p');
  EXPECT_EQ(openError(build({pad})), kBadFileSize);
}

TEST(NativeArchive, MemberCountLimit) {
  std::vector<Member> members;
  for (int i = 0; i < 20'000; ++i) {
    // Each name is different, as a repeated one would be refused for its name before the count was
    // tested.
    std::string name = std::to_string(i);
    name += ".xml";
    members.push_back(ziptest::stored(std::move(name), ""));
  }
  EXPECT_EQ(openError(build(members)), "(opened)");
  members.push_back(ziptest::stored("one-more", ""));
  ziptest::Options zip64;
  zip64.zip64End = true;
  EXPECT_EQ(openError(build(members, zip64)), kTooManyParts);
  // The classic record cannot count past 65,535; a count declared there beyond the limit.
  ziptest::Options declared;
  // Only one member is present, so the refusal can come only from the declared count.
  declared.declaredCount = 20'001;
  EXPECT_EQ(openError(build({ziptest::stored("a", "")}, declared)), kTooManyParts);
}

TEST(NativeArchive, DeclaredSizesAreCappedInTotal) {
  Member a = ziptest::stored("a", "");
  Member b = ziptest::stored("b", "");
  // The sizes are only declared and the members stay empty, so the total is tested without the
  // data. 100,000,000 + 50,000,000 is allowed and one byte more is not. The first size is above
  // the limit for one member, which applies only when that member is read.
  a.declaredSize = 100'000'000;
  b.declaredSize = 50'000'000;
  EXPECT_EQ(openError(build({a, b})), "(opened)");
  b.declaredSize = 50'000'001;
  EXPECT_EQ(openError(build({a, b})), kLimits);
}

// The archive is given as a function, so it is built only when its case runs. The label names the
// case when the comparison fails.
struct OpenCase {
  const char* label;
  std::function<ByteBuffer()> make;
  std::string expected;
};

ByteBuffer withMember(Member m) { return build({std::move(m)}); }

Member memberNamed(std::string name) { return ziptest::stored(std::move(name), "x"); }

std::vector<OpenCase> openCases() {
  using ziptest::findLast;
  using ziptest::put;
  // The NUL case passes the length 10 because the literal would otherwise end at the NUL. An odd
  // path such as "xl//a.xml" opens alone and is refused only beside a member that comes down to
  // the same path. Folder entries may repeat, but a file and a folder may not share a name.
  return {
      {"parent component", [] { return withMember(memberNamed("xl/../x.xml")); }, kBadPaths},
      {"absolute name", [] { return withMember(memberNamed("/xl/a.xml")); }, kBadPaths},
      {"backslash", [] { return withMember(memberNamed("xl\\a.xml")); }, kBadPaths},
      {"NUL in name", [] { return withMember(memberNamed(std::string("xl/a\0b.xml", 10))); }, kBadPaths},
      {"empty name", [] { return withMember(memberNamed("")); }, kBadPaths},
      {"invalid UTF-8", [] { return withMember(memberNamed("xl/\xC0\xAF.xml")); }, kBadPaths},
      {"duplicate", [] { return build({memberNamed("xl/a.xml"), memberNamed("xl/a.xml")}); }, kBadPaths},
      {"canonically equal duplicate",
       [] { return build({memberNamed("caf\xC3\xA9"), memberNamed("cafe\xCC\x81")}); }, kBadPaths},
      {"double slash alone", [] { return withMember(memberNamed("xl//a.xml")); }, "(opened)"},
      {"dot segment alone", [] { return withMember(memberNamed("xl/./a.xml")); }, "(opened)"},
      {"double slash collides", [] { return build({memberNamed("xl/a.xml"), memberNamed("xl//a.xml")}); },
       kCollidingNames},
      {"dot segment collides", [] { return build({memberNamed("xl/./a.xml"), memberNamed("xl/a.xml")}); },
       kCollidingNames},
      {"case collides", [] { return build({memberNamed("xl/A.xml"), memberNamed("xl/a.xml")}); }, kCollidingNames},
      {"file and folder entry collide", [] { return build({memberNamed("xl"), ziptest::stored("xl/", "")}); },
       kCollidingNames},
      {"repeated folder entries", [] { return build({ziptest::stored("xl/", ""), ziptest::stored("xl//", "")}); },
       "(opened)"},
      {"encrypted",
       [] {
         // Bit 0 of the flags marks an encrypted member.
         Member m = memberNamed("a");
         m.flags = 1;
         return withMember(m);
       },
       kBadPaths},
      {"disk number start",
       [] {
         Member m = memberNamed("a");
         m.diskStart = 1;
         return withMember(m);
       },
       kBadPaths},
      {"symbolic link",
       [] {
         Member m = memberNamed("a");
         // The upper 16 bits hold the Unix mode. 0xA1FF is octal 120777, a symbolic link.
         m.externalAttributes = 0xA1FFu << 16;
         return withMember(m);
       },
       kSpecialFile},
      {"regular file and directory modes",
       [] {
         Member file = memberNamed("a");
         // 0x81A4 is octal 100644, a regular file, and 0x41ED below is octal 040755, a folder.
         // Both kinds are allowed.
         file.externalAttributes = 0x81A4u << 16;
         Member folder = ziptest::stored("d/", "");
         folder.externalAttributes = 0x41EDu << 16;
         return build({file, folder});
       },
       "(opened)"},
      {"extra record longer than the field",
       [] {
         Member m = memberNamed("a");
         // The record has the id 0x9999 and declares 10 bytes, but only two follow.
         m.extra = {0x99, 0x99, 10, 0, 1, 2};
         return withMember(m);
       },
       kBadExtra},
      {"short trailing extra bytes are ignored",
       [] {
         Member m = memberNamed("a");
         // Three bytes are too few for the four-byte head of an extra record, so they are passed
         // over and not treated as damage.
         m.extra = {0x99, 0x99, 0};
         return withMember(m);
       },
       "(opened)"},
      {"ZIP64 extra without the offset",
       [] {
         Member m = memberNamed("a");
         m.zip64 = true;
         m.zip64OmitOffset = true;
         return withMember(m);
       },
       kTruncatedZip64},
      {"ZIP64 on another disk",
       [] {
         Member m = memberNamed("a");
         m.zip64 = true;
         // 0xFFFF says that the real disk number stands in the ZIP64 extra field. Here that is 1,
         // a second disk; the next case leaves the number out, and the one after gives 0, which is
         // accepted.
         m.diskStart = 0xFFFF;
         m.zip64Disk = 1;
         return withMember(m);
       },
       kMultiDisk},
      {"ZIP64 disk number missing",
       [] {
         Member m = memberNamed("a");
         m.zip64 = true;
         m.diskStart = 0xFFFF;
         return withMember(m);
       },
       kMultiDisk},
      {"ZIP64 disk zero",
       [] {
         Member m = memberNamed("a");
         m.zip64 = true;
         m.diskStart = 0xFFFF;
         m.zip64Disk = 0;
         return withMember(m);
       },
       "(opened)"},
      {"multi-disk end record",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         // Offset 4 of the end record is the number of this disk, which must be 0 for an archive
         // in one file.
         put(b, findLast(b, 0x06054b50) + 4, 1, 2);
         return b;
       },
       kNotSingleArchive},
      {"entry counts differ",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         // Offset 8 counts the entries on this disk. It now says 2, while the total beside it
         // still says 1.
         put(b, findLast(b, 0x06054b50) + 8, 2, 2);
         return b;
       },
       kNotSingleArchive},
      {"bad ZIP64 locator",
       [] {
         ziptest::Options o;
         o.zip64End = true;
         ByteBuffer b = build({memberNamed("a")}, o);
         put(b, findLast(b, 0x07064b50) + 16, 2, 4);  // two disks
         return b;
       },
       kBadZip64Locator},
      {"ZIP64 record offset out of range",
       [] {
         ziptest::Options o;
         o.zip64End = true;
         ByteBuffer b = build({memberNamed("a")}, o);
         // Offset 8 of the locator points to the ZIP64 end record. That record needs 56 bytes, and
         // only 55 remain from here.
         put(b, findLast(b, 0x07064b50) + 8, b.size() - 55, 8);
         return b;
       },
       kBadZip64Offset},
      {"bad ZIP64 record",
       [] {
         ziptest::Options o;
         o.zip64End = true;
         ByteBuffer b = build({memberNamed("a")}, o);
         put(b, findLast(b, 0x06064b50) + 24, 7, 8);  // entries on this disk differ
         return b;
       },
       kBadZip64Record},
      {"bad entry signature",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         put(b, findLast(b, 0x02014b50), 0x02014b51, 4);
         return b;
       },
       kBadEntry},
      {"directory overlaps the end record",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         const std::size_t end = findLast(b, 0x06054b50);
         // Offset 12 is the size of the directory. One more byte makes it reach into the end
         // record, which is answered with the same sentence as too many parts.
         put(b, end + 12, ziptest::get(b, end + 12, 4) + 1, 4);
         return b;
       },
       kTooManyParts},
      {"entries run past the directory size",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         const std::size_t end = findLast(b, 0x06054b50);
         // One byte less, so the only entry ends one byte beyond the declared directory.
         put(b, end + 12, ziptest::get(b, end + 12, 4) - 1, 4);
         return b;
       },
       kDirectorySize},
      {"name runs past the file",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         // Offset 28 of a directory entry is the length of its name, here far longer than the
         // whole file.
         put(b, findLast(b, 0x02014b50) + 28, 60'000, 2);
         return b;
       },
       kBadPaths},
      {"entry fields past the end of the file",
       [] {
         // The directory is moved onto the last four bytes of the real entry's name, which
         // spell an entry signature; its fixed fields would then lie past the end of the file.
         ByteBuffer b = build({memberNamed(std::string("aPK\x01\x02"))});
         const std::size_t end = findLast(b, 0x06054b50);
         // Offset 16 of the end record is where the directory starts. From there only 4 + 22 = 26
         // bytes remain, while the fixed fields of an entry take 46. The size is set to 0 below so
         // that the directory still ends before the end record.
         put(b, end + 16, end - 4, 4);
         put(b, end + 12, 0, 4);
         return b;
       },
       kInvalidOffset},
      {"local header offset past the file",
       [] {
         ByteBuffer b = build({memberNamed("a")});
         // Offset 42 is the position of the local header. Its fixed part takes 30 bytes, and this
         // leaves 29.
         put(b, findLast(b, 0x02014b50) + 42, b.size() - 29, 4);
         return b;
       },
       kLimits},
      {"compressed size past the file",
       [] {
         Member m = memberNamed("a");
         m.declaredCompressed = 1'000'000;
         return withMember(m);
       },
       kLimits},
  };
}

TEST(NativeArchive, RefusesDamagedAndHostileDirectories) {
  for (const OpenCase& c : openCases()) EXPECT_EQ(openError(c.make()), c.expected) << c.label;
}

TEST(NativeArchive, Zip64ArchiveReads) {
  Member a = ziptest::deflated("xl/a.xml", std::string(100'000, 'a'));
  a.zip64 = true;
  Member b = ziptest::stored("xl/b.xml", "bee");
  b.zip64 = true;
  ziptest::Options options;
  options.zip64End = true;
  Outcome<NativeArchive> archive = openBytes(build({a, b}, options));
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_EQ(text(archive->readEntry("xl/a.xml").value()), std::string(100'000, 'a'));
  EXPECT_EQ(text(archive->readEntry("xl/b.xml").value()), "bee");
  // The entry reports the member's real size although that member uses ZIP64 fields.
  EXPECT_EQ(archive->entry("xl/b.xml")->size, 3u);
}

struct ReadCase {
  const char* label;
  // Makes a member, not an archive. The test wraps it and asks for "p", so each case has to use
  // that name.
  std::function<Member()> make;
  std::string expected;
};

std::vector<ReadCase> readCases() {
  // The lambdas capture this text by value because they run after this function has returned.
  const std::string body(5'000, 'z');
  return {
      {"bad CRC on a stored member",
       [] {
         Member m = ziptest::stored("p", "hello");
         m.crc = 1;
         return m;
       },
       kBadCrc},
      {"bad CRC on a deflated member",
       [] {
         Member m = ziptest::deflated("p", "hello");
         m.crc = 1;
         return m;
       },
       kBadCrc},
      {"empty member needs CRC 0",
       [] {
         Member m = ziptest::stored("p", "");
         // The checksum of no bytes is 0, so an empty member is checked as well, although there is
         // nothing to inflate.
         m.crc = 7;
         return m;
       },
       kBadCrc},
      {"truncated deflate stream",
       [body] {
         Member m = ziptest::deflated("p", body);
         ByteBuffer cut = ziptest::deflateRaw(m.data);
         // The first half of a valid stream: it breaks off before its final block ends.
         cut.resize(cut.size() / 2);
         m.rawData = cut;
         return m;
       },
       kDamagedDeflate},
      {"stream ends one byte short of the declared size",
       [body] {
         Member m = ziptest::deflated("p", body);
         // The stream gives 5,000 bytes where 5,001 are declared. The next case declares 4,999.
         // Both count as damage.
         m.declaredSize = body.size() + 1;
         return m;
       },
       kDamagedDeflate},
      {"stream runs one byte long",
       [body] {
         Member m = ziptest::deflated("p", body);
         m.declaredSize = body.size() - 1;
         return m;
       },
       kDamagedDeflate},
      {"stream expands far beyond its size",
       [body] {
         Member m = ziptest::deflated("p", body);
         // 5,000 bytes against 10 declared gets the sentence for expansion, where a single byte
         // too many counts as damage.
         m.declaredSize = 10;
         return m;
       },
       kExpands},
      {"unused input after the stream",
       [body] {
         Member m = ziptest::deflated("p", body);
         ByteBuffer padded = ziptest::deflateRaw(m.data);
         // The stream before this byte is complete and gives the right data. Only the unread input
         // after it causes the refusal.
         padded.push_back(0);
         m.rawData = padded;
         return m;
       },
       kDamagedDeflate},
      {"garbage deflate data",
       [] {
         Member m = ziptest::deflated("p", "hello");
         // The low three bits of 0xFF announce a final block of type 3, which deflate reserves, so
         // decoding fails at once.
         m.rawData = ByteBuffer{0xFF, 0xFF, 0xFF, 0xFF};
         return m;
       },
       kDamagedDeflate},
      {"stored size mismatch",
       [] {
         Member m = ziptest::stored("p", "hello");
         m.declaredSize = 4;
         return m;
       },
       kWrongSize},
      {"unsupported method",
       [] {
         Member m = ziptest::stored("p", "hello");
         m.method = 12;
         return m;
       },
       kUnsupportedMethod},
      {"local method differs",
       [] {
         Member m = ziptest::stored("p", "hello");
         // The directory says stored and the local header says deflated. The two must agree before
         // any data is read.
         m.localMethod = 8;
         return m;
       },
       kBadLocalHeader},
      {"data past the end of the file",
       [] {
         // Declared compressed size within the file, but more than follows the data start.
         Member m = ziptest::stored("p", "hello");
         // One less than the file size passes the check on opening. The data starts after the
         // 30-byte header and the one-byte name, so for a file of N bytes it would end at 31 + N -
         // 1, which is 30 past the end. The next line sets both sizes equal, so that a mismatch
         // between them is not what gets reported.
         m.declaredCompressed = ziptest::build({ziptest::stored("p", "hello")}).size() - 1;
         m.declaredSize = m.declaredCompressed;
         return m;
       },
       kTruncatedData},
      {"declared size above 64 MB",
       [] {
         Member m = ziptest::stored("p", "hello");
         m.declaredSize = zip_limits::kMaximumMemberSize + 1;
         return m;
       },
       std::string(kMissingOrLarge) + "p"},
  };
}

TEST(NativeArchive, RefusesDamagedMembers) {
  for (const ReadCase& c : readCases()) EXPECT_EQ(readError(build({c.make()}), "p"), c.expected) << c.label;
  // A missing member gets the same sentence as one above the size limit, followed by the name
  // asked for.
  EXPECT_EQ(readError(build({ziptest::stored("p", "x")}), "q"), std::string(kMissingOrLarge) + "q");
  ByteBuffer broken = build({ziptest::stored("p", "hello")});
  // The first local header starts at byte 0. The directory is untouched, so the archive still
  // opens and the damage shows only on reading.
  broken[0] = 'X';
  EXPECT_EQ(readError(broken, "p"), kBadLocalHeader);
}

TEST(NativeArchive, ReadsAMemberOfExactlySixtyFourMegabytes) {
  Member m;
  m.name = "big";
  // Zero bytes deflate to a tiny fraction of their size, so the archive stays far below the file
  // limit. It also shows that a very high ratio is accepted when the declared size is true.
  m.data.assign(static_cast<std::size_t>(zip_limits::kMaximumMemberSize), 0);
  const ByteBuffer archive = build({m});
  Outcome<NativeArchive> opened = openBytes(archive);
  ASSERT_TRUE(opened);
  Outcome<ByteBuffer> read = opened->readEntry("big");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->size(), zip_limits::kMaximumMemberSize);
}

TEST(NativeArchive, CheckedOffsetStaysInsideTheFile) {
  Outcome<NativeArchive> archive = openBytes(build({}));
  ASSERT_TRUE(archive);
  // The empty archive is just its 22-byte end record, so offset 0 holds that record's signature.
  // 14 + 8 = 22 ends exactly at the end of the file, and 15 + 8 = 23 is one byte too far.
  EXPECT_EQ(archive->checkedOffset(0, 4).value(), 0x06054b50u);
  EXPECT_EQ(archive->checkedOffset(14, 8).value(), 0u);
  EXPECT_FALSE(archive->checkedOffset(15, 8));
  // The largest 64-bit offset plus 2 wraps round to 1, so a check that simply added the two would
  // let it through.
  EXPECT_FALSE(archive->checkedOffset(~std::uint64_t{0}, 2));
}

TEST(NativeArchive, StoppedTokenCancelsTheDirectoryWalkAndInflation) {
  const ByteBuffer archive = build({ziptest::deflated("p", std::string(300'000, 'q'))});
  auto token = std::make_shared<OperationCancellation>();
  // Opened before the token is stopped, so that the read below has an archive to work on.
  Outcome<NativeArchive> opened = openBytes(archive);
  ASSERT_TRUE(opened);
  token->stop();
  // The stopped token applies to the work done while this scope lives, here to all three calls
  // below.
  CancellationScope scope(token);
  EXPECT_THROW((void)openBytes(archive), UserCancelledError);
  EXPECT_THROW((void)opened->readEntry("p"), UserCancelledError);
  const NativeArchive::Entry entry = *opened->entry("p");
  const ByteBuffer compressed = ziptest::deflateRaw(ByteBuffer(300'000, 'q'));
  // Calls the inflation directly, which shows that it looks at the token itself and does not rely
  // on readEntry to do so.
  EXPECT_THROW((void)inflateRawPart(compressed.data(), compressed.size(), entry), UserCancelledError);
}

}  // namespace
}  // namespace tarnell
