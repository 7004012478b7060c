#pragma once
// A forward pull scanner over the `sheetData` of a worksheet part, read straight from the
// part's bytes: no tree is built, so a sheet of hundreds of thousands of cells is read in one
// pass and a few reused buffers.
//
// The scanner reads as the package's parsed documents do (package/XmlDocument.h):
// - elements are matched by local name ("c", "x:c" and "ns0:c" are all cells), attributes by
//   the exact name as written ("r" is not "x:r");
// - text is what the parser keeps: the five predefined entities and character references
//   decoded (any other reference kept as written), CR LF and a lone CR read as LF, CDATA
//   sections taken as written; comments and processing instructions are skipped;
// - attribute values likewise, with each tab, line feed and carriage return (CR LF once)
//   read as a space;
// - a value or text in which a reference decodes to U+0000 ends there.
// `sheetData` is the first child element of the root that has that local name; elements with
// the same name deeper down are content like any other.
//
// Bytes that are not well-formed inside `sheetData` (or before it) end the scan with an
// error: the scanner never reads outside the part and never recurses on nesting. It checks
// what it reads, not the rest of the part after `</sheetData>`, which is the caller's.
//
// The bytes are UTF-8 as they stand; a part in another encoding must be converted first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

// Bytes [begin, end) of the part.
struct XmlByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
  std::size_t size() const { return end - begin; }
  bool operator==(const XmlByteRange&) const = default;
};

// Appends the text a parsed document reads from raw element text (one text node, between
// markup): references decoded, line ends normalised. With `repairUtf8`, every ill-formed
// UTF-8 sequence of the result becomes U+FFFD (what an open does for a part that is not UTF-8).
void appendXmlText(std::string_view raw, std::string& out, bool repairUtf8 = false);
// The same for a raw attribute value (between its quotes): also tab, CR and LF as spaces.
void appendXmlAttributeValue(std::string_view raw, std::string& out, bool repairUtf8 = false);
std::string xmlAttributeValue(std::string_view raw, bool repairUtf8 = false);
// The same value without a copy where it can be had: the raw bytes themselves when they hold
// nothing to decode (the usual case), else the value decoded into `buffer`.
std::string_view xmlAttributeValueView(std::string_view raw, std::string& buffer, bool repairUtf8 = false);

// Where an XML declaration ends: `p` is just past its target ("<?xml"). Its content must be
// whole attributes and end at the first "?>" after the target. The parser searches that "?>"
// first and reads it as "/>", so a declaration ending anywhere else (at a "/>" of its own, or
// with a value running past it) changes the markup after it; such a part is refused.
std::optional<std::size_t> xmlDeclarationEnd(std::string_view part, std::size_t p);
// Whether every XML declaration before the root element of a UTF-8 part ends as
// xmlDeclarationEnd requires (the parser refuses one anywhere else). The parser takes a
// declaration after comments, instructions, CDATA sections, a document type declaration and
// text before the root alike, so all of them are passed over.
bool xmlDeclarationsEndAtTheirClose(std::string_view part);

struct ScannedAttribute {
  std::string_view name;  // qualified, as written
  std::string_view raw;   // between the quotes, as written
  std::string value(bool repairUtf8 = false) const { return xmlAttributeValue(raw, repairUtf8); }
};
using ScannedAttributes = std::vector<ScannedAttribute>;
// The first attribute of exactly that name (as written), or null.
const ScannedAttribute* findScannedAttribute(const ScannedAttributes& attributes, std::string_view name);

// A child element of a cell.
struct ScannedChild {
  std::string_view name;  // qualified, as written
  XmlByteRange element;   // from its `<` to the `>` that ends it
  XmlByteRange content;   // between its start and end tags; empty (at element.end) when self-closed
};

// One `row` element of `sheetData`.
struct ScannedRow {
  std::string_view name;  // qualified, as written
  XmlByteRange startTag;  // `<row ...>`, or the whole `<row .../>`
  XmlByteRange element;   // the whole element: its end is known from the RowEnd event on
  bool selfClosed = false;
  ScannedAttributes attributes;
};

// One `c` element of a row, read whole.
struct ScannedCell {
  std::string_view name;  // qualified, as written
  XmlByteRange startTag;
  XmlByteRange element;
  bool selfClosed = false;
  ScannedAttributes attributes;  // every attribute, namespace declarations included, in order
  // The raw values of the attributes of these exact names (the first of each), or nothing.
  std::optional<std::string_view> r, s, t, cm, vm;

  // Every child element in document order; the first `f`, `v` and `is` by index (or -1).
  std::vector<ScannedChild> children;
  int formulaChild = -1;
  int valueChild = -1;
  int inlineStringChild = -1;
  // The first `f`: its attributes (raw) and its text decoded; likewise the first `v`'s text.
  // The text of an element is all the text and CDATA inside it, nested elements included.
  ScannedAttributes formulaAttributes;
  std::string formulaText;
  std::string valueText;

  const ScannedChild* formula() const { return formulaChild < 0 ? nullptr : &children[formulaChild]; }
  const ScannedChild* value() const { return valueChild < 0 ? nullptr : &children[valueChild]; }
  const ScannedChild* inlineString() const { return inlineStringChild < 0 ? nullptr : &children[inlineStringChild]; }
};

