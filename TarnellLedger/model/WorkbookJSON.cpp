// The model's JSON coding. Each type lists its fields once (name, member, presence rule);
// encoding, decoding and the key spelling all follow that list (the templates are in
// JsonCoding.h), so a new field is one line here.
#include "model/WorkbookJSON.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "model/JsonCoding.h"
#include "model/OptionalText.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace jsoncoding {

// ---- field lists of the model types ----

template <>
struct Fields<Address> {
  // The strings are the stored keys: changing one leaves the values of already saved workbooks
  // under a key this list no longer names, while renaming the C++ member alone changes nothing in
  // the JSON. An address as a value takes this object form; as the key of a cell it is the text
  // cellKey writes.
  static auto list() { return std::make_tuple(field("row", &Address::row), field("col", &Address::col)); }
};

// Both corners go through the Address list, so a range is an object of two row and col objects,
// the same form validationRangeOf reads and validationRecord writes.
template <>
struct Fields<MergeRange> {
  static auto list() { return std::make_tuple(field("start", &MergeRange::start), field("end", &MergeRange::end)); }
};

template <>
struct Fields<BorderEdge> {
  static auto list() { return std::make_tuple(field("style", &BorderEdge::style), field("color", &BorderEdge::color)); }
};

template <>
struct Fields<CellBorders> {
  static auto list() {
    return std::make_tuple(field("left", &CellBorders::left), field("right", &CellBorders::right),
                           field("top", &CellBorders::top), field("bottom", &CellBorders::bottom));
  }
};

// This list serves a style wherever it appears: inside a cell's style box, in NamedCellStyle and
// in ExcelSource::styles. A new entry therefore changes all of them at once. sourceStyleID has to
// survive coding, since it is the index that ties a style to its place in ExcelSource::styles.
template <>
struct Fields<CellStyle> {
  static auto list() {
    using S = CellStyle;
    return std::make_tuple(
        field("bold", &S::bold), field("format", &S::format), field("fill", &S::fill),
        field("foreground", &S::foreground), field("fontName", &S::fontName), field("fontSize", &S::fontSize),
        field("italic", &S::italic), field("underline", &S::underline), field("strike", &S::strike),
        field("horizontal", &S::horizontal), field("vertical", &S::vertical), field("wrapText", &S::wrapText),
        field("textRotation", &S::textRotation), field("indent", &S::indent), field("shrinkToFit", &S::shrinkToFit),
        field("numberCode", &S::numberCode), field("borders", &S::borders), field("sourceStyleID", &S::sourceStyleID),
        field("namedStyle", &S::namedStyle), field("locked", &S::locked), field("hiddenFormula", &S::hiddenFormula));
  }
};

// The key "style" stands for the member styleBox: encodeStyleBox writes the plain style the box
// holds and decodeStyleBox interns it again, so the JSON shows no sign of the boxes.
template <>
struct Fields<RichRun> {
  static auto list() { return std::make_tuple(field("text", &RichRun::text), field("style", &RichRun::styleBox)); }
};

// input and style are marked lenient and sourceCellLocation nonZero, unlike the other entries, so
// look up those rules in JsonCoding.h before copying an entry as a pattern. Entries with a setter
// name both how the value is read and how it is stored; a new field of that sort needs both.
template <>
struct Fields<Cell> {
  static auto list() {
    return std::make_tuple(
        field("input", &Cell::input, Presence::lenient), field("style", &Cell::styleBox, Presence::lenient),
        field("errorCode", &Cell::errorCode, &Cell::setErrorCode), field("cachedValue", &Cell::cachedValue),
        field("cachedType", &Cell::cachedType, &Cell::setCachedType),
        field("formulaKind", &Cell::formulaKind, &Cell::setFormulaKind),
        field("arrayRef", &Cell::arrayRef, &Cell::setArrayRef), field("dynamicArray", &Cell::dynamicArray),
        field("spillParent", &Cell::spillParent, &Cell::setSpillParent),
        field("richRuns", &Cell::richRuns, &Cell::setRichRuns),
        field("sourceCellLocation", &Cell::sourceCellLocation, Presence::nonZero));
  }
};

// Workbook::protection and ExcelSource::protection are both coded through this list, so the
// current protection and the one kept from the package have the same form.
template <>
struct Fields<EditingProtection> {
  static auto list() { return std::make_tuple(field("attributes", &EditingProtection::attributes)); }
};

