// A large written part is compressed in pieces side by side, and the check of the packed package
// inflates those pieces side by side against the part's bytes read before packing. The pieces
// must inflate as the one pass does, and whatever the pieces cannot show (a damaged piece, pieces
// that do not fit the member, bytes that are not the member's, XML at fault) must end in the
// one-pass check's own verdict.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../package-reader/zip_builder.h"
#include "corpus_folder.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/ArchiveUpdate.h"
#include "package-writer/SaveVerification.h"
#include "package/NativeArchive.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

constexpr std::size_t kShortestPiece = std::size_t(1) << 18;

// Text of exactly `length` bytes that compresses about as a worksheet does.
std::string pieceCheckText(std::size_t length, std::uint32_t seed) {
  std::string text(length, '\0');
  std::uint32_t state = seed;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = "<row r=\"0123456789\"><c t=\"s\"><v></v></c></row>"[(state >> 16) % 46];
  }
  return text;
}

// A worksheet of about `length` bytes.
std::string pieceCheckRows(std::size_t length) {
  std::string rows;
  for (int row = 1; rows.size() < length; ++row)
    rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
            std::to_string(row * 7919 % 100'003) + "</v></c><c r=\"B" + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" +
            std::to_string(row * 31 % 977) + " units</t></is></c></row>";
  return rows;
}

struct PieceCheckPackage {
  SharedBytes source;
  SharedBytes result;
  std::vector<DeflatedMemberPieces> pieces;
};

// `source` with `name` written as `bytes`, packed as the save packs it.
PieceCheckPackage pieceCheckPack(const SharedBytes& source, const std::string& name, const std::string& bytes) {
  PieceCheckPackage made;
  made.source = source;
  Outcome<NativeArchive> archive = NativeArchive::fromBytes(source);
  EXPECT_TRUE(archive.ok());
  if (!archive) return made;
  Outcome<ByteBuffer> updated = updateArchiveInMemory(
      *archive, {writtenMemberFromBytes(name, std::make_shared<const std::string>(bytes))}, {}, &made.pieces);
  EXPECT_TRUE(updated.ok()) << (updated ? "" : updated.error().message);
  if (updated) made.result = std::make_shared<const ByteBuffer>(std::move(updated).value());
  return made;
}

SharedBytes pieceCheckSourceOf(const savetest::Parts& parts) {
  std::vector<ziptest::Member> members;
  for (const auto& [name, bytes] : parts) members.push_back(ziptest::deflated(name, bytes));
  return ziptest::share(ziptest::build(members));
}

// The part as the save checks it before packing, with the pieces its member was deflated in.
CheckedWrittenPart pieceCheckPart(const std::string& name, const std::string& bytes,
                                  const std::vector<DeflatedMemberPieces>& pieces) {
  CheckedWrittenPart part;
  part.name = name;
  part.bytes = std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end());
  part.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  part.xml = true;
  for (const DeflatedMemberPieces& member : pieces)
    if (member.name == name) part.pieces = member.pieces;
  return part;
}

// Where the member's compressed bytes start in the package.
std::size_t pieceCheckDataStart(const SharedBytes& package, const std::string& name) {
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(package);
  EXPECT_TRUE(parsed.ok());
  if (!parsed) return 0;
  const NativeArchive::Entry* entry = nullptr;
  const Outcome<const std::uint8_t*> data = parsed->entryData(name, entry);
  EXPECT_TRUE(data.ok());
  return data ? static_cast<std::size_t>(*data - package->data()) : 0;
}

std::string pieceCheckVerdict(const Outcome<std::vector<std::string>>& checked) {
  if (!checked) return "refused: " + checked.error().message;
  std::string names = "accepted:";
  for (const std::string& name : *checked) names += " " + name;
  return names;
}

