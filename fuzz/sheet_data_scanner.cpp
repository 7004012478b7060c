// Any bytes as a worksheet part through the sheetData scanner: it must end in an error or at
// `</sheetData>` without reading outside the bytes, every range it gives must lie in order
// inside them, and where the part is plain UTF-8 XML it must read exactly what the parsed
// document of the same part holds (rows, cells, their attributes and the texts of `f` and `v`)
// and refuse exactly what the parser refuses inside sheetData.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace {

using namespace tarnell;

void require(bool condition) {
  if (!condition) std::abort();
}

void requireRange(const XmlByteRange& range, std::size_t size) { require(range.begin <= range.end && range.end <= size); }

struct ScannedTexts {
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;   // attributes of each row
  std::vector<std::vector<std::pair<std::string, std::string>>> cells;  // attributes of each cell
  std::vector<std::string> texts;                                       // f (or "-") then v (or "-") of each cell
};

std::vector<std::pair<std::string, std::string>> scannedAttributes(const ScannedAttributes& attributes) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const ScannedAttribute& attribute : attributes) list.emplace_back(attribute.name, attribute.value());
  return list;
}

std::vector<std::pair<std::string, std::string>> documentAttributes(pugi::xml_node element) {
  std::vector<std::pair<std::string, std::string>> list;
  for (const pugi::xml_attribute& attribute : element.attributes()) list.emplace_back(attribute.name(), attribute.value());
  return list;
}

ScannedTexts fromDocument(pugi::xml_node sheetData) {
  ScannedTexts read;
  for (pugi::xml_node row = sheetData.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element || xmlLocalName(row.name()) != "row") continue;
    read.rows.push_back(documentAttributes(row));
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element || xmlLocalName(cell.name()) != "c") continue;
      read.cells.push_back(documentAttributes(cell));
      const pugi::xml_node formula = firstChildElement(cell, "f");
      const pugi::xml_node value = firstChildElement(cell, "v");
      read.texts.push_back(formula ? xmlNodeText(formula) : "-");
      if (formula) read.rows.push_back(documentAttributes(formula));
      read.texts.push_back(value ? xmlNodeText(value) : "-");
    }
  }
  return read;
}

// One event with the places it gives, to compare two scans of the same bytes.
struct ScanStep {
  SheetDataScanner::Event event;
  std::size_t first = 0;
  std::size_t second = 0;
  bool operator==(const ScanStep&) const = default;
};

