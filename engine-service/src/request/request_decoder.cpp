/*
 * Turns the bytes of a calculation request into a CalcRequest, front to back in one pass. Every
 * read goes through a Decoder, which moves one cursor along the buffer and keeps the message of a
 * failed read; the readers for cells, sheets and names pass false upward until the entry point
 * turns that message into an error. The fields carry no tags of their own, so the order of the
 * reads is the format. The single-field readers at the end run the same checks on a cursor the
 * caller holds.
 */
#include "request/request_decoder.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "commands/command_readers.h"
#include "request/request_format.h"
#include "common/utf8.h"

namespace tarnell::service::bridge {
namespace {

namespace format = request_format;

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kMinSheetRecordBytes = 16;  // empty name and three zero counts

// The reads of one decode. Each returns false after recording the failure's message; the
// decode then stops at once.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t length) : cursor_{data, length, 0} {}

  bool u32(std::uint32_t& out) {
    // Guards the sum in the next check: a position within 4 of the largest size would wrap round
    // to a small number and pass as in range.
    if (cursor_.position > kMaxSize - 4) return fail("Input overflow");
    if (cursor_.position + 4 > cursor_.length) return fail("Truncated input");
    const std::uint8_t* p = cursor_.data + cursor_.position;
    // Least significant byte first, whatever the host's byte order: bytes 01 02 00 00 give 1 + 2 *
    // 256 = 513.
    out = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    cursor_.position += 4;
    return true;
  }

  // Copies the bytes, so the string may outlive the request buffer, unlike the view below.
  bool text(std::string& out, std::size_t limit = format::kMaxTextBytes) {
    std::string_view bytes;
    if (!text_view(bytes, limit)) return false;
    out.assign(bytes);
    return true;
  }

  // The same text where the request holds it.
  bool text_view(std::string_view& out, std::size_t limit = format::kMaxTextBytes) {
    std::uint32_t n = 0;
    if (!u32(n)) return false;
    // The limit is checked before the bytes are looked for, so an oversized length gets this
    // message even when the input is also cut short.
    if (n > limit) return fail("Cell text exceeds limit");
    if (cursor_.position > kMaxSize - n) return fail("Input overflow");
    if (cursor_.position + n > cursor_.length) return fail("Truncated text");
    const std::string_view bytes(reinterpret_cast<const char*>(cursor_.data + cursor_.position), n);
    // The cursor passes the text before its UTF-8 is checked, so after that failure it stands
    // behind the text, not at its start.
    cursor_.position += n;
    if (!utf8::is_valid(bytes)) return fail("Invalid UTF-8");
    out = bytes;
    return true;
  }

  // Capacity for `count` records of at least `record_bytes` each: never more than the bytes
  // left could hold, whatever the count claims.
  std::size_t plausible(std::uint32_t count, std::size_t record_bytes) const {
    // With 160 bytes left and records of at least 16, a count of 4,000,000,000 reserves 10. This
    // bounds only the reservation: the reading loop still runs to the full count and fails when
    // the bytes run out.
    return std::min<std::size_t>(count, cursor_.remaining() / record_bytes);
  }

  // Keeps the pointer, not a copy, so the message must outlive the decoder, as a string literal
  // does. Returning false lets a check fail and leave in one statement.
  bool fail(const char* message) {
    failure_ = message;
    return false;
  }

  RequestCursor& cursor() { return cursor_; }
  const char* failure() const { return failure_; }

