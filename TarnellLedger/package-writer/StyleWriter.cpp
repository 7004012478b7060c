/*
 * Turns model cell styles into records of a package's styles part and hands back list positions,
 * which are the ids that cells and other records refer to. ExcelStyleWriter::write() first looks
 * for an existing answer, then copies the base `xf`, lets the group writers replace the font,
 * fill, border, number format, alignment or protection that changed, and looks the finished record
 * up by its bytes. Fonts, fills and borders take the same path: append() at the end of the list,
 * fill in, then reuseRecord(), which drops the new record if an identical one stands earlier.
 * Because positions are ids, a record that others may point at is never taken out without a
 * substitute in its place. Base records must be seeded before the first append, and a record must
 * be complete before reuseRecord() sees it. writeNamedCellStyles() builds on write(), copying the
 * cell format it returns into the named-style lists.
 */
#include "package-writer/StyleWriter.h"

#include "base/AsciiText.h"

#include "package-reader/StylesImport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/number_text.h"
#include "model/StandardCellLook.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Consulted when a child has to be created: with `fonts` and `dxfs` present, a new `borders` goes
// between them. An entry out of place here would put new lists out of place in the part.
constexpr std::array<std::string_view, 11> kStyleSheetOrder = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs", "tableStyles", "colors",
    "extLst"};


// Counts elements only, so comments and text between records do not shift positions.
// elementChildAt() and reuseRecord() skip the same nodes, and all three have to agree for a
// position to mean one record.
std::int64_t elementChildCount(pugi::xml_node node) {
  std::int64_t count = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) ++count;
  return count;
}

// Gives a null node for a negative index or one past the end; callers test for that instead of
// checking the range first.
pugi::xml_node elementChildAt(pugi::xml_node node, std::int64_t index) {
  if (index < 0) return {};
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    // The index drops only on elements: for index 1 in a list of record, comment, record, the
    // comment is passed over and the second record is returned.
    if (index-- == 0) return child;
  }
  return {};
}

// The record at a list position as the reader reads it (a wrapped record unwrapped): the one a
// new record is copied from, so that the copy is a plain record the reader takes as written.
pugi::xml_node styleWriterRecordAt(pugi::xml_node list, std::int64_t index, std::string_view name) {
  return listRecord(elementChildAt(list, index), name);
}

// The count is stored in the file, not derived by its reader, so it has to be rewritten after
// every append or removal.
void setCount(pugi::xml_node collection) {
  setXmlAttribute(collection, "count", std::to_string(elementChildCount(collection)));
}

// An absent value removes the attribute instead of leaving it alone. The element is often part of
// a copied record, where the base's old value would otherwise survive. The name is copied to a
// string because pugixml needs a terminated one and a string_view does not promise that.
void setFlag(pugi::xml_node element, std::string_view name, const std::optional<bool>& value) {
  if (value) setXmlAttribute(element, name, *value ? "1" : "0");
  else element.remove_attribute(std::string(name).c_str());
}

void setText(pugi::xml_node element, std::string_view name, const std::optional<std::string>& value) {
  if (value) setXmlAttribute(element, name, *value);
  else element.remove_attribute(std::string(name).c_str());
}

void setInteger(pugi::xml_node element, std::string_view name, const std::optional<std::int64_t>& value) {
  if (value) setXmlAttribute(element, name, std::to_string(*value));
  else element.remove_attribute(std::string(name).c_str());
}

// A missing or unreadable attribute gives 0, which callers then use as a position: a record
// without `fontId` is treated as pointing at font 0.
std::int64_t integerAttribute(pugi::xml_node element, std::string_view name) {
  const pugi::xml_attribute attribute = element.attribute(std::string(name).c_str());
  if (!attribute) return 0;
  return number_text::parse_integer(attribute.value()).value_or(0);
}

pugi::xml_node firstOrAppend(pugi::xml_node parent, std::string_view name) {
  if (pugi::xml_node found = firstChildElement(parent, name)) return found;
  return appendChildElement(parent, name);
}