ScanStep scanStep(const SheetDataScanner& scanner, SheetDataScanner::Event event) {
  switch (event) {
    case SheetDataScanner::Event::Row:
      return {event, scanner.row().startTag.begin, scanner.row().startTag.end};
    case SheetDataScanner::Event::RowEnd:
      return {event, scanner.row().element.begin, scanner.row().element.end};
    case SheetDataScanner::Event::Cell:
      return {event, scanner.cell().element.begin, scanner.cell().element.end};
    case SheetDataScanner::Event::Other:
      return {event, scanner.other().element.begin, scanner.other().element.end};
    case SheetDataScanner::Event::End:
      return {event, scanner.bounds().endTag.begin, scanner.bounds().endTag.end};
    case SheetDataScanner::Event::Error:
      return {event, scanner.errorOffset(), scanner.error().size()};
  }
  return {event};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string part(reinterpret_cast<const char*>(data), size);
  SheetDataScanner scanner(part);
  ScannedTexts scanned;
  SheetDataScanner::Event event = SheetDataScanner::Event::Row;
  bool inRow = false;
  std::vector<ScanStep> steps;
  while (event != SheetDataScanner::Event::End && event != SheetDataScanner::Event::Error) {
    event = scanner.next();
    steps.push_back(scanStep(scanner, event));
    switch (event) {
      case SheetDataScanner::Event::Row:
        require(!inRow);
        inRow = true;
        requireRange(scanner.row().startTag, size);
        require(part[scanner.row().startTag.begin] == '<');
        scanned.rows.push_back(scannedAttributes(scanner.row().attributes));
        break;
      case SheetDataScanner::Event::RowEnd:
        require(inRow);
        inRow = false;
        requireRange(scanner.row().element, size);
        require(part[scanner.row().element.end - 1] == '>');
        break;
      case SheetDataScanner::Event::Cell: {
        require(inRow);
        const ScannedCell& cell = scanner.cell();
        requireRange(cell.element, size);
        require(cell.startTag.begin == cell.element.begin && cell.startTag.end <= cell.element.end);
        for (const ScannedChild& child : cell.children) {
          requireRange(child.element, size);
          requireRange(child.content, size);
          require(child.element.begin >= cell.startTag.end && child.element.end <= cell.element.end);
          require(child.content.begin >= child.element.begin && child.content.end <= child.element.end);
        }
        scanned.cells.push_back(scannedAttributes(cell.attributes));
        scanned.texts.push_back(cell.formula() ? cell.formulaText : "-");
        if (cell.formula()) scanned.rows.push_back(scannedAttributes(cell.formulaAttributes));
        scanned.texts.push_back(cell.value() ? cell.valueText : "-");
        break;
      }
      case SheetDataScanner::Event::Other:
        requireRange(scanner.other().element, size);
        requireRange(scanner.other().content, size);
        break;
      case SheetDataScanner::Event::End:
        require(!inRow);
        requireRange(scanner.bounds().startTag, size);
        requireRange(scanner.bounds().endTag, size);
        requireRange(scanner.bounds().content(), size);
        break;
      case SheetDataScanner::Event::Error:
        require(scanner.errorOffset() <= size);
        require(!scanner.error().empty());
        break;
    }
  }

  // A scanner continued from the start of a row of sheetData (as a reading in shares begins its
  // chunks) gives exactly the events the whole scan gave from there.
  SheetDataScanner started(part);
  if (started.start()) {
    std::size_t checked = 0;
    for (std::size_t at = 0; at < steps.size() && checked < 8; ++at) {
      if (steps[at].event != SheetDataScanner::Event::Row) continue;
      ++checked;
      SheetDataScanner continued(part);
      continued.continueFrom(started, steps[at].first);
      for (std::size_t next = at; next < steps.size(); ++next) {
        const SheetDataScanner::Event again = continued.next();
        require(scanStep(continued, again) == steps[next]);
        if (again == SheetDataScanner::Event::Error) require(continued.error() == scanner.error());
      }
    }
  }

  // The comparison with the parsed document holds for plain UTF-8 parts, where both read the
  // same bytes; a document type declaration is passed over differently and is left out. An XML
  // declaration that does not end at its own "?>" is refused by both.
  const std::string_view text(part);
  if (text.empty() || text[0] != '<' || text.find("encoding") != std::string_view::npos ||
      text.find("<!DOCTYPE") != std::string_view::npos)
    return 0;
  Outcome<XmlDocument> document = makeXMLDocument(data, size);
  if (event == SheetDataScanner::Event::End) {
    // The rest of the part parsed without the content of sheetData: where it parses, the whole
    // part must too, or the scanner let through what the parser refuses.
    const XmlByteRange content = scanner.bounds().content();
    const std::string rest = part.substr(0, content.begin) + part.substr(content.end);
    Outcome<XmlDocument> cut = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    if (!cut || !firstChildElement(cut->root(), "sheetData")) return 0;
    require(static_cast<bool>(document));
    const ScannedTexts expected = fromDocument(firstChildElement(document->root(), "sheetData"));
    require(expected.rows == scanned.rows);
    require(expected.cells == scanned.cells);
    require(expected.texts == scanned.texts);
  } else if (document && firstChildElement(document->root(), "sheetData")) {
    // The parser read a sheetData that the scanner refused.
    std::abort();
  }
  return 0;
}
