#include "package-writer/SheetListParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "common/utf8.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package/ExcelArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlStream.h"
#include "package/PartNames.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

constexpr std::string_view kSheetListRootRelationships = "_rels/.rels";

// The internal targets of a relationships part, as package paths, resolved against its owner
// (the part it belongs to; "" for the package's root relationships).
std::vector<std::string> sheetListTargets(pugi::xml_node relationshipsRoot, std::string_view owner) {
  std::vector<std::string> targets;
  for (const pugi::xml_node& relationship : childElements(relationshipsRoot, "Relationship")) {
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    const pugi::xml_attribute target = relationship.attribute("Target");
    if (!target || !*target.value()) continue;
    std::string path = resolvePartPath(target.value(), owner);
    if (!path.empty()) targets.push_back(std::move(path));
  }
  return targets;
}

// Every part reached from `starts` through relationships, `starts` included, by the keys the
// package compares names under; `relationshipsOf` reads a part's relationships part, or
// nothing when it has none.
std::map<std::string, std::string> sheetListReach(
    const std::vector<std::string>& starts,
    const std::function<std::optional<XmlDocument>(const std::string&)>& relationshipsOf) {
  std::map<std::string, std::string> reached;  // key -> name
  std::deque<std::string> waiting(starts.begin(), starts.end());
  while (!waiting.empty()) {
    const std::string part = std::move(waiting.front());
    waiting.pop_front();
    if (!part.empty() && !reached.emplace(part_names::collisionKey(part), part).second) continue;
    const std::string relationships = part.empty() ? std::string(kSheetListRootRelationships) : relationshipsPartPath(part);
    if (const std::optional<XmlDocument> document = relationshipsOf(relationships))
      for (std::string& target : sheetListTargets(document->root(), part)) waiting.push_back(std::move(target));
  }
  return reached;
}

// The place of an element in the text it was parsed from: from its start tag to the end of its
// end tag; nothing when the parse does not point into the text.
struct SheetListSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<SheetListSpan> sheetListElementSpan(std::string_view text, pugi::xml_node element) {
  const std::string_view name = element.name();
  const std::ptrdiff_t offset = element.offset_debug();
  if (offset < 0 || name.empty()) return std::nullopt;
  std::size_t begin = static_cast<std::size_t>(offset);
  if (begin < text.size() && text[begin] != '<' && begin > 0 && text[begin - 1] == '<') --begin;
  if (text.substr(begin, name.size() + 1) != "<" + std::string(name)) return std::nullopt;
  // Tags are read with their quoted attribute values passed over.
  const auto tagEnd = [&text](std::size_t from) -> std::optional<std::size_t> {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
      if (quote) {
        if (text[i] == quote) quote = 0;
      } else if (text[i] == '"' || text[i] == '\'') {
        quote = text[i];
      } else if (text[i] == '>') {
        return i + 1;
      }
    }
    return std::nullopt;
  };
  const std::optional<std::size_t> first = tagEnd(begin);
  if (!first) return std::nullopt;
  if (text[*first - 2] == '/') return SheetListSpan{begin, *first};
  const auto namedHere = [&](std::size_t at) {
    if (text.substr(at, name.size()) != name || at + name.size() >= text.size()) return false;
    const char after = text[at + name.size()];
    return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' || after == '\n';
  };
  std::size_t depth = 1;
  for (std::size_t at = text.find('<', *first); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.substr(at, 2) == "</" && namedHere(at + 2)) {
      const std::optional<std::size_t> close = tagEnd(at);
      if (!close) return std::nullopt;
      if (--depth == 0) return SheetListSpan{begin, *close};
    } else if (namedHere(at + 1)) {
      const std::optional<std::size_t> open = tagEnd(at);
      if (!open) return std::nullopt;
      if (text[*open - 2] != '/') ++depth;
    }
  }
  return std::nullopt;
}

// The place of an element's content: between its start tag and its end tag.
std::optional<SheetListSpan> sheetListContentSpan(std::string_view text, pugi::xml_node element) {
  const std::optional<SheetListSpan> whole = sheetListElementSpan(text, element);
  if (!whole) return std::nullopt;
  const std::size_t open = text.find('>', whole->begin);
  const std::size_t close = text.rfind("</", whole->end - 1);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || text[open - 1] == '/')
    return std::nullopt;
  return SheetListSpan{open + 1, close};
}

