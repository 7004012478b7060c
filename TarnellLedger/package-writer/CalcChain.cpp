/*
 * Drops the workbook's calculation chain from an unpacked package folder by editing the workbook's
 * relationships and the content type list as XML trees in memory. Chain parts are deleted from the
 * folder as the loop reaches them, while the two edited lists are written back only after the last
 * one passes.
 */
#include "package-writer/CalcChain.h"

#include <string>
#include <vector>

#include "package-writer/PartAccess.h"
#include "package/XmlElements.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {
// Packages written by early versions of the format's main producer keep their chain in this
// namespace; such a chain is just as stale after an edit.
constexpr std::string_view kLegacyCalcChainNamespace = "http://schemas.microsoft.com/office/excel/2006/2";
}  // namespace

void removeCalcChain(const fs::path& folder) {
  constexpr std::string_view kRelationshipsPart = "xl/_rels/workbook.xml.rels";
  constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
  if (!packagePartExists(kRelationshipsPart, folder)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument relationships = loadPackagePart(kRelationshipsPart, folder);
  std::vector<pugi::xml_node> chains;
  for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship"))
    if (std::string_view(relationship.attribute("Type").value()) == kCalcChainRelationshipType)
      chains.push_back(relationship);
  // Without a chain both files keep their bytes, and the content type list is not even required to
  // exist.
  if (chains.empty()) return;
  if (!packagePartExists(kContentTypesPart, folder)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument types = loadPackagePart(kContentTypesPart, folder);

  for (pugi::xml_node relationship : chains) {
    const pugi::xml_attribute target = relationship.attribute("Target");
    // An external relationship, or one without a target, names no part in the folder, so only the
    // relationship itself goes.
    if (target && std::string_view(relationship.attribute("TargetMode").value()) != "External") {
      // Targets are relative to the workbook part: calcChain.xml means xl/calcChain.xml.
      const std::string path = resolvePartPath(target.value(), "xl/workbook.xml");
      if (path.empty() || path.starts_with("..") || !packagePartExists(path, folder))
        throw PackageWriteError(kCalcChainInvalidMessage);
      XmlDocument chain = loadPackagePart(path, folder);
      const pugi::xml_node root = chain.root();
      const std::optional<std::string> uri = root ? elementNamespaceUri(root) : std::nullopt;
      // The test of uri must stay ahead of the comparisons that dereference it.
      if (!root || localNameOf(root) != "calcChain" || !uri ||
          (*uri != kSpreadsheetNamespace && *uri != kLegacyCalcChainNamespace))
        throw PackageWriteError(kCalcChainWrongTypeMessage);
      if (!removePackagePart(path, folder))
        throw PackageWriteError(FileError("The calculation chain of the workbook could not be removed."));
      // Content type overrides name parts from the package root with a leading slash, as in
      // /xl/calcChain.xml.
      const std::string partName = absolutePartName(path);
      for (pugi::xml_node entry : childElements(types.root(), "Override"))
        if (std::string_view(entry.attribute("PartName").value()) == partName) types.root().remove_child(entry);
    }
    relationships.root().remove_child(relationship);
  }
  writePartDocument(relationships, kRelationshipsPart, folder);
  writePartDocument(types, kContentTypesPart, folder);
}

}  // namespace tarnell