// One shared instance, so that write() can bind its base by reference either to this or to an
// element of `original_`.
const CellStyle& defaultCellStyle() {
  static const CellStyle style;
  return style;
}

// Covers the style fields that writeFont() writes. A field added there must be compared here too,
// or a change to it alone would leave the copied record pointing at the old font.
bool fontDiffers(const CellStyle& a, const CellStyle& b) {
  return a.fontName != b.fontName || a.fontSize != b.fontSize || a.bold != b.bold || a.italic != b.italic ||
         a.underline != b.underline || a.strike != b.strike || a.foreground != b.foreground;
}
// The counterpart for writeAlignment(), under the same rule: the two must list the same fields.
bool alignmentDiffers(const CellStyle& a, const CellStyle& b) {
  return a.horizontal != b.horizontal || a.vertical != b.vertical || a.wrapText != b.wrapText ||
         a.indent != b.indent || a.textRotation != b.textRotation || a.shrinkToFit != b.shrinkToFit;
}

}  // namespace

std::span<const std::string_view> styleSheetChildOrder() { return kStyleSheetOrder; }

// Never fails: a malformed "#" colour or an unknown name gives opaque white, "FFFFFFFF".
std::string argbHexForColor(std::string_view color) {
  // Only "#" and six hexadecimal digits are a colour; "#abc" or "#zz1122" must never reach a
  // styles part as "FFabc" or "FFzz1122", which other programs refuse to open.
  if (!color.empty() && color.front() == '#') {
    const std::string_view digits = color.substr(1);
    const bool hex = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (!hex) return "FFFFFFFF";
    std::string argb = "FF";
    // Letters are raised to upper case, so "#1a2b3c" and "#1A2B3C" both give "FF1A2B3C". Records
    // are compared by their bytes, and mixed case would split one colour into two records.
    for (char c : digits) argb.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
    return argb;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamed = {{
      {"white", "FFFFFFFF"}, {"default", "FF243931"}, {"mint", "FFEAF5F0"}, {"teal", "FF176B57"},
      {"yellow", "FFFFF3CE"}, {"blue", "FFEAF0FF"}, {"rose", "FFFCE8E6"},
  }};
  for (const auto& [name, argb] : kNamed)
    if (name == color) return std::string(argb);
  return "FFFFFFFF";
}

std::optional<int> builtinNumberFormatID(std::string_view code) {
  for (const auto& [id, builtin] : builtinNumberFormats())
    if (builtin == code) return static_cast<int>(id);
  return std::nullopt;
}

// An explicit code wins over the preset, even when both are set; a preset not listed here is
// written as "General".
std::string numberFormatCode(const CellStyle& style) {
  if (style.numberCode) return *style.numberCode;
  if (style.format == "number") return "#,##0.00";
  if (style.format == "currency") return "\"$\"#,##0.00";
  if (style.format == "percent") return "0.0%";
  if (style.format == "date") return "yyyy-mm-dd";
  return "General";
}

pugi::xml_node ExcelStyleWriter::collection(std::string_view name) {
  return findOrCreateChildInOrder(root_, name, kStyleSheetOrder);
}

// `record` must be the last element of the collection, at `position`, with all its attributes and
// children already written. It is compared as serialized text, so anything added afterwards would
// make the stored bytes wrong. Example: with three records read and a fourth appended at position
// 3, a match with record 1 removes the fourth, restores the count to 3 and returns 1.
std::int64_t ExcelStyleWriter::reuseRecord(std::string_view collectionName, pugi::xml_node record,
                                          std::int64_t position) {
  pugi::xml_node target = collection(collectionName);
  auto entry = records_.find(collectionName);
  if (entry == records_.end()) entry = records_.emplace(std::string(collectionName), RecordIndex{}).first;
  RecordIndex& index = entry->second;
  // The records before this one that are not read yet (the part's own, and any appended
  // without a look at the others), the first of identical ones kept.
  if (index.indexed < position) {
    std::int64_t at = 0;
    for (pugi::xml_node child = target.first_child(); child && at < position; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      // Records below `indexed` were read by an earlier call and are passed over. emplace()
      // ignores bytes already present, which is how the lowest position of identical records is
      // kept.
      if (at >= index.indexed) index.positions.emplace(serializeElement(child), at);
      ++at;
    }
    index.indexed = position;
  }
  std::string bytes = serializeElement(record);
  if (const auto found = index.positions.find(bytes); found != index.positions.end()) {
    // Removal is harmless to other ids because the record is the last one and its position has not
    // been handed out yet. `indexed` stays at `position`, so the next record appended there is
    // still looked at.
    target.remove_child(record);
    setCount(target);
    return found->second;
  }
  index.positions.emplace(std::move(bytes), position);
  index.indexed = position + 1;
  return position;
}

// Fills the lookup tables once. For a code or an id declared twice, the first declaration is the
// one kept.
void ExcelStyleWriter::readDeclaredFormats() {
  if (formatsRead_) return;
  // Starting at 163 makes 164 the lowest id handed out. A part that declares 170 as its largest
  // makes the next one 171, so a new id cannot collide with a declared one.
  long long largest = 163;
  // Looked up, not created: a part with no formats of its own gains the list only when one is added.
  for (const pugi::xml_node& format : childElements(firstChildElement(root_, "numFmts"), "numFmt")) {
    const std::string_view id = format.attribute("numFmtId").value();
    // Codes are compared as the model holds them: a code written with escapes matches its text.
    std::string code = decodeEscapedText(format.attribute("formatCode").value());
    if (const std::optional<long long> value = number_text::parse_integer(id)) {
      largest = std::max(largest, *value);
      declaredCodes_.emplace(*value, code);
    }
    formatIDs_.emplace(std::move(code), std::string(id));
  }
  nextFormatID_ = largest + 1;
  formatsRead_ = true;
}

// Example: if "#,##0.00" has built-in id 4 but the part declares 4 as "0.000", writing 4 would
// show the wrong format, so the code goes to customFormatID(). If the part declares 4 with the
// same code, 4 is still used.
std::string ExcelStyleWriter::numberFormatID(const std::string& code) {
  readDeclaredFormats();
  // A part may declare its own code under a built-in id, and a reader takes the declared code;
  // the built-in id then names that code, not the built-in one.
  if (const std::optional<int> builtin = builtinNumberFormatID(code)) {
    const auto declared = declaredCodes_.find(*builtin);
    if (declared == declaredCodes_.end() || declared->second == code) return std::to_string(*builtin);
  }
  return customFormatID(code);
}

// The code is stored in `formatIDs_` after it is written, so later styles with the same code share
// one declaration.
std::string ExcelStyleWriter::customFormatID(const std::string& code) {
  readDeclaredFormats();
  if (const auto found = formatIDs_.find(code); found != formatIDs_.end()) return found->second;
  const std::string id = std::to_string(nextFormatID_++);
  auto [format, position] = append("numFmts", "numFmt");
  (void)position;
  setXmlAttribute(format, "numFmtId", id);
  setXmlAttribute(format, "formatCode", code);
  formatIDs_.emplace(code, id);
  return id;
}

std::pair<pugi::xml_node, std::int64_t> ExcelStyleWriter::append(std::string_view collectionName,
                                                                  std::string_view name, pugi::xml_node copyOf) {
  pugi::xml_node target = collection(collectionName);
  // Taken before the element is added, so it is the new element's zero-based position: a list of
  // five gives position 5 and a count of 6.
  const std::int64_t position = elementChildCount(target);
  pugi::xml_node element = copyOf ? target.append_copy(copyOf) : appendChildElement(target, name);
  setCount(target);
  return {element, position};
}

void ExcelStyleWriter::seedNeutralRecords() {
  // The flag is set before any work because write() below calls back into this method; without it
  // the two would recurse without end.
  if (seeded_) return;
  seeded_ = true;
  const auto lacks = [this](std::string_view list, std::string_view record) {
    return !firstChildElement(firstChildElement(root_, list), record);
  };
  // The format reserves the first two fills (none, then gray125) and starts borders with an
  // empty one.
  if (lacks("fills", "fill")) {
    for (const char* pattern : {"none", "gray125"})
      setXmlAttribute(appendChildElement(append("fills", "fill").first, "patternFill"), "patternType", pattern);
  }
  if (lacks("borders", "border")) {
    pugi::xml_node border = append("borders", "border").first;
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) appendChildElement(border, side);
  }
  // Cell format 0 is the workbook's normal style, the one the model gives a cell without a
  // format, written against no base as a fresh package writes it (its font becomes font 0 when
  // the part has none).
  const bool normalMissing = lacks("cellXfs", "xf");
  // Remembered before write() adds the record, since asking again further down would find the list
  // filled.
  if (normalMissing) {
    changed_ = true;
    write(CellStyle{});
  }
  // Fonts the existing cell formats point at but the part lacks read as the default font.
  if (lacks("fonts", "font")) {
    pugi::xml_node font = append("fonts", "font").first;
    setXmlAttribute(appendChildElement(font, "sz"), "val", "11");
    setXmlAttribute(appendChildElement(font, "name"), "val", "Calibri");
  }
  // The normal named style the new format 0 derives from (xfId 0); a part that has its cell
  // formats keeps its named-style lists as they are.
  if (!normalMissing) return;
  if (lacks("cellStyleXfs", "xf")) {
    pugi::xml_node normal = append("cellStyleXfs", "xf").first;
    for (const char* name : {"numFmtId", "fontId", "fillId", "borderId"}) setXmlAttribute(normal, name, "0");
  }
  if (lacks("cellStyles", "cellStyle")) {
    pugi::xml_node normal = append("cellStyles", "cellStyle").first;
    setXmlAttribute(normal, "name", "Normal");
    setXmlAttribute(normal, "xfId", "0");
    setXmlAttribute(normal, "builtinId", "0");
  }
}

