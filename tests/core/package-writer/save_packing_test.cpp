// Saving without unpacking: the writers see the source's parts through the package folder, the
// archiver updates a copy of the source, and the check reads only what the save changed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../package-reader/zip_builder.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/ArchiveUpdate.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "package/ExcelArchive.h"
#include "package/NativeArchive.h"
#include "platform/FileAccess.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;
using savetest::Parts;

// A member as the archive holds it: its method and its bytes as stored (compressed).
struct PackedMember {
  std::uint32_t method = 0;
  ByteBuffer data;
  bool operator==(const PackedMember&) const = default;
};

PackedMember packedMember(const SharedBytes& archive, std::string_view name) {
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(archive);
  EXPECT_TRUE(parsed.ok());
  if (!parsed) return {};
  const NativeArchive::Entry* entry = parsed->entry(name);
  EXPECT_NE(entry, nullptr) << name;
  if (!entry) return {};
  const ByteBuffer& bytes = *archive;
  const std::size_t start = entry->offset + 30 + ziptest::get(bytes, entry->offset + 26, 2) +
                            ziptest::get(bytes, entry->offset + 28, 2);
  return {entry->method, ByteBuffer(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(start + entry->compressed))};
}

std::vector<std::string> packedMemberNames(const SharedBytes& archive) {
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(archive);
  EXPECT_TRUE(parsed.ok());
  return parsed ? parsed->names() : std::vector<std::string>{};
}

std::string packedText(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The two-sheet package in an order of its own (not sorted), with a folder entry, a stored
// member and a part no writer reads.
ByteBuffer scrambledTwoSheetPackage(const Parts& parts) {
  std::vector<ziptest::Member> members;
  const auto add = [&](const std::string& name) { members.push_back(ziptest::deflated(name, parts.at(name))); };
  add("[Content_Types].xml");
  add("_rels/.rels");
  members.push_back(ziptest::stored("docProps/", ""));
  members.push_back(ziptest::stored("docProps/app.xml", R"(<Properties><Application>Elsewhere</Application></Properties>)"));
  add("xl/worksheets/sheet2.xml");
  add("xl/styles.xml");
  add("xl/workbook.xml");
  add("xl/calcChain.xml");
  add("xl/worksheets/sheet1.xml");
  add("xl/_rels/workbook.xml.rels");
  return ziptest::build(members);
}

Cell packedInputCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

TEST(SavePacking, UntouchedPartsKeepTheirCompressedBytesAndPlacesRemovedGoNewComeLast) {
  const Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)", ""});
  Sheet first = savetest::namedSheet("S1", "Sheet1");
  first.cells.set({0, 0}, packedInputCell("1"));
  Workbook book = savetest::bookWithSource(parts, {first, savetest::namedSheet("S2", "Sheet2")});
  const SharedBytes source = std::make_shared<const ByteBuffer>(scrambledTwoSheetPackage(parts));
  book.source.edit().archive = PackageBytes(source);

  // A changed constant and a new sheet: the first sheet, the workbook part, its relationships
  // and the content types are rewritten, the calculation chain goes and a new part comes.
  Workbook edited = book;
  edited.sheets[0].cells.set({0, 0}, packedInputCell("5"));
  Sheet added = savetest::namedSheet("S3", "Added");
  added.cells.set({0, 0}, packedInputCell("9"));
  edited.sheets.push_back(added);

  SaveReport report;
  SaveOptions options;
  options.report = &report;
  Outcome<SharedBytes> saved = encodeWorkbookPackage(edited, options);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_TRUE(report.packedFromSource);
  const SharedBytes result = *saved;

  EXPECT_EQ(packedMemberNames(result),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "xl/worksheets/sheet2.xml",
                                      "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet3.xml"}));
  for (const char* untouched : {"_rels/.rels", "docProps/app.xml", "xl/worksheets/sheet2.xml", "xl/styles.xml"})
    EXPECT_EQ(packedMember(result, untouched), packedMember(source, untouched)) << untouched;
  std::vector<std::string> rewritten = report.rewrittenParts;
  std::sort(rewritten.begin(), rewritten.end());
  EXPECT_EQ(rewritten, (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
                                                 "xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml"}));

  ImportOutcome reopened = importExcelWorkbook(result);
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_EQ(reopened->sheets.size(), 3u);
  EXPECT_EQ(reopened->sheets[0].cells.find({0, 0})->input, "5");
  EXPECT_EQ(reopened->sheets[2].name, "Added");
  EXPECT_EQ(reopened->sheets[2].cells.find({0, 0})->input, "9");
}

