#pragma once
// Parts of an unpacked package folder: loading and writing them as XML trees, registering new
// parts and relationships, and putting new elements where the schema wants them.
//
// Writers inside the save run on one thread over a private folder and fail by throwing
// PackageWriteError; the save pipeline turns that into the caller's FileError.
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "package/XmlDocument.h"

#include "package-reader/WorkbookPart.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr const char* kMissingWorkbookPartMessage = "A required workbook part is missing.";

// A failure inside the save: carries the sentence the user is shown.
class PackageWriteError : public std::exception {
 public:
  explicit PackageWriteError(FileError error) : error_(std::move(error)) {}
  explicit PackageWriteError(std::string sentence) : error_(std::move(sentence)) {}
  const FileError& error() const { return error_; }
  const char* what() const noexcept override { return error_.message.c_str(); }

 private:
  FileError error_;
};

// The value of an outcome, or a PackageWriteError with its sentence.
template <typename T>
T orThrow(Outcome<T> outcome) {
  if (!outcome) throw PackageWriteError(std::move(outcome).error());
  return std::move(outcome).value();
}
inline void orThrow(Outcome<void> outcome) {
  if (!outcome) throw PackageWriteError(std::move(outcome).error());
}

// The worksheet's (38 names) and the workbook's (19 names) child orders.
std::span<const std::string_view> worksheetChildOrder();
std::span<const std::string_view> workbookChildOrder();

// A tree written out as the save writes parts: prefixes, CDATA and whitespace as parsed, no
// indentation, the declaration only when the document has one.
std::string serializeDocument(const pugi::xml_document& document);
// Whether serializeDocument would give exactly `bytes`, found without making the text.
bool serializesAs(const pugi::xml_document& document, std::string_view bytes);
// One element as serializeDocument writes it within its document.
std::string serializeElement(pugi::xml_node element);

// A package folder that stands for a source package without unpacking it. While the object
// lives, the operations below that are given its folder see the source's parts beside the
// files written into the folder: a part not written there is read from the source archive
// (inflated when a writer asks for it, never written out), a file written there replaces the
// source's part, and a removed part is gone from both. The archive must outlive the object;
// the folder is used by one thread, the one that runs the save.
class SourceBackedFolder {
 public:
  // What the writers did to the package: the parts written into the folder whose bytes differ
  // from the source's (new parts included) and the source's parts that are no longer in the
  // package (removed ones and the source's folder entries), each as package paths in
  // ascending order.
  struct Changes {
    std::vector<std::string> written;
    std::vector<std::string> removed;
  };

  SourceBackedFolder(std::filesystem::path folder, ExcelArchive& source);
  ~SourceBackedFolder();
  SourceBackedFolder(const SourceBackedFolder&) = delete;
  SourceBackedFolder& operator=(const SourceBackedFolder&) = delete;

