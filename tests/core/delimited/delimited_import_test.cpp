// Delimited files made into workbooks: encodings, quoting, headers, column types, the limits
// checked while reading, the file read itself, and cancellation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/OperationCancellation.h"
#include "delimited/DelimitedFile.h"
#include "delimited/DelimitedImport.h"
#include "delimited/ImportPreview.h"
#include "delimited/TextDecoder.h"
#include "document/OpenWorkbook.h"

namespace tarnell {
namespace {

using CellInputs = std::map<std::string, std::string>;  // A1 text -> input

// Gives the stored cells of the first sheet by their A1 names. Cells that were never stored are
// missing from the map, so comparing whole maps also catches a cell that should not exist.
CellInputs importedInputs(const Workbook& book) {
  CellInputs inputs;
  for (const auto& [address, cell] : book.sheets.at(0).cells) inputs[cellKey(address)] = cell.input;
  return inputs;
}

// Writes the two bytes of each unit by hand, so the result does not depend on the byte order of
// the machine. U+00E9 becomes 00 E9 in big-endian order and E9 00 in little-endian order; a
// character beyond U+FFFF arrives as two units, each written in turn.
std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
  std::string bytes;
  if (mark) bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The braces make a string of exactly two characters, so the zero byte of a plain letter is
    // kept. Appending through a C string would end at it.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// One import and the complete set of cells it must leave. An input that starts with an apostrophe
// stands for text that could otherwise be read as something else.
struct ImportCase {
  std::string label;
  std::string data;
  DelimitedImportOptions options;
  CellInputs cells;
};

// The header is off unless a case asks for it, so the first line goes through the column types
// like the others.
DelimitedImportOptions optionsWith(ImportTextEncoding encoding, std::string delimiter = ",", bool header = false) {
  DelimitedImportOptions options;
  options.encoding = encoding;
  options.delimiter = std::move(delimiter);
  options.header = header;
  return options;
}

TEST(BuildImportedWorkbook, ImportsFilesAsTheirOptionsSay) {
  using E = ImportTextEncoding;
  DelimitedImportOptions typed = optionsWith(E::utf8, ",", true);
  // Type keys are zero-based columns of the file, counted before anything is skipped, and column 0
  // without an entry is read automatically. In the header line of the typed case 1,234 is unquoted
  // and so splits into C1 and D1. Below it the quoted "1,234.5" is one field of column 3, which
  // lands in C2 because column 2 is skipped, and loses its grouping to become 1234.5.
  typed.types = {{1, ImportColumnType::dateISO}, {2, ImportColumnType::skip}, {3, ImportColumnType::number}};
  DelimitedImportOptions comma = optionsWith(E::utf8, ";");
  // With the decimal comma the field 1,5 is stored as 1.5: inputs hold a point whatever the file
  // used.
  comma.decimalSeparator = ",";
  // Automatic reading shows in the expected inputs: 007 becomes '007 and keeps its zeros, 5 stays
  // a number, and =1+1 becomes '=1+1, so a formula in the file does not turn into a live one.
  const std::vector<ImportCase> cases = {
      {"quotes and an embedded line break", "name,note\r\n\"Smith, J\",\"two\nlines\"\r\n\"say \"\"hi\"\"\",x\r\n",
       optionsWith(E::utf8),
       {{"A1", "name"}, {"B1", "note"}, {"A2", "Smith, J"}, {"B2", "two\nlines"}, {"A3", "say \"hi\""},
        {"B3", "x"}}},
      {"a UTF-8 byte-order mark never reaches A1", "\xEF\xBB\xBFid,qty\n007,5\n", optionsWith(E::utf8),
       {{"A1", "id"}, {"B1", "qty"}, {"A2", "'007"}, {"B2", "5"}}},
      {"ragged rows leave the cells to their right empty", "a,b,c\n1\n2,3\n", optionsWith(E::utf8),
       {{"A1", "a"}, {"B1", "b"}, {"C1", "c"}, {"A2", "1"}, {"A3", "2"}, {"B3", "3"}}},
      {"automatic values: numbers, zero IDs, percentages, booleans, formulas, dates stay as the Part says",
       "0.5,00123,12%,TRUE,=1+1,2024-01-05,-3e2\n", optionsWith(E::utf8),
       {{"A1", "0.5"}, {"B1", "'00123"}, {"C1", "'12%"}, {"D1", "'TRUE"}, {"E1", "'=1+1"}, {"F1", "'2024-01-05"},
        {"G1", "-3e2"}}},
      {"a header row is text; typed columns below it; a skipped column moves the rest left",
       "007,2024-01-05,drop,1,234\n1,2024-01-05,drop,\"1,234.5\"\n", typed,
       {{"A1", "'007"}, {"B1", "'2024-01-05"}, {"C1", "'1"}, {"D1", "'234"}, {"A2", "1"}, {"B2", "45296.0"},
        {"C2", "1234.5"}}},
      {"the decimal comma with a semicolon delimiter", "1,5;2\n", comma, {{"A1", "1.5"}, {"B1", "2"}}},
      {"tab-separated", "a\tb,c\n1\t2\n", optionsWith(E::utf8, "\t"),
       {{"A1", "a"}, {"B1", "b,c"}, {"A2", "1"}, {"B2", "2"}}},
      {"UTF-16 with a little-endian mark", utf16(u"\u00E9t\u00E9,\u4E2D\n1,2\n", false, true), optionsWith(E::utf16),
       {{"A1", "\u00E9t\u00E9"}, {"B1", "\u4E2D"}, {"A2", "1"}, {"B2", "2"}}},
      {"UTF-16 with a big-endian mark", utf16(u"x,\U0001F600\n", true, true), optionsWith(E::utf16),
       {{"A1", "x"}, {"B1", "\U0001F600"}}},
      {"UTF-16 LE without a mark", utf16(u"a,b\n", false, false), optionsWith(E::utf16LE), {{"A1", "a"}, {"B1", "b"}}},
      {"UTF-16 BE without a mark", utf16(u"a,b\n", true, false), optionsWith(E::utf16BE), {{"A1", "a"}, {"B1", "b"}}},
      {"Windows 1252", "caf\xE9,\x80" "5\n", optionsWith(E::windows1252), {{"A1", "caf\u00E9"}, {"B1", "'\u20AC" "5"}}},
      {"Arabic Windows 1256", "\xC7\xE1,1\n", optionsWith(E::arabic1256), {{"A1", "\u0627\u0644"}, {"B1", "1"}}},
      {"an empty file", "", optionsWith(E::utf8), {}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome<Workbook> book = buildImportedWorkbook(c.data, "data", c.options);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheets.size(), 1u);
    // An imported workbook carries no source.
    EXPECT_FALSE(book->source);
    EXPECT_EQ(importedInputs(*book), c.cells);
  }
}

TEST(BuildImportedWorkbook, RefusesWithOneSentenceAndNoWorkbook) {
  using E = ImportTextEncoding;
  // The first column must hold numbers, so a field such as abc fails on its type rather than
  // becoming text.
  DelimitedImportOptions numbers = optionsWith(E::utf8);
  numbers.types = {{0, ImportColumnType::number}};
  const std::string decode = "Choose an encoding that can decode this file and a single delimiter.";
  // Byte E9 opens a three-byte UTF-8 sequence but a line feed follows; C3 opens a two-byte one at
  // the very end of the data; the marked UTF-16 text has five bytes, so half a unit is left; DC00
  // is a low surrogate without its high one. The last two rows decode well but have a delimiter of
  // no characters or of two. They share one sentence.
  const std::vector<std::pair<std::string, DelimitedImportOptions>> refused = {
      {"caf\xE9\n", optionsWith(E::utf8)},
      {"ok,\xC3", optionsWith(E::utf8)},
      {utf16(u"a", false, true) + std::string(1, '\0'), optionsWith(E::utf16)},
      {utf16(u"\xDC00", false, false), optionsWith(E::utf16LE)},
      {"a,b\n", optionsWith(E::utf8, "")},
      {"a,b\n", optionsWith(E::utf8, ",;")},
  };
  for (const auto& [data, options] : refused) {
    const Outcome<Workbook> book = buildImportedWorkbook(data, "data", options);
    ASSERT_FALSE(book) << data;
    EXPECT_EQ(book.error().message, decode);
  }
  // The quote opens in the second field, so the line feed becomes part of that field and the data
  // ends before the field does.
  const Outcome<Workbook> quote = buildImportedWorkbook("a,\"b\n", "data", optionsWith(E::utf8));
  ASSERT_FALSE(quote);
  EXPECT_EQ(quote.error().message, "An opening quote in this file has no closing quote.");
  // The first record passes as a number and the second fails; the sentence quotes the field, and
  // the record already read does not yield a partial workbook.
  const Outcome<Workbook> letters = buildImportedWorkbook("1\nabc\n", "data", numbers);
  ASSERT_FALSE(letters);
  EXPECT_EQ(letters.error().message, "\u201C" "abc\u201D is not a number for this decimal separator.");
  // A type failure early in the file does not hide that the quoting is broken further on.
  const Outcome<Workbook> both = buildImportedWorkbook("abc\n\"x\n", "data", numbers);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "An opening quote in this file has no closing quote.");
}

TEST(BuildImportedWorkbook, NamesAndSizesTheOneSheet) {
  // Characters such as brackets, colons, slashes and outer quotes are dropped and blanks trimmed,
  // so " 'a:b*c?d/e\f' " leaves abcdef. A name with nothing left becomes "Imported data", and 40
  // letters are cut to 31.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Sales [Q1]", "Sales Q1"},
      {"'", "Imported data"},
      {" 'a:b*c?d/e\\f' ", "abcdef"},
      {std::string(40, 'n'), std::string(31, 'n')},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(importSheetName(name), expected) << name;

  std::string wide;
  // Builds one line of the numbers 0 to 59, so the sheet has to be 60 columns wide.
  for (int i = 0; i < 60; ++i) wide += (i ? "," : "") + std::to_string(i);
  const Outcome<Workbook> book = buildImportedWorkbook(wide + "\n", "wide", DelimitedImportOptions{});
  ASSERT_TRUE(book);
  EXPECT_EQ(book->sheets[0].name, "wide");
  EXPECT_EQ(book->sheets[0].columnCount, 60);
  // One record still gives a sheet of 10,000 rows; the row count does not shrink to the data.
  EXPECT_EQ(book->sheets[0].rowCount, 10'000);
  EXPECT_EQ(book->version, 1);
}

// A reader that makes its bytes as they are asked for and counts them, so a test can feed a
// file of gigabytes without holding it.
struct GeneratedInput {
  // Makes a byte from its position alone, so the content is the same however large the pieces are
  // that the import asks for.
  std::function<char(std::uint64_t)> byteAt;
  std::uint64_t size = 0;
  // Serves as the next position to make and as the count of bytes handed out, which the tests read
  // after the import has ended.
  std::uint64_t delivered = 0;

  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive it. It fills the buffer as far as the input reaches and returns 0 once delivered
  // equals size, which is how the stream ends.
  ImportByteReader reader() {
    return [this](char* buffer, std::size_t capacity) -> Outcome<std::size_t> {
      std::size_t count = 0;
      while (count < capacity && delivered < size) buffer[count++] = byteAt(delivered++);
      return count;
    };
  }
};

// Each case needs the right sentence and also a bound on the bytes taken, because the sentence
// alone would not show that the import stopped early.
TEST(ImportLimits, AreCheckedWhileReading) {
  const std::string tooLarge = "The import exceeds 200,000 cells or the supported worksheet dimensions.";
  struct Case {
    std::string label;
    std::function<char(std::uint64_t)> byteAt;
    std::uint64_t size;
    std::string message;
    std::uint64_t maxRead;  // refused before more than this was read
  };
  // Ten-byte lines pass 200,000 cells at about 2,000,000 bytes, well inside the bound of
  // 3,000,000. Lines of 600 bytes would need 120,000,000 bytes for that many cells, so the limit
  // on bytes ends that case first. A single long field ends on its length, quoted or not. In the
  // case of 16,385 fields the bound equals the input's size, so there the message is the real
  // check.
  const std::vector<Case> cases = {
      {"a 2 GB stream", [](std::uint64_t i) { return i % 10 == 9 ? '\n' : 'a'; }, std::uint64_t{2} << 30,
       tooLarge, 3'000'000},
      {"a 2 GB stream of long lines", [](std::uint64_t i) { return i % 600 == 599 ? '\n' : 'a'; },
       std::uint64_t{2} << 30, "Choose an encoding that can decode this file and a single delimiter.", 52'000'000},
      {"one 500 MB field", [](std::uint64_t) { return 'x'; }, std::uint64_t{500} << 20,
       "A cell is limited to 32,767 characters.", 3'000'000},
      {"one 500 MB quoted field", [](std::uint64_t i) { return i == 0 ? '"' : 'x'; }, std::uint64_t{500} << 20,
       "A cell is limited to 32,767 characters.", 3'000'000},
      {"a record of 16,385 fields", [](std::uint64_t i) { return i % 2 ? ',' : '1'; }, 2 * 16'385,
       tooLarge, 2 * 16'385},
      {"a record of 500 MB of commas", [](std::uint64_t) { return ','; }, std::uint64_t{500} << 20, tooLarge,
       3'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GeneratedInput input{c.byteAt, c.size};
    // The reader form of the import is used here, so the generated bytes are never gathered by the
    // test.
    const Outcome<Workbook> book = buildImportedWorkbook(input.reader(), "big", DelimitedImportOptions{});
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message, c.message);
    EXPECT_LE(input.delivered, c.maxRead);
  }
}

TEST(ImportLimits, HoldAtTheirEdges) {
  std::string rows;
  // 100,000 lines of two fields make exactly 200,000 cells, the largest number accepted. One
  // further record with a single field is refused.
  for (int i = 0; i < 100'000; ++i) rows += "1,2\n";
  const Outcome<Workbook> full = buildImportedWorkbook(rows, "rows", DelimitedImportOptions{});
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->sheets[0].cells.size(), 200'000u);
  // Beyond 10,000 records the row count follows the data.
  EXPECT_EQ(full->sheets[0].rowCount, 100'000);
  EXPECT_FALSE(buildImportedWorkbook(rows + "1\n", "rows", DelimitedImportOptions{}));

  std::string fields;
  for (int i = 0; i < 66'667; ++i) fields += "1,2,3\n";  // 200,001 fields
  const Outcome<Workbook> over = buildImportedWorkbook(fields, "fields", DelimitedImportOptions{});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "The import exceeds 200,000 cells or the supported worksheet dimensions.");

  // A field of 32,767 characters, counted in UTF-16 units, is a cell; one more is refused.
  std::string faces;
  // A face counts as two UTF-16 units, and half of 32,767 rounds down to 16,383, so the faces come
  // to 32,766 units. With an x they reach the limit exactly; with another face they are one over.
  // In UTF-8 they take 65,532 bytes, so a limit counted in bytes would refuse them wrongly.
  for (std::size_t i = 0; i < kMaxImportFieldUnits / 2; ++i) faces += "\U0001F600";
  for (const std::string& longest : {std::string(kMaxImportFieldUnits, 'x'), faces + "x"}) {
    const Outcome<Workbook> whole = buildImportedWorkbook("\"" + longest + "\"", "long", DelimitedImportOptions{});
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->sheets[0].cellAt(0, 0).input, longest);
  }
  for (const std::string& over : {std::string(kMaxImportFieldUnits + 1, 'x'), faces + "\U0001F600"}) {
    // The long field is in the second record and has no line break after it, so the length must
    // also hold for a field that the end of the data closes.
    const Outcome<Workbook> refused = buildImportedWorkbook("a\n" + over, "long", DelimitedImportOptions{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kImportFieldTooLongMessage);
  }

  // These bytes also form one field far longer than a cell may be, yet the sentence about the file
  // comes back: for data held in a string the size is judged before the fields are.
  std::string bytes(kMaxImportBytes + 1, 'a');
  const Outcome<Workbook> large = buildImportedWorkbook(bytes, "large", DelimitedImportOptions{});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "Choose an encoding that can decode this file and a single delimiter.");
}

TEST(ImportCancellation, IsCheckedWhileDecodingAndSplitting) {
  for (const bool stopInsideTheFirstPiece : {false, true}) {
    // Each pass gets its own token, so the stop of the first pass cannot end the second.
    auto token = std::make_shared<OperationCancellation>();
    // Lines of 40 bytes reach 200,000 cells at 8,000,000 bytes. The bound of 3,000,000 lies below
    // that, so cancellation has to end the import before the cell limit could.
    GeneratedInput input{[](std::uint64_t i) { return i % 40 == 39 ? '\n' : '1'; }, 40'000'000};
    // The stop comes before the bytes are handed out. In the first pass the first call finds
    // delivered at 0 and reads normally, and the second call stops; in the second pass the very
    // first call stops.
    ImportByteReader reader = [&, inner = input.reader()](char* buffer, std::size_t capacity) {
      // Stopped as the first piece is read: the records of that piece (or the next piece) end it.
      if (stopInsideTheFirstPiece || input.delivered > 0) token->stop();
      return inner(buffer, capacity);
    };
    // The token is not an argument of the import but reaches it through this scope, which
    // therefore has to be alive during the call.
    CancellationScope scope(token);
    // Cancellation leaves as an exception and not as a failed Outcome, so a caller cannot mistake
    // it for a refused file.
    EXPECT_THROW((void)buildImportedWorkbook(reader, "cancel", DelimitedImportOptions{}), UserCancelledError);
    EXPECT_LT(input.delivered, 3'000'000u);
  }
}

TEST(TextDecoderPieces, DecodeTheSameWhateverTheCut) {
  struct Case {
    ImportTextEncoding encoding;
    std::string bytes;
  };
  // The UTF-8 text has characters of one, two, three and four bytes, so cuts fall at each place
  // inside them. The UTF-16 texts include a surrogate pair, and the one with a mark is also cut
  // within the mark.
  const std::vector<Case> cases = {
      {ImportTextEncoding::utf8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z"},
      {ImportTextEncoding::utf16, utf16(u"a\u00E9\U0001F600z", false, true)},
      {ImportTextEncoding::utf16BE, utf16(u"a\u00E9\U0001F600z", true, false)},
  };
  for (const Case& c : cases) {
    std::string whole;
    TextDecoder once(c.encoding);
    ASSERT_TRUE(once.decode(c.bytes, whole));
    ASSERT_TRUE(once.finish());
    // Cuts at 0 and at the full size are included, so an empty piece before or after the text must
    // change nothing.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::string pieces;
      // A decoder remembers the unfinished character between calls, so each cut needs a new one.
      TextDecoder decoder(c.encoding);
      ASSERT_TRUE(decoder.decode(std::string_view(c.bytes).substr(0, cut), pieces));
      ASSERT_TRUE(decoder.decode(std::string_view(c.bytes).substr(cut), pieces));
      // A true result means no half character is left waiting after the last piece.
      EXPECT_TRUE(decoder.finish());
      EXPECT_EQ(pieces, whole) << cut;
    }
  }
}

// Gives each test a folder of its own on disk, made before it and removed with its contents
// afterwards.
class DelimitedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart, and the test's name keeps the tests of one
    // run apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("tarnell-delimited-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Opens the file in binary mode so that marks, zero bytes and line breaks reach the disk
  // unchanged, and returns the full path for the call under test.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
  // Sets the length without writing any data, so a file of 2 GB is made at once. Its content reads
  // as zero bytes.
  std::string sparseFile(const std::string& name, off_t size) {
    const std::string path = (folder_ / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }

  std::filesystem::path folder_;
};

TEST_F(DelimitedFiles, OpenImportsCsvAndTsvWithTheWindowsStartingOptions) {
  // No options are passed: they come from the file's first bytes and its name. The first line is
  // taken as a header, the mark is dropped, and the sheet is named after the file without its
  // extension or brackets.
  const Outcome<Workbook> csv = openWorkbook(writeFile("Sales [Q1].csv", "\xEF\xBB\xBFitem,qty\nA-1,007\n"));
  ASSERT_TRUE(csv) << csv.error().message;
  EXPECT_EQ(csv->sheets[0].name, "Sales Q1");
  EXPECT_EQ(importedInputs(*csv), (CellInputs{{"A1", "item"}, {"B1", "qty"}, {"A2", "'A-1"}, {"B2", "'007"}}));

  // The extension counts in capitals too and brings the tab, while the mark brings UTF-16. B1 is
  // '1 and not 1 because the only line is the header, which is kept as text.
  const Outcome<Workbook> tsv = openWorkbook(writeFile("list.TSV", utf16(u"a,b\t1\n", false, true)));
  ASSERT_TRUE(tsv) << tsv.error().message;
  EXPECT_EQ(importedInputs(*tsv), (CellInputs{{"A1", "a,b"}, {"B1", "'1"}}));

  // A mark of either byte order selects utf16, which leaves the order to the mark; here it is the
  // big-endian one.
  EXPECT_EQ(initialImportOptions("\xFE\xFF", "x.csv").encoding, ImportTextEncoding::utf16);
  EXPECT_EQ(initialImportOptions("a", "x.Tsv").delimiter, "\t");
  EXPECT_EQ(initialImportOptions("a", "x.csv"), DelimitedImportOptions{});
  // Semicolons between the fields of every line start the semicolon delimiter; a comma file
  // with a stray semicolon, or quoted ones, does not.
  const struct {
    const char* data;
    const char* delimiter;
  } detected[] = {
      {"Name;Price\r\nTea;1,5\r\nCake;2,5", ";"},
      {"a;b;c\n1;2;3\n\n4;5;6\n", ";"},
      {"\"x;y\";b\n1;2\n", ";"},
      {"a,b\n1;2,3\n", ","},
      {"\"a;b\",c\n\"d;e\",f\n", ","},
      {"a;b\n1;2;3\n", ","},
      {"plain\n", ","},
  };
  for (const auto& c : detected) EXPECT_EQ(initialImportOptions(c.data, "x.csv").delimiter, c.delimiter) << c.data;
  // The extension .tsv outranks the semicolon that the same text would select in a .csv file.
  EXPECT_EQ(initialImportOptions("a;b\n", "x.tsv").delimiter, "\t");
}

TEST_F(DelimitedFiles, ReadingRefusesLargeAndSpecialFilesWithoutReadingThem) {
  // A 2 GB file is refused by the size its descriptor reports, before a byte is read.
  const Outcome<Workbook> huge = openWorkbook(sparseFile("huge.csv", off_t{2} << 30));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "Imports are limited to 50 MB.");
  // One byte over the limit is refused and exactly the limit is read, so the comparison must let
  // the limit itself through.
  const Outcome<std::string> over = readDelimitedFile(sparseFile("over.csv", kMaxImportBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Imports are limited to 50 MB.");
  // The file is read as raw bytes, so a content of nothing but zeros is returned whole; decoding
  // is a later step.
  const Outcome<std::string> exact = readDelimitedFile(sparseFile("exact.csv", kMaxImportBytes));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->size(), kMaxImportBytes);

  // A FIFO named x.csv is refused at once instead of waiting for a writer.
  const std::string fifo = (folder_ / "x.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened on another thread, so that a blocked open shows up as a timeout instead of hanging the
  // whole run.
  auto opened = std::async(std::launch::async, [&] { return openWorkbook(fifo); });
  if (opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {  // a blocked open never ends
    // The future's destructor waits for its thread, so leaving through FAIL while the open is
    // blocked would hang here. Opening the other end releases it; O_NONBLOCK keeps this call from
    // waiting in turn if nobody is reading.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open go
    if (writer >= 0) ::close(writer);
    FAIL() << "opening a FIFO blocked";
  }
  const Outcome<Workbook> fromFifo = opened.get();
  ASSERT_FALSE(fromFifo);
  EXPECT_EQ(fromFifo.error().message, "The file \u201Cx.csv\u201D could not be read (Invalid argument).");

  // A folder with a .csv name and a path that does not exist must fail as well; their sentences
  // are not checked.
  std::filesystem::create_directory(folder_ / "folder.csv");
  EXPECT_FALSE(openWorkbook((folder_ / "folder.csv").string()));
  EXPECT_FALSE(openWorkbook((folder_ / "missing.csv").string()));
}

TEST(ImportPreviewCells, ShowDatesInTheirCodeAndTextWithoutTheApostrophe) {
  DelimitedImportOptions options;
  options.header = false;
  // Only the second column has a type, so the other two fields are read automatically.
  options.types = {{1, ImportColumnType::dateDMY}};
  const Outcome<Workbook> book = buildImportedWorkbook("'quoted,05/01/2024,=A1\n", "p", options);
  ASSERT_TRUE(book);
  const Sheet& sheet = book->sheets[0];
  // The apostrophe here belongs to the file's own text, so the preview has to keep it and may only
  // drop one that the import added.
  EXPECT_EQ(importPreviewText(sheet, 0, 0), "'quoted");
  // The cell holds a date serial; the preview turns it back into text with the cell's number code,
  // day first.
  EXPECT_EQ(importPreviewText(sheet, 0, 1), "05/01/2024");
  // The field is stored as text and not as a formula, and the preview shows it the way the file
  // wrote it.
  EXPECT_EQ(importPreviewText(sheet, 0, 2), "=A1");
  // A position with no cell gives empty text rather than a failure, so a preview grid may ask
  // beyond the data.
  EXPECT_EQ(importPreviewText(sheet, 5, 5), "");
}

}  // namespace
}  // namespace tarnell