// Where `sheetData` lies in the part.
struct SheetDataBounds {
  XmlByteRange startTag;  // `<sheetData ...>`, or the whole `<sheetData/>`
  XmlByteRange endTag;    // `</sheetData>`; empty, at startTag.end, when self-closed
  bool selfClosed = false;
  // The bytes between the tags (empty when self-closed).
  XmlByteRange content() const { return {startTag.end, selfClosed ? startTag.end : endTag.begin}; }
  XmlByteRange element() const { return {startTag.begin, selfClosed ? startTag.end : endTag.end}; }
};

// Where sheetData's rows can be read in shares: for each split, an offset in `content` (in
// ascending order), the first start tag of a row at or after it and after the place found for
// the split before. A row is found by its text alone: `<` and the qualified name of the first
// child of sheetData, which must be a row, then a space, `>` or `/`. Nothing when the bytes give
// no such place for every split. A place found this way may lie inside a comment or a CDATA
// section: a reading in shares confirms each one (the share before it must meet a row starting
// exactly there).
std::optional<std::vector<std::size_t>> sheetDataRowStarts(std::string_view text, XmlByteRange content,
                                                           const std::vector<std::size_t>& splits);

class SheetDataScanner {
 public:
  enum class Event {
    Row,     // a row's start tag: row() holds it (element.end not yet known)
    Cell,    // a whole cell of the current row: cell()
    RowEnd,  // the current row is complete: row().element is whole
    Other,   // another element directly in sheetData or in a row: other() (skipped whole)
    End,     // `</sheetData>` (or the self-closed element) reached: bounds() is complete
    Error,   // not well-formed, or no sheetData: error(), errorOffset()
  };

  // `part` must outlive the scanner. With `repairUtf8`, decoded texts and values have each
  // ill-formed UTF-8 sequence replaced by U+FFFD.
  explicit SheetDataScanner(std::string_view part, bool repairUtf8 = false);

  // Reads up to the start of sheetData. False when the part is not well-formed up to there,
  // has no root, or its root has no sheetData child (error() says which; found() is false
  // for the last). Called by next() when not called before.
  bool start();
  bool found() const { return found_; }
  // The root element's qualified name once start() has read its start tag, else empty.
  std::string_view rootName() const { return rootName_; }
  const SheetDataBounds& bounds() const { return bounds_; }

  // Makes this scanner read on from `at`, a place in `started`'s sheetData between two of its
  // children (between rows): from there it gives the events `started` would give after it had
  // read up to `at`. `started` must have found sheetData in the same bytes. The caller answers
  // for `at` really being such a place (one found by its text may lie in a comment or a CDATA
  // section): a reading in shares confirms it by the share before meeting a row that starts
  // exactly there, and reads the whole sheetData from its start in one pass where it does not.
  void continueFrom(const SheetDataScanner& started, std::size_t at);

  // The next event. After End or Error, the same event again.
  Event next();
  // Passes over the whole of sheetData from its start without reading rows and cells, checking
  // it as next() would: true at its end (bounds() then complete), false on an error (and for a
  // part without sheetData). Only before the first next().
  bool skipToEnd();

  const ScannedRow& row() const { return row_; }
  const ScannedCell& cell() const { return cell_; }
  // The element of an Other event; `inRow` says whether it is inside a row.
  const ScannedChild& other() const { return other_; }
  bool otherInRow() const { return otherInRow_; }

  // For an Error: the reason in a few words, and the offset where it was met.
  const std::string& error() const { return error_; }
  std::size_t errorOffset() const { return errorOffset_; }

  std::string_view part() const { return part_; }

 private:
  enum class State { Initial, InSheetData, InRow, RowClosing, Done, Failed };
  struct Tag {
    std::string_view name;
    XmlByteRange range;
    bool selfClosed = false;
  };

  Event fail(std::string reason, std::size_t offset);
  bool failStart(std::string reason, std::size_t offset);
  bool readStartTag(std::size_t begin, Tag& tag, ScannedAttributes& attributes);
  bool readEndTag(std::size_t begin, std::string_view expected, std::size_t& end);
  bool readSpecial(std::size_t begin, bool topLevel, std::size_t& end, XmlByteRange* cdata);
  bool readDeclarationAttributes(std::size_t p, std::size_t& end);
  bool nextMarkup(std::size_t& lt, std::string_view* text);
  bool skipContent(std::string_view name);
  bool readCell(const Tag& start);

  std::string_view part_;
  bool repairUtf8_ = false;
  std::size_t pos_ = 0;
  State state_ = State::Initial;
  bool started_ = false;
  bool found_ = false;
  std::string_view sheetDataName_;
  std::string_view rootName_;
  SheetDataBounds bounds_;
  ScannedRow row_;
  ScannedCell cell_;
  ScannedChild other_;
  bool otherInRow_ = false;
  std::string error_;
  std::size_t errorOffset_ = 0;
  std::vector<std::string_view> openNames_;  // reused while reading nested elements
  ScannedAttributes scratchAttributes_;
};

}  // namespace tarnell