pugi::xml_node sheetListFirstElement(pugi::xml_node parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

std::string sheetListEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

// The start tag at `tag` with the value of its attribute `name` replaced; nothing when the tag
// has no such attribute.
std::optional<std::string> sheetListWithAttribute(std::string_view text, const SheetListSpan& tag,
                                                  std::string_view name, std::size_t value) {
  const std::size_t tagEnd = text.find('>', tag.begin);
  if (tagEnd == std::string_view::npos) return std::nullopt;
  std::string start(text.substr(tag.begin, tagEnd + 1 - tag.begin));
  for (std::size_t at = start.find(name); at != std::string::npos; at = start.find(name, at + 1)) {
    const char before = at == 0 ? 0 : start[at - 1];
    if (before != ' ' && before != '\t' && before != '\r' && before != '\n') continue;
    std::size_t equals = at + name.size();
    while (equals < start.size() && (start[equals] == ' ' || start[equals] == '\t')) ++equals;
    if (equals >= start.size() || start[equals] != '=') continue;
    std::size_t quote = equals + 1;
    while (quote < start.size() && (start[quote] == ' ' || start[quote] == '\t')) ++quote;
    if (quote >= start.size() || (start[quote] != '"' && start[quote] != '\'')) continue;
    const std::size_t closing = start.find(start[quote], quote + 1);
    if (closing == std::string::npos) return std::nullopt;
    start.replace(quote + 1, closing - quote - 1, std::to_string(value));
    return start;
  }
  return std::nullopt;
}

// The kind of sheet a title group lists: worksheets, or the root name of a sheet kept
// read-only ("chartsheet", "dialogsheet", ...).
std::string sheetListKind(const Sheet& sheet, const ExcelSource& source, const fs::path& folder) {
  if (!sheet.readOnlyReason) return "worksheet";
  const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == source.paths.end() || !packagePartExists(path->second, folder)) return "other";
  const XmlDocument part = loadPackagePart(path->second, folder);
  return std::string(localNameOf(part.root()));
}

bool sheetListKept(const Workbook& book, const std::string& id) {
  return std::any_of(book.sheets.begin(), book.sheets.end(), [&id](const Sheet& sheet) { return sheet.id == id; });
}

constexpr std::string_view kSheetListSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view kSheetListWorkbookPart = "xl/workbook.xml";

// The parts whose cells may name shared strings by their index: worksheets and macro sheets
// (`c`), revision logs (`nc`, `oc`) and the cached cells of external links (`cell`).
constexpr std::array<std::string_view, 5> kSheetListCellPartTypes = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
    "application/vnd.ms-excel.macrosheet+xml",
    "application/vnd.ms-excel.intlmacrosheet+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.revisionlog+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.externallink+xml",
};
constexpr std::array<std::string_view, 4> kSheetListCellNames = {"c", "nc", "oc", "cell"};

// The shared string items the package's cells name, by index, and how many sheet cells name one.
struct SheetListStringUses {
  std::vector<bool> used;
  std::size_t references = 0;

  // A cell of type `type` whose value reads `value`. Type "s" names the item its value counts;
  // the value is read as this program reads it (a whole number), and also as a reader that
  // takes its leading digits or the whole part of a decimal would, each reading kept. Only the
  // cells of sheets (`sheetCell`) count as references, not those of revisions or links.
  void note(std::string_view type, std::string_view value, bool sheetCell) {
    if (utf8::trim(type) != "s") return;
    value = utf8::trim(value);
    bool named = false;
    const auto mark = [&](double index) {
      if (index < 0 || index >= static_cast<double>(used.size())) return;
      used[static_cast<std::size_t>(index)] = true;
      named = true;
    };
    if (const std::optional<long long> whole = number_text::parse_integer(value)) mark(static_cast<double>(*whole));
    if (const std::optional<double> decimal = number_text::parse_decimal(value)) mark(std::floor(*decimal));
    double leading = 0;
    std::size_t at = value.starts_with('+') ? 1 : 0;
    const std::size_t first = at;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9' && leading < 1e18; ++at)
      leading = leading * 10 + (value[at] - '0');
    if (at > first) mark(leading);
    if (named && sheetCell) ++references;
  }
};

