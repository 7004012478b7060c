/*
 * Gives the save's writers one view of a package, whether its folder holds every part or stands
 * for a source archive through SourceBackedFolder. A process-wide map ties a folder's path to the
 * live object's state; lookups, loads, writes and removals first settle the part's name with
 * packagePartPath, then prefer a file in the folder over the source's bytes. Edits run load,
 * change the tree, write back, and the serialiser streams the result into the folder. On top of
 * this sit helpers that register parts in the content types and relationships, and that insert
 * elements at the place the schema's child order asks for. Failed outcomes become
 * PackageWriteError through orThrow.
 */
#include "package-writer/PartAccess.h"

#include "package/PartNames.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include <zlib.h>

#include "package/ExcelArchive.h"
#include "package/NativeArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

// The position in this list is the rank used to place a worksheet child, so moving a name changes
// where new elements land: sheetData is 5, mergeCells 14, pageSetup 21 and extLst 37.
constexpr std::array<std::string_view, 38> kWorksheetOrder = {
    "sheetPr",       "dimension",   "sheetViews",       "sheetFormatPr",   "cols",          "sheetData",
    "sheetCalcPr",   "sheetProtection", "protectedRanges", "scenarios",     "autoFilter",    "sortState",
    "dataConsolidate", "customSheetViews", "mergeCells",   "phoneticPr",      "conditionalFormatting",
    "dataValidations", "hyperlinks", "printOptions",     "pageMargins",     "pageSetup",     "headerFooter",
    "rowBreaks",     "colBreaks",   "customProperties", "cellWatches",     "ignoredErrors", "smartTags",
    "drawing",       "legacyDrawing", "legacyDrawingHF", "picture",        "oleObjects",    "controls",
    "webPublishItems", "tableParts", "extLst"};

constexpr std::array<std::string_view, 19> kWorkbookOrder = {
    "fileVersion",  "fileSharing", "workbookPr",  "workbookProtection", "bookViews",   "sheets",
    "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews",
    "pivotCaches",  "smartTagPr",  "smartTagTypes", "webPublishing",   "fileRecoveryPr", "webPublishObjects",
    "extLst"};

// A separate order for the children of a cell, used by orderedChildElement alone.
constexpr std::array<std::string_view, 3> kCellChildOrder = {"f", "v", "is"};

// Parts come from an archive the reader accepted, which caps every part's size.
constexpr std::uint64_t kPartReadLimit = 150'000'000;

// Bytes to the string a writer collects.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Looks at top-level nodes only, which is where a declaration stands in a parsed or newly built
// document.
bool hasDeclaration(const pugi::xml_document& document) {
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_declaration) return true;
  return false;
}

std::size_t rankOfName(std::string_view name, std::span<const std::string_view> order) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i] == name) return i;
  // An unlisted name ranks one past the last entry, so it sorts behind every listed one.
  return order.size();
}

// Decides by namespace URI and not by prefix, so a file that binds another prefix than mc is still
// recognised.
bool inMarkupCompatibility(pugi::xml_node element) {
  const std::optional<std::string> uri = elementNamespaceUri(element);
  return uri && *uri == kMarkupCompatibilityNamespace;
}