// The writers' view of a folder that stands for a source package.
TEST(SavePacking, AFolderBackedByTheSourceReadsWritesAndRemovesParts) {
  const Parts parts = savetest::twoSheetParts();
  std::vector<ziptest::Member> members{ziptest::stored("xl/", "")};
  for (const auto& [name, bytes] : parts) members.push_back(ziptest::deflated(name, bytes));
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(ziptest::share(ziptest::build(members)));
  ASSERT_TRUE(archive.ok());
  savetest::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "package";
  {
    SourceBackedFolder backed(folder, *archive);
    EXPECT_TRUE(packagePartExists("xl/styles.xml", folder));
    EXPECT_FALSE(packagePartExists("xl/", folder));
    EXPECT_FALSE(packagePartExists("xl/absent.xml", folder));
    EXPECT_EQ(loadPackagePartBytes("xl/calcChain.xml", folder), parts.at("xl/calcChain.xml"));
    EXPECT_EQ(localNameOf(loadPackagePart("xl/workbook.xml", folder).root()), "workbook");
    // Reading unpacks nothing.
    EXPECT_FALSE(fs::exists(folder));

    // The same bytes written back are no change; other bytes and new parts are.
    ASSERT_TRUE(writeFileInside(folder, "xl/styles.xml", parts.at("xl/styles.xml")));
    ASSERT_TRUE(writeFileInside(folder, "xl/workbook.xml", "<workbook/>"));
    ASSERT_TRUE(writeFileInside(folder, "xl/metadata.xml", "<metadata/>"));
    EXPECT_EQ(loadPackagePartBytes("xl/workbook.xml", folder), "<workbook/>");
    EXPECT_TRUE(removePackagePart("xl/calcChain.xml", folder));
    EXPECT_FALSE(removePackagePart("xl/calcChain.xml", folder));
    EXPECT_FALSE(packagePartExists("xl/calcChain.xml", folder));
    EXPECT_TRUE(removePackagePart("xl/metadata.xml", folder));

    std::vector<std::string> names = packagePartNames(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                               "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                               "xl/worksheets/sheet2.xml"}));
    const SourceBackedFolder::Changes changes = backed.changes();
    EXPECT_EQ(changes.written, (std::vector<std::string>{"xl/workbook.xml"}));
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"xl/", "xl/calcChain.xml"}));

    backed.unpackRemaining();
    Outcome<std::string> unpacked = readFileBytes(folder / "xl/worksheets/sheet2.xml", 1'000'000);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, parts.at("xl/worksheets/sheet2.xml"));
    EXPECT_FALSE(fs::exists(folder / "xl/calcChain.xml"));
  }
  // Without the source behind it the folder holds only its files.
  EXPECT_FALSE(packagePartExists("xl/calcChain.xml", folder));
  EXPECT_TRUE(packagePartExists("xl/worksheets/sheet2.xml", folder));
}

