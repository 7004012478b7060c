#include "package-writer/CellRewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "calculation/CalculationRequest.h"
#include "model/Queries.h"
#include "model/StandardCellLook.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/SheetCells.h"
#include "package-writer/CellValueXml.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Keys in ascending text order, which std::set already gives.
void writeRichRuns(pugi::xml_node inlineString, const std::vector<RichRun>& runs, const CellStyle& cellStyle) {
  for (const RichRun& run : runs) {
    const CellStyle& style = run.styleBox.value();
    pugi::xml_node element = appendChildElement(inlineString, "r");
    pugi::xml_node properties = appendChildElement(element, "rPr");
    setXmlAttribute(appendChildElement(properties, "rFont"), "val",
                    style.fontName ? *style.fontName : cellStyle.fontName.value_or(kStandardFontName));
    const double size = style.fontSize ? *style.fontSize : cellStyle.fontSize.value_or(kStandardFontSize);
    setXmlAttribute(appendChildElement(properties, "sz"), "val", packageNumberText(size));
    setXmlAttribute(appendChildElement(properties, "b"), "val", style.bold ? "1" : "0");
    setXmlAttribute(appendChildElement(properties, "i"), "val", style.italic.value_or(false) ? "1" : "0");
    setXmlAttribute(appendChildElement(properties, "strike"), "val", style.strike.value_or(false) ? "1" : "0");
    setXmlAttribute(appendChildElement(properties, "u"), "val", style.underline.value_or("none"));
    setXmlAttribute(appendChildElement(properties, "color"), "rgb", argbHexForColor(style.foreground));
    pugi::xml_node text = appendChildElement(element, "t");
    setXmlText(text, run.text);
    text.append_attribute("xml:space").set_value("preserve");
  }
}

void writeConstant(pugi::xml_node element, const Cell& model, const Value& value) {
  const CellValueXml xml = cellValueXml(value, CellValueRole::Constant, model.input);
  if (xml.type) setXmlAttribute(element, "t", *xml.type);
  if (xml.value) setXmlText(orderedChildElement("v", element), *xml.value);
  if (!xml.inlineText) return;
  pugi::xml_node inlineString = orderedChildElement("is", element);
  std::string joined;
  if (model.richRuns())
    for (const RichRun& run : *model.richRuns()) joined += run.text;
  if (model.richRuns() && !model.richRuns()->empty() && joined == *xml.inlineText) {
    writeRichRuns(inlineString, *model.richRuns(), model.style());
  } else {
    pugi::xml_node text = appendChildElement(inlineString, "t");
    setXmlText(text, *xml.inlineText);
    text.append_attribute("xml:space").set_value("preserve");
  }
}

// A text typed after an apostrophe keeps the apostrophe through the format's quote prefix,
// as other spreadsheet programs record it; any other content has no such mark. The shared
// string or inline text itself never holds the apostrophe.
void markQuotePrefix(pugi::xml_node element, const Cell& model, ExcelStyleWriter& styles) {
  const bool quoted = !model.errorCode() && !model.input.empty() && model.input.front() == '\'';
  const pugi::xml_attribute s = element.attribute("s");
  const std::int64_t index = s ? static_cast<std::int64_t>(styleIndexForText(std::string_view(s.value()), SIZE_MAX)) : 0;
  const std::int64_t marked = styles.withQuotePrefix(index, quoted);
  if (marked != index) setXmlAttribute(element, "s", std::to_string(marked));
}

