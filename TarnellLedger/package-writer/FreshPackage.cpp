/*
 * Turns a workbook model into a new .xlsx package from nothing: a parts folder is filled, packed
 * into an archive and put at the destination. The style list ties the steps together. Its
 * positions become the cell format records of the styles part, and the same positions are written
 * into the cells as their format numbers, so both must come from one unchanged list whose first
 * entry is the normal style. Worksheets are assembled as text, row by row, while the fragments
 * that name them in the workbook, its relationships and the content types build up beside them and
 * are written last.
 */
#include "package-writer/FreshPackage.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

#include "calculation/CalculationRequest.h"
#include "common/number_text.h"
#include "model/StandardCellLook.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/CellValueXml.h"
#include "package-writer/ColumnLayout.h"
#include "package-writer/PageSetupWriter.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "package/PackageText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

// The parts every styles part starts with: the two fills the format reserves, the empty border
// and the normal named style, which takes the first font (the workbook's own normal one).
constexpr std::string_view kFreshStylesSkeleton =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="0"/><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="0"/><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

// The styles part of a fresh package: cell format 0 is the workbook's normal style (what a cell
// without a style of its own shows), then one cell format per other distinct style, each with
// its own font, fill, border, number format, alignment and protection.
XmlDocument freshStylesDocument(const std::vector<CellStyle>& styles) {
  // The skeleton's cell format list is empty, so the first format written becomes record 0.
  XmlDocument document = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(kFreshStylesSkeleton.data()),
                                                 kFreshStylesSkeleton.size()));
  const pugi::xml_node root = document.root();
  // The normal format is written against no base at all, so every group it has is written.
  ExcelStyleWriter normalWriter(root, {});
  normalWriter.leaveBaseListsUnseeded();
  // Needs a list with at least one entry; freshStyleList guarantees it by starting with the normal
  // style.
  normalWriter.write(styles.front());
  // The normal named style renders as cell format 0 does, so other programs show a cell
  // without a format in the workbook's own font.
  const pugi::xml_node normal = firstChildElement(firstChildElement(root, "cellXfs"), "xf");
  pugi::xml_node namedXfs = firstChildElement(root, "cellStyleXfs");
  // The skeleton's placeholder record is swapped for the copy, one for one, so the list's count of
  // 1 stays true.
  removeChildElements(namedXfs, "xf");
  pugi::xml_node named = namedXfs.append_copy(normal);
  // xfId points from a cell format to its named style record; the copy is now such a record
  // itself, so the attribute has no place on it.
  named.remove_attribute("xfId");
  // Every other format is written against the normal one, so a group equal to it (no border,
  // default protection) keeps the normal format's.
  // Cells name their format by the style's place in the list, so every style keeps a record of
  // its own: one the writer folded into an earlier identical record (a flag set off that reads
  // as unset) is repeated at its place, or every later style would shift onto its neighbour's.
  ExcelStyleWriter writer(root, {styles.front()});
  pugi::xml_node cellXfs = firstChildElement(root, "cellXfs");
  for (std::size_t position = 1; position < styles.size(); ++position) {
    const std::int64_t record = writer.write(styles[position]);
    // Example: if the third style (position 2) comes back as record 1, the list holds only records
    // 0 and 1; a copy of record 1 is appended as record 2 and the count becomes 3.
    if (record == static_cast<std::int64_t>(position)) continue;
    std::vector<pugi::xml_node> records;
    // Only elements count as records; a text or comment node among them would put the index off.
    for (pugi::xml_node child = cellXfs.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) records.push_back(child);
    records.push_back(cellXfs.append_copy(records.at(static_cast<std::size_t>(record))));
    setXmlAttribute(cellXfs, "count", std::to_string(records.size()));
  }
  return document;
}

// A style as the fresh package writes it: the record it was read from belongs to another
// package and means nothing here, but what that record decided (where the text sits) stays.
CellStyle freshPackageStyle(const CellStyle& style) { return styleWithoutSourceRecord(style); }

