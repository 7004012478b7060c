// Opening a generated package of 200,000 cells (numbers, shared strings, formulas, shared
// formulas and styles) into a ready Workbook: the time, and the peak of heap memory during the
// import beside the size of the unpacked XML. Target: under a second, and a peak under ten
// times the unpacked XML. The parts of the import are measured on their own beside it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "common/number_text.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"

#include "support/heap_peak.h"

namespace {

using tarnell::ByteBuffer;

// Writes a spreadsheet package in memory, first the XML parts as strings and then the zip
// container field by field, and times work on it. The package is built once, on the first call of
// generated(), and the benchmarks share that constant object. The import and inflate runs start
// from the zipped bytes, while the document parse and the two scans start from the worksheet XML
// kept beside them. Cells point into the shared strings and the cell formats by position, so a
// change to one part generator must be matched in the others.
constexpr int kRows = 50'000;  // four cells a row: 200,000 cells
// Row r uses string r % 2,000, so the indexes run from 0 to 1,999 and each string is used 25 times
// over the 50,000 rows.
constexpr int kStrings = 2'000;

// Appends the low `width` bytes of value, lowest byte first, which is the order zip fields need.
// 0x04034b50 with width 4 goes out as 50 4B 03 04. Higher bytes are dropped, so a value must fit
// its width.
void add(ByteBuffer& out, std::uint64_t value, unsigned width) {
  for (unsigned k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Compresses the whole text in one call. The negative window size makes zlib write a bare deflate
// stream without its own header and checksum, which is what a zip entry holds; the checksum is
// stored in the zip headers instead.
ByteBuffer deflateRaw(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound needs the initialised stream, because the bound depends on its settings. It gives
  // the worst-case size, so the single Z_FINISH call below has room to reach the end of the
  // stream.
  ByteBuffer out(deflateBound(&stream, static_cast<uLong>(data.size())));
  // zlib's input pointer is not const by default, hence the cast; deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  // Cuts the buffer from the worst-case size to the bytes really written, since its size becomes
  // the compressed length in the zip headers.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each row: a number (A), a shared string (B, styled), a formula with its saved result (C),
// and a member of a shared formula group of 100 rows (D, styled as a percentage).
std::string sheetPart() {
  std::string xml = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetViews><sheetView workbookViewId=\"0\">"
                    "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView>"
                    "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"4\" width=\"12\""
                    " customWidth=\"1\"/></cols><sheetData>";
  // A row takes roughly 230 characters, so the 50,000 rows come to about 11.5 million and fit
  // without the string growing again.
  xml.reserve(16'000'000);
  for (int row = 1; row <= kRows; ++row) {
    const std::string r = std::to_string(row);
    xml += "<row r=\"" + r + "\" spans=\"1:4\"><c r=\"A" + r + "\"><v>" + number_text::shortest(row * 1.25) + "</v></c>";
    // With t="s" the value is an index into the shared strings and not a number to show: row 2,001
    // holds 1, which is "Label number 1".
    xml += "<c r=\"B" + r + "\" s=\"1\" t=\"s\"><v>" + std::to_string(row % kStrings) + "</v></c>";
    xml += "<c r=\"C" + r + "\" s=\"2\"><f>A" + r + "*2+SUM(A1:A3)</f><v>" + number_text::shortest(row * 2.5) + "</v></c>";
    if (row % 100 == 1)
      xml += "<c r=\"D" + r + "\" s=\"3\"><f t=\"shared\" ref=\"D" + r + ":D" + std::to_string(row + 99) + "\" si=\"" +
             std::to_string(row / 100) + "\">A" + r + "/C" + r + "</f><v>0.5</v></c>";
    else
      xml += "<c r=\"D" + r + "\" s=\"3\"><f t=\"shared\" si=\"" + std::to_string(row / 100) + "\"/><v>0.5</v></c>";
    xml += "</row>";
  }
  return xml + "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"F1:G2\"/></mergeCells></worksheet>";
}

std::string sharedStringsPart() {
  // The count of 50000 stands for one B cell per row. It is written out here, as is the C1:C50000
  // range of the defined name, so both must change along with kRows.
  std::string xml = std::string("<sst xmlns=\"") + kMain + "\" count=\"50000\" uniqueCount=\"" +
                    std::to_string(kStrings) + "\">";
  for (int i = 0; i < kStrings; ++i) xml += "<si><t>Label number " + std::to_string(i) + "</t></si>";
  return xml + "</sst>";
}

// The order of the cellXfs entries matters, because the s attributes in the sheet are positions in
// it: s="1" is the bold, filled, bordered format, s="2" uses the custom 0.000 code, and s="3" uses
// built-in format 10, a percentage.
std::string stylesPart() {
  return std::string("<styleSheet xmlns=\"") + kMain +
         "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
         "<color rgb=\"FF1F4E79\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
         "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFDDEBF7\"/></patternFill></fill></fills>"
         "<borders count=\"2\"><border/><border><bottom style=\"thin\"><color auto=\"1\"/></bottom></border></borders>"
         "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" applyFont=\"1\"/>"
         "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
         "</styleSheet>";
}

// Holds the zipped package, the summed size of its XML parts before compression, and a plain copy
// of the worksheet XML, so that the parsing runs need no inflating.
struct Generated {
  tarnell::SharedBytes bytes;
  std::size_t unpackedXml = 0;
  std::string sheet;
};

// The function-local static is built by the first caller and reused after that. Benchmarks call
// this before their timing loop, which keeps the building out of the measured time.
const Generated& generated() {
  static const Generated built = [] {
    Generated g;
    g.sheet = sheetPart();
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/></Types>"},
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                                "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                "<definedNames><definedName name=\"Total\">Data!$C$1:$C$50000</definedName>"
                                "</definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"") +
             kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/styles.xml", stylesPart()},
        {"xl/sharedStrings.xml", sharedStringsPart()},
        {"xl/worksheets/sheet1.xml", g.sheet},
    };
    ByteBuffer out, directory;
    for (const auto& [name, xml] : parts) {
      g.unpackedXml += xml.size();
      const ByteBuffer deflated = deflateRaw(xml);
      // The checksum covers the XML before compression, as zip requires; a checksum of the
      // deflated bytes would not match after inflating.
      const auto crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size())));
      // Taken before the entry's header is appended, since the directory must point at the start
      // of that header. The first part gets offset 0.
      const std::uint64_t offset = out.size();
      // The local header is 30 fixed bytes, then the name, then the data. The 8 marks the data as
      // deflated. Sizes and checksum are already known, so they stand here and no trailing record
      // is needed.
      add(out, 0x04034b50, 4), add(out, 20, 2), add(out, 0, 2), add(out, 8, 2), add(out, 0, 4);
      add(out, crc, 4), add(out, deflated.size(), 4), add(out, xml.size(), 4), add(out, name.size(), 2), add(out, 0, 2);
      out.insert(out.end(), name.begin(), name.end());
      out.insert(out.end(), deflated.begin(), deflated.end());
      // The matching directory entry has 46 fixed bytes and then the name. It is collected in a
      // separate buffer because the directory must follow all the entries, and it repeats the
      // checksum and sizes of the local header.
      add(directory, 0x02014b50, 4), add(directory, 20, 2), add(directory, 20, 2), add(directory, 0, 2);
      add(directory, 8, 2), add(directory, 0, 4), add(directory, crc, 4), add(directory, deflated.size(), 4);
      add(directory, xml.size(), 4), add(directory, name.size(), 2), add(directory, 0, 2), add(directory, 0, 2);
      add(directory, 0, 2), add(directory, 0, 2), add(directory, 0, 4), add(directory, offset, 4);
      directory.insert(directory.end(), name.begin(), name.end());
    }
    // Must be read before the directory is appended, or it would give the end of the directory
    // instead of its start.
    const std::uint64_t directoryOffset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    // The closing record lets a reader find the directory from the end of the file: the number of
    // entries twice (this disk and in total), then the directory's size and offset.
    add(out, 0x06054b50, 4), add(out, 0, 2), add(out, 0, 2), add(out, parts.size(), 2);
    add(out, parts.size(), 2), add(out, directory.size(), 4), add(out, directoryOffset, 4), add(out, 0, 2);
    g.bytes = std::make_shared<const ByteBuffer>(std::move(out));
    return g;
  }();
  return built;
}