// The archiver takes part names literally, keeps the places of replaced entries and the bytes
// of the others, and appends new ones.
TEST(SavePacking, TheArchiverUpdatesACopyOfTheSourceInPlace) {
  const std::vector<ziptest::Member> members{
      ziptest::deflated("[Content_Types].xml", "<Types/>"), ziptest::deflated("a[1].xml", "<a/>"),
      ziptest::deflated("a1.xml", "<one/>"), ziptest::stored("keep.bin", "kept as stored"),
      ziptest::deflated("xl/b.xml", "<b/>")};
  const SharedBytes source = ziptest::share(ziptest::build(members));
  savetest::ScratchFolder scratch;
  const fs::path package = scratch.path() / "package";
  const fs::path file = scratch.path() / "result.xlsx";
  ASSERT_TRUE(writeFileInside(scratch.path(), "result.xlsx", packageText(*source)));
  ASSERT_TRUE(writeFileInside(package, "[Content_Types].xml", "<Types><Override/></Types>"));
  ASSERT_TRUE(writeFileInside(package, "-lead.xml", "<lead/>"));
  ASSERT_TRUE(writeFileInside(package, "xl/new.xml", "<new/>"));

  // Nothing to do leaves the file as it was.
  ASSERT_TRUE(updatePackageArchive(file, package, {}, {}));
  EXPECT_EQ(savetest::readBytes(file), *source);

  const Outcome<void> updated =
      updatePackageArchive(file, package, {"-lead.xml", "[Content_Types].xml", "xl/new.xml"}, {"a[1].xml"});
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  const SharedBytes result = std::make_shared<const ByteBuffer>(savetest::readBytes(file));
  EXPECT_EQ(packedMemberNames(result), (std::vector<std::string>{"[Content_Types].xml", "a1.xml", "keep.bin", "xl/b.xml",
                                                           "-lead.xml", "xl/new.xml"}));
  for (const char* kept : {"a1.xml", "keep.bin", "xl/b.xml"})
    EXPECT_EQ(packedMember(result, kept), packedMember(source, kept)) << kept;
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(result);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(packedText(*parsed->readEntry("[Content_Types].xml")), "<Types><Override/></Types>");
  EXPECT_EQ(packedText(*parsed->readEntry("-lead.xml")), "<lead/>");
}

// A member's whole record in the archive: from its local header to the next member's (or the
// central directory), so data descriptors and anything else the writer left there count too.
ByteBuffer memberRecord(const SharedBytes& archive, std::string_view name) {
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(archive);
  EXPECT_TRUE(parsed.ok());
  if (!parsed || !parsed->entry(name)) return {};
  const std::uint64_t start = parsed->entry(name)->offset;
  std::uint64_t end = archive->size();
  for (const std::string& other : parsed->names()) {
    const NativeArchive::Entry* entry = parsed->entry(other);
    if (entry->offset > start) end = std::min(end, entry->offset);
    end = std::min(end, entry->central);
  }
  return ByteBuffer(archive->begin() + static_cast<std::ptrdiff_t>(start),
                    archive->begin() + static_cast<std::ptrdiff_t>(end));
}

// Members written with a data descriptor after their data, signed or not.
ziptest::Member describedMember(std::string name, std::string_view text, bool signedDescriptor) {
  ziptest::Member member = ziptest::deflated(std::move(name), text);
  ByteBuffer data = ziptest::deflateRaw(member.data);
  member.declaredCompressed = data.size();
  member.flags = 0x8;
  ByteBuffer descriptor(signedDescriptor ? 16 : 12);
  std::size_t at = 0;
  if (signedDescriptor) ziptest::put(descriptor, at, 0x08074b50u, 4), at += 4;
  ziptest::put(descriptor, at, crc32(0, member.data.data(), static_cast<uInt>(member.data.size())), 4);
  ziptest::put(descriptor, at + 4, data.size(), 4);
  ziptest::put(descriptor, at + 8, member.data.size(), 4);
  data.insert(data.end(), descriptor.begin(), descriptor.end());
  member.rawData = data;
  return member;
}