// Passes over text, comments and other nodes that are not elements; gives a null node, which tests
// false, when no element is there.
pugi::xml_node firstElementChild(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

// The folders that stand for a source package, by their path. Saves on different threads use
// different folders; the lock guards only the map.
std::mutex& backedFolderLock() {
  // A function-local static is built on first use, and the language makes that first use
  // thread-safe, so no start-up order matters.
  static std::mutex lock;
  return lock;
}

std::map<std::string, SourceBackedFolder::State*>& backedFolders() {
  static std::map<std::string, SourceBackedFolder::State*> folders;
  return folders;
}

std::string backedFolderKey(const fs::path& folder) {
  // Works on the spelling alone: "out/pkg/" and "out/./pkg" both give "out/pkg", but a relative
  // and an absolute path to one folder give two keys. Callers must therefore name the folder the
  // way it was registered. The size test below keeps a bare "/" from becoming empty.
  std::string key = folder.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

fs::path backedPartFile(const fs::path& folder, std::string_view path) { return folder / fs::path(std::string(path)); }

// The package paths of the files written into the folder (none when it does not exist);
// `error` tells a walk that could not finish.
std::vector<std::string> writtenPartFiles(const fs::path& folder, std::error_code& error) {
  std::vector<std::string> paths;
  // Uses its own error code, so a folder that does not exist yet counts as empty and leaves the
  // caller's `error` as it was.
  std::error_code absent;
  if (!fs::is_directory(folder, absent)) return paths;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // An entry whose type cannot be read is skipped; keeping this apart from `error` stops it from
    // ending the walk.
    std::error_code kind;
    if (it->is_regular_file(kind)) paths.push_back(it->path().lexically_relative(folder).generic_string());
  }
  return paths;
}

bool backedPartFileExists(const fs::path& folder, std::string_view path) {
  // A lookup that fails counts as "no file here", since is_regular_file then returns false instead
  // of throwing.
  std::error_code error;
  return fs::is_regular_file(backedPartFile(folder, path), error);
}

}  // namespace

// What the free functions share for one folder. `parts` and `folded` are filled once by the
// constructor and stay fixed; later removals are recorded in `removed` only, and parts written
// over are recognised by their file in the folder, not by a flag here.
struct SourceBackedFolder::State {
  fs::path folder;
  // Kept so that the destructor looks up the same map entry the constructor made.
  std::string key;
  // Not owned; parts are read through it on demand.
  ExcelArchive* archive = nullptr;
  std::optional<NativeArchive> entries;  // the source's central directory: sizes and checksums
  std::set<std::string> parts;          // the source's part names as written, folders left out
  std::set<std::string> removed;        // source parts removed from the package
  std::map<std::string, std::string> folded;  // part_names::collisionKey -> the source's part name

  // Whether the package still has the source's part at exactly this name.
  bool sourceHas(std::string_view path) const {
    const std::string name(path);
    return parts.count(name) != 0 && removed.count(name) == 0;
  }
  SharedBytes sourceBytes(std::string_view path) const { return orThrow(archive->partData(path)); }
  std::string sourceText(std::string_view path) const { return orThrow(archive->partText(path)); }
  // Whether the file written at `path` holds exactly the source part's bytes.
  bool writtenAsInSource(const std::string& path) const;
};

namespace {

// Null means a plain folder, and callers then work with its files alone. The lock is released on
// return, so the pointer is good only while the SourceBackedFolder lives, and the state itself is
// left to the folder's one thread.
SourceBackedFolder::State* backingStateOf(const fs::path& folder) {
  std::lock_guard<std::mutex> guard(backedFolderLock());
  const auto found = backedFolders().find(backedFolderKey(folder));
  return found == backedFolders().end() ? nullptr : found->second;
}

// The source part that folder/path stands for: present, not removed, and not written over.
// (`path` is already the package's name for it: packagePartPath.)
SourceBackedFolder::State* sourceBehind(std::string_view path, const fs::path& folder) {
  SourceBackedFolder::State* state = backingStateOf(folder);
  // A file in the folder always wins, so a writer that loads a part again sees its own earlier
  // change and not the source's text.
  if (!state || !state->sourceHas(path) || backedPartFileExists(folder, path)) return nullptr;
  return state;
}

}  // namespace

std::string packagePartPath(std::string_view path, const fs::path& folder) {
  const SourceBackedFolder::State* state = backingStateOf(folder);
  // An exact name is kept even for a removed source part, because `parts` never shrinks. Only a
  // name that matches nothing exactly goes through the case-folded map: with "xl/styles.xml" in
  // the source, a request for "xl/Styles.xml" gives "xl/styles.xml". Without this a write would
  // put a second part beside the first, differing only in case.
  if (!state || state->parts.count(std::string(path)) || backedPartFileExists(folder, path)) return std::string(path);
  const auto found = state->folded.find(part_names::collisionKey(path));
  return found == state->folded.end() ? std::string(path) : found->second;
}