template <>
struct Fields<CellNote> {
  static auto list() {
    using N = CellNote;
    return std::make_tuple(field("id", &N::id), field("address", &N::address), field("author", &N::author),
                           field("text", &N::text), field("originalText", &N::originalText),
                           field("sourceXML", &N::sourceXML), field("shapeXML", &N::shapeXML),
                           field("shapeTypeXML", &N::shapeTypeXML), field("sourceAddress", &N::sourceAddress));
  }
};

template <>
struct Fields<DrawingAnchor> {
  static auto list() {
    using A = DrawingAnchor;
    return std::make_tuple(field("start", &A::start), field("offsetX", &A::offsetX), field("offsetY", &A::offsetY),
                           field("width", &A::width), field("height", &A::height), field("end", &A::end),
                           field("endOffsetX", &A::endOffsetX), field("endOffsetY", &A::endOffsetY),
                           field("absolute", &A::absolute));
  }
};

template <>
struct Fields<DrawingOrigin> {
  static auto list() {
    using O = DrawingOrigin;
    return std::make_tuple(field("drawingPath", &O::drawingPath), field("anchorIndex", &O::anchorIndex),
                           field("relationID", &O::relationID), field("partPath", &O::partPath));
  }
};

// ScenarioInput and WorkbookScenario have lists but no TARNELL_JSON_CODED line below, so they
// serve the coding of larger types and other source files cannot code one by itself.
template <>
struct Fields<ScenarioInput> {
  static auto list() {
    return std::make_tuple(field("address", &ScenarioInput::address), field("value", &ScenarioInput::value),
                           field("sourceXML", &ScenarioInput::sourceXML));
  }
};

template <>
struct Fields<WorkbookScenario> {
  static auto list() {
    using W = WorkbookScenario;
    return std::make_tuple(field("id", &W::id), field("name", &W::name), field("inputs", &W::inputs),
                           field("locked", &W::locked), field("hidden", &W::hidden), field("comment", &W::comment),
                           field("sourceXML", &W::sourceXML));
  }
};

template <>
struct Fields<WorksheetScenarios> {
  static auto list() {
    using W = WorksheetScenarios;
    return std::make_tuple(field("items", &W::items), field("currentID", &W::currentID),
                           field("shownID", &W::shownID), field("results", &W::results),
                           field("sourceXML", &W::sourceXML));
  }
};

template <>
struct Fields<TableColumn> {
  static auto list() {
    using C = TableColumn;
    return std::make_tuple(field("name", &C::name), field("total", &C::total), field("label", &C::label),
                           field("formula", &C::formula), field("totalFormula", &C::totalFormula),
                           field("sourceID", &C::sourceID));
  }
};

template <>
struct Fields<TablePaint> {
  static auto list() { return std::make_tuple(field("style", &TablePaint::style), field("fields", &TablePaint::fields)); }
};

template <>
struct Fields<PivotCacheField> {
  static auto list() {
    using P = PivotCacheField;
    return std::make_tuple(field("name", &P::name), field("items", &P::items), field("style", &P::style));
  }
};

template <>
struct Fields<PivotCacheSnapshot> {
  static auto list() {
    using P = PivotCacheSnapshot;
    return std::make_tuple(field("fields", &P::fields), field("records", &P::records));
  }
};

template <>
struct Fields<PivotMeasure> {
  static auto list() {
    using P = PivotMeasure;
    return std::make_tuple(field("field", &P::field), field("aggregation", &P::aggregation), field("name", &P::name),
                           field("format", &P::format));
  }
};

template <>
struct Fields<PivotFilter> {
  static auto list() {
    using P = PivotFilter;
    return std::make_tuple(field("field", &P::field), field("allowed", &P::allowed), field("all", &P::all));
  }
};

template <>
struct Fields<PivotOrigin> {
  static auto list() {
    using P = PivotOrigin;
    return std::make_tuple(field("tablePath", &P::tablePath), field("cachePath", &P::cachePath),
                           field("recordsPath", &P::recordsPath), field("cacheID", &P::cacheID),
                           field("relationID", &P::relationID));
  }
};