// Cheapest answers first: a style already written, an adopted record, then the unchanged source
// record. Only when all three fail is a record appended, and the result is remembered under the
// full style, source id included.
std::int64_t ExcelStyleWriter::write(const CellStyle& style) {
  if (const auto found = added_.find(style); found != added_.end()) return found->second;
  seedNeutralRecords();
  // Asked again because seeding may just have written the default style. For that style on an
  // empty part, this returns 0 instead of appending a second record.
  if (const auto found = added_.find(style); found != added_.end()) return found->second;
  if (!adopted_.empty()) {
    // The adopted records are compared without a source id, so it is stripped before the lookup;
    // two styles that differ only in their source id share one adopted record.
    const CellStyle plain = styleWithoutSourceRecord(style);
    if (const auto found = adopted_.find(plain); found != adopted_.end()) {
      added_.emplace(style, found->second);
      return found->second;
    }
  }
  const std::optional<std::int64_t> id = style.sourceStyleID;
  const auto originalCount = static_cast<std::int64_t>(original_.size());
  // The stored source style must still be equal; an id alone proves nothing, since the style may
  // have been edited after it was read. This path leaves `changed_` untouched.
  if (id && *id >= 0 && *id < originalCount && original_[static_cast<std::size_t>(*id)] == style) return *id;

  // A style without a source id is built on a copy of record 0, if there is one. `fresh` then
  // forces its font, fill, number format and alignment to be written, so that record 0's look does
  // not show through. Borders and protection are written only where they differ from the base.
  const bool fresh = !id.has_value();
  const std::int64_t baseID = id.value_or(0);
  // An id outside the styles read from the part compares against the default style, so whatever
  // departs from the default is written.
  const CellStyle& base = baseID >= 0 && baseID < originalCount ? original_[static_cast<std::size_t>(baseID)]
                                                               : defaultCellStyle();
  pugi::xml_node cellXfs = collection("cellXfs");
  pugi::xml_node baseRecord = baseID >= 0 ? styleWriterRecordAt(cellXfs, baseID, "xf") : pugi::xml_node();
  auto [record, index] = append("cellXfs", "xf", baseRecord);

  // Links the format to the first named style with exactly this name. If there is none, the `xfId`
  // copied from the base stays, or 0 is filled in below.
  if (style.namedStyle) {
    if (pugi::xml_node cellStyles = firstChildElement(root_, "cellStyles")) {
      for (const pugi::xml_node& entry : childElements(cellStyles, "cellStyle")) {
        if (std::string_view(entry.attribute("name").value()) != *style.namedStyle) continue;
        if (const pugi::xml_attribute xfId = entry.attribute("xfId")) setXmlAttribute(record, "xfId", xfId.value());
        break;
      }
    }
  }

  if (fresh || fontDiffers(style, base)) writeFont(record, style, base, fresh);
  if (fresh || style.fill != base.fill) writeFill(record, style);
  if (style.borders != base.borders) writeBorder(record, style);
  if (fresh || style.format != base.format || style.numberCode != base.numberCode) writeNumberFormat(record, style);
  // A style made here places its text where the grid does, which the file must then say.
  if (fresh || alignmentDiffers(style, base)) writeAlignment(record, fresh ? styleWithoutSourceRecord(style) : style);
  if (style.locked != base.locked || style.hiddenFormula != base.hiddenFormula) writeProtection(record, style);
  if (!record.attribute("xfId")) setXmlAttribute(record, "xfId", "0");
  // Has to follow the `xfId` and alignment steps, whose results it tests, and precede
  // reuseRecord(), which needs the final bytes.
  writeKeptAlignment(record);
  // The position can move to an earlier one here, so `index` must not be used as an id before this
  // line.
  index = reuseRecord("cellXfs", record, index);

  added_.emplace(style, index);
  changed_ = true;
  return index;
}