std::span<const std::string_view> worksheetChildOrder() { return kWorksheetOrder; }
std::span<const std::string_view> workbookChildOrder() { return kWorkbookOrder; }

std::string_view localNameOf(pugi::xml_node element) { return xmlLocalName(element.name()); }

namespace {

// Hands what pugixml writes to a piece sink, stopping at the first failure.
struct PartPieceWriter : pugi::xml_writer {
  const PieceSink& put;
  bool ok = true;
  explicit PartPieceWriter(const PieceSink& sink) : put(sink) {}
  void write(const void* data, std::size_t size) override {
    if (ok) ok = put(std::string_view(static_cast<const char*>(data), size));
  }
};

// Compares what pugixml writes with expected bytes as it goes, holding none of it.
struct PartComparingWriter : pugi::xml_writer {
  std::string_view expected;
  std::size_t offset = 0;
  bool same = true;
  explicit PartComparingWriter(std::string_view bytes) : expected(bytes) {}
  void write(const void* data, std::size_t size) override {
    if (!same) return;
    // While `same` holds, `offset` never exceeds the expected size, so the subtraction cannot
    // wrap. The length is tested first because a piece longer than what remains can never match.
    same = size <= expected.size() - offset && expected.compare(offset, size, static_cast<const char*>(data), size) == 0;
    offset += size;
  }
};

unsigned int partSerializeFlags(const pugi::xml_document& document) {
  unsigned int flags = pugi::format_raw;
  // Without this flag pugixml would add a declaration of its own to a document that has none, and
  // the part would no longer match what was read.
  if (!hasDeclaration(document)) flags |= pugi::format_no_declaration;
  return flags;
}

// Writes the document to folder/path as serializeDocument would give it, a piece at a time.
void streamPartDocument(const XmlDocument& document, std::string_view written, const fs::path& folder) {
  // Resolves the name before writing, so a part asked for in another case replaces the source's
  // part under the source's spelling.
  const std::string path = packagePartPath(written, folder);
  orThrow(writeFileInsideInPieces(folder, path, [&document](const PieceSink& put) {
    PartPieceWriter writer(put);
    document.document().save(writer, "", partSerializeFlags(document.document()), pugi::encoding_utf8);
    return writer.ok;
  }));
}

}  // namespace

std::string serializeDocument(const pugi::xml_document& document) {
  StringWriter writer;
  document.save(writer, "", partSerializeFlags(document), pugi::encoding_utf8);
  return std::move(writer.text);
}

bool serializesAs(const pugi::xml_document& document, std::string_view bytes) {
  PartComparingWriter writer(bytes);
  document.save(writer, "", partSerializeFlags(document), pugi::encoding_utf8);
  // The length check catches output that is only a prefix: "<a/>" against "<a/><b/>" matches in
  // every piece but ends at offset 4 of 8.
  return writer.same && writer.offset == bytes.size();
}

std::string serializeElement(pugi::xml_node element) {
  StringWriter writer;
  element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(writer.text);
}

// Goes from cheap to costly: the file size, then the checksum from the central directory, and only
// when both agree is the source part inflated and compared byte for byte. A name the source lacks
// is a new part, so the answer is false at once.
bool SourceBackedFolder::State::writtenAsInSource(const std::string& path) const {
  if (parts.count(path) == 0) return false;
  const NativeArchive::Entry* entry = entries->entry(path);
  std::error_code error;
  const std::uintmax_t size = fs::file_size(backedPartFile(folder, path), error);
  if (!entry || error || size != entry->size) return false;
  const std::string written = orThrow(readFileBytes(backedPartFile(folder, path), kPartReadLimit));
  if (crc32_z(0L, reinterpret_cast<const Bytef*>(written.data()), written.size()) != entry->crc) return false;
  return packageText(*sourceBytes(path)) == written;
}