template <>
struct Fields<WorkbookPivot> {
  static auto list() {
    using P = WorkbookPivot;
    return std::make_tuple(field("id", &P::id), field("name", &P::name), field("source", &P::source),
                           field("start", &P::start), field("rows", &P::rows), field("columns", &P::columns),
                           field("measures", &P::measures), field("filters", &P::filters),
                           field("rowGrandTotals", &P::rowGrandTotals),
                           field("columnGrandTotals", &P::columnGrandTotals), field("output", &P::output),
                           field("tableRange", &P::tableRange), field("cache", &P::cache),
                           field("styleName", &P::styleName), field("origin", &P::origin),
                           field("unsupported", &P::unsupported));
  }
};

template <>
struct Fields<SpreadsheetTable> {
  static auto list() {
    using T = SpreadsheetTable;
    return std::make_tuple(field("id", &T::id), field("name", &T::name), field("range", &T::range),
                           field("columns", &T::columns), field("headerRows", &T::headerRows),
                           field("totals", &T::totals), field("styleName", &T::styleName),
                           field("stripes", &T::stripes), field("filterEnabled", &T::filterEnabled),
                           field("filter", &T::filter), field("sourcePath", &T::sourcePath),
                           field("sourceRelation", &T::sourceRelation), field("sourceCopyPath", &T::sourceCopyPath),
                           field("paints", &T::paints));
  }
};

// Coding takes the numbers as they come: the bounds on at and count, which depend on rows, are
// tested in decodeNativeWorkbook. A StructureEdit or Sheet decoded on its own through decodeJSON
// has not passed them.
template <>
struct Fields<StructureEdit> {
  static auto list() {
    return std::make_tuple(field("rows", &StructureEdit::rows), field("at", &StructureEdit::at),
                           field("count", &StructureEdit::count), field("deleting", &StructureEdit::deleting));
  }
};

template <>
struct Fields<ConditionalThreshold> {
  static auto list() {
    return std::make_tuple(field("kind", &ConditionalThreshold::kind), field("value", &ConditionalThreshold::value),
                           field("greaterOrEqual", &ConditionalThreshold::greaterOrEqual));
  }
};

template <>
struct Fields<ConditionalStyleRule> {
  static auto list() {
    using R = ConditionalStyleRule;
    return std::make_tuple(
        field("id", &R::id), field("ranges", &R::ranges), field("kind", &R::kind), field("text", &R::text),
        field("style", &R::style), field("fields", &R::fields), field("priority", &R::priority),
        field("comparison", &R::comparison), field("formulas", &R::formulas), field("stopIfTrue", &R::stopIfTrue),
        field("thresholds", &R::thresholds), field("colors", &R::colors),
        field("barMinimumLength", &R::barMinimumLength), field("barMaximumLength", &R::barMaximumLength),
        field("barShowsValue", &R::barShowsValue), field("rank", &R::rank), field("bottom", &R::bottom),
        field("percent", &R::percent), field("iconSet", &R::iconSet), field("iconReverse", &R::iconReverse),
        field("iconShowsValue", &R::iconShowsValue), field("sourceGroup", &R::sourceGroup),
        field("sourceIndex", &R::sourceIndex), field("portableRuleXML", &R::portableRuleXML),
        field("portableGroupXML", &R::portableGroupXML), field("portableFields", &R::portableFields),
        field("unwritableCopy", &R::unwritableCopy));
  }
};