// The position in the fresh style list of each style a cell holds, found once per style.
class FreshStylePositions {
 public:
  explicit FreshStylePositions(const std::vector<CellStyle>& styles) {
    // Runs backwards so that the first of equal styles wins: for equal entries at 3 and 0, 3 is
    // stored and then overwritten by 0. The test-then-decrement form also ends properly for an
    // empty list, where the unsigned index starts at 0.
    for (std::size_t i = styles.size(); i-- > 0;) plain_[styles[i]] = i;
  }
  // Looks the style up as the cell holds it first, and only on a miss strips its source record and
  // searches the list. The result is remembered under the unstripped style, so the stripping
  // happens once per distinct style. A style missing from the list gets position 0, the normal
  // format.
  std::size_t operator()(const CellStyle& style) {
    if (const auto found = held_.find(style); found != held_.end()) return found->second;
    const auto plain = plain_.find(freshPackageStyle(style));
    const std::size_t position = plain == plain_.end() ? 0 : plain->second;
    held_.emplace(style, position);
    return position;
  }

 private:
  std::unordered_map<CellStyle, std::size_t, CellStyleHash> plain_;
  std::unordered_map<CellStyle, std::size_t, CellStyleHash> held_;
};

// Brings a frozen count into 0 to limit: 5 of 3 gives 3, and -2 gives 0. A negative limit counts
// as 0, so the bounds never cross.
std::int64_t clampFrozen(std::int64_t value, std::int64_t limit) { return std::min(std::max<std::int64_t>(value, 0), std::max<std::int64_t>(limit, 0)); }

std::string valueElement(const std::string& text) { return "<v>" + escapeXML(text) + "</v>"; }

// Carries its own leading space so it can be joined straight onto an open tag; without a type
// nothing is added, and the format then reads the value as a number.
std::string typeAttribute(const CellValueXml& xml) { return xml.type ? " t=\"" + *xml.type + "\"" : std::string(); }

// Builds one cell element, choosing its shape from the input: text starting with '=' becomes a
// formula with its cached result, anything else a constant. The address counts from zero, hence
// the + 1 on the row. The open tag is left unclosed because a type attribute may still have to go
// into it.
std::string cellText(const Address& address, const Cell& cell, std::size_t styleIndex, const Value& value,
                     const std::vector<TableArea>& tables) {
  std::string open = "<c r=\"" + columnLetters(address.col) + std::to_string(address.row + 1) + "\" s=\"" +
                     std::to_string(styleIndex) + "\"";
  if (!cell.input.empty() && cell.input.front() == '=') {
    const std::string formula =
        "<f>" + escapeFormulaXML(packageFormulaText(cell.input, address.row, address.col, tables)) + "</f>";
    const std::optional<Value> cached = cachedValueForSave(value);
    // Without a result that can be saved the formula stands alone; the workbook part asks for a
    // full calculation on load, which supplies it.
    if (!cached) return open + ">" + formula + "</c>";
    const CellValueXml xml = cellValueXml(*cached, CellValueRole::CachedResult, {});
    if (!xml.value) return open + ">" + formula + "<v></v></c>";  // a blank result
    return open + typeAttribute(xml) + ">" + formula + valueElement(*xml.value) + "</c>";
  }
  const CellValueXml xml = cellValueXml(value, CellValueRole::Constant, cell.input);
  // Text sits in the cell itself because this package has no shared strings part. The space
  // attribute keeps leading and trailing blanks from being dropped.
  if (xml.inlineText)
    return open + R"( t="inlineStr"><is><t xml:space="preserve">)" + escapeXML(*xml.inlineText) + "</t></is></c>";
  // A cell without a value is still written, since its format number would otherwise be lost.
  if (!xml.value) return open + "/>";
  return open + typeAttribute(xml) + ">" + valueElement(*xml.value) + "</c>";
}