SourceBackedFolder::SourceBackedFolder(fs::path folder, ExcelArchive& source) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
  state_->key = backedFolderKey(state_->folder);
  state_->archive = &source;
  // May throw; the folder is registered only at the end of the constructor, so a failure here
  // leaves no map entry pointing at a dead state.
  state_->entries = orThrow(NativeArchive::fromBytes(source.packageBytes()));
  for (const std::string& name : source.names())
    if (!name.ends_with("/")) {
      state_->parts.insert(name);
      // emplace keeps the first entry, so when two source names differ only in case, the earlier
      // one answers for further spellings.
      state_->folded.emplace(part_names::collisionKey(name), name);
    }
  std::lock_guard<std::mutex> guard(backedFolderLock());
  // The map holds the address of the heap-allocated state. Registering the same folder again
  // replaces the earlier entry.
  backedFolders()[state_->key] = state_.get();
}

SourceBackedFolder::~SourceBackedFolder() {
  std::lock_guard<std::mutex> guard(backedFolderLock());
  const auto found = backedFolders().find(state_->key);
  // Erases the entry only if it still points at this state, so an object that registered the same
  // folder later keeps its own.
  if (found != backedFolders().end() && found->second == state_.get()) backedFolders().erase(found);
}

// Compares the folder with the source instead of logging writes, so a part rewritten with
// identical bytes is no change, and one removed and then written again is listed under `written`
// only if its bytes differ.
SourceBackedFolder::Changes SourceBackedFolder::changes() const {
  Changes changes;
  const fs::path& folder = state_->folder;
  std::error_code error;
  for (std::string& path : writtenPartFiles(folder, error))
    if (!state_->writtenAsInSource(path)) changes.written.push_back(std::move(path));
  // Checked after the loop because the walk ends early on an error, and a partial list would pass
  // for the whole set of changes.
  if (error) throw PackageWriteError(fileErrorFromSystem("The package could not be read", error.value()));
  for (const std::string& path : state_->removed)
    if (!backedPartFileExists(folder, path)) changes.removed.push_back(path);
  // A package is its list of parts; folder entries of the source are not carried over.
  for (const std::string& name : state_->archive->names())
    if (name.ends_with("/")) changes.removed.push_back(name);
  std::sort(changes.written.begin(), changes.written.end());
  std::sort(changes.removed.begin(), changes.removed.end());
  // unique drops only neighbouring repeats, so it has to follow the sort.
  changes.removed.erase(std::unique(changes.removed.begin(), changes.removed.end()), changes.removed.end());
  return changes;
}

void SourceBackedFolder::unpackRemaining() {
  for (const std::string& path : state_->parts) {
    // Removed parts stay out, and files already written are not overwritten with the source's
    // bytes.
    if (!state_->sourceHas(path) || backedPartFileExists(state_->folder, path)) continue;
    orThrow(writeFileInside(state_->folder, path, packageText(*state_->sourceBytes(path))));
  }
}

bool packagePartExists(std::string_view asked, const fs::path& folder) {
  const std::string path = packagePartPath(asked, folder);
  if (backedPartFileExists(folder, path)) return true;
  const SourceBackedFolder::State* state = backingStateOf(folder);
  return state && state->sourceHas(path);
}

// A part can exist twice, as a file and in the source. Both must go: deleting the file alone would
// make the source's part show through again. If the file cannot be deleted, the function returns
// before marking the source part, so the package stays as it was.
bool removePackagePart(std::string_view asked, const fs::path& folder) {
  const std::string path = packagePartPath(asked, folder);
  bool removed = false;
  if (backedPartFileExists(folder, path)) {
    std::error_code error;
    if (!fs::remove(backedPartFile(folder, path), error) || error) return false;
    removed = true;
  }
  if (SourceBackedFolder::State* state = backingStateOf(folder); state && state->sourceHas(path)) {
    state->removed.insert(std::string(path));
    removed = true;
  }
  return removed;
}