// The update made in memory: kept members are carried over byte for byte (descriptors, ZIP64
// fields and the archive comment included), a written part keeps its member's place, new ones
// come last, and a part of several megabytes, compressed in pieces, reads back whole.
TEST(SavePacking, TheInMemoryUpdateCarriesKeptMembersOverByteForByte) {
  ziptest::Member wide = ziptest::deflated("wide64.xml", "<wide/>");
  wide.zip64 = true;
  std::vector<ziptest::Member> members{ziptest::deflated("[Content_Types].xml", "<Types/>"),
                                       describedMember("signed.xml", "<signed/>", true),
                                       describedMember("unsigned.xml", "<unsigned/>", false),
                                       wide,
                                       ziptest::stored("keep.bin", "kept as stored"),
                                       ziptest::deflated("gone.xml", "<gone/>"),
                                       ziptest::deflated("xl/b.xml", "<b/>")};
  ziptest::Options options;
  options.comment = "the source's comment";
  const SharedBytes source = ziptest::share(ziptest::build(members, options));
  Outcome<NativeArchive> archive = NativeArchive::fromBytes(source);
  ASSERT_TRUE(archive.ok()) << archive.error().message;

  std::string large;
  for (int row = 1; large.size() < 3'500'000; ++row)
    large += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
             std::to_string(row * 7919 % 100'003) + "</v></c></row>";
  const std::vector<WrittenMember> written{
      writtenMemberFromBytes("xl/b.xml", std::make_shared<const std::string>(large)),
      writtenMemberFromBytes("empty.xml", std::make_shared<const std::string>()),
      writtenMemberFromBytes("x", std::make_shared<const std::string>("x"))};
  Outcome<ByteBuffer> updated = updateArchiveInMemory(*archive, written, {"gone.xml"});
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  const SharedBytes result = ziptest::share(std::move(updated).value());

  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(result);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->names(), (std::vector<std::string>{"[Content_Types].xml", "signed.xml", "unsigned.xml", "wide64.xml",
                                                       "keep.bin", "xl/b.xml", "empty.xml", "x"}));
  for (const char* kept : {"[Content_Types].xml", "signed.xml", "unsigned.xml", "wide64.xml", "keep.bin"}) {
    EXPECT_EQ(memberRecord(result, kept), memberRecord(source, kept)) << kept;
    Outcome<ByteBuffer> before = archive->readEntry(kept);
    Outcome<ByteBuffer> after = parsed->readEntry(kept);
    ASSERT_TRUE(after.ok()) << kept << ": " << after.error().message;
    EXPECT_EQ(*after, *before) << kept;
  }
  Outcome<ByteBuffer> rewritten = parsed->readEntry("xl/b.xml");
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().message;
  EXPECT_EQ(packedText(*rewritten), large);
  EXPECT_EQ(parsed->entry("xl/b.xml")->method, 8u);
  EXPECT_LT(parsed->entry("xl/b.xml")->compressed, large.size() / 3);
  // Parts that do not shrink are stored, as the zip tool stores them.
  EXPECT_EQ(parsed->entry("x")->method, 0u);
  EXPECT_EQ(packedText(*parsed->readEntry("x")), "x");
  EXPECT_TRUE(parsed->readEntry("empty.xml")->empty());
  const std::string tail(result->end() - static_cast<std::ptrdiff_t>(options.comment.size()), result->end());
  EXPECT_EQ(tail, options.comment);
}

// Pieces compressed side by side form one stream: any split point inflates to the input.
TEST(SavePacking, ParallelDeflateInflatesToItsInput) {
  for (const std::size_t length : {std::size_t(0), std::size_t(1), (std::size_t(1) << 20) - 1, std::size_t(1) << 20,
                                   (std::size_t(1) << 20) + 1, std::size_t(5'300'001)}) {
    std::string input(length, '\0');
    std::uint32_t state = 12345;
    for (char& c : input) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>("<row>0123456789</c>"[(state >> 16) % 19]);
    }
    const WrittenMember member = writtenMemberFromBytes("part.xml", std::make_shared<const std::string>(input));
    const DeflatedBytes deflated = deflateRawParallel(member.size, member.read, kPackageDeflateLevel);
    ASSERT_TRUE(deflated.complete) << length;
    EXPECT_EQ(deflated.crc, static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), length)))
        << length;
    NativeArchive::Entry entry;
    entry.size = length;
    entry.compressed = deflated.compressed.size();
    entry.method = 8;
    Outcome<ByteBuffer> inflated = inflateRawPart(deflated.compressed.data(), deflated.compressed.size(), entry);
    ASSERT_TRUE(inflated.ok()) << length << ": " << inflated.error().message;
    EXPECT_EQ(packedText(*inflated), input) << length;
  }
}

// Parts the save kept are checked for integrity only: a damaged one is refused as the reader
// refuses it, one that is not XML at all is not parsed.
TEST(SavePacking, TheCheckReadsKeptPartsForIntegrityOnly) {
  const Parts parts = savetest::twoSheetParts();
  const auto packageWith = [&](ziptest::Member extra) {
    std::vector<ziptest::Member> members;
    for (const auto& [name, bytes] : parts) members.push_back(ziptest::deflated(name, bytes));
    members.push_back(std::move(extra));
    return ziptest::share(ziptest::build(members));
  };
  ziptest::Member damaged = ziptest::deflated("docProps/custom.xml", "<Properties/>");
  damaged.crc = 0x1234u;
  const SharedBytes broken = packageWith(damaged);
  const auto refused = verifyWrittenPackage(broken, broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, zip_messages::kBadCrc);

  const SharedBytes unparsed = packageWith(ziptest::deflated("docProps/custom.xml", "<Properties><unclosed>"));
  const auto kept = verifyWrittenPackage(unparsed, unparsed);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_TRUE(kept->empty());
  // The same bytes as a rewritten part are parsed and refused.
  EXPECT_FALSE(verifyWrittenPackage(unparsed, packageWith(ziptest::deflated("docProps/custom.xml", "<Properties/>"))).ok());
}

