/*
 * Reads what the package itself stores about linked workbooks: their sheet names, defined names
 * and last known cell values; the linked files are not opened. readExternalBooks resolves each
 * reference to its link part and finds the target there, then readExternalBook fills the book from
 * the part's XML. Neither reports an error: a link that cannot be read leaves an empty book in its
 * place, and unusable entries within a link are skipped.
 */
#include "package-reader/ExternalLinks.h"

#include <variant>

#include "common/number_text.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// The type attribute decides the kind of value, with a missing one read as a number. A cell
// without a `v` element is blank.
Value externalLinksCellValue(pugi::xml_node cell) {
  const pugi::xml_node valueNode = firstChildElement(cell, "v");
  if (!valueNode) return Value::blank();
  const std::string text = valueNode.child_value();
  const std::string type = xmlAttributeString("t", cell).value_or("n");
  if (type == "b") return Value::boolean(text == "1" || text == "true");
  if (type == "e") return Value::error(text);
  // The text of `v` is the value itself for all three types; nothing is looked up in a string
  // table.
  if (type == "str" || type == "s" || type == "inlineStr") return Value::text(text);
  // Text that does not parse as a number, or that has a type not handled above, is kept as text
  // unless it parses.
  if (const std::optional<double> number = number_text::parse_decimal(text)) return Value::number(*number);
  return Value::text(text);
}

}  // namespace

ExternalBook readExternalBook(pugi::xml_node linkRoot, const std::string& target) {
  ExternalBook book;
  book.target = target;
  const pugi::xml_node source = firstChildElement(linkRoot, "externalBook");
  if (!source) return book;
  // A name without `val` still gets an entry, because the cell data below selects sheets by
  // position and a gap would shift the later ones.
  for (const pugi::xml_node& name : childElements(firstChildElement(source, "sheetNames"), "sheetName"))
    book.sheets.push_back(ExternalBookSheet{xmlAttributeString("val", name).value_or(""), false, {}});
  for (const pugi::xml_node& name : childElements(firstChildElement(source, "definedNames"), "definedName")) {
    // A name of one sheet of the other book is not what "[1]!Name" reads.
    if (xmlAttributeString("sheetId", name)) continue;
    if (const std::optional<std::string> text = xmlAttributeString("name", name))
      book.names[*text] = xmlAttributeString("refersTo", name).value_or("");
  }
  for (const pugi::xml_node& data : childElements(firstChildElement(source, "sheetDataSet"), "sheetData")) {
    const std::optional<std::string> id = xmlAttributeString("sheetId", data);
    if (!id) continue;
    const std::optional<double> index = number_text::parse_decimal(*id);
    // The index is zero-based: with two sheet names, 0 and 1 are accepted and 2 is skipped. The
    // test has to precede the cast and the access below.
    if (!index || *index < 0 || *index >= static_cast<double>(book.sheets.size())) continue;
    ExternalBookSheet& sheet = book.sheets[static_cast<std::size_t>(*index)];
    sheet.refreshError = xmlFlagAttribute("refreshError", data).value_or(false);
    for (const pugi::xml_node& row : childElements(data, "row")) {
      for (const pugi::xml_node& cell : childElements(row, "cell")) {
        const std::optional<std::string> reference = xmlAttributeString("r", cell);
        const std::optional<Address> at = reference ? parseAddress(*reference) : std::nullopt;
        if (!at) continue;
        Value value = externalLinksCellValue(cell);
        // Blank cells are not stored, so the map holds just cells with a value. If an address
        // occurs twice, the later value that is not blank replaces the earlier one.
        if (!std::holds_alternative<Value::Blank>(value.kind)) sheet.cells.insert_or_assign(*at, std::move(value));
      }
    }
  }
  return book;
}

std::vector<ExternalBook> readExternalBooks(ExcelArchive& archive, pugi::xml_node workbookRoot,
                                            const std::map<std::string, std::string>& relationships) {
  std::vector<ExternalBook> books;
  for (const pugi::xml_node& reference :
       childElements(firstChildElement(workbookRoot, "externalReferences"), "externalReference")) {
    // The entry is added before anything can fail, because formulas refer to books by position: if
    // the first link is unreadable, "[2]" must still find the second book.
    ExternalBook& book = books.emplace_back();
    const std::optional<std::string> id = xmlAttributeString("r:id", reference);
    const auto path = id ? relationships.find(*id) : relationships.end();
    // A missing `r:id` and an unknown one both end up as end(), so this one test covers them
    // before `path` is dereferenced.
    if (path == relationships.end() || !archive.hasPart(path->second)) continue;
    Outcome<XmlDocument> part = archive.xmlDocument(path->second);
    if (!part) continue;
    // The linked file: the external relationship the book's r:id names.
    std::string target;
    const std::string relsPath = relationshipsPartPath(path->second);
    const pugi::xml_node source = firstChildElement(part->root(), "externalBook");
    const std::optional<std::string> bookId = source ? xmlAttributeString("r:id", source) : std::nullopt;
    // Without the id or the relationships part the target stays empty, yet the cached sheets and
    // values are still read.
    if (bookId && archive.hasPart(relsPath)) {
      if (Outcome<XmlDocument> rels = archive.xmlDocument(relsPath)) {
        // `bookId` is known to hold a value here, so a relationship without an Id cannot match it.
        for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship"))
          if (xmlAttributeString("Id", relationship) == bookId)
            target = xmlAttributeString("Target", relationship).value_or("");
      }
    }
    // Fills the placeholder added at the top of the loop; the reference is still valid, as the
    // vector has not grown since.
    book = readExternalBook(part->root(), target);
  }
  return books;
}

}  // namespace tarnell