// tuple_cat joins the two groups into one flat list, so an entry works the same in either group.
// cells is coded by encodeCells and decodeCells as an object keyed by address text. The list
// serves both the workbook's sheets and the baseline sheets in ExcelSource, so a change here
// reaches both.
template <>
struct Fields<Sheet> {
  static auto list() {
    using S = Sheet;
    return std::tuple_cat(
        std::make_tuple(field("id", &S::id), field("name", &S::name), field("cells", &S::cells),
                        field("widths", &S::widths), field("frozenFirstRow", &S::frozenFirstRow),
                        field("frozenRowCount", &S::frozenRowCount), field("frozenColumnCount", &S::frozenColumnCount),
                        field("rowCount", &S::rowCount), field("columnCount", &S::columnCount),
                        field("heights", &S::heights), field("hiddenRows", &S::hiddenRows),
                        field("hiddenColumns", &S::hiddenColumns), field("merges", &S::merges),
                        field("arrayRanges", &S::arrayRanges), field("rightToLeft", &S::rightToLeft),
                        field("showGridLines", &S::showGridLines), field("hidden", &S::hidden),
                        field("readOnlyReason", &S::readOnlyReason), field("defaultStyle", &S::defaultStyle),
                        field("columnStyles", &S::columnStyles), field("rowStyles", &S::rowStyles),
                        field("defaultRowHeight", &S::defaultRowHeight),
                        field("defaultColumnWidth", &S::defaultColumnWidth)),
        std::make_tuple(field("conditionalFormats", &S::conditionalFormats),
                        field("conditionalReservedPriorities", &S::conditionalReservedPriorities),
                        field("tables", &S::tables), field("validations", &S::validations),
                        field("recordFilter", &S::recordFilter), field("structureEdits", &S::structureEdits),
                        field("sourceSheetID", &S::sourceSheetID), field("charts", &S::charts),
                        field("images", &S::images), field("drawingUnmodeledCount", &S::drawingUnmodeledCount),
                        field("keptChartFormulas", &S::keptChartFormulas),
                        field("pivots", &S::pivots), field("printSettings", &S::printSettings),
                        field("protection", &S::protection), field("outlineSummaryBelow", &S::outlineSummaryBelow),
                        field("rowOutlines", &S::rowOutlines), field("columnOutlines", &S::columnOutlines),
                        field("watchedCells", &S::watchedCells), field("unmodeledWatches", &S::unmodeledWatches),
                        field("notes", &S::notes), field("hyperlinks", &S::hyperlinks),
                        field("annotationSource", &S::annotationSource), field("unmodeledNotes", &S::unmodeledNotes),
                        field("unmodeledHyperlinks", &S::unmodeledHyperlinks), field("scenarios", &S::scenarios),
                        field("unmodeledScenarios", &S::unmodeledScenarios), field("sparklines", &S::sparklines),
                        field("unmodeledSparklines", &S::unmodeledSparklines)));
  }
};

template <>
struct Fields<PrintBreak> {
  static auto list() {
    return std::make_tuple(field("id", &PrintBreak::id), field("minimum", &PrintBreak::minimum),
                           field("maximum", &PrintBreak::maximum), field("manual", &PrintBreak::manual));
  }
};

template <>
struct Fields<PrintHeaderFooter> {
  static auto list() {
    using H = PrintHeaderFooter;
    return std::make_tuple(field("oddHeader", &H::oddHeader), field("oddFooter", &H::oddFooter),
                           field("evenHeader", &H::evenHeader), field("evenFooter", &H::evenFooter),
                           field("firstHeader", &H::firstHeader), field("firstFooter", &H::firstFooter),
                           field("differentOddEven", &H::differentOddEven), field("differentFirst", &H::differentFirst),
                           field("scaleWithDocument", &H::scaleWithDocument),
                           field("alignWithMargins", &H::alignWithMargins));
  }
};

template <>
struct Fields<SheetPrintSettings> {
  static auto list() {
    using P = SheetPrintSettings;
    return std::make_tuple(
        field("paper", &P::paper), field("customWidth", &P::customWidth), field("customHeight", &P::customHeight),
        field("headerFooter", &P::headerFooter), field("firstPageNumber", &P::firstPageNumber),
        field("useFirstPageNumber", &P::useFirstPageNumber), field("landscape", &P::landscape),
        field("left", &P::left), field("right", &P::right), field("top", &P::top), field("bottom", &P::bottom),
        field("header", &P::header), field("footer", &P::footer), field("scale", &P::scale),
        field("fitWidth", &P::fitWidth), field("fitHeight", &P::fitHeight), field("fit", &P::fit),
        field("centered", &P::centered), field("verticallyCentered", &P::verticallyCentered),
        field("gridLines", &P::gridLines), field("headings", &P::headings), field("acrossFirst", &P::acrossFirst),
        field("rowBreaks", &P::rowBreaks), field("columnBreaks", &P::columnBreaks),
        field("previewWarnings", &P::previewWarnings));
  }
};

// An absent sheetID means workbook scope, so absence must stay distinct from an empty string
// through coding. Workbook::names and ExcelSource::names both use this list.
template <>
struct Fields<DefinedName> {
  static auto list() {
    using D = DefinedName;
    return std::make_tuple(field("id", &D::id), field("name", &D::name), field("formula", &D::formula),
                           field("sheetID", &D::sheetID), field("hidden", &D::hidden), field("comment", &D::comment),
                           field("sourceNameID", &D::sourceNameID));
  }
};

// style is a plain CellStyle here, so it goes through the CellStyle list directly and not through
// the interning in decodeStyleBox.
template <>
struct Fields<NamedCellStyle> {
  static auto list() {
    return std::make_tuple(field("name", &NamedCellStyle::name), field("style", &NamedCellStyle::style));
  }
};