// Writing a package checks it on a thread of its own while the file is written: the check's
// refusal is the save's, the destination keeps its bytes and no working file is left beside it;
// an accepted package is the one the check alone accepts, reported the same way.
TEST(SavePacking, TheCheckBesideTheWriteDecidesWhetherTheFileIsReplaced) {
  const Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)", ""});
  Sheet first = savetest::namedSheet("S1", "Sheet1");
  first.cells.set({0, 0}, packedInputCell("1"));
  const auto editedBookWith = [&](ziptest::Member extra) {
    std::vector<ziptest::Member> members;
    for (const auto& [name, bytes] : parts) members.push_back(ziptest::deflated(name, bytes));
    members.push_back(std::move(extra));
    Workbook book = savetest::bookWithSource(parts, {first, savetest::namedSheet("S2", "Sheet2")});
    book.source.edit().archive = PackageBytes(ziptest::share(ziptest::build(members)));
    book.sheets[0].cells.set({0, 0}, packedInputCell("5"));
    return book;
  };
  savetest::ScratchFolder scratch;
  const fs::path destination = scratch.path() / "book.xlsx";
  const std::string previous = "the previous contents";
  ASSERT_TRUE(replaceFileAtomically(destination, previous).ok());
  const auto folderNames = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path()))
      names.push_back(entry.path().filename().string());
    return names;
  };

  // A kept part whose checksum is wrong: the patch carries it over as it stands, the check refuses.
  ziptest::Member damaged = ziptest::deflated("docProps/custom.xml", "<Properties/>");
  damaged.crc = 0x1234u;
  const Workbook refusedBook = editedBookWith(damaged);
  const Outcome<SharedBytes> refusedInline = encodeWorkbookPackage(refusedBook);
  ASSERT_FALSE(refusedInline.ok());
  EXPECT_EQ(refusedInline.error().message, zip_messages::kBadCrc);
  const Outcome<void> refusedWrite = writeWorkbookPackage(refusedBook, destination);
  ASSERT_FALSE(refusedWrite.ok());
  EXPECT_EQ(refusedWrite.error().message, zip_messages::kBadCrc);
  EXPECT_EQ(packedText(savetest::readBytes(destination)), previous);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"book.xlsx"});

  const Workbook soundBook = editedBookWith(ziptest::deflated("docProps/custom.xml", "<Properties/>"));
  SaveReport inlineReport;
  SaveOptions inlineOptions;
  inlineOptions.report = &inlineReport;
  const Outcome<SharedBytes> checked = encodeWorkbookPackage(soundBook, inlineOptions);
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  SaveReport writeReport;
  SaveOptions writeOptions;
  writeOptions.report = &writeReport;
  const Outcome<void> written = writeWorkbookPackage(soundBook, destination, writeOptions);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(folderNames(), std::vector<std::string>{"book.xlsx"});
  EXPECT_FALSE(writeReport.rewrittenParts.empty());
  EXPECT_EQ(writeReport.rewrittenParts, inlineReport.rewrittenParts);
  EXPECT_GT(writeReport.check.count(), 0);
  const fs::path inlineFile = scratch.path() / "inline.xlsx";
  ASSERT_TRUE(replaceFileAtomically(inlineFile, packageText(**checked)).ok());
  EXPECT_EQ(savetest::readPackage(destination), savetest::readPackage(inlineFile));
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(reopened->sheets[0].cells.find({0, 0})->input, "5");

  // A check never started (an unchanged book is written as its own bytes) accepts.
  PackageCheck none;
  EXPECT_TRUE(none.result().ok());
}

}  // namespace
}  // namespace tarnell