// Whether a moved cell's source element names its style (`s`). One that does not took the style
// of its row or column there, which is not the style of the place it moves to.
bool movedTemplateNamesStyle(const MovedCellTemplate& moved) {
  if (moved.tree) return static_cast<bool>(moved.tree.attribute("s"));
  const auto isXmlSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const std::string_view tag = moved.bytes.substr(0, moved.bytes.find('>'));
  for (std::size_t i = tag.find('s'); i != std::string_view::npos; i = tag.find('s', i + 1)) {
    if (i == 0 || !isXmlSpace(tag[i - 1])) continue;
    std::size_t after = i + 1;
    while (after < tag.size() && isXmlSpace(tag[after])) ++after;
    if (after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

// A cell element without a style reads back in its row's style, or else its column's: a cell
// written there must then name its own style, the workbook's normal one included.
bool cellRewriteStyleWouldInherit(const Sheet& sheet, const Address& at) {
  const auto holds = [](const SharedOptional<IndexMap<CellStyle>>& styles, std::int64_t index) {
    return styles && styles->find(std::to_string(index)) != styles->end();
  };
  return holds(sheet.rowStyles, at.row) || holds(sheet.columnStyles, at.col);
}

bool sameCellContent(const Cell& a, const Cell& b) {
  return a.input == b.input && a.richRuns() == b.richRuns() && a.errorCode() == b.errorCode() &&
         a.spillParent() == b.spillParent() && a.sourceCellLocation == b.sourceCellLocation;
}

// A shared formula group whose anchor changes content goes on from a new anchor: the first
// member left (row by row) takes the group's formula as that member's own text and a range
// from itself to the last member right of and below it; a member outside that range gets its
// own formula. Members whose content changes too leave the group in their own rewrite. Every
// member left keeps its formula, its result and its other children.
void reanchorSharedGroups(const Sheet& baseline, const Sheet& sheet, const std::vector<Address>& changedCells,
                          ExcelSheetData& sheetData) {
  // Taken in the order of their keys ("A10" before "A9"), as the rewrite has always taken them.
  std::vector<std::pair<std::string, Address>> anchors;
  for (const Address& at : changedCells) {
    const Cell* base = baseline.cells.find(at);
    if (!base || base->formulaKind() != "shared") continue;
    if (sameCellContent(storedCellOrEmpty(sheet, at.row, at.col), *base)) continue;
    anchors.emplace_back(cellKey(at), at);
  }
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, at] : anchors) {
    const Address* address = &at;
    pugi::xml_node anchor = sheetData.cellElement(address->row, address->col, false);
    const pugi::xml_node formula = firstChildElement(anchor, "f");
    const std::optional<std::string> type = xmlAttributeString("t", formula);
    const std::optional<std::string> ref = xmlAttributeString("ref", formula);
    const std::optional<std::string> group = xmlAttributeString("si", formula);
    if (!formula || type != "shared" || !ref || !group) continue;  // a member: it simply leaves
    const std::optional<std::pair<Address, Address>> range = parseRange(*ref);
    if (!range) continue;

    std::vector<std::pair<Address, pugi::xml_node>> members;
    for (const auto& [at, cell] : baseline.cells) {
      if (at.row < range->first.row || at.row > range->second.row) continue;
      if (at.col < range->first.col || at.col > range->second.col || at == *address) continue;
      if (cell.formulaKind() != "shared") continue;
      // A member that changes content is written on its own by the rewrite.
      if (!sameCellContent(storedCellOrEmpty(sheet, at.row, at.col), cell)) continue;
      pugi::xml_node element = sheetData.cellElement(at.row, at.col, false);
      const pugi::xml_node memberFormula = firstChildElement(element, "f");
      if (!memberFormula || xmlAttributeString("t", memberFormula) != "shared" ||
          xmlAttributeString("si", memberFormula) != group || memberFormula.attribute("ref"))
        continue;
      members.emplace_back(at, element);
    }
    if (members.empty()) continue;

    const Address first = members.front().first;
    Address last = first;
    for (const auto& [at, element] : members) {
      if (at.col < first.col) continue;
      last.row = std::max(last.row, at.row);
      last.col = std::max(last.col, at.col);
    }
    for (const auto& [at, element] : members) {
      pugi::xml_node memberFormula = firstChildElement(element, "f");
      const std::string text = packageFormulaText(storedCellOrEmpty(sheet, at.row, at.col).input);
      if (at == first) {
        setXmlFormulaText(memberFormula, text);
        setXmlAttribute(memberFormula, "ref", cellKey(first) + ":" + cellKey(last));
      } else if (at.col < first.col) {
        memberFormula.remove_attribute("t");
        memberFormula.remove_attribute("si");
        setXmlFormulaText(memberFormula, text);
      }
    }
    for (const auto& [at, element] : members) sheetData.settleCell(at.row, at.col);
  }
}

void leaveSharedGroup(pugi::xml_node element, const std::string& input) {
  pugi::xml_node formula = firstChildElement(element, "f");
  if (!formula || xmlAttributeString("t", formula) != "shared") return;
  formula.remove_attribute("t");
  formula.remove_attribute("si");
  formula.remove_attribute("ref");
  setXmlFormulaText(formula, packageFormulaText(input));
}

}  // namespace