// The baseline sheets use the same list as the live ones, so the writer still compares like with
// like after a reload. styles must keep its order, because a style's sourceStyleID is an index
// into it. The two revisions are only carried here; checkSourceRevisions judges them after
// decoding.
template <>
struct Fields<ExcelSource> {
  static auto list() {
    using E = ExcelSource;
    return std::make_tuple(field("schemaRevision", &E::schemaRevision),
                           field("scenarioMetadataLoaded", &E::scenarioMetadataLoaded),
                           field("metadataRevision", &E::metadataRevision), field("archive", &E::archive),
                           field("sheets", &E::sheets), field("paths", &E::paths), field("styles", &E::styles),
                           field("warnings", &E::warnings), field("date1904", &E::date1904), field("iterate", &E::iterate), field("names", &E::names),
                           field("cellStyles", &E::cellStyles), field("protection", &E::protection));
  }
};

// The root of a stored workbook, with sheets and source leading to the nested lists above. names
// and cellStyles have an entry here and another in ExcelSource, so each is coded in its own place
// even while both share one list in memory.
template <>
struct Fields<Workbook> {
  static auto list() {
    using W = Workbook;
    return std::make_tuple(field("version", &W::version), field("hyperlinkBase", &W::hyperlinkBase),
                           field("sheets", &W::sheets), field("source", &W::source),
                           field("calculationChanged", &W::calculationChanged), field("names", &W::names),
                           field("cellStyles", &W::cellStyles), field("protection", &W::protection));
  }
};

// Model-specific values.
// An item is an object with exactly one kind key whose object holds the payload under "_0"
// ({"number":{"_0":12.5}}, {"blank":{}}); other keys beside it are ignored.
void encodePivotAtom(json& out, const PivotAtom& atom) {
  // Replaces whatever out held, so the object ends up with the single kind key that
  // decodePivotAtom insists on.
  out = json::object();
  switch (atom.kind) {
    case PivotAtom::Kind::blank: out["blank"] = json::object(); break;
    case PivotAtom::Kind::number:
      // JSON has no NaN or infinity. The throw abandons the whole encoding, and toJSONValue turns
      // it into kJSONNonFiniteSentence.
      if (!std::isfinite(atom.number)) throw EncodeFailure{};
      out["number"] = json{{"_0", atom.number}};
      break;
    case PivotAtom::Kind::text: out["text"] = json{{"_0", atom.text}}; break;
    // The key is "bool", not the enumerator's name; decodePivotAtom looks for this spelling.
    case PivotAtom::Kind::boolean: out["bool"] = json{{"_0", atom.flag}}; break;
    // Errors and texts share atom.text, so only the key tells them apart: {"error":{"_0":"#N/A"}}
    // against {"text":{"_0":"#N/A"}}.
    case PivotAtom::Kind::error: out["error"] = json{{"_0", atom.text}}; break;
  }
}

// Finds the one kind key first, then reads its payload. For {"number":{"_0":12.5}}, found becomes
// 1, the body is {"_0":12.5} and the atom becomes a number item of 12.5. The fail calls must not
// return, since the lines after them rely on what was tested.
void decodePivotAtom(const json& in, PivotAtom& atom) {
  if (!in.is_object()) failFormat();
  // The switch below uses positions in this array (1 number, 2 text, 3 bool, 4 error), so
  // reordering or adding a name means changing the cases and the loop bound too.
  static constexpr const char* kKinds[] = {"blank", "number", "text", "bool", "error"};
  int found = -1;
  for (int i = 0; i < 5; ++i) {
    if (!in.contains(kKinds[i])) continue;
    if (found >= 0) failFormat();  // more than one kind key
    found = i;
  }
  // No known key, as in {} or {"date":{}}; going on would index kKinds with -1.
  if (found < 0) failFormat();
  const json& body = in.at(kKinds[found]);
  if (!body.is_object()) failFormat();
  // A blank carries no payload, so it returns before "_0" is looked up; whatever its object holds
  // is ignored.
  if (found == 0) {
    atom = PivotAtom::blankItem();
    return;
  }
  auto payload = body.find("_0");
  // A kind key without "_0" counts as a missing value and not as a wrong format, which selects the
  // other sentence in decodeFromValue.
  if (payload == body.end()) failMissing();
  switch (found) {
    case 1: {
      double number = 0;
      decodeScalar(*payload, number);
      atom = PivotAtom::numberItem(number);
      break;
    }
    // Text and error payloads are both strings and are read alike; found then picks which item is
    // made.
    case 2:
    case 4: {
      std::string text;
      decodeScalar(*payload, text);
      atom = found == 2 ? PivotAtom::textItem(std::move(text)) : PivotAtom::errorItem(std::move(text));
      break;
    }
    // Only 3, the bool, gets here: 0 has returned, and 1, 2 and 4 have their own cases.
    default: {
      bool flag = false;
      decodeScalar(*payload, flag);
      atom = PivotAtom::boolItem(flag);
      break;
    }
  }
}