 private:
  RequestCursor cursor_;
  const char* failure_ = "";
};

RequestCellKind cell_kind(std::uint32_t tag) {
  switch (tag) {
    case format::kText:
      return RequestCellKind::Text;
    case format::kNumber:
      return RequestCellKind::Number;
    case format::kBoolean:
      return RequestCellKind::Boolean;
    case format::kError:
      return RequestCellKind::Error;
    case format::kLegacyArrayFormula:
      return RequestCellKind::LegacyArrayFormula;
    // An unknown tag is no failure: the cell is read as typed input.
    default:
      return RequestCellKind::Input;
  }
}

bool read_cell(Decoder& d, RequestCell& cell) {
  std::uint32_t tag = 0;
  if (!d.u32(cell.row) || !d.u32(cell.column) || !d.u32(tag)) return false;
  cell.kind = cell_kind(tag);
  // Only this kind has the two size fields in its record, so the tag must be known before the text
  // can be found.
  if (cell.kind == RequestCellKind::LegacyArrayFormula && (!d.u32(cell.width) || !d.u32(cell.height)))
    return false;
  return d.text(cell.text);
}

bool read_sheet(Decoder& d, RequestSheet& sheet, std::uint64_t& total_cells) {
  if (!d.text(sheet.name)) return false;

  std::uint32_t cells = 0;
  if (!d.u32(cells)) return false;
  // The total runs over all sheets, so the limit holds for the workbook. It is 64 bits wide, so
  // adding a 32-bit count cannot wrap below the limit.
  total_cells += cells;
  if (total_cells > format::kMaxCells) return d.fail("Too many cells");
  sheet.cells.reserve(d.plausible(cells, format::kMinCellRecordBytes));
  // Each cell is read where it is kept: a failure decodes nothing, so a cell left part read
  // goes with the whole request.
  for (std::uint32_t i = 0; i < cells; ++i)
    if (!read_cell(d, sheet.cells.emplace_back())) return false;

  std::uint32_t merges = 0;
  if (!d.u32(merges)) return false;
  if (merges > format::kMaxMergesPerSheet) return d.fail("Too many merges");
  sheet.merges.reserve(d.plausible(merges, format::kMergeRecordBytes));
  for (std::uint32_t i = 0; i < merges; ++i) {
    RequestMerge merge;
    if (!d.u32(merge.first_row) || !d.u32(merge.first_column) || !d.u32(merge.width) || !d.u32(merge.height))
      return false;
    sheet.merges.push_back(merge);
  }

  std::uint32_t hidden = 0;
  if (!d.u32(hidden)) return false;
  if (hidden > format::kMaxHiddenRowsPerSheet) return d.fail("Too many hidden rows");
  sheet.hidden_rows.reserve(d.plausible(hidden, format::kHiddenRowRecordBytes));
  for (std::uint32_t i = 0; i < hidden; ++i) {
    std::uint32_t row = 0;
    if (!d.u32(row)) return false;
    // Row 0 is refused too, as rows count from 1. Cell and merge positions get no such check here.
    if (row < 1 || row > format::kMaxRow) return d.fail("Hidden row exceeds bounds");
    sheet.hidden_rows.push_back(row);
  }
  return true;
}

bool read_name(Decoder& d, RequestName& name) {
  std::uint32_t scope = 0;
  std::uint32_t hidden = 0;
  if (!d.text(name.name) || !d.text(name.formula) || !d.u32(scope) || !d.u32(hidden) || !d.text(name.comment))
    return false;
  // The marker value leaves the scope absent; any other number is kept as the sheet index without
  // being compared with the sheet count.
  if (scope != format::kWorkbookScope) name.scope = scope;
  name.hidden = hidden != 0;
  return true;
}

bool decode(Decoder& d, CalcRequest& request) {
  std::uint32_t protocol = 0;
  if (!d.u32(protocol)) return false;
  // Checked before anything else is read, since the layout of all that follows depends on it.
  if (protocol != format::kProtocol) return d.fail("Unsupported calculation protocol");

  if (!d.text(request.time_zone)) return false;

  std::uint32_t date_system = 0;
  if (!d.u32(date_system)) return false;
  if (date_system != format::kDateSystem1900 && date_system != format::kDateSystem1904)
    return d.fail("Invalid date system");
  request.date1904 = date_system == format::kDateSystem1904;

  std::uint32_t sheets = 0;
  if (!d.u32(sheets)) return false;
  if (sheets < format::kMinSheets || sheets > format::kMaxSheets) return d.fail("Invalid sheet count");
  request.sheets.reserve(d.plausible(sheets, kMinSheetRecordBytes));
  std::uint64_t total_cells = 0;
  for (std::uint32_t i = 0; i < sheets; ++i)
    if (!read_sheet(d, request.sheets.emplace_back(), total_cells)) return false;

  std::uint32_t names = 0;
  if (!d.u32(names)) return false;
  if (names > format::kMaxNames) return d.fail("Too many names");
  request.names.reserve(d.plausible(names, format::kMinNameRecordBytes));
  for (std::uint32_t i = 0; i < names; ++i) {
    RequestName name;
    if (!read_name(d, name)) return false;
    request.names.push_back(std::move(name));
  }

  // The tables arrive as one text field with a syntax of its own, parsed only after the text has
  // passed the length and UTF-8 checks.
  std::string tables;
  if (!d.text(tables)) return false;
  std::optional<std::vector<InputTable>> parsed = read_input_tables(tables);
  if (!parsed) return d.fail("Invalid table metadata");
  request.tables = std::move(*parsed);

  // Bytes left over mean that writer and reader disagree on the layout, so the whole request is
  // refused even though every field was read.
  if (d.cursor().position != d.cursor().length) return d.fail("Unexpected trailing input");
  return true;
}

}  // namespace

// Reads on a copy of the cursor and moves the caller's only on success, so a failed read leaves it
// where it was.
vantrel::Result<std::uint32_t> read_request_u32(RequestCursor& cursor) {
  Decoder d(cursor.data, cursor.length);
  d.cursor().position = cursor.position;
  std::uint32_t value = 0;
  if (!d.u32(value)) return vantrel::fail(d.failure());
  cursor.position = d.cursor().position;
  return value;
}

// The view points into the cursor's buffer and is valid only as long as those bytes are.
vantrel::Result<std::string_view> read_request_view(RequestCursor& cursor, std::size_t limit) {
  Decoder d(cursor.data, cursor.length);
  d.cursor().position = cursor.position;
  std::string_view value;
  if (!d.text_view(value, limit)) {
    // Unlike the number reader, a failure moves the caller's cursor as well: past the length field
    // when the text is too long or cut short, past the text when its UTF-8 is invalid.
    cursor.position = d.cursor().position;
    return vantrel::fail(d.failure());
  }
  cursor.position = d.cursor().position;
  return value;
}

vantrel::Result<std::string> read_request_text(RequestCursor& cursor, std::size_t limit) {
  vantrel::Result<std::string_view> view = read_request_view(cursor, limit);
  if (!view) return view.error();
  return std::string(*view);
}

vantrel::Result<CalcRequest> decode_calc_request(const std::uint8_t* data, std::size_t length) {
  // A null pointer counts as empty input whatever length came with it, so the first read fails as
  // truncated and nothing is dereferenced.
  Decoder d(data, data == nullptr ? 0 : length);
  CalcRequest request;
  if (!decode(d, request)) return vantrel::fail(d.failure());
  return request;
}

}  // namespace tarnell::service::bridge