  Changes changes() const;
  // Writes every part of the package that is still only in the source into the folder, so
  // that the folder alone holds the whole package.
  void unpackRemaining();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The name under which the package holds the part `path`: where the package has no part of
// exactly that name but a source part whose name differs from it only in case, that part's
// name. Every function below looks parts up, and writes them, under this name.
std::string packagePartPath(std::string_view path, const std::filesystem::path& folder);

// The bytes of the part folder/path (or of the source part it stands for); reading errors as
// they are.
std::string loadPackagePartBytes(std::string_view path, const std::filesystem::path& folder);
// Whether loadPackagePartBytes reads folder/path from the source package, under that very
// name: the part is still the source's, unwritten.
bool partStillAsInSource(std::string_view path, const std::filesystem::path& folder);
// The parsed part folder/path; reading and parsing errors as they are.
XmlDocument loadPackagePart(std::string_view path, const std::filesystem::path& folder);
// Writes the serialised document to folder/path (in place; the folder must exist).
void writePackagePart(const XmlDocument& document, std::string_view path, const std::filesystem::path& folder);
// The part when it exists; else, with a root name, a new document holding only that root with
// its default namespace (SpreadsheetML main when none is given); else "A required workbook part
// is missing.". Nothing is written.
XmlDocument loadOrCreatePart(std::string_view path, const std::filesystem::path& folder,
                             std::optional<std::string_view> rootName = std::nullopt,
                             std::optional<std::string_view> namespaceUri = std::nullopt);
// As writePackagePart, making the part's folders first. (A document made by loadOrCreatePart
// carries the standard declaration; a parsed one keeps what it was read with.)
void writePartDocument(const XmlDocument& document, std::string_view path, const std::filesystem::path& folder);
// Writes the standard declaration followed directly by `text`, making the folders on the way.
void writeXMLPartWithDeclaration(std::string_view path, std::string_view text, const std::filesystem::path& folder);
bool packagePartExists(std::string_view path, const std::filesystem::path& folder);
// Removes the part from the package; false when it was not there (or its file could not be
// removed).
bool removePackagePart(std::string_view path, const std::filesystem::path& folder);
// Every part of the package, in no particular order.
std::vector<std::string> packagePartNames(const std::filesystem::path& folder);

// "xl/styles.xml" -> "/xl/styles.xml": the part's name in content types and absolute targets.
std::string absolutePartName(std::string_view path);
// The first "rId<n>" that no Relationship child of `root` uses.
std::string nextRelationshipID(pugi::xml_node root);
// Makes sure "[Content_Types].xml" has an Override for "/" + path; writes only when it adds one.
void setContentTypeOverride(std::string_view path, std::string_view contentType, const std::filesystem::path& folder);
// Removes the Overrides of "[Content_Types].xml" that name any of the parts (compared as the
// package compares names); writes only when it removes one.
void removeContentTypeOverrides(const std::vector<std::string>& paths, const std::filesystem::path& folder);
// The first "<stem><n><suffix>" (n from 1) that names no part of the package, compared as the
// package compares names (without regard to case), so a new part never takes the name of one
// that differs from it only in case.
std::string firstFreePartPath(std::string_view stem, std::string_view suffix, const std::filesystem::path& folder);
// Links a workbook-level part: unless "xl/_rels/workbook.xml.rels" already has a relationship
// of that type, adds one with the first free id "<idStem><n>" (n from 1) and the part's
// absolute name as target; then makes sure the content type override is there.
void linkWorkbookPart(std::string_view path, std::string_view relationshipType, std::string_view contentType,
                      std::string_view idStem, const std::filesystem::path& folder);
// Declares xmlns:r on the element unless the prefix r is already declared there.
void declareRelationshipsNamespace(pugi::xml_node element);

// The rank of a child among `order`: its local name's position, the length of the list for a
// name outside it. An mc:AlternateContent wrapper ranks as the first element of its first
// mc:Choice (else of its mc:Fallback), so new children go around it as around what it wraps.
std::size_t schemaRank(pugi::xml_node child, std::span<const std::string_view> order);
// Inserts `child` (already made for `parent`, not attached) before the first element child of
// `parent` that ranks later; appends it when there is none. Returns the inserted node.
pugi::xml_node insertChildInSchemaOrder(pugi::xml_node parent, std::string_view name,
                                        std::span<const std::string_view> order);
// The first child element with that local name, or a new one inserted in schema order.
pugi::xml_node findOrCreateChildInOrder(pugi::xml_node parent, std::string_view name,
                                        std::span<const std::string_view> order);
// Removes every child of that local name; with attributes, inserts one new element carrying
// them at its place in the workbook (flag set) or worksheet child order.
void replaceChildInSchemaOrder(const std::optional<std::map<std::string, std::string>>& attributes,
                               std::string_view name, pugi::xml_node parent, bool workbook);
// A cell's child `f`, `v` or `is`, made at its place in that order when missing.
pugi::xml_node orderedChildElement(std::string_view name, pugi::xml_node cell);

// The element's local name (its qualified name when it has no prefix).
std::string_view localNameOf(pugi::xml_node element);

}  // namespace tarnell