std::int64_t ExcelStyleWriter::withQuotePrefix(std::int64_t index, bool quoted) {
  pugi::xml_node cellXfs = firstChildElement(root_, "cellXfs");
  // The flags are rebuilt whole, one per element, so that a vector index equals a cellXfs
  // position. Records appended since the last reading are picked up once an index reaches past the
  // end.
  if (index >= 0 && static_cast<std::size_t>(index) >= quotedRecords_.size()) {
    quotedRecords_.clear();
    for (pugi::xml_node child = cellXfs.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view flag = child.attribute("quotePrefix").value();
      quotedRecords_.push_back(flag == "1" || flag == "true");
    }
  }
  const bool current = index >= 0 && static_cast<std::size_t>(index) < quotedRecords_.size() &&
                       quotedRecords_[static_cast<std::size_t>(index)];
  if (current == quoted) return index;
  // Cells sharing a format and flag get the same copy: the first request for index 7 quoted
  // appends one, and later ones return its position.
  if (const auto found = quoteVariants_.find({index, quoted}); found != quoteVariants_.end()) return found->second;
  seedNeutralRecords();
  cellXfs = collection("cellXfs");
  const pugi::xml_node record = styleWriterRecordAt(cellXfs, index, "xf");
  auto [variant, position] = append("cellXfs", "xf", record);
  // No record at `index` to copy: the new one is given explicit zero references, so that it points
  // at the first entry of each list.
  if (!record) {
    for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) setXmlAttribute(variant, name, "0");
  }
  if (quoted) setXmlAttribute(variant, "quotePrefix", "1");
  else variant.remove_attribute("quotePrefix");
  quoteVariants_.emplace(std::pair{index, quoted}, position);
  changed_ = true;
  return position;
}