// A part's text parsed; the reader's sentence where it does not parse.
XmlDocument sheetListParsed(std::string_view text) {
  return orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Notes the shared strings the cells of the part at `path` name. A worksheet is read with the
// sheet data scanner; any other part, and one the scanner cannot read through, is parsed, and a
// part that does not parse ends the save with the reader's sentence.
void sheetListNoteStringUses(const std::string& path, const fs::path& folder, SheetListStringUses& uses) {
  const std::string text = loadPackagePartBytes(path, folder);
  const std::size_t references = uses.references;
  if (isPlainUtf8Part(text)) {
    SheetDataScanner scanner(text);
    std::string type;
    for (auto event = scanner.next(); event != SheetDataScanner::Event::Error; event = scanner.next()) {
      if (event == SheetDataScanner::Event::End) return;
      if (event == SheetDataScanner::Event::Cell && scanner.cell().t)
        uses.note(xmlAttributeValueView(*scanner.cell().t, type), scanner.cell().valueText, true);
    }
  }
  // What the scanner noted before it stopped is noted again below.
  uses.references = references;
  const XmlDocument document = sheetListParsed(text);
  for (const std::string_view name : kSheetListCellNames)
    for (const pugi::xml_node& cell : descendantElements(document.root(), name))
      uses.note(cell.attribute("t").value(), xmlNodeText(firstChildElement(cell, "v")), name == "c");
}

// The shared strings parts of the package: the one this program reads, and the one the
// workbook's relationships name, where that is another.
std::vector<std::string> sheetListSharedStringsParts(const fs::path& folder) {
  std::vector<std::string> parts;
  std::set<std::string> keys;
  const auto add = [&](const std::string& path) {
    if (!path.empty() && packagePartExists(path, folder) && keys.insert(part_names::collisionKey(path)).second)
      parts.push_back(packagePartPath(path, folder));
  };
  add(kSharedStringsPartPath);
  const std::string relationships = relationshipsPartPath(kSheetListWorkbookPart);
  if (packagePartExists(relationships, folder)) {
    const XmlDocument links = loadPackagePart(relationships, folder);
    for (const pugi::xml_node& link : childElements(links.root(), "Relationship"))
      if (std::string_view(link.attribute("Type").value()) == kSheetListSharedStringsType &&
          std::string_view(link.attribute("TargetMode").value()) != "External")
        add(resolvePartPath(link.attribute("Target").value(), kSheetListWorkbookPart));
  }
  return parts;
}

// The items of a shared strings part as places in its text, and its root's start tag.
struct SheetListStringItems {
  SheetListSpan root;
  std::vector<SheetListSpan> contents;  // between each item's tags; empty for `<si/>`
  std::vector<std::string> emptied;     // what each item holds once emptied: `<t/>` under its prefix
};

// Reads the places of the items as the stream meets them; nothing where they cannot be trusted:
// the text does not read, or an item's tags stand in an entity's replacement text (found at the
// reference, not at a tag).
std::optional<SheetListStringItems> sheetListStringItems(std::string_view text) {
  SheetListStringItems items;
  std::size_t depth = 0;
  bool trusted = true;
  XMLStream stream;
  stream.start = [&](std::string_view name, const XMLStream::Attributes&) {
    const auto [begin, end] = stream.eventBytes();
    const bool tag = end > begin + 1 && end <= text.size() && text[begin] == '<';
    if (depth == 0) {
      trusted = trusted && tag;
      items.root = {begin, end};
    } else if (depth == 1 && name == "si") {
      trusted = trusted && tag;
      if (trusted) {
        const std::string_view start = text.substr(begin, end - begin);
        const std::string_view qualified = start.substr(1, start.find_first_of(" \t\r\n/>", 1) - 1);
        items.contents.push_back({end, end});
        const std::string_view prefix = qualified.substr(0, qualified.size() - xmlLocalName(qualified).size());
        items.emptied.push_back("<" + std::string(prefix) + "t/>");
      }
    }
    ++depth;
  };
  stream.end = [&](std::string_view name) {
    --depth;
    if (depth != 1 || name != "si" || !trusted) return;
    const auto [begin, end] = stream.eventBytes();
    SheetListSpan& content = items.contents.back();
    if (begin == end) trusted = text.substr(content.begin - 2, 2) == "/>";  // `<si/>`
    else if (begin >= content.begin && text.substr(begin, 2) == "</") content.end = begin;
    else trusted = false;
  };
  if (!stream.parse(text) || !trusted) return std::nullopt;
  return items;
}

// Whether a parsed item holds no text: no children, or one empty `t`.
bool sheetListItemEmpty(pugi::xml_node item) {
  const pugi::xml_node first = item.first_child();
  return !first || (!first.next_sibling() && first.type() == pugi::node_element && xmlLocalName(first.name()) == "t" &&
                    !first.first_child());
}

// A shared strings part with the items no cell names emptied: spliced into its text where the
// places of its items are sure, else through its tree. The root's `count` becomes the
// references found. Nothing when no item needs emptying.
std::optional<std::string> sheetListEmptiedStrings(std::string_view text,
                                                   const std::optional<SheetListStringItems>& items,
                                                   const SheetListStringUses& uses) {
  if (items) {
    std::string emptied(text);
    bool changed = false;
    for (std::size_t i = items->contents.size(); i-- > 0;) {
      const SheetListSpan& content = items->contents[i];
      const std::string_view now = text.substr(content.begin, content.end - content.begin);
      if (uses.used[i] || now.empty() || now == items->emptied[i]) continue;
      emptied.replace(content.begin, content.end - content.begin, items->emptied[i]);
      changed = true;
    }
    if (!changed) return std::nullopt;
    if (const std::optional<std::string> root = sheetListWithAttribute(text, items->root, "count", uses.references))
      emptied.replace(items->root.begin, text.find('>', items->root.begin) + 1 - items->root.begin, *root);
    return emptied;
  }
  XmlDocument document = sheetListParsed(text);
  const std::vector<pugi::xml_node> elements = childElements(document.root(), "si");
  bool changed = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    pugi::xml_node item = elements[i];
    if (uses.used[i] || sheetListItemEmpty(item)) continue;
    while (item.first_child()) item.remove_child(item.first_child());
    appendChildElement(item, "t");
    changed = true;
  }
  if (!changed) return std::nullopt;
  if (pugi::xml_attribute count = document.root().attribute("count"))
    count.set_value(std::to_string(uses.references).c_str());
  // The tree is written as UTF-8, whatever the part was read in.
  for (pugi::xml_node node = document.document().first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_declaration)
      if (pugi::xml_attribute encoding = node.attribute("encoding")) encoding.set_value("UTF-8");
  return serializeDocument(document.document());
}

}  // namespace