// The whole import, to a ready Workbook; the peak counts what the import holds above the heap
// in use when it starts (the package bytes themselves are already there).
void BM_OpenGeneratedPackage(benchmark::State& state) {
  const Generated& g = generated();
  std::int64_t peakAbove = 0;
  std::size_t cells = 0;
  for (auto _ : state) {
    const std::int64_t before = heapNow.load();
    // Lowers the recorded peak to the current level, so that building the package or an earlier
    // round does not count towards this one.
    heapPeak.store(before);
    tarnell::ImportOutcome outcome = tarnell::importExcelWorkbook(g.bytes);
    if (!outcome) {
      state.SkipWithError(outcome.error().error.message.c_str());
      return;
    }
    // Keeps the largest rise of all rounds. If the heap stands at 20 MB before and peaks at 90 MB,
    // the round counts as 70 MB.
    peakAbove = std::max(peakAbove, heapPeak.load() - before);
    cells = outcome->storedCellCount();
    benchmark::DoNotOptimize(outcome->sheets.data());
    // Releasing the workbook is not part of opening it.
    state.PauseTiming();
    { const tarnell::ImportOutcome released = std::move(outcome); }
    // The inner block has already destroyed `released`, so that cost falls within the pause.
    state.ResumeTiming();
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["unpacked_xml_MB"] = static_cast<double>(g.unpackedXml) / 1e6;
  state.counters["package_MB"] = static_cast<double>(g.bytes->size()) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peakAbove) / 1e6;
  // The divisor is the size of all parts together, not just the worksheet. A peak of 60 MB over 12
  // MB of XML gives 5.
  state.counters["peak_over_xml"] = static_cast<double>(peakAbove) / static_cast<double>(g.unpackedXml);
}
BENCHMARK(BM_OpenGeneratedPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parts of that time: inflating every part, and parsing the worksheet part into a document.
void BM_InflateEveryPart(benchmark::State& state) {
  const Generated& g = generated();
  for (auto _ : state) {
    // The archive is opened anew in each round, so the time includes opening it as well as
    // fetching its parts.
    tarnell::Outcome<tarnell::ExcelArchive> archive = tarnell::ExcelArchive::fromBytes(g.bytes);
    for (const std::string& name : archive->names()) benchmark::DoNotOptimize(archive->partData(name)->get());
  }
}
BENCHMARK(BM_InflateEveryPart)->Unit(benchmark::kMillisecond);

void BM_ParseWorksheetPart(benchmark::State& state) {
  const Generated& g = generated();
  for (auto _ : state) {
    // Starts from the XML already unpacked, so no inflating is timed. The document is destroyed at
    // the end of each round, inside the timing, unlike the workbook in the import run.
    tarnell::Outcome<tarnell::XmlDocument> document =
        tarnell::makeXMLDocument(reinterpret_cast<const std::uint8_t*>(g.sheet.data()), g.sheet.size());
    benchmark::DoNotOptimize(document->root());
  }
}
BENCHMARK(BM_ParseWorksheetPart)->Unit(benchmark::kMillisecond);

// What the open does instead for the cells: a pass that finds and checks the sheetData, and
// the pass that reads its rows and cells.
void BM_SkipSheetData(benchmark::State& state) {
  const Generated& g = generated();
  for (auto _ : state) {
    // A scanner moves forward through the text, so each round needs a new one; it works on the
    // same XML as the document parse, which makes the times comparable.
    tarnell::SheetDataScanner scanner(g.sheet);
    if (!scanner.skipToEnd()) state.SkipWithError(scanner.error().c_str());
    benchmark::DoNotOptimize(scanner.bounds().endTag.begin);
  }
}
BENCHMARK(BM_SkipSheetData)->Unit(benchmark::kMillisecond);

void BM_ScanSheetDataCells(benchmark::State& state) {
  const Generated& g = generated();
  std::size_t cells = 0;
  for (auto _ : state) {
    tarnell::SheetDataScanner scanner(g.sheet);
    // Reset in each round, so the counter shows the cells of one pass and not a sum that grows
    // with the number of rounds.
    cells = 0;
    // Pulls one event at a time until End. An Error also leaves this loop, and SkipWithError then
    // ends the benchmark loop.
    for (auto event = scanner.next(); event != tarnell::SheetDataScanner::Event::End; event = scanner.next()) {
      if (event == tarnell::SheetDataScanner::Event::Error) {
        state.SkipWithError(scanner.error().c_str());
        break;
      }
      // Other events pass by uncounted; four cells in each of 50,000 rows should make 200,000.
      if (event == tarnell::SheetDataScanner::Event::Cell) ++cells;
    }
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_ScanSheetDataCells)->Unit(benchmark::kMillisecond);

}  // namespace