std::vector<std::string> packagePartNames(const fs::path& folder) {
  std::error_code ignored;
  const std::vector<std::string> written = writtenPartFiles(folder, ignored);
  // The set merges a written file with the source part it replaces, so each name appears once.
  std::set<std::string> names(written.begin(), written.end());
  if (const SourceBackedFolder::State* state = backingStateOf(folder)) {
    for (const std::string& name : state->parts)
      if (state->sourceHas(name)) names.insert(name);
  }
  return {names.begin(), names.end()};
}

std::string loadPackagePartBytes(std::string_view asked, const fs::path& folder) {
  const std::string path = packagePartPath(asked, folder);
  if (const SourceBackedFolder::State* state = sourceBehind(path, folder))
    return state->sourceText(path);
  return orThrow(readFileBytes(backedPartFile(folder, path), kPartReadLimit));
}

bool partStillAsInSource(std::string_view asked, const fs::path& folder) {
  const std::string path = packagePartPath(asked, folder);
  // False when only a source part of another case answers the request, even though that part is
  // unwritten.
  return path == asked && sourceBehind(path, folder) != nullptr;
}

XmlDocument loadPackagePart(std::string_view asked, const fs::path& folder) {
  const std::string path = packagePartPath(asked, folder);
  if (const SourceBackedFolder::State* state = sourceBehind(path, folder)) {
    // Parsed as the unpacked bytes would be: no namespace mapping or text repair here.
    const SharedBytes bytes = state->sourceBytes(path);
    return orThrow(makeXMLDocument(bytes->data(), bytes->size()));
  }
  // Reached for a written file, for a plain folder, and for a part that exists nowhere, where the
  // failed read becomes the exception.
  const std::string bytes = orThrow(readFileBytes(backedPartFile(folder, path), kPartReadLimit));
  return orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void writePackagePart(const XmlDocument& document, std::string_view path, const fs::path& folder) {
  streamPartDocument(document, path, folder);
}

XmlDocument loadOrCreatePart(std::string_view path, const fs::path& folder, std::optional<std::string_view> rootName,
                             std::optional<std::string_view> namespaceUri) {
  if (packagePartExists(path, folder)) return loadPackagePart(path, folder);
  if (!rootName) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument created;
  // The declaration must come before the root element, and having it in the tree is what makes
  // partSerializeFlags keep it on writing.
  pugi::xml_node declaration = created.document().append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  declaration.append_attribute("standalone").set_value("yes");
  pugi::xml_node root = created.document().append_child(std::string(*rootName).c_str());
  root.append_attribute("xmlns").set_value(std::string(namespaceUri.value_or(kSpreadsheetNamespace)).c_str());
  return created;
}

void writePartDocument(const XmlDocument& document, std::string_view path, const fs::path& folder) {
  streamPartDocument(document, path, folder);
}

void writeXMLPartWithDeclaration(std::string_view path, std::string_view text, const fs::path& folder) {
  // `text` must begin with the root element, since a second declaration would make the part
  // malformed XML.
  std::string bytes(kXmlDeclaration);
  bytes.append(text);
  orThrow(writeFileInside(folder, packagePartPath(path, folder), bytes));
}

std::string absolutePartName(std::string_view path) {
  std::string name;
  name.reserve(path.size() + 1);
  name += '/';
  name.append(path);
  return name;
}


std::string nextRelationshipID(pugi::xml_node root) {
  std::set<std::string> used;
  for (const pugi::xml_node& relationship : childElements(root, "Relationship"))
    if (const pugi::xml_attribute id = relationship.attribute("Id")) used.insert(id.value());
  // Fills gaps: with rId1 and rId3 in use the result is rId2. The search always ends, as the set
  // of used ids is finite.
  for (std::size_t n = 1;; ++n) {
    std::string candidate = "rId" + std::to_string(n);
    if (!used.count(candidate)) return candidate;
  }
}

void setContentTypeOverride(std::string_view path, std::string_view contentType, const fs::path& folder) {
  constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
  if (!packagePartExists(kContentTypesPart, folder)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument types = loadPackagePart(kContentTypesPart, folder);
  const std::string partName = absolutePartName(packagePartPath(path, folder));
  // Part names are compared without regard to case: a second entry for the same part would
  // make the package invalid.
  const std::string key = part_names::collisionKey(partName);
  // An existing entry is left alone, even when its ContentType differs from the one passed in.
  for (const pugi::xml_node& entry : childElements(types.root(), "Override"))
    if (part_names::collisionKey(entry.attribute("PartName").value()) == key) return;
  pugi::xml_node entry = appendChildElement(types.root(), "Override");
  setXmlAttribute(entry, "PartName", partName);
  setXmlAttribute(entry, "ContentType", contentType);
  writePartDocument(types, kContentTypesPart, folder);
}

void removeContentTypeOverrides(const std::vector<std::string>& paths, const fs::path& folder) {
  constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
  if (paths.empty() || !packagePartExists(kContentTypesPart, folder)) return;
  std::set<std::string> keys;
  // Override entries carry a leading slash and package paths do not, so the slash is added before
  // folding; otherwise no key would match.
  for (const std::string& path : paths) keys.insert(part_names::collisionKey(absolutePartName(path)));
  XmlDocument types = loadPackagePart(kContentTypesPart, folder);
  bool removed = false;
  for (const pugi::xml_node& entry : childElements(types.root(), "Override"))
    if (keys.count(part_names::collisionKey(entry.attribute("PartName").value()))) {
      types.root().remove_child(entry);
      removed = true;
    }
  if (removed) writePartDocument(types, kContentTypesPart, folder);
}

std::string firstFreePartPath(std::string_view stem, std::string_view suffix, const fs::path& folder) {
  std::set<std::string> taken;
  // Removed source parts are not listed, so their names are free again. With stem
  // "xl/tables/table", suffix ".xml" and a part "xl/tables/Table1.xml", the result is
  // "xl/tables/table2.xml".
  for (const std::string& name : packagePartNames(folder)) taken.insert(part_names::collisionKey(name));
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::string(stem) + std::to_string(n) + std::string(suffix);
    if (!taken.count(part_names::collisionKey(candidate))) return candidate;
  }
}

void linkWorkbookPart(std::string_view path, std::string_view relationshipType, std::string_view contentType,
                      std::string_view idStem, const fs::path& folder) {
  constexpr std::string_view kWorkbookRelationshipsPart = "xl/_rels/workbook.xml.rels";
  XmlDocument relationships = loadPackagePart(kWorkbookRelationshipsPart, folder);
  std::set<std::string> ids;
  bool linked = false;
  for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship")) {
    // Matches on the relationship type alone; the existing target is not compared with `path`. All
    // ids are gathered in the same pass because a new one must differ from those of every type.
    if (std::string_view(relationship.attribute("Type").value()) == relationshipType) linked = true;
    ids.insert(relationship.attribute("Id").value());
  }
  if (!linked) {
    std::string id;
    for (std::size_t n = 1;; ++n) {
      id = std::string(idStem) + std::to_string(n);
      if (!ids.count(id)) break;
    }
    pugi::xml_node relationship = appendChildElement(relationships.root(), "Relationship");
    setXmlAttribute(relationship, "Id", id);
    setXmlAttribute(relationship, "Type", relationshipType);
    setXmlAttribute(relationship, "Target", absolutePartName(path));
    writePartDocument(relationships, kWorkbookRelationshipsPart, folder);
  }
  // Runs even when the relationship was already there, so a package that has the link but no
  // Override still gets one.
  setContentTypeOverride(path, contentType, folder);
}

