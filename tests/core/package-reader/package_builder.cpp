/*
 * Builds the XML of small workbook packages by joining strings and zips the parts into the bytes
 * an import reads. minimalPackage puts the part builders together into a valid workbook, and a
 * test then replaces or removes parts before calling bytes(). Arguments are inserted as they
 * stand, without escaping, so callers can write irregular markup but must escape ordinary text
 * themselves.
 */
#include "package_builder.h"

#include "zip_builder.h"

namespace packagetest {

// The parts come from a sorted map, so members are written in path order whatever order a test set
// them in. The package is left unchanged and can be edited and zipped again.
tarnell::SharedBytes Package::bytes() const {
  std::vector<ziptest::Member> members;
  for (const auto& [path, xml] : parts_) members.push_back(ziptest::deflated(path, xml));
  return ziptest::share(ziptest::build(members));
}

// `extra` goes ahead of the sheets element. The r prefix is declared here because the sheet
// attributes use r:id.
std::string workbookXml(const std::vector<std::string>& sheetAttributes, std::string_view extra) {
  std::string xml = std::string("<workbook xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace +
                    "\">" + std::string(extra) + "<sheets>";
  for (const std::string& attributes : sheetAttributes) xml += "<sheet " + attributes + "/>";
  return xml + "</sheets></workbook>";
}

// Numbering starts at 1 and has to match the r:id values and part paths minimalPackage writes.
// With `sheets` at 0 only `extra` remains.
std::string relationshipsXml(std::size_t sheets, std::string_view extra) {
  std::string xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets; ++i)
    xml += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelationshipsNamespace +
           "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
  return xml + std::string(extra) + "</Relationships>";
}

// The content follows an empty sheetData, and no r prefix is declared. Markup that uses r:id needs
// sheetDataXml instead.
std::string worksheetXml(std::string_view content) {
  return std::string("<worksheet xmlns=\"") + kMainNamespace + "\"><sheetData/>" + std::string(content) +
         "</worksheet>";
}

std::string sheetDataXml(std::string_view rows, std::string_view before, std::string_view after) {
  return std::string("<worksheet xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace + "\">" +
         std::string(before) + "<sheetData>" + std::string(rows) + "</sheetData>" + std::string(after) + "</worksheet>";
}

std::string stylesXml(std::string_view content) {
  return std::string("<styleSheet xmlns=\"") + kMainNamespace + "\">" + std::string(content) + "</styleSheet>";
}

std::string contentTypesXml(std::string_view overrides) {
  return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
         std::string(overrides) + "</Types>";
}

// `type` is the bare name, such as worksheet; the namespace and slash are added here. No
// TargetMode is written.
std::string relationshipXml(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRelationshipsNamespace) + "/" + type +
         "\" Target=\"" + target + "\"/>";
}

std::string relationshipsPartXml(const std::string& entries) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + entries +
         "</Relationships>";
}

// Sheet i gets sheetId i, relationship rIdi and the part sheeti.xml. These must agree, or the
// workbook would refer to a part that is not there.
Package minimalPackage(const std::vector<std::string>& names) {
  Package package;
  std::vector<std::string> sheets;
  for (std::size_t i = 1; i <= names.size(); ++i) {
    sheets.push_back("name=\"" + names[i - 1] + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
                     std::to_string(i) + "\"");
    package.set("xl/worksheets/sheet" + std::to_string(i) + ".xml", worksheetXml());
  }
  package.set("[Content_Types].xml", contentTypesXml())
      .set("xl/workbook.xml", workbookXml(sheets))
      .set("xl/_rels/workbook.xml.rels", relationshipsXml(names.size()))
      .set("xl/styles.xml", stylesXml("<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                                      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellXfs>"));
  return package;
}

}  // namespace packagetest