std::string packageFormulaText(std::string_view input) {
  std::string mapped = formulaForPackage(input);
  if (!mapped.empty() && mapped.front() == '=') mapped.erase(0, 1);
  return mapped;
}

std::string packageFormulaText(std::string_view input, std::int64_t row, std::int64_t column,
                               const std::vector<TableArea>& tables) {
  std::string mapped = formulaForPackage(input, row, column, tables);
  if (!mapped.empty() && mapped.front() == '=') mapped.erase(0, 1);
  return mapped;
}

CellRewriteResult rewriteWorksheetCells(const Sheet& baseline, const Sheet& sheet,
                                        std::set<std::string> changedKeys, ExcelSheetData& sheetData,
                                        ExcelStyleWriter& styles, const CellValueSource& values,
                                        const MovedCellTemplates& movedTemplates) {
  std::vector<Address> addresses;
  addresses.reserve(changedKeys.size());
  for (const std::string& key : changedKeys)
    if (const std::optional<Address> address = parseAddress(key)) addresses.push_back(*address);
  std::set<std::string>().swap(changedKeys);
  std::sort(addresses.begin(), addresses.end());
  return rewriteWorksheetCells(baseline, sheet, std::move(addresses), sheetData, styles, values, movedTemplates);
}

CellRewriteResult rewriteWorksheetCells(const Sheet& baseline, const Sheet& sheet, std::vector<Address> addresses,
                                        ExcelSheetData& sheetData, ExcelStyleWriter& styles,
                                        const CellValueSource& values, const MovedCellTemplates& movedTemplates) {
  CellRewriteResult result;
  // At most one for each cell, and a sheet whose rows moved writes tens of thousands: made at
  // its size, the list never stands beside a copy of itself half as large.
  result.formulaValuesWritten.reserve(addresses.size());
  const std::vector<TableArea> tables = sheetTableAreas(sheet);
  reanchorSharedGroups(baseline, sheet, addresses, sheetData);
  // In address order: the part, the cell stores and the calculation are then read front to back.
  // A formula's style gains no quote prefix; one whose style carries it is written as a tree.
  const std::function<bool(std::int64_t)> keepsStyle = [&styles](std::int64_t index) {
    return styles.withQuotePrefix(index, false) == index;
  };
  for (const Address& at : addresses) {
    const Address* address = &at;
    // A cell the sheet no longer stores is written empty in the style the sheet shows there
    // (its row's, its column's or the workbook's normal style), never in a format of its own.
    const Cell* stored = sheet.cells.find(*address);
    Cell inherited;
    if (!stored) inherited = sheet.cellAt(address->row, address->col);
    const Cell& model = stored ? *stored : inherited;
    static const Cell kEmptyCell;
    const Cell* basePointer = baseline.cells.find(*address);
    if (!basePointer) basePointer = &kEmptyCell;
    bool moved = model.sourceCellLocation != basePointer->sourceCellLocation;
    bool bareArrival = false;
    if (moved) {
      const MovedCellTemplate* found = movedTemplates.find(model.sourceCellLocation);
      if (found && !found->cell) found = nullptr;
      // A copy of a legacy array's cell that is no part of an array here (a fill copies the
      // formula alone) comes without its source element, whose array formula names the
      // source's range: it is written whole from the model.
      if (found && leavesLegacyArray(*found->cell, model)) found = nullptr;
      // The moved cell arrives as its source element was (children the model does not hold
      // included), and only what the model changed from the source cell is written; without an
      // element it arrives empty and is written whole.
      if (!found) sheetData.replaceCellElement(address->row, address->col);
      else if (found->tree) sheetData.replaceCellElement(address->row, address->col, found->tree);
      else sheetData.replaceCellElement(address->row, address->col, found->bytes);
      basePointer = found ? found->cell : &kEmptyCell;
      moved = !found;
      // Its element arrives without a style where the source cell showed its row's or column's:
      // here that would read as another style, so the cell names its own.
      bareArrival = found && !movedTemplateNamesStyle(*found) &&
                    !(model.style() == sheet.inheritedStyle(address->row, address->col));
      // A member of a shared formula leaves its group when it moves: away from its master it
      // would read as another formula. It arrives as its own formula, the one it held there.
      if (!moved) leaveSharedGroup(sheetData.cellElement(address->row, address->col, false), found->cell->input);
    }
    const Cell& base = *basePointer;
    // A spill's result whose anchor an edit deleted (and its formula with it) is no result any
    // more: its element loses the value it held.
    const bool spillGone = base.formulaKind() == "spill" && model.formulaKind() != "spill" && model.input.empty();
    const bool sameContent = model.input == base.input && model.richRuns() == base.richRuns() &&
                             model.errorCode() == base.errorCode() && model.spillParent() == base.spillParent() &&
                             !spillGone;
    // A cell that differs from the part only in what was calculated (its cached result, which
    // the formula results are written over later) keeps its element untouched: read into a tree
    // and settled, it would come out as the same bytes, yet every one held as an edit weighs on
    // the save of a sheet whose every formula moved.
    if (!moved && !bareArrival && sameContent && model.style() == base.style() &&
        !cellRewriteStyleWouldInherit(sheet, *address) && sheetData.holdsUntouchedCell(address->row, address->col))
      continue;
    // A formula cell that keeps its place and style, in the part's plainest form, is written
    // straight into a copy of its bytes: a sheet whose rows moved has tens of thousands.
    const bool formula = !model.input.empty() && model.input.front() == '=';
    if (!moved && !bareArrival && !sameContent && formula && model.style() == base.style() &&
        !(base.formulaKind() == "array" && base.dynamicArray != true) && !cellRewriteStyleWouldInherit(sheet, *address) &&
        sheetData.writeFormulaCell(address->row, address->col,
                                   packageFormulaText(model.input, address->row, address->col, tables),
                                   values(sheet, address->row, address->col), keepsStyle)) {
      if (model.input != base.input || model.errorCode() != base.errorCode()) result.recalculationNeeded = true;
      result.formulaValuesWritten.push_back(*address);
      continue;
    }
    pugi::xml_node element = sheetData.cellElement(address->row, address->col, true);

    // A cell moved or copied from elsewhere keeps its source element's style attribute, and
    // one without it would take on the style of the row or column it arrives in.
    const bool restyled = moved || bareArrival || !(model.style() == base.style()) ||
                          (!element.attribute("s") && cellRewriteStyleWouldInherit(sheet, *address));
    if (restyled) setXmlAttribute(element, "s", std::to_string(styles.write(model.style())));

    if (sameContent) {
      if (restyled) markQuotePrefix(element, model, styles);
      sheetData.settleCell(address->row, address->col);
      continue;
    }
    // A legacy array's anchor whose formula a row or column edit rewrote is still the anchor of
    // its range (moved whole with it): the formula is written over the range the model holds.
    // Any other change of a legacy array's cell is refused (the entry refuses typing into one).
    const bool legacyBase = base.formulaKind() == "array" && base.dynamicArray != true;
    const bool legacyAnchorKept = legacyBase && model.formulaKind() == "array" && model.dynamicArray != true &&
                                  model.arrayRef().has_value() && !model.input.empty() && model.input.front() == '=';
    if (legacyBase && !legacyAnchorKept) throw PackageWriteError(kSharedFormulaEditMessage);
    if (model.input != base.input || model.errorCode() != base.errorCode()) result.recalculationNeeded = true;

    // A formula written in the place of one marked to be calculated every time keeps the mark.
    const std::string_view always = firstChildElement(element, "f").attribute("ca").value();
    const bool calculateAlways = always == "1" || always == "true";
    removeChildElements(element, "f");
    removeChildElements(element, "v");
    removeChildElements(element, "is");
    element.remove_attribute("t");

    const Value value = values(sheet, address->row, address->col);
    if (!model.input.empty() && model.input.front() == '=') {
      pugi::xml_node formulaElement = orderedChildElement("f", element);
      if (calculateAlways) setXmlAttribute(formulaElement, "ca", "1");
      setXmlFormulaText(formulaElement, packageFormulaText(model.input, address->row, address->col, tables));
      if (legacyAnchorKept) {
        setXmlAttribute(formulaElement, "t", "array");
        setXmlAttribute(formulaElement, "ref", std::string(*model.arrayRef()));
      }
      setCachedCellValue(value, element);
      result.formulaValuesWritten.push_back(*address);
    } else {
      writeConstant(element, model, value);
    }
    markQuotePrefix(element, model, styles);
    // Only the cached results are written after this: the cell is held as its bytes until then.
    sheetData.settleCell(address->row, address->col);
  }
  return result;
}

}  // namespace tarnell