// Starts from a copy of the font the record points at, so whatever the model does not hold stays
// as it was. The copy is edited, never the original, because other cell formats may share that
// font.
void ExcelStyleWriter::writeFont(pugi::xml_node record, const CellStyle& style, const CellStyle& base, bool fresh) {
  pugi::xml_node fonts = collection("fonts");
  const std::int64_t fontId = integerAttribute(record, "fontId");
  pugi::xml_node source = styleWriterRecordAt(fonts, fontId, "font");
  auto [font, index] = append("fonts", "font", source);
  if (fresh || style.fontName != base.fontName) {
    setXmlAttribute(firstOrAppend(font, "name"), "val", style.fontName.value_or(kStandardFontName));
    // A `scheme` ties the font to the theme's font, which would override the name just written.
    removeChildElements(font, "scheme");
  }
  const double size = style.fontSize.value_or(kStandardFontSize);
  setXmlAttribute(firstOrAppend(font, "sz"), "val", packageNumberText(size));
  const std::pair<std::string_view, bool> toggles[] = {
      {"b", style.bold}, {"i", style.italic.value_or(false)}, {"strike", style.strike.value_or(false)}};
  for (const auto& [name, on] : toggles) {
    // Removed before being added, so that neither a copied element switched off by its value nor a
    // duplicate is left behind.
    removeChildElements(font, name);
    if (on) appendChildElement(font, name);
  }
  removeChildElements(font, "u");
  if (style.underline && *style.underline != "none") setXmlAttribute(appendChildElement(font, "u"), "val", *style.underline);
  // An unchanged colour is left as copied, which keeps one expressed in another form, such as a
  // theme colour, from being flattened to RGB.
  if (fresh || style.foreground != base.foreground) {
    removeChildElements(font, "color");
    setXmlAttribute(appendChildElement(font, "color"), "rgb", argbHexForColor(style.foreground));
  }
  setXmlAttribute(record, "fontId", std::to_string(reuseRecord("fonts", font, index)));
  setXmlAttribute(record, "applyFont", "1");
}