// Every length around the pieces' edges: nothing, one byte, one piece less a byte, exactly one,
// one and a byte, several, and lengths where the pieces grow past 256 KiB.
TARNELL_HEAVY_TEST(SavePieceCheck, PiecesOfEveryLengthInflateSideBySideAsTheOnePassDoes) {
  const SharedBytes source = ziptest::share(ziptest::build({ziptest::deflated("[Content_Types].xml", "<Types/>")}));
  const std::vector<std::size_t> lengths{0,
                                         1,
                                         kShortestPiece - 1,
                                         kShortestPiece,
                                         kShortestPiece + 1,
                                         3 * kShortestPiece + 17,
                                         32 * kShortestPiece,
                                         32 * kShortestPiece + 1,
                                         12'000'000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string bytes = pieceCheckText(length, static_cast<std::uint32_t>(length) + 7);
    const PieceCheckPackage made = pieceCheckPack(source, "xl/part.bin", bytes);
    ASSERT_TRUE(made.result);
    Outcome<NativeArchive> parsed = NativeArchive::fromBytes(made.result);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    Outcome<ByteBuffer> onePass = parsed->readEntry("xl/part.bin");
    ASSERT_TRUE(onePass.ok()) << onePass.error().message;
    EXPECT_TRUE(std::string(onePass->begin(), onePass->end()) == bytes);

    const std::size_t pieceLength = deflatePieceLength(length);
    EXPECT_GE(pieceLength, kShortestPiece);
    EXPECT_LE(pieceLength, std::size_t(1) << 20);
    const std::size_t count = length == 0 ? 1 : (length + pieceLength - 1) / pieceLength;
    const CheckedWrittenPart part = pieceCheckPart("xl/part.bin", bytes, made.pieces);
    if (count == 1 || length < 2) {
      // One piece is the one pass itself: nothing to share out, nothing recorded.
      EXPECT_TRUE(made.pieces.empty());
      EXPECT_FALSE(memberInflatesTo(*parsed, "xl/part.bin", part));
      continue;
    }
    ASSERT_EQ(part.pieces.size(), count);
    for (std::size_t i = 0; i + 1 < count; ++i) EXPECT_EQ(part.pieces[i].part, (i + 1) * pieceLength) << i;
    EXPECT_EQ(part.pieces.back().part, length);
    EXPECT_EQ(part.pieces.back().compressed, parsed->entry("xl/part.bin")->compressed);
    EXPECT_TRUE(memberInflatesTo(*parsed, "xl/part.bin", part));
  }
}