// The worksheet text with the sheet's page setup elements added at their places.
std::string freshWorksheetWithPageSetup(const std::string& worksheet, const SheetPrintSettings& settings) {
  pugi::xml_document document;
  // By default pugixml drops text made only of whitespace, which would empty a cell whose text is
  // just blanks; the extra flag keeps it. Text that cannot be parsed is returned as it came.
  if (!document.load_buffer(worksheet.data(), worksheet.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    return worksheet;
  orThrow(writePageSetup(std::nullopt, settings, document.document_element()));
  std::ostringstream out;
  // Raw output adds no indentation, and printing the root element alone adds no declaration, so
  // the result has the same shape as the text passed in.
  document.document_element().print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

// A package has one normal format, so the first sheet with a default style decides it for the
// whole book; with none, a default-constructed style serves.
CellStyle freshNormalStyle(const Workbook& book) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.defaultStyle) return freshPackageStyle(*sheet.defaultStyle);
  return freshPackageStyle(CellStyle{});
}

// Lists the normal style, then each further distinct style in the order the cells first show it.
// Two filters work in turn: the first skips styles already met as the cells hold them, the second
// those that become equal once their source record is gone. Two styles differing only in that
// record thus share one entry, and a cell in the normal style adds none.
std::vector<CellStyle> freshStyleList(const Workbook& book) {
  std::vector<CellStyle> styles{freshNormalStyle(book)};
  std::unordered_map<CellStyle, std::size_t, CellStyleHash> plain{{styles.front(), 0}};
  std::unordered_map<CellStyle, bool, CellStyleHash> held;
  for (const Sheet& sheet : book.sheets) {
    for (const auto& [address, cell] : sheet.cells) {
      (void)address;
      if (!held.emplace(cell.style(), true).second) continue;
      CellStyle style = freshPackageStyle(cell.style());
      if (plain.emplace(style, styles.size()).second) styles.push_back(std::move(style));
    }
  }
  return styles;
}

// Maps each listed style to its position, the first one for duplicates. Keys are the styles as
// listed, so a cell's style must lose its source record before it is looked up here.
std::unordered_map<CellStyle, std::int64_t, CellStyleHash> freshStyleRecords(const std::vector<CellStyle>& styles) {
  std::unordered_map<CellStyle, std::int64_t, CellStyleHash> records;
  for (std::size_t i = styles.size(); i-- > 0;) records[styles[i]] = static_cast<std::int64_t>(i);
  return records;
}

// Returns one text per requested row, in the order requested; a row absent from the map gives an
// empty row element. The styles must be the list the styles part was written from, or cells would
// point at the wrong formats.
std::vector<std::string> writeWorksheetRows(const std::vector<std::int64_t>& rows,
                                            const std::map<std::int64_t, std::vector<std::pair<Address, Cell>>>& cellsByRow,
                                            const std::vector<CellStyle>& styles, const CellValueSource& values,
                                            const Sheet& sheet) {
  FreshStylePositions positions(styles);
  const std::vector<TableArea> tables = sheetTableAreas(sheet);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (std::int64_t row : rows) {
    std::string text = "<row r=\"" + std::to_string(row + 1) + "\">";
    const auto found = cellsByRow.find(row);
    if (found != cellsByRow.end()) {
      std::vector<std::pair<Address, Cell>> cells = found->second;
      // The format wants a row's cells in ascending order, whatever order the caller collected
      // them in.
      std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [address, cell] : cells)
        text += cellText(address, cell, positions(cell.style()), values(sheet, address.row, address.col), tables);
    }
    text += "</row>";
    texts.push_back(std::move(text));
  }
  return texts;
}