void declareRelationshipsNamespace(pugi::xml_node element) {
  // Looks at this element's own attributes only; a declaration on an ancestor does not count, and
  // repeating it here is valid XML.
  if (element.attribute("xmlns:r")) return;
  element.append_attribute("xmlns:r").set_value(kRelationshipsNamespace);
}

std::size_t schemaRank(pugi::xml_node child, std::span<const std::string_view> order) {
  if (localNameOf(child) == "AlternateContent" && inMarkupCompatibility(child)) {
    pugi::xml_node branch;
    for (std::string_view branchName : {"Choice", "Fallback"}) {
      for (const pugi::xml_node& candidate : childElements(child, branchName)) {
        if (inMarkupCompatibility(candidate)) {
          branch = candidate;
          break;
        }
      }
      // The first Choice settles it even when it is empty; Fallback is consulted only if there is
      // no Choice. A wrapper around `controls` ranks 34 in the worksheet order, while one with no
      // element inside falls through and ranks as an unlisted name.
      if (branch) break;
    }
    if (const pugi::xml_node wrapped = branch ? firstElementChild(branch) : pugi::xml_node())
      return rankOfName(localNameOf(wrapped), order);
  }
  return rankOfName(localNameOf(child), order);
}

pugi::xml_node insertChildInSchemaOrder(pugi::xml_node parent, std::string_view name,
                                        std::span<const std::string_view> order) {
  const std::string qualified = childElementName(parent, name);
  const std::size_t rank = rankOfName(name, order);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // The comparison is strict, so a new element follows those of equal rank: another
    // conditionalFormatting goes after the existing ones. mergeCells (14) between sheetData (5)
    // and pageMargins (20) goes before pageMargins. Unlisted children rank last, so listed names
    // are placed ahead of them, while an unlisted name is appended.
    if (schemaRank(child, order) > rank) return parent.insert_child_before(qualified.c_str(), child);
  }
  return parent.append_child(qualified.c_str());
}