// A damaged piece, pieces that do not fit the member and bytes that are not the member's are
// never taken for the member: the one-pass check decides, with its own sentence.
TARNELL_HEAVY_TEST(SavePieceCheck, WhatThePiecesCannotShowGoesToTheOnePassCheck) {
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const savetest::Parts sourceParts = savetest::twoSheetParts({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""});
  const SharedBytes source = pieceCheckSourceOf(sourceParts);
  const std::string written = savetest::twoSheetParts({pieceCheckRows(3'000'000), ""}).at(sheet);
  const PieceCheckPackage made = pieceCheckPack(source, sheet, written);
  ASSERT_TRUE(made.result);
  const CheckedWrittenPart sound = pieceCheckPart(sheet, written, made.pieces);
  ASSERT_GE(sound.pieces.size(), 3u);
  Outcome<NativeArchive> parsed = NativeArchive::fromBytes(made.result);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(memberInflatesTo(*parsed, sheet, sound));
  const std::string onePass = pieceCheckVerdict(verifyWrittenPackage(made.result, source));
  EXPECT_EQ(onePass, "accepted: " + sheet);
  EXPECT_EQ(pieceCheckVerdict(verifyWrittenPackage(made.result, source, {sound})), onePass);

  // One byte changed in the first, a middle and the last piece's compressed bytes.
  const std::size_t start = pieceCheckDataStart(made.result, sheet);
  const std::size_t middle = sound.pieces.size() / 2;
  for (const std::size_t at : {std::size_t(100), static_cast<std::size_t>(sound.pieces[middle - 1].compressed + 40),
                               static_cast<std::size_t>(sound.pieces.back().compressed - 20)}) {
    SCOPED_TRACE(at);
    ByteBuffer damaged = *made.result;
    damaged[start + at] ^= 0x5A;
    const SharedBytes broken = std::make_shared<const ByteBuffer>(std::move(damaged));
    Outcome<NativeArchive> brokenArchive = NativeArchive::fromBytes(broken);
    ASSERT_TRUE(brokenArchive.ok());
    EXPECT_FALSE(memberInflatesTo(*brokenArchive, sheet, sound));
    const std::string refused = pieceCheckVerdict(verifyWrittenPackage(broken, source));
    EXPECT_EQ(refused.rfind("refused: ", 0), 0u) << refused;
    EXPECT_EQ(pieceCheckVerdict(verifyWrittenPackage(broken, source, {sound})), refused);
  }

  // Two pieces taken as one still start and end where the one pass stands between blocks.
  CheckedWrittenPart merged = sound;
  merged.pieces.erase(merged.pieces.begin() + static_cast<std::ptrdiff_t>(middle));
  EXPECT_TRUE(memberInflatesTo(*parsed, sheet, merged));

  // Pieces that do not fit: an end moved by a byte either way, a part end moved, two ends out
  // of order, the last end short of the member's, no pieces at all.
  std::vector<std::vector<DeflatedPieceEnd>> misfits;
  for (const std::int64_t shift : {-1, 1}) {
    std::vector<DeflatedPieceEnd> moved = sound.pieces;
    moved[middle].compressed = static_cast<std::uint64_t>(static_cast<std::int64_t>(moved[middle].compressed) + shift);
    misfits.push_back(moved);
  }
  std::vector<DeflatedPieceEnd> partMoved = sound.pieces;
  partMoved[0].part += 1;
  misfits.push_back(partMoved);
  std::vector<DeflatedPieceEnd> swapped = sound.pieces;
  std::swap(swapped[0], swapped[1]);
  misfits.push_back(swapped);
  misfits.emplace_back(sound.pieces.begin(), sound.pieces.end() - 1);
  misfits.emplace_back();
  for (const std::vector<DeflatedPieceEnd>& pieces : misfits) {
    CheckedWrittenPart misfit = sound;
    misfit.pieces = pieces;
    EXPECT_FALSE(memberInflatesTo(*parsed, sheet, misfit)) << pieces.size();
    EXPECT_EQ(pieceCheckVerdict(verifyWrittenPackage(made.result, source, {misfit})), onePass);
  }

  // Bytes that are not the member's: one byte changed (its checksum taken anew), or one more.
  for (const std::string& other : {std::string(written).replace(written.size() / 2, 1, "7"), written + " "}) {
    const CheckedWrittenPart notTheMember = pieceCheckPart(sheet, other, made.pieces);
    EXPECT_FALSE(memberInflatesTo(*parsed, sheet, notTheMember));
    EXPECT_EQ(pieceCheckVerdict(verifyWrittenPackage(made.result, source, {notTheMember})), onePass);
  }
}