void writeFreshPackageParts(const Workbook& book, const CellValueSource& values, const fs::path& folder) {
  const std::vector<CellStyle> styles = freshStyleList(book);
  writePartDocument(freshStylesDocument(styles), "xl/styles.xml", folder);
  std::string sheetList, sheetRelationships, sheetOverrides;
  for (std::size_t index = 0; index < book.sheets.size(); ++index) {
    const Sheet& sheet = book.sheets[index];
    // One number, counted from 1, serves as sheet id, relationship id and file name, which keeps
    // the three fragments and the part itself in step.
    const std::string n = std::to_string(index + 1);
    sheetList += "<sheet name=\"" + escapeXML(sheet.name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    sheetRelationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kWorksheetRelationshipType) +
                          "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    sheetOverrides += "<Override PartName=\"/xl/worksheets/sheet" + n +
                      ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";

    // The ordered map yields ascending row numbers, as the sheet data requires.
    std::map<std::int64_t, std::vector<std::pair<Address, Cell>>> byRow;
    for (const auto& [address, cell] : sheet.cells) byRow[address.row].emplace_back(address, cell);
    std::vector<std::int64_t> rowNumbers;
    for (const auto& [row, cells] : byRow) rowNumbers.push_back(row);
    std::string rowsText;
    for (std::string& row : writeWorksheetRows(rowNumbers, byRow, styles, values, sheet)) rowsText += row;

    // Column widths as runs: neighbours of one width share an element.
    ColumnLayout layout;
    // Keys are text; one that is no number or lies outside the column range is skipped. A model
    // width of 75 is written as (75 - 5) / 7 = 10.
    for (const auto& [key, width] : *sheet.widths)
      if (const std::optional<long long> column = number_text::parse_integer(key); column && *column >= 0 && *column < kMaxColumns) {
        layout.setAttribute(*column, "width", packageNumberText((width - 5) / 7));
        layout.setAttribute(*column, "customWidth", "1");
      }
    std::string columns;
    for (const ColumnRun& run : layout.runs()) {
      // Runs count from 0 and include their last column, while the file counts from 1: columns 0
      // to 2 become min 1, max 3.
      columns += "<col min=\"" + std::to_string(run.first + 1) + "\" max=\"" + std::to_string(run.last + 1) + "\"";
      for (const auto& [attribute, value] : run.attributes) columns += " " + attribute + "=\"" + escapeXML(value) + "\"";
      columns += "/>";
    }
    // The format does not allow an empty cols element, so it is left out when no width is set.
    if (!columns.empty()) columns = "<cols>" + columns + "</cols>";

    // An explicit count wins over the first-row flag, even when that count is 0.
    const std::int64_t frozenRows = clampFrozen(
        sheet.frozenRowCount ? *sheet.frozenRowCount : (sheet.frozenFirstRow ? 1 : 0), sheet.rowCount);
    const std::int64_t frozenColumns = clampFrozen(sheet.frozenColumnCount.value_or(0), sheet.columnCount);
    std::string pane;
    if (frozenRows >= 1 || frozenColumns >= 1) {
      // The active pane is the scrolling one: below for rows only, right for columns only, bottom
      // right for both. Two frozen rows and one column give a top left cell of B3.
      const char* active = frozenColumns == 0 ? "bottomLeft" : frozenRows >= 1 ? "bottomRight" : "topRight";
      pane = "<pane xSplit=\"" + std::to_string(frozenColumns) + "\" ySplit=\"" + std::to_string(frozenRows) +
             "\" topLeftCell=\"" + columnLetters(frozenColumns) + std::to_string(frozenRows + 1) +
             "\" activePane=\"" + active + "\" state=\"frozen\"/>";
    }
    const std::string rowHeight = sheet.defaultRowHeight ? packageNumberText(*sheet.defaultRowHeight * 3 / 4) : "21.75";
    const std::string columnWidth =
        packageNumberText(sheet.defaultColumnWidth ? (*sheet.defaultColumnWidth - 5) / 7 : (136.0 - 5) / 7);
    // The order of these elements is fixed by the format: views, format defaults, columns, then
    // sheet data.
    std::string worksheet =
        std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0">)") +
        pane + "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"" + rowHeight +
        "\" defaultColWidth=\"" + columnWidth + "\"/>" + columns + "<sheetData>" + rowsText + "</sheetData></worksheet>";
    if (sheet.printSettings) worksheet = freshWorksheetWithPageSetup(worksheet, *sheet.printSettings);
    writeXMLPartWithDeclaration("xl/worksheets/sheet" + n + ".xml", worksheet, folder);
  }
  writeXMLPartWithDeclaration(
      "xl/workbook.xml",
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
          sheetList + R"(</sheets><calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>)",
      folder);
  // Targets are relative to the workbook's folder. The styles part's id has no number, so it
  // cannot clash with a sheet's.
  writeXMLPartWithDeclaration(
      "xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + sheetRelationships +
          R"(<Relationship Id="styles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)",
      folder);
  writeXMLPartWithDeclaration(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
      folder);
  // Workbook, styles and worksheets need overrides because the default for the xml extension says
  // only that they are plain XML.
  writeXMLPartWithDeclaration(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)" +
          sheetOverrides + "</Types>",
      folder);
}

// The destination is touched only in the last step, so a failure while writing, packing or reading
// back throws with the file there still as it was. The archive is made beside the package folder,
// not in it, which keeps it out of its own contents.
void writeFreshPackage(const Workbook& book, const CellValueSource& values, const fs::path& destination) {
  TemporaryFolder folder = orThrow(TemporaryFolder::create("tarnell-export-"));
  const fs::path package = folder.path() / "package";
  writeFreshPackageParts(book, values, package);
  const fs::path archive = folder.path() / "result.xlsx";
  orThrow(packPackageFolder(package, archive));
  const std::string bytes = orThrow(readFileBytes(archive, 64'000'000));
  orThrow(replaceFileAtomically(destination, bytes));
}

}  // namespace tarnell
