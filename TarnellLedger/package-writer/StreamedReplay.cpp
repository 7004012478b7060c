// Row and column edits replayed on a worksheet a row at a time: the tree around sheetData moved
// as a whole, the rows read, moved and written one by one as the whole tree would write them.
#include "package-writer/WorksheetStructureEdits.h"
#include "package-writer/WorksheetReplay.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "platform/FileAccess.h"
#include "package-writer/KeptObjectAnchors.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PlainMarkup.h"
#include "package-writer/SheetDataLayout.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell::worksheetreplay {

namespace {

constexpr std::string_view kReplayStandInAttribute = "tarnell-replay-sheet-data";

std::string replayStandIn(const std::string& name) { return '<' + name + ' ' + std::string(kReplayStandInAttribute) + "=\"\"/>"; }

// Where a start tag that begins at `from` (past its name) ends, just after its '>'.
std::optional<std::size_t> replayStartTagEnd(std::string_view part, std::size_t from) {
  for (std::size_t at = from; at < part.size(); ++at) {
    const char c = part[at];
    if (c == '"' || c == '\'') {
      at = part.find(c, at + 1);
      if (at == std::string_view::npos) return std::nullopt;
    } else if (c == '>') {
      return at + 1;
    }
  }
  return std::nullopt;
}

// A row is most often moved straight in its bytes (`readPlainMarkupTag` and its kind): a piece
// holding anything the plain form leaves out, a row or cell without `r`, or a formula with
// attributes, is left to the tree.

// A child of a row: a cell (its tag, and its written content) or anything else (written whole).
struct ReplayBytesChild {
  bool cell = false;
  bool removed = false;
  bool hasContent = false;  // a cell with content is written with an end tag
  PlainMarkupTag tag;
  std::size_t begin = 0;  // its written bytes in the reader's buffer
  std::size_t end = 0;
};

class ReplayBytesReader {
 public:
  // Appends to `written` the bytes the tree replay writes for `piece` (what lies before a row,
  // and the row) after `edits`, carrying `previousRows` on as it does. False, with `written` and
  // `previousRows` as they were, when the piece is left to the tree.
  bool replay(std::string_view piece, const std::vector<StructureEdit>& edits, std::vector<long long>& previousRows,
              std::string& written);

 private:
  // The children of an element whose start tag has been read, to past its end tag, written to
  // `out`; `any` when it has some. `formulaAttributes` (when given) is set when a child named
  // `f` has attributes.
  bool readContent(std::string_view s, std::size_t& at, std::string_view name, std::string& out, bool& any,
                   bool* formulaAttributes);
  // An element whose start tag has been read, written whole from it.
  bool writeElement(std::string_view s, std::size_t& at, const PlainMarkupTag& tag, std::string& out);
  bool readRow(std::string_view s, std::size_t& at, const PlainMarkupTag& tag);