// The check made before packing reads the part's XML as the one-pass check does: a sound part
// is accepted for what it holds, and a part at fault is named by the one-pass check.
TEST(SavePieceCheck, ThePartsXmlIsJudgedAsTheOnePassCheckJudgesIt) {
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const SharedBytes source = pieceCheckSourceOf(savetest::twoSheetParts({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""}));
  const std::string sound = savetest::twoSheetParts({pieceCheckRows(2'000'000), ""}).at(sheet);
  std::string unclosed = sound;
  unclosed.replace(unclosed.find("</c>", unclosed.size() / 2), 4, "<c>");
  std::string cut = sound;
  cut.resize(cut.rfind("</sheetData>"));
  const struct {
    const std::string& bytes;
    bool wellFormed;
  } cases[] = {{sound, true}, {unclosed, false}, {cut, false}};
  for (const auto& [bytes, wellFormed] : cases) {
    SCOPED_TRACE(bytes.size());
    savetest::ScratchFolder scratch;
    const std::filesystem::path file = scratch.path() / "sheet1.xml";
    {
      std::ofstream out(file, std::ios::binary);
      out << bytes;
      ASSERT_TRUE(out.good());
    }
    std::optional<CheckedWrittenPart> read = checkWrittenPartFile(sheet, file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->bytes->size(), bytes.size());
    EXPECT_EQ(read->xml.ok(), wellFormed);
    const PieceCheckPackage made = pieceCheckPack(source, sheet, bytes);
    ASSERT_TRUE(made.result);
    for (const DeflatedMemberPieces& member : made.pieces)
      if (member.name == sheet) read->pieces = member.pieces;
    ASSERT_FALSE(read->pieces.empty());
    Outcome<NativeArchive> parsed = NativeArchive::fromBytes(made.result);
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(memberInflatesTo(*parsed, sheet, *read));
    const std::string onePass = pieceCheckVerdict(verifyWrittenPackage(made.result, source));
    EXPECT_EQ(onePass == "accepted: " + sheet, wellFormed) << onePass;
    EXPECT_EQ(pieceCheckVerdict(verifyWrittenPackage(made.result, source, {*read})), onePass);
  }
  EXPECT_FALSE(checkWrittenPartFile(sheet, "/nonexistent/sheet1.xml").has_value());
}

// A real workbook whose one sheet part is over 7 MB, edited at both ends and saved: the part is
// checked before packing and its member checked in pieces, and both our reader and LibreOffice
// read the saved cells back as they were set.
TEST(SavePieceCheck, ALargeSheetSavedInPiecesReadsBackInBothReaders) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path original = std::filesystem::path(TARNELL_CORPUS_DIR) / "bug62181.xlsx";
  if (!std::filesystem::exists(original)) GTEST_SKIP() << "The corpus lacks bug62181.xlsx.";
  Workbook book = savetest::importedWorkbook(original);
  ASSERT_EQ(book.sheets.size(), 1u);
  Sheet& sheet = book.sheets[0];
  std::int64_t lastRow = 0;
  for (const auto& [address, cell] : sheet.cells) lastRow = std::max(lastRow, address.row);
  ASSERT_GT(lastRow, 10'000);
  for (const auto& [row, typed] : {std::pair<std::int64_t, std::string>{0, "5"}, {lastRow / 2, "-12.5"}, {lastRow, "8"}}) {
    Cell cell = sheet.cellAt(row, 0);
    cell.retype(typed);
    ASSERT_TRUE(sheet.setCell(row, 0, cell));
  }
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "saved.xlsx";
  SaveReport report;
  SaveOptions options;
  options.importer = importSavedPackage;
  options.report = &report;
  const Outcome<void> written = writeWorkbookPackage(book, saved, options);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_TRUE(report.packedFromSource);
  EXPECT_NE(std::find(report.rewrittenParts.begin(), report.rewrittenParts.end(), "xl/worksheets/sheet1.xml"),
            report.rewrittenParts.end());
  EXPECT_GT(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml").size(), 4 * kShortestPiece);

  const auto columnA = [lastRow](const Workbook& read) {
    std::vector<std::string> inputs;
    if (read.sheets.empty()) return inputs;
    for (std::int64_t row = 0; row <= lastRow; ++row) {
      const Cell* cell = read.sheets[0].cells.find(Address{row, 0});
      inputs.push_back(cell ? cell->input : std::string());
    }
    return inputs;
  };
  const std::vector<std::string> expected = columnA(book);
  EXPECT_EQ(expected.front(), "5");
  EXPECT_EQ(expected.back(), "8");
  EXPECT_EQ(columnA(savetest::importedWorkbook(saved)), expected);
  if (const std::optional<Workbook> other = savetest::libreOfficeWorkbook(saved)) {
    EXPECT_EQ(columnA(*other), expected);
  }
}

}  // namespace
}  // namespace tarnell