// Built new instead of copied, since a fill is replaced as a whole and nothing of the old pattern
// should remain.
void ExcelStyleWriter::writeFill(pugi::xml_node record, const CellStyle& style) {
  auto [fill, index] = append("fills", "fill");
  pugi::xml_node pattern = appendChildElement(fill, "patternFill");
  setXmlAttribute(pattern, "patternType", style.fill == "none" ? "none" : "solid");
  if (style.fill != "none") {
    // A solid pattern is painted in its foreground colour, so the cell's fill colour belongs in
    // `fgColor`, not `bgColor`.
    setXmlAttribute(appendChildElement(pattern, "fgColor"), "rgb", argbHexForColor(style.fill));
    setXmlAttribute(appendChildElement(pattern, "bgColor"), "indexed", "64");
  }
  setXmlAttribute(record, "fillId", std::to_string(reuseRecord("fills", fill, index)));
  setXmlAttribute(record, "applyFill", "1");
}

void ExcelStyleWriter::writeBorder(pugi::xml_node record, const CellStyle& style) {
  auto [border, index] = append("borders", "border");
  const CellBorders edges = style.borders.value_or(CellBorders{});
  const std::pair<std::string_view, const std::optional<BorderEdge>*> sides[] = {
      {"left", &edges.left}, {"right", &edges.right}, {"top", &edges.top}, {"bottom", &edges.bottom}};
  for (const auto& [name, edge] : sides) {
    pugi::xml_node side = appendChildElement(border, name);
    // A side without an edge stays as an empty element. All four sides are thus written in a fixed
    // order, and equal borders serialize to equal bytes for reuseRecord().
    if (!*edge) continue;
    setXmlAttribute(side, "style", (*edge)->style);
    setXmlAttribute(appendChildElement(side, "color"), "rgb", argbHexForColor((*edge)->color));
  }
  setXmlAttribute(record, "borderId", std::to_string(reuseRecord("borders", border, index)));
  setXmlAttribute(record, "applyBorder", "1");
}

void ExcelStyleWriter::writeNumberFormat(pugi::xml_node record, const CellStyle& style) {
  const std::string code = numberFormatCode(style);
  setXmlAttribute(record, "numFmtId", numberFormatID(code));
  setXmlAttribute(record, "applyNumberFormat", "1");
}