// The style is written out in full, so equal styles that share one box in memory are repeated in
// the JSON of each cell.
void encodeStyleBox(json& out, const CellStyleBox& box) { encodeStruct(out, box.value()); }

void decodeStyleBox(const json& in, CellStyleBox& box, Decoder& decoder) {
  // Decoded into a local value first, so that interning sees the finished style and equal styles
  // can share a box.
  CellStyle style;
  decodeStruct(in, style, decoder);
  box = internStyle(style);  // the default style gets the shared default box
}

void encodeCells(json& out, const CellStore& cells) {
  // An empty store must still give {}: a json left null would be refused by the object test in
  // decodeCells.
  out = json::object();
  // The text from cellKey has to be one that parseAddress maps back to the same address, or the
  // cell cannot be read again.
  for (const auto& [address, cell] : cells) encodeStruct(out[cellKey(address)], cell);
}

void decodeCells(const json& in, CellStore& cells, Decoder& decoder) {
  if (!in.is_object()) failFormat();
  // Drops what the store held, so the duplicate test below sees only cells from this object.
  cells.clear();
  for (auto it = in.begin(); it != in.end(); ++it) {
    // A null under a cell key is treated as a missing value, not as an empty cell.
    if (it.value().is_null()) failMissing();
    Cell cell;
    // The body is decoded before the key is judged, so a malformed cell fails the decoding even
    // under a key that would only have been noted.
    decodeStruct(it.value(), cell, decoder);
    const std::optional<Address> address = parseAddress(it.key());
    if (!address || cells.contains(*address)) {
      // Not a cell (or a second key for one cell): the store is keyed by address, so such
      // an entry cannot be kept faithfully.
      if (!decoder.noteBadCellKeys) failFormat();
      // Reached only with noteBadCellKeys on: the entry is dropped, the flag remembers it and the
      // remaining cells are still decoded. The caller must test the flag afterwards, as
      // decodeNativeWorkbook does, or the dropped cell goes unnoticed.
      decoder.sawBadCellKey = true;
      continue;
    }
    cells.set(*address, std::move(cell));
  }
}

}  // namespace jsoncoding

namespace {

using namespace jsoncoding;

// Runs the whole decoding and turns its exceptions into a FileError, so the caller gets a complete
// T or an error and no half-filled value. The decoder belongs to the caller, who can read
// sawBadCellKey after a success.
template <typename T>
Outcome<T> decodeFromValue(const json& value, Decoder& decoder) {
  try {
    T result{};
    decodeValue(value, result, decoder);
    return result;
  } catch (const DecodeFailure& failure) {
    // missing separates an absent value from one of the wrong shape, and each has its own
    // sentence.
    return FileError(failure.missing ? kJSONMissingSentence : kJSONFormatSentence);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so it needs its own handler ahead of the general one;
    // otherwise running out of memory would be reported as a badly formed file.
    throw;
  } catch (const std::exception&) {
    // Other exceptions, such as those the JSON library throws on a type mismatch, count as a
    // format error too.
    return FileError(kJSONFormatSentence);
  }
}

}  // namespace

// Builds the JSON in a local value, so a failure part-way returns only the error. Only
// EncodeFailure becomes an Outcome; other exceptions reach the caller.
template <typename T>
Outcome<nlohmann::json> toJSONValue(const T& value) {
  try {
    json out;
    encodeValue(out, value);
    return out;
  } catch (const EncodeFailure&) {
    return FileError(kJSONNonFiniteSentence);
  }
}

// Each call gets a fresh Decoder, without turning on noteBadCellKeys or reading sawBadCellKey. The
// limits on sheets, sizes and recorded edits are not tested here; they belong to
// decodeNativeWorkbook.
template <typename T>
Outcome<T> fromJSONValue(const nlohmann::json& value) {
  Decoder decoder;
  return decodeFromValue<T>(value, decoder);
}