std::set<std::string> removedSheetParts(const Workbook& book, const ExcelSource& source, ExcelArchive& archive) {
  std::vector<std::string> starts;
  for (const Sheet& sheet : source.sheets) {
    if (sheetListKept(book, sheet.id)) continue;
    if (const auto path = source.paths.find(sheet.id); path != source.paths.end()) starts.push_back(path->second);
  }
  std::set<std::string> parts;
  if (starts.empty()) return parts;
  const auto relationshipsOf = [&archive](const std::string& path) -> std::optional<XmlDocument> {
    if (!archive.hasPart(path)) return std::nullopt;
    Outcome<XmlDocument> document = archive.xmlDocument(path);
    if (!document) return std::nullopt;
    return std::move(document).value();
  };
  for (auto& [key, name] : sheetListReach(starts, relationshipsOf)) {
    (void)key;
    if (archive.hasPart(name)) parts.insert(name);
  }
  return parts;
}

void removeUnreachedParts(const std::set<std::string>& candidates, const fs::path& folder) {
  // Without root relationships nothing can be said to be reached: everything stays.
  if (candidates.empty() || !packagePartExists(kSheetListRootRelationships, folder)) return;
  const auto relationshipsOf = [&folder](const std::string& path) -> std::optional<XmlDocument> {
    if (!packagePartExists(path, folder)) return std::nullopt;
    try {
      return loadPackagePart(path, folder);
    } catch (const PackageWriteError&) {
      return std::nullopt;  // a part that does not read leads nowhere
    }
  };
  const std::map<std::string, std::string> reached = sheetListReach({std::string()}, relationshipsOf);
  std::vector<std::string> removed;
  for (const std::string& candidate : candidates) {
    if (reached.count(part_names::collisionKey(candidate)) || !packagePartExists(candidate, folder)) continue;
    const std::string name = packagePartPath(candidate, folder);
    removePackagePart(name, folder);
    removed.push_back(name);
    // Its relationships go with it, and so does their content type where the package declares
    // each relationships part by name.
    if (std::string relationships = relationshipsPartPath(name); packagePartExists(relationships, folder)) {
      removePackagePart(relationships, folder);
      removed.push_back(std::move(relationships));
    }
  }
  removeContentTypeOverrides(removed, folder);
}