pugi::xml_node findOrCreateChildInOrder(pugi::xml_node parent, std::string_view name,
                                        std::span<const std::string_view> order) {
  if (pugi::xml_node found = firstChildElement(parent, name)) return found;
  return insertChildInSchemaOrder(parent, name, order);
}

void replaceChildInSchemaOrder(const std::optional<std::map<std::string, std::string>>& attributes,
                               std::string_view name, pugi::xml_node parent, bool workbook) {
  // Removal comes first and happens in either case, so no attributes means delete. An empty map is
  // different: it leaves one element with no attributes. The new element goes to its schema place,
  // not to where the old one stood.
  removeChildElements(parent, name);
  if (!attributes) return;
  pugi::xml_node element =
      insertChildInSchemaOrder(parent, name, workbook ? workbookChildOrder() : worksheetChildOrder());
  for (const auto& [attribute, value] : *attributes) setAttributeValue(element, attribute, encodeEscapedText(value));
}

pugi::xml_node orderedChildElement(std::string_view name, pugi::xml_node cell) {
  if (pugi::xml_node found = firstChildElement(cell, name)) return found;
  const std::string qualified = childElementName(cell, name);
  const std::size_t rank = rankOfName(name, kCellChildOrder);
  if (rank < kCellChildOrder.size()) {
    for (pugi::xml_node child = cell.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      // Adding `f` (0) to a cell that holds `v` (1) puts it before `v`. A child outside the three
      // names ranks 3, so new ones go ahead of it. A name that is itself unlisted skips this
      // search and is appended.
      if (rankOfName(localNameOf(child), kCellChildOrder) > rank) return cell.insert_child_before(qualified.c_str(), child);
    }
  }
  return cell.append_child(qualified.c_str());
}

}  // namespace tarnell