// Works in two steps, value to json and json to text; a failure in the first is returned and
// nothing is written.
template <typename T>
Outcome<std::string> encodeJSON(const T& value) {
  Outcome<json> encoded = toJSONValue(value);
  if (!encoded) return encoded.error();
  return writeJSON(*encoded);
}

// The text goes through parseStrictJSON and then fromJSONValue; a parse error is returned as it
// is, and decoding is not tried.
template <typename T>
Outcome<T> decodeJSON(std::string_view text) {
  Outcome<json> parsed = parseStrictJSON(text);
  if (!parsed) return parsed.error();
  return fromJSONValue<T>(*parsed);
}

// The template bodies are in this source file, so other files can link only against the instances
// made here. One line gives a type all four functions. Without a line, using the type elsewhere
// fails at link time even if it has a Fields list, as PrintBreak and ScenarioInput do.
#define TARNELL_JSON_CODED(T)                                     \
  template Outcome<std::string> encodeJSON<T>(const T&);          \
  template Outcome<T> decodeJSON<T>(std::string_view);            \
  template Outcome<nlohmann::json> toJSONValue<T>(const T&);      \
  template Outcome<T> fromJSONValue<T>(const nlohmann::json&);

TARNELL_JSON_CODED(Address)
TARNELL_JSON_CODED(MergeRange)
TARNELL_JSON_CODED(CellStyle)
TARNELL_JSON_CODED(BorderEdge)
TARNELL_JSON_CODED(CellBorders)
TARNELL_JSON_CODED(RichRun)
TARNELL_JSON_CODED(Cell)
TARNELL_JSON_CODED(Sheet)
TARNELL_JSON_CODED(Workbook)
TARNELL_JSON_CODED(ExcelSource)
TARNELL_JSON_CODED(DefinedName)
TARNELL_JSON_CODED(NamedCellStyle)
TARNELL_JSON_CODED(ConditionalStyleRule)
TARNELL_JSON_CODED(ConditionalThreshold)
TARNELL_JSON_CODED(SpreadsheetTable)
TARNELL_JSON_CODED(TableColumn)
TARNELL_JSON_CODED(EditingProtection)
TARNELL_JSON_CODED(CellNote)
TARNELL_JSON_CODED(DrawingAnchor)
TARNELL_JSON_CODED(DrawingOrigin)
TARNELL_JSON_CODED(SheetPrintSettings)
TARNELL_JSON_CODED(WorksheetScenarios)
TARNELL_JSON_CODED(StructureEdit)
TARNELL_JSON_CODED(WorkbookPivot)
TARNELL_JSON_CODED(PivotAtom)
#undef TARNELL_JSON_CODED

// ---- the loader of stored workbooks ----

Outcome<void> checkSourceRevisions(const Workbook& workbook) {
  // Without a package record there are no revisions to judge, so the workbook passes.
  if (!workbook.source) return {};
  const ExcelSource& source = *workbook.source;
  // An absent revision passes and so does 1; other numbers, 0 as well as 2, are refused.
  if (source.schemaRevision && *source.schemaRevision != 1) {
    return FileError(
        "This recovered workbook was made by a newer workbook model. Open it with that version to retain its "
        "contents safely.");
  }
  // 5 is the highest metadata revision accepted; 6 is refused, and an absent one passes.
  if (source.metadataRevision && *source.metadataRevision >= 6) {
    return FileError(
        "This recovered workbook uses newer workbook metadata. Open it with that version to retain its contents "
        "safely.");
  }
  return {};
}

namespace {
// The largest row height and column width the grid takes (in grid units); sizes start at 1.
constexpr double kMaxSnapshotRowHeight = 2'000;
constexpr double kMaxSnapshotColumnWidth = 5'000;
// Both ends are included: for a row height, 1 and 2,000 pass while 0.5 and 2,000.5 do not.
bool sizeInRange(double size, double largest) { return std::isfinite(size) && size >= 1 && size <= largest; }
}  // namespace