void ExcelStyleWriter::writeAlignment(pugi::xml_node record, const CellStyle& style) {
  pugi::xml_node alignment = firstChildElement(record, "alignment");
  // Put first because `alignment` comes before `protection` in an `xf`, and a copied record may
  // already hold the latter. An existing element is edited in place, keeping attributes the model
  // does not hold.
  if (!alignment) alignment = record.prepend_child(childElementName(record, "alignment").c_str());
  setText(alignment, "horizontal", style.horizontal);
  setText(alignment, "vertical", style.vertical);
  setFlag(alignment, "wrapText", style.wrapText);
  setFlag(alignment, "shrinkToFit", style.shrinkToFit);
  setInteger(alignment, "indent", style.indent);
  setInteger(alignment, "textRotation", style.textRotation);
  // Every alignment attribute the style holds is written above; a style that holds none has the
  // default alignment, which the applied record says without an empty element.
  if (!alignment.first_attribute()) record.remove_child(alignment);
  setXmlAttribute(record, "applyAlignment", "1");
}

// Call this while the old named-style record still exists: the attributes are copied out as text,
// since the node disappears with that record. The list is stored for write() to use later and
// applied at once to the formats already present.
void ExcelStyleWriter::keepInheritedAlignment(std::int64_t xfId, pugi::xml_node alignment) {
  std::vector<std::pair<std::string, std::string>>& kept = keptAlignments_[xfId];
  // A second call for the same position replaces the earlier list. A null alignment leaves an
  // empty list that still counts as an entry, so the formats are marked as having the default
  // alignment.
  kept.clear();
  for (pugi::xml_attribute attribute = alignment.first_attribute(); attribute; attribute = attribute.next_attribute())
    kept.emplace_back(attribute.name(), attribute.value());
  const pugi::xml_node cellXfs = collection("cellXfs");
  for (pugi::xml_node xf = cellXfs.first_child(); xf; xf = xf.next_sibling())
    if (xf.type() == pugi::node_element) writeKeptAlignment(xf);
}

void ExcelStyleWriter::writeKeptAlignment(pugi::xml_node xf) {
  if (keptAlignments_.empty()) return;
  const std::optional<std::int64_t> xfId = number_text::parse_integer(xf.attribute("xfId").value());
  const auto kept = xfId ? keptAlignments_.find(*xfId) : keptAlignments_.end();
  if (kept == keptAlignments_.end()) return;
  // A format with its own alignment is left alone. The flag set below also makes a second pass
  // over the same record do nothing.
  if (firstChildElement(xf, "alignment") || xmlFlagAttribute("applyAlignment", xf).value_or(false)) return;
  pugi::xml_node alignment = xf.prepend_child(childElementName(xf, "alignment").c_str());
  for (const auto& [name, value] : kept->second) setXmlAttribute(alignment, name, value);
  setXmlAttribute(xf, "applyAlignment", "1");
  changed_ = true;
}

void ExcelStyleWriter::writeProtection(pugi::xml_node record, const CellStyle& style) {
  pugi::xml_node protection = firstOrAppend(record, "protection");
  setFlag(protection, "locked", style.locked);
  setFlag(protection, "hidden", style.hiddenFormula);
  setXmlAttribute(record, "applyProtection", "1");
}

namespace {

pugi::xml_node cellStylesElement(pugi::xml_node root, std::string_view name) {
  if (pugi::xml_node found = firstChildElement(root, name)) return found;
  return insertChildInSchemaOrder(root, name, kStyleSheetOrder);
}

// The position of the named-style record the cellStyles entry names, when it can take a new
// look in place: it exists, it is not record 0 (the normal style, which every format derives
// from) and no other entry names it.
std::optional<std::int64_t> styleWriterReplaceableRecord(pugi::xml_node cellStyles, pugi::xml_node styleXfs,
                                                         pugi::xml_node entry) {
  // Example: with three named-style records, an `xfId` of 1 or 2 can qualify, while 0, 3 or an
  // unreadable value cannot. A record shared by two entries is refused because changing it would
  // restyle the other name as well.
  if (!entry) return std::nullopt;
  const std::optional<std::int64_t> xfId = number_text::parse_integer(entry.attribute("xfId").value());
  if (!xfId || *xfId <= 0 || *xfId >= elementChildCount(styleXfs)) return std::nullopt;
  for (const pugi::xml_node& other : childElements(cellStyles, "cellStyle")) {
    if (other != entry && number_text::parse_integer(other.attribute("xfId").value()) == xfId) return std::nullopt;
  }
  return xfId;
}

}  // namespace