void emptyUnreferencedSharedStrings(const Workbook& book, const ExcelSource& source,
                                    const std::vector<std::string>& sheetParts, const fs::path& folder) {
  const bool lost = std::any_of(source.sheets.begin(), source.sheets.end(),
                                [&book](const Sheet& sheet) { return !sheetListKept(book, sheet.id); });
  if (!lost) return;
  struct Table {
    std::string path;
    std::string text;
    std::optional<SheetListStringItems> items;  // nothing where the tree is edited instead
  };
  std::vector<Table> tables;
  std::size_t largest = 0;
  for (std::string& path : sheetListSharedStringsParts(folder)) {
    Table& table = tables.emplace_back(Table{std::move(path), {}, std::nullopt});
    table.text = loadPackagePartBytes(table.path, folder);
    if (isPlainUtf8Part(table.text)) table.items = sheetListStringItems(table.text);
    largest = std::max(largest, table.items ? table.items->contents.size()
                                            : childElements(sheetListParsed(table.text).root(), "si").size());
  }
  if (tables.empty()) return;

  // Every part that may hold cells, as the package holds it now.
  std::set<std::string> keys;
  std::vector<std::string> parts;
  const auto add = [&](const std::string& path) {
    if (packagePartExists(path, folder) && keys.insert(part_names::collisionKey(path)).second) parts.push_back(path);
  };
  for (const std::string& path : sheetParts) add(path);
  if (packagePartExists(kContentTypesPartPath, folder)) {
    const XmlDocument types = loadPackagePart(kContentTypesPartPath, folder);
    for (const std::string& name : packagePartNames(folder)) {
      const std::optional<std::string> type = declaredContentType(types.root(), name);
      if (type && std::find(kSheetListCellPartTypes.begin(), kSheetListCellPartTypes.end(),
                            part_names::collisionKey(*type)) != kSheetListCellPartTypes.end())
        add(name);
    }
  }
  SheetListStringUses uses;
  uses.used.assign(largest, false);
  for (const std::string& part : parts) sheetListNoteStringUses(part, folder, uses);

  for (const Table& table : tables)
    if (const std::optional<std::string> emptied = sheetListEmptiedStrings(table.text, table.items, uses))
      orThrow(writeFileInside(folder, table.path, *emptied));
}