// Loads a stored workbook in stages: strict parsing, decoding, then the rules that decoding does
// not test, returning the first failure. The order decides which sentence the caller gets when
// several things are wrong: version and sheets come first, then cell keys and sizes, recorded
// edits, the total of cells, and last the revisions.
Outcome<Workbook> decodeNativeWorkbook(std::string_view text) {
  const FileError tooManyCells("Workbooks are limited to 100 sheets and 200,000 stored cells.");
  // The parser is handed the cell limit and the error for exceeding it; the total over the decoded
  // sheets is tested again near the end.
  Outcome<json> parsed = parseStrictWorkbookJSON(text, kMaxStoredCells, tooManyCells);
  if (!parsed) return parsed.error();
  Decoder decoder;
  // Bad cell keys are noted and not fatal, so decoding goes on and they are reported below with
  // the sentence about cell coordinates instead of the general format sentence.
  decoder.noteBadCellKeys = true;
  Outcome<Workbook> decoded = decodeFromValue<Workbook>(*parsed, decoder);
  if (!decoded) return decoded.error();
  // Refers into decoded, which is returned at the end as it was decoded: the checks only read and
  // repair nothing.
  const Workbook& workbook = *decoded;

  const FileError invalidSheets("This workbook has an unsupported version or invalid sheets.");
  // One sheet is the least and kMaxSheets is included, so 100 sheets pass and 101 do not.
  if (workbook.version != 1 || workbook.sheets.empty() || workbook.sheets.size() > kMaxSheets) return invalidSheets;
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const Sheet& sheet : workbook.sheets) {
    ids.push_back(sheet.id);
    // Names are compared in lower case, so "Data" and "DATA" clash; ids are compared exactly as
    // stored.
    names.push_back(unicode::toLower(sheet.name));
  }
  // Sorting puts equal entries side by side, which adjacent_find needs to see a duplicate. The
  // vectors are copies, so the workbook keeps its tab order.
  std::sort(ids.begin(), ids.end());
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end() ||
      std::adjacent_find(names.begin(), names.end()) != names.end()) {
    return invalidSheets;
  }

  const FileError invalidCells("The workbook contains invalid cell coordinates or dimensions.");
  // decodeCells has already dropped the cells behind this flag, so accepting the workbook would
  // lose them silently.
  if (decoder.sawBadCellKey) return invalidCells;
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.rowCount < 1 || sheet.rowCount > kMaxRows || sheet.columnCount < 1 || sheet.columnCount > kMaxColumns) {
      return invalidCells;
    }
    for (const auto& [column, width] : *sheet.widths) {
      // isfinite is needed because NaN is neither below 50 nor above 600 and would pass both
      // comparisons. 50 and 600 themselves are accepted.
      if (!std::isfinite(width) || width < 50 || width > 600) return invalidCells;
    }
    // Heights and default sizes feed the grid's offsets: a NaN, an infinity or a size past the
    // model's range would break every position below it.
    if (sheet.heights) {
      for (const auto& [row, height] : *sheet.heights) {
        if (!sizeInRange(height, kMaxSnapshotRowHeight)) return invalidCells;
      }
    }
    // An absent default passes. The default column width may run from 1 to 5,000, a wider span
    // than the 50 to 600 allowed for a single column above.
    if (sheet.defaultRowHeight && !sizeInRange(*sheet.defaultRowHeight, kMaxSnapshotRowHeight)) return invalidCells;
    if (sheet.defaultColumnWidth && !sizeInRange(*sheet.defaultColumnWidth, kMaxSnapshotColumnWidth)) {
      return invalidCells;
    }
  }
  // Recorded row and column edits are replayed on the package at every save: one that no edit
  // could have made (a negative place, no rows, a band past the sheet) is damage.
  for (const Sheet& sheet : workbook.sheets) {
    if (!sheet.structureEdits) continue;
    for (const StructureEdit& edit : *sheet.structureEdits) {
      const std::int64_t limit = edit.rows ? kMaxRows : kMaxColumns;
      // The count is bounded first, so limit - edit.count cannot overflow, which edit.at +
      // edit.count could with a huge stored place. The band may end exactly at the limit: with a
      // count of 10, at may be limit - 10 but not limit - 9. Insertions and deletions share the
      // rule.
      if (edit.at < 0 || edit.count < 1 || edit.count > 1'000 || edit.at > limit - edit.count)
        return FileError(kInvalidStructureEditSentence);
    }
  }
  // The limits every workbook that reaches a document keeps, as for a package.
  if (workbook.storedCellCount() > kMaxStoredCells) return tooManyCells;
  if (Outcome<void> revisions = checkSourceRevisions(workbook); !revisions) return revisions.error();
  return decoded;
}

}  // namespace tarnell