void writeNamedCellStyles(const SharedOptional<std::vector<NamedCellStyle>>& current,
                          const SharedOptional<std::vector<NamedCellStyle>>& source, ExcelStyleWriter& writer) {
  if (current == source) return;
  static const std::vector<NamedCellStyle> none;
  const std::vector<NamedCellStyle>& styles = current ? *current : none;
  const std::vector<NamedCellStyle>& opened = source ? *source : none;
  pugi::xml_node root = writer.root();
  for (const NamedCellStyle& named : styles) {
    // A style the file already holds as it is keeps its record: the cell formats kept from the
    // file name it by that record's position, which a rewritten copy would leave unnamed.
    if (std::find(opened.begin(), opened.end(), named) != opened.end()) continue;
    // The look is first made as an ordinary cell format, so named styles go through the same font,
    // fill and border reuse as cells. The record found there is then copied into cellStyleXfs.
    const std::int64_t index = writer.write(named.style);
    const pugi::xml_node record = styleWriterRecordAt(writer.collection("cellXfs"), index, "xf");
    if (!record) continue;
    pugi::xml_node styleXfs = cellStylesElement(root, "cellStyleXfs");
    pugi::xml_node cellStyles = cellStylesElement(root, "cellStyles");
    pugi::xml_node entry;
    for (const pugi::xml_node& candidate : childElements(cellStyles, "cellStyle")) {
      // Names match without regard to ASCII case, so a style "Total" updates an existing "total"
      // entry instead of adding a second one.
      if (ascii::equalsIgnoringCase(candidate.attribute("name").value(), named.name)) {
        entry = candidate;
        break;
      }
    }
    pugi::xml_node copy;
    std::int64_t position = elementChildCount(styleXfs);
    if (const std::optional<std::int64_t> kept = styleWriterReplaceableRecord(cellStyles, styleXfs, entry)) {
      // The file's style of that name takes the new look in its own place, so the cell formats
      // that derive from it keep its name.
      const pugi::xml_node old = elementChildAt(styleXfs, *kept);
      const pugi::xml_node before = firstChildElement(old, "alignment");
      const pugi::xml_node after = firstChildElement(record, "alignment");
      // Both sides are compared as text, with a missing alignment as the empty string. Only a real
      // difference calls for the old alignment to be written into the formats that derive from
      // this record, and it must happen before `old` is removed.
      if ((before ? serializeElement(before) : std::string()) != (after ? serializeElement(after) : std::string()))
        writer.keepInheritedAlignment(*kept, before);
      // Inserting before the old record and then removing it leaves the list length and every
      // other position unchanged: replacing record 2 of four puts the copy at 2 and keeps 3 at 3.
      copy = styleXfs.insert_copy_before(record, old);
      styleXfs.remove_child(old);
      position = *kept;
    } else {
      copy = styleXfs.append_copy(record);
    }
    // `xfId` is the link from a cell format to its named style; the copy is itself the named-style
    // record, so it carries none.
    copy.remove_attribute("xfId");
    setCount(styleXfs);
    if (!entry) entry = appendChildElement(cellStyles, "cellStyle");
    setXmlAttribute(entry, "name", named.name);
    // Set for old and new entries alike. When the old record could not be replaced, this moves the
    // entry to the appended copy, and the old record stays for whatever else refers to it.
    setXmlAttribute(entry, "xfId", std::to_string(position));
    setCount(cellStyles);
  }
  writer.markChanged();
}

}  // namespace tarnell