  std::string buffer_;  // the written bytes of the row's children
  // The row's children, the first `childCount_` of them: kept from row to row with their room.
  std::vector<ReplayBytesChild> children_;
  std::size_t childCount_ = 0;
  std::deque<PlainMarkupTag> tags_;  // by depth, for readContent (a deque: deeper ones never move the others)
  std::size_t depth_ = 0;
  std::string text_;
  std::vector<long long> previous_;
  std::string piece_;
};

bool ReplayBytesReader::writeElement(std::string_view s, std::size_t& at, const PlainMarkupTag& tag, std::string& out) {
  writePlainMarkupStartTag(tag, out);
  if (tag.selfClosing) {
    out += "/>";
    return true;
  }
  const std::size_t open = out.size();
  out.push_back('>');
  bool any = false;
  if (!readContent(s, at, tag.name, out, any, nullptr)) return false;
  if (any) out.append("</").append(tag.name).append(1, '>');
  else out.replace(open, std::string::npos, "/>");
  return true;
}

bool ReplayBytesReader::readContent(std::string_view s, std::size_t& at, std::string_view name, std::string& out,
                                    bool& any, bool* formulaAttributes) {
  any = false;
  // A tag of each depth is kept from row to row with its attributes' room.
  if (depth_ == tags_.size()) tags_.emplace_back();
  PlainMarkupTag& tag = tags_[depth_];
  while (at < s.size()) {
    if (s[at] != '<') {
      if (!readPlainMarkupText(s, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, out);
      any = true;
      continue;
    }
    if (at + 1 < s.size() && s[at + 1] == '/') return readPlainMarkupEndTag(s, at, name);
    if (!readPlainMarkupTag(s, at, tag)) return false;
    if (formulaAttributes && xmlLocalName(tag.name) == "f" && !tag.attributes.empty()) *formulaAttributes = true;
    any = true;
    ++depth_;
    const bool written = writeElement(s, at, tag, out);
    --depth_;
    if (!written) return false;
  }
  return false;
}

bool ReplayBytesReader::readRow(std::string_view s, std::size_t& at, const PlainMarkupTag& tag) {
  childCount_ = 0;
  buffer_.clear();
  if (tag.selfClosing) return true;
  while (at < s.size()) {
    if (s[at] == '<' && at + 1 < s.size() && s[at + 1] == '/') return readPlainMarkupEndTag(s, at, tag.name);
    if (childCount_ == children_.size()) children_.emplace_back();
    ReplayBytesChild& child = children_[childCount_++];
    child.cell = false;
    child.removed = false;
    child.hasContent = false;
    child.begin = buffer_.size();
    if (s[at] != '<') {
      if (!readPlainMarkupText(s, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, buffer_);
    } else if (!readPlainMarkupTag(s, at, child.tag)) {
      return false;
    } else if ((child.cell = xmlLocalName(child.tag.name) == "c")) {
      // Only a cell's tag changes: its content is written as it will stay.
      bool formulaAttributes = false;
      if (!child.tag.selfClosing &&
          (!readContent(s, at, child.tag.name, buffer_, child.hasContent, &formulaAttributes) || formulaAttributes))
        return false;
    } else if (!writeElement(s, at, child.tag, buffer_)) {
      return false;
    }
    child.end = buffer_.size();
  }
  return false;
}

bool ReplayBytesReader::replay(std::string_view piece, const std::vector<StructureEdit>& edits,
                               std::vector<long long>& previousRows, std::string& written) {
  // Made in a text of its own and appended once: a sheet holds tens of thousands of pieces,
  // which would otherwise each keep the room their growth left over.
  std::string& out = piece_;
  out.clear();
  std::vector<long long>& previous = previous_;
  previous.assign(previousRows.begin(), previousRows.end());
  std::size_t at = 0;
  PlainMarkupTag tag;
  while (at < piece.size()) {
    if (piece[at] != '<') {
      if (!readPlainMarkupText(piece, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, out);
      continue;
    }
    if (!readPlainMarkupTag(piece, at, tag)) return false;
    if (xmlLocalName(tag.name) != "row") {
      if (!writeElement(piece, at, tag, out)) return false;
      continue;
    }
    if (!readRow(piece, at, tag)) return false;
    bool removed = false;
    for (std::size_t k = 0; k < edits.size() && !removed; ++k) {
      const StructureEdit& edit = edits[k];
      PlainMarkupAttribute* number = tag.find("r");
      const std::optional<long long> read = number ? replayIntegerText(number->value) : std::nullopt;
      if (!read) return false;
      previous[k] = *read;
      if (edit.rows) {
        const std::optional<std::int64_t> moved = shiftedIndex(*read - 1, edit);
        if (!moved || *moved >= kMaxRows) {
          removed = true;
          continue;
        }
        number->value = std::to_string(*moved + 1);
      }
      std::erase_if(tag.attributes, [](const PlainMarkupAttribute& attribute) { return attribute.name == "spans"; });
      for (std::size_t i = 0; i < childCount_; ++i) {
        ReplayBytesChild& child = children_[i];
        if (!child.cell || child.removed) continue;
        PlainMarkupAttribute* reference = child.tag.find("r");
        if (!reference) return false;
        const std::optional<Address> address = parseAddress(reference->value);
        const std::optional<Address> moved = address ? shiftedAddress(*address, edit) : std::nullopt;
        if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
          child.removed = true;
          continue;
        }
        reference->value = cellKey(*moved);
      }
    }
    if (removed) continue;
    writePlainMarkupStartTag(tag, out);
    const auto rowChildren = std::span(children_).first(childCount_);
    if (std::all_of(rowChildren.begin(), rowChildren.end(), [](const ReplayBytesChild& child) { return child.removed; })) {
      out += "/>";
      continue;
    }
    out.push_back('>');
    for (const ReplayBytesChild& child : rowChildren) {
      if (child.removed) continue;
      const std::string_view bytes = std::string_view(buffer_).substr(child.begin, child.end - child.begin);
      if (!child.cell) {
        out.append(bytes);
      } else {
        writePlainMarkupStartTag(child.tag, out);
        if (child.hasContent) out.append(1, '>').append(bytes).append("</").append(child.tag.name).append(1, '>');
        else out += "/>";
      }
    }
    out.append("</").append(tag.name).append(1, '>');
  }
  previousRows.assign(previous.begin(), previous.end());
  written.append(out);
  return true;
}

}  // namespace

std::optional<StreamedReplayRows> streamReplayRows(const std::string& part, const std::vector<StructureEdit>& edits) {
  if (!isPlainUtf8Part(part)) return std::nullopt;
  Outcome<SheetDataLayout> scanned = scanSheetDataLayout(part);
  if (!scanned || !scanned->rootIsWorksheet || !scanned->hasSheetData || scanned->dataSelfClosing ||
      scanned->rows.empty())
    return std::nullopt;
  SheetDataLayout& layout = *scanned;
  // Only the rows are needed: the cells' list goes before the rows are written.
  std::vector<SheetDataLayout::Cell>().swap(layout.cells);
  decltype(layout.wideCells)().swap(layout.wideCells);
  const std::optional<std::size_t> contentBegin = replayStartTagEnd(part, layout.dataNameEnd);
  if (!contentBegin || *contentBegin > layout.rows.front().begin) return std::nullopt;

  StreamedReplayRows streamed;
  streamed.name = std::string(SheetDataLayout::nameAt(part, layout.dataBegin, layout.dataNameEnd));
  {
    pugi::xml_document tag;
    std::string text = part.substr(layout.dataBegin, *contentBegin - 1 - layout.dataBegin) + "/>";
    const Outcome<pugi::xml_node> element = appendXmlFragment(tag, text);
    if (!element) return std::nullopt;
    streamed.emptyTag = serializeElement(*element);
  }
  std::vector<long long> previousRows(edits.size(), 0);
  pugi::xml_document scratch;
  const std::string open = "<" + streamed.name + ">";
  const std::string close = "</" + streamed.name + ">";
  std::string wrapped;
  ReplayBytesReader bytes;
  streamed.pieces.reserve(layout.rows.size() + 1);
  for (std::size_t i = 0; i <= layout.rows.size(); ++i) {
    const std::size_t begin = i == 0 ? *contentBegin : layout.rows[i - 1].end;
    const std::size_t end = i < layout.rows.size() ? layout.rows[i].end : layout.dataClose;
    std::string& piece = streamed.pieces.emplace_back();
    if (end <= begin) continue;
    if (bytes.replay(std::string_view(part).substr(begin, end - begin), edits, previousRows, piece)) continue;
    // Read inside an element of sheetData's name, as the whole part reads them.
    wrapped.assign(open).append(part, begin, end - begin).append(close);
    scratch.reset();
    const Outcome<pugi::xml_node> holder = appendXmlFragment(scratch, wrapped);
    if (!holder) return std::nullopt;
    for (std::size_t k = 0; k < edits.size(); ++k) replaySheetDataRows(*holder, edits[k], previousRows[k]);
    std::size_t order = 0;
    forEachReplaySharedFormula(*holder, [&](const Address& at, pugi::xml_node formula) {
      streamed.shared.push_back(replaySharedFormulaOf(at, formula));
      streamed.sharedPlaces.emplace_back(streamed.pieces.size() - 1, order++);
    });
    for (pugi::xml_node child = holder->first_child(); child; child = child.next_sibling())
      piece += serializeElement(child);
    // A row with shared formulas may be read again from what was written, and a carriage
    // return left in a text would then read back as a line feed: such a part is replayed as
    // one tree.
    if (order > 0 && piece.find('\r') != std::string::npos) return std::nullopt;
  }
  const std::string shellText = part.substr(0, layout.dataBegin) + replayStandIn(streamed.name) + part.substr(layout.dataEnd);
  Outcome<XmlDocument> shell = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(shellText.data()), shellText.size());
  if (!shell) return std::nullopt;
  streamed.shell = std::move(*shell);
  return streamed;
}

// The shared formulas the decisions change, written into the rows that hold them.
void applyStreamedSharedChanges(StreamedReplayRows& streamed, const std::vector<ReplaySharedFormulaChange>& changes) {
  std::map<std::size_t, std::map<std::size_t, const ReplaySharedFormulaChange*>> byPiece;
  for (const ReplaySharedFormulaChange& change : changes) {
    const auto& [piece, order] = streamed.sharedPlaces[change.formula];
    byPiece[piece][order] = &change;
  }
  for (const auto& entry : byPiece) {
    const std::map<std::size_t, const ReplaySharedFormulaChange*>& inPiece = entry.second;
    std::string& piece = streamed.pieces[entry.first];
    pugi::xml_document scratch;
    const pugi::xml_node holder =
        orThrow(appendXmlFragment(scratch, "<" + streamed.name + ">" + piece + "</" + streamed.name + ">"));
    std::size_t order = 0;
    forEachReplaySharedFormula(holder, [&](const Address&, pugi::xml_node formula) {
      if (const auto found = inPiece.find(order++); found != inPiece.end())
        applyReplaySharedFormulaChange(formula, *found->second);
    });
    piece.clear();
    for (pugi::xml_node child = holder.first_child(); child; child = child.next_sibling())
      piece += serializeElement(child);
  }
}

// Writes the streamed worksheet: the small tree with the rows put in for its stand-in.
void writeStreamedReplay(const StreamedReplayRows& streamed, const std::string& partPath,
                         const std::filesystem::path& folder) {
  const std::string shell = serializeDocument(streamed.shell.document());
  const std::string standIn = replayStandIn(streamed.name);
  const std::size_t at = shell.find(standIn);
  if (at == std::string::npos) throw PackageWriteError(std::string(kUnreadableXmlMessage) + "no sheet data");
  const bool empty = std::all_of(streamed.pieces.begin(), streamed.pieces.end(),
                                 [](const std::string& piece) { return piece.empty(); });
  std::string start = streamed.emptyTag;
  if (!empty) {
    // An element with children is written "<name ...>": the empty form less its "/>".
    if (start.ends_with("/>")) start.resize(start.size() - 2);
    while (!start.empty() && start.back() == ' ') start.pop_back();
    start += '>';
  }
  const std::string end = empty ? std::string() : "</" + streamed.name + ">";
  orThrow(writeFileInsideInPieces(folder, packagePartPath(partPath, folder), [&](const PieceSink& put) {
    if (!put(std::string_view(shell).substr(0, at)) || !put(start)) return false;
    for (const std::string& piece : streamed.pieces)
      if (!piece.empty() && !put(piece)) return false;
    return put(end) && put(std::string_view(shell).substr(at + standIn.size()));
  }));
}

}  // namespace tarnell::worksheetreplay