void writeSheetTitles(const Workbook& book, const ExcelSource& source, const fs::path& folder) {
  if (!packagePartExists(kAppPropertiesPath, folder)) return;
  const std::string text = loadPackagePartBytes(kAppPropertiesPath, folder);
  Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!parsed) return;  // not ours to mend
  const pugi::xml_node root = parsed->root();
  const pugi::xml_node headingVector = firstChildElement(firstChildElement(root, "HeadingPairs"), "vector");
  const pugi::xml_node titleVector = firstChildElement(firstChildElement(root, "TitlesOfParts"), "vector");
  if (!headingVector || !titleVector) return;

  // The titles as groups: each heading's count of the titles that follow in order.
  const std::vector<pugi::xml_node> variants = childElements(headingVector, "variant");
  std::vector<pugi::xml_node> titles;
  for (pugi::xml_node child = titleVector.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) titles.push_back(child);
  struct Group {
    std::size_t heading = 0;  // its heading's variant; the count's follows it
    std::size_t first = 0;    // its first title
    std::size_t count = 0;
  };
  std::vector<Group> groups;
  std::size_t listed = 0;
  for (std::size_t i = 0; i + 1 < variants.size(); i += 2) {
    const std::string_view number = sheetListFirstElement(variants[i + 1]).child_value();
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        count > titles.size() - listed)
      return;
    groups.push_back({i, listed, count});
    listed += count;
  }
  if (variants.size() % 2 != 0 || listed != titles.size()) return;

  // The sheets of each kind as read and as they are now, in order.
  std::map<std::string, std::vector<std::string>> before;
  std::map<std::string, std::vector<std::string>> now;
  for (const Sheet& sheet : source.sheets) before[sheetListKind(sheet, source, folder)].push_back(sheet.name);
  for (const Sheet& sheet : book.sheets) now[sheetListKind(sheet, source, folder)].push_back(sheet.name);

  struct Edit {
    SheetListSpan span;
    std::string text;
  };
  std::vector<Edit> edits;
  std::size_t headingPairs = variants.size();
  std::size_t titleCount = titles.size();
  for (const Group& group : groups) {
    std::vector<std::string> listedTitles;
    for (std::size_t t = group.first; t < group.first + group.count; ++t) listedTitles.push_back(titles[t].child_value());
    const auto kind = std::find_if(before.begin(), before.end(),
                                   [&](const auto& entry) { return !entry.second.empty() && entry.second == listedTitles; });
    if (kind == before.end()) continue;
    const std::vector<std::string>& current = now[kind->first];
    before.erase(kind);  // a kind is one group
    if (current == listedTitles) continue;
    if (group.count == 0) continue;
    const std::optional<SheetListSpan> firstTitle = sheetListElementSpan(text, titles[group.first]);
    const std::optional<SheetListSpan> lastTitle = sheetListElementSpan(text, titles[group.first + group.count - 1]);
    if (!firstTitle || !lastTitle) return;
    titleCount = titleCount - group.count + current.size();
    if (current.empty()) {
      const std::optional<SheetListSpan> heading = sheetListElementSpan(text, variants[group.heading]);
      const std::optional<SheetListSpan> count = sheetListElementSpan(text, variants[group.heading + 1]);
      if (!heading || !count) return;
      edits.push_back({{heading->begin, count->end}, ""});
      edits.push_back({{firstTitle->begin, lastTitle->end}, ""});
      headingPairs -= 2;
      continue;
    }
    const std::optional<SheetListSpan> number = sheetListContentSpan(text, sheetListFirstElement(variants[group.heading + 1]));
    if (!number) return;
    edits.push_back({*number, std::to_string(current.size())});
    // New titles are written as the first one is, with what stood between the first two.
    const std::string name = titles[group.first].name();
    std::string between;
    if (group.count > 1)
      if (const std::optional<SheetListSpan> second = sheetListElementSpan(text, titles[group.first + 1]))
        between = text.substr(firstTitle->end, second->begin - firstTitle->end);
    std::string written;
    for (std::size_t t = 0; t < current.size(); ++t) {
      if (t) written += between;
      written += "<" + name + ">" + sheetListEscaped(current[t]) + "</" + name + ">";
    }
    edits.push_back({{firstTitle->begin, lastTitle->end}, std::move(written)});
  }
  if (edits.empty()) return;
  for (const auto& [vector, size] : {std::pair{headingVector, headingPairs}, std::pair{titleVector, titleCount}}) {
    const std::optional<SheetListSpan> span = sheetListElementSpan(text, vector);
    if (!span) return;
    const std::size_t tagEnd = text.find('>', span->begin);
    if (const std::optional<std::string> tag = sheetListWithAttribute(text, *span, "size", size))
      edits.push_back({{span->begin, tagEnd + 1}, *tag});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.span.begin > b.span.begin; });
  std::string mended = text;
  for (const Edit& edit : edits) mended.replace(edit.span.begin, edit.span.end - edit.span.begin, edit.text);
  if (mended != text) orThrow(writeFileInside(folder, packagePartPath(kAppPropertiesPath, folder), mended));
}

std::optional<std::string> declaredContentType(pugi::xml_node types, std::string_view path) {
  const std::string key = part_names::collisionKey(absolutePartName(path));
  for (const pugi::xml_node& entry : childElements(types, "Override"))
    if (part_names::collisionKey(entry.attribute("PartName").value()) == key) return entry.attribute("ContentType").value();
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  const std::string extension = part_names::collisionKey(path.substr(dot + 1));
  for (const pugi::xml_node& entry : childElements(types, "Default"))
    if (part_names::collisionKey(entry.attribute("Extension").value()) == extension)
      return entry.attribute("ContentType").value();
  return std::nullopt;
}

void declareRelationshipParts(const std::vector<std::string>& parts, const fs::path& folder) {
  std::vector<std::string> relationships;
  for (const std::string& part : parts)
    if (part.ends_with(".rels") && part.find("_rels/") != std::string::npos) relationships.push_back(part);
  if (relationships.empty() || !packagePartExists(kContentTypesPartPath, folder)) return;
  XmlDocument types = loadPackagePart(kContentTypesPartPath, folder);
  bool changed = false;
  for (const std::string& part : relationships) {
    if (declaredContentType(types.root(), part)) continue;
    pugi::xml_node entry = appendChildElement(types.root(), "Override");
    setXmlAttribute(entry, "PartName", absolutePartName(part));
    setXmlAttribute(entry, "ContentType", kRelationshipsContentType);
    changed = true;
  }
  if (changed) writePartDocument(types, kContentTypesPartPath, folder);
}

}  // namespace tarnell
