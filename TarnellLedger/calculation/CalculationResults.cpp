#include "calculation/CalculationResults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <utility>

#include "base/JsonTextScan.h"
#include "base/NestingLimits.h"
#include "common/thread_shares.h"
#include "common/utf8.h"
#include "model/ValueText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxSkippedDepth = kMaxJsonNesting;

enum class Field {
  sheet,
  row,
  column,
  kind,
  value,
  anchorRow,
  anchorColumn,
  width,
  height,
  dynamic,
  message,
  unknown,
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::unknown);
constexpr std::array<std::string_view, kFieldCount> kFieldNames{"sheet",      "row",           "column", "kind",
                                                                "value",      "anchor_row",    "anchor_column",
                                                                "width",      "height",        "dynamic",
                                                                "message"};

Field fieldNamed(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == key) return static_cast<Field>(i);
  }
  return Field::unknown;
}

bool requiredField(Field field) { return field != Field::anchorRow && field != Field::anchorColumn; }

// Reads the answer event by event into CalculationOutput, refusing every other shape.
class OutputReader : public nlohmann::json_sax<json> {
 public:
  enum class Failure { none, format, missing };

  CalculationOutput output;
  Failure failure = Failure::none;

  bool null() override {
    if (skipping()) return skipScalar();
    if (place_ == Place::root) return rootValue(Scalar::null);
    if (place_ == Place::cell) {
      if (field_ == Field::anchorRow || field_ == Field::anchorColumn) return take();
      return field_ == Field::unknown ? take() : fail();
    }
    return fail();
  }
  bool boolean(bool value) override {
    if (skipping()) return skipScalar();
    if (place_ == Place::root) return rootValue(Scalar::other);
    if (place_ != Place::cell) return fail();
    if (field_ == Field::dynamic) {
      cell_.dynamic = value;
      return take();
    }
    return field_ == Field::unknown ? take() : fail();
  }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(INT64_MAX)) {
      if (skipping()) return skipScalar();
      if (place_ == Place::root) return rootValue(Scalar::other);
      if (place_ == Place::cell && field_ == Field::unknown) return take();
      return fail();
    }
    return integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override {
    // No field holds a fraction; a whole number written with a point or exponent, or one too
    // large for a double, is the wrong type as well.
    if (skipping()) return skipScalar();
    if (place_ == Place::cell && field_ == Field::unknown) return take();
    if (place_ == Place::root) return rootValue(Scalar::other);
    return fail();
  }
  bool binary(binary_t&) override { return fail(); }
  bool string(string_t& text) override {
    if (skipping()) return skipScalar();
    switch (place_) {
      case Place::root:
        if (rootField_ == RootField::error) {
          output.error = std::move(text);
          return takeRoot();
        }
        return rootValue(Scalar::other);
      case Place::warnings:
        output.warnings->push_back(std::move(text));
        return true;
      case Place::cell:
        switch (field_) {
          case Field::kind: cell_.kind = std::move(text); return take();
          case Field::value: cell_.value = std::move(text); return take();
          case Field::message: cell_.message = std::move(text); return take();
          case Field::unknown: return take();
          default: return fail();
        }
      default: return fail();
    }
  }

  bool start_object(std::size_t) override {
    if (skipping()) return enterSkipped();
    switch (place_) {
      case Place::start: place_ = Place::root; return true;
      case Place::root:
        if (rootField_ == RootField::unknown) return beginSkip();
        return fail();
      case Place::cells:
        cell_ = {};
        seen_ = {};
        field_ = Field::unknown;
        place_ = Place::cell;
        return true;
      case Place::cell:
        if (field_ == Field::unknown) return beginSkip();
        return fail();
      default: return fail();
    }
  }
  bool end_object() override {
    if (skipping()) return leaveSkipped();
    if (place_ == Place::root) {
      place_ = Place::done;
      return true;
    }
    if (place_ == Place::cell) {
      for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (!seen_[i] && requiredField(static_cast<Field>(i))) return fail(Failure::missing);
      }
      output.cells->push_back(std::move(cell_));
      place_ = Place::cells;
      return true;
    }
    return fail();
  }
  bool start_array(std::size_t) override {
    if (skipping()) return enterSkipped();
    if (place_ == Place::root) {
      switch (rootField_) {
        case RootField::cells:
          output.cells.emplace();
          place_ = Place::cells;
          return takeRoot();
        case RootField::warnings:
          output.warnings.emplace();
          place_ = Place::warnings;
          return takeRoot();
        case RootField::unknown: return beginSkip();
        default: return fail();
      }
    }
    if (place_ == Place::cell && field_ == Field::unknown) return beginSkip();
    return fail();
  }
  bool end_array() override {
    if (skipping()) return leaveSkipped();
    if (place_ == Place::cells || place_ == Place::warnings) {
      place_ = Place::root;
      return true;
    }
    return fail();
  }
  bool key(string_t& text) override {
    if (skipping()) return true;
    if (place_ == Place::root) {
      if (text == "error") rootField_ = RootField::error;
      else if (text == "cells") rootField_ = RootField::cells;
      else if (text == "warnings") rootField_ = RootField::warnings;
      else rootField_ = RootField::unknown;
      if (rootField_ != RootField::unknown) {
        const auto index = static_cast<std::size_t>(rootField_);
        if (rootSeen_[index]) return fail();
        rootSeen_[index] = true;
      }
      return true;
    }
    if (place_ == Place::cell) {
      field_ = fieldNamed(text);
      if (field_ != Field::unknown) {
        const auto index = static_cast<std::size_t>(field_);
        if (seen_[index]) return fail();
        seen_[index] = true;
      }
      return true;
    }
    return fail();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

  bool finished() const { return place_ == Place::done && failure == Failure::none; }

 private:
  enum class Place { start, root, cells, cell, warnings, done };
  enum class RootField { error, cells, warnings, unknown };
  enum class Scalar { null, other };

  bool integer(std::int64_t value) {
    if (skipping()) return skipScalar();
    if (place_ == Place::root) return rootValue(Scalar::other);
    if (place_ != Place::cell) return fail();
    switch (field_) {
      case Field::sheet: cell_.sheet = value; return take();
      case Field::row: cell_.row = value; return take();
      case Field::column: cell_.column = value; return take();
      case Field::anchorRow: cell_.anchorRow = value; return take();
      case Field::anchorColumn: cell_.anchorColumn = value; return take();
      case Field::width: cell_.width = value; return take();
      case Field::height: cell_.height = value; return take();
      case Field::unknown: return take();
      default: return fail();
    }
  }

  // A scalar value of a root key: null leaves an optional key absent; an unknown key takes
  // anything.
  bool rootValue(Scalar scalar) {
    if (rootField_ == RootField::unknown) return takeRoot();
    if (scalar == Scalar::null) return takeRoot();
    return fail();
  }
  bool takeRoot() {
    rootField_ = RootField::unknown;
    return true;
  }
  bool take() {
    field_ = Field::unknown;
    return true;
  }

  bool skipping() const { return skipDepth_ > 0; }
  bool skipScalar() { return true; }
  bool beginSkip() {
    skipDepth_ = 1;
    return true;
  }
  bool enterSkipped() {
    if (++skipDepth_ > kMaxSkippedDepth) return fail();
    return true;
  }
  bool leaveSkipped() {
    if (--skipDepth_ == 0) {
      if (place_ == Place::cell) take();
      if (place_ == Place::root) takeRoot();
    }
    return true;
  }

  bool fail(Failure kind = Failure::format) {
    if (failure == Failure::none) failure = kind;
    return false;
  }

  Place place_ = Place::start;
  RootField rootField_ = RootField::unknown;
  std::array<bool, 3> rootSeen_{};
  Field field_ = Field::unknown;
  std::array<bool, kFieldCount> seen_{};
  CalculationOutput::ResultCell cell_;
  std::size_t skipDepth_ = 0;
};

// The cells of an answer in the engine's own form: every cell object opens with this text,
// which no text value of that form can hold (it has no escaped quote).
std::size_t canonicalCellCount(std::string_view text) {
  constexpr std::string_view kCellOpening = R"({"sheet":)";
  std::size_t count = 0;
  for (std::size_t at = text.find(kCellOpening); at != std::string_view::npos;
       at = text.find(kCellOpening, at + kCellOpening.size()))
    ++count;
  return count;
}

// The engine writes its answer in one fixed form: the keys in one order, no white space, texts
// without escapes in the common case and whole numbers. This reader takes exactly that form
// in one pass, without a token per value; on any other byte it gives up and the event reader
// above decides, so what is accepted or refused, and with which sentence, never changes.
class CanonicalOutputReader {
 public:
  explicit CanonicalOutputReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<CalculationOutput> read() {
    CalculationOutput output;
    std::vector<CalculationOutput::ResultCell>& cells = output.cells.emplace();
    // Exactly the cells of the text, when it is in this form: no regrowth, no spare room.
    cells.reserve(canonicalCellCount(std::string_view(p_, static_cast<std::size_t>(end_ - p_))));
    const bool read = readEach(
        [&](CalculationOutput::ResultCell& cell) {
          cells.push_back(std::move(cell));
          return true;
        },
        output.warnings.emplace());
    if (!read) return std::nullopt;
    return output;
  }

  // Hands each cell to `take` as it is read (false from it stops the reading) and fills
  // `warnings`; false when the text is not in the engine's own form or `take` stopped.
  // The opening of an answer, up to its first cell.
  bool readOpening() { return literal(R"({"cells":[)"); }

  template <typename Take>
  bool readEach(Take&& onCell, std::vector<std::string>& warnings) {
    if (!readOpening()) return false;
    if (!peek(']') && !readCells(onCell)) return false;
    return readTail(warnings);
  }

  // Reads one or more cells with commas between them, up to the first cell with no comma after it.
  template <typename Take>
  bool readCells(Take&& onCell) {
    CalculationOutput::ResultCell cell;
    do {
      cell = {};
      if (!readCell(cell) || !onCell(cell)) return false;
    } while (take(','));
    return true;
  }

  // Reads cells with commas between them and after the last, to the end of the text: a run of
  // the cells out of the middle of an answer, cut just before a cell's opening.
  template <typename Take>
  bool readCellRun(Take&& onCell) {
    CalculationOutput::ResultCell cell;
    while (p_ != end_) {
      cell = {};
      if (!readCell(cell) || !onCell(cell) || !take(',')) return false;
    }
    return true;
  }

  // What follows the cells: the warnings and the end of the answer.
  bool readTail(std::vector<std::string>& warnings) {
    if (!literal(R"(],"warnings":[)")) return false;
    if (!peek(']')) {
      do {
        if (!text(warnings.emplace_back())) return false;
      } while (take(','));
    }
    if (!literal("]")) return false;
    // The engine's note whether it kept its model (calculation/KeptModelCalls.h) comes last.
    if (!literal(R"(,"kept":true)")) (void)literal(R"(,"kept":false)");
    return literal("}") && p_ == end_;
  }

 private:
  bool peek(char c) const { return p_ != end_ && *p_ == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - p_) < expected.size() || std::string_view(p_, expected.size()) != expected)
      return false;
    p_ += expected.size();
    return true;
  }

  // A whole JSON number of at most 18 digits, so that it fits 64 bits without a check.
  bool integer(std::int64_t& value) {
    const bool negative = take('-');
    const char* start = p_;
    std::int64_t magnitude = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      if (p_ - start == 18) return false;  // longer: the event reader checks its range
      magnitude = magnitude * 10 + (*p_ - '0');
      ++p_;
    }
    const std::ptrdiff_t digits = p_ - start;
    if (digits == 0 || (digits > 1 && *start == '0')) return false;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    value = negative ? -magnitude : magnitude;
    return true;
  }
  bool optionalInteger(std::optional<std::int64_t>& value) {
    if (literal("null")) return true;
    return integer(value.emplace());
  }

  // A text without escapes or control characters, well-formed UTF-8.
  bool text(std::string& value) {
    if (!take('"')) return false;
    const char* start = p_;
    bool ascii = true;
    while (p_ != end_) {
      p_ = jsontext::plainRunEnd(p_, end_);
      if (p_ == end_) break;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\' || c < 0x20) return false;
      if (c >= 0x80) ascii = false;
      ++p_;
    }
    if (p_ == end_) return false;
    const std::string_view body(start, static_cast<std::size_t>(p_ - start));
    if (!ascii && !utf8::is_valid(body)) return false;
    value.assign(body);
    ++p_;
    return true;
  }

  bool readCell(CalculationOutput::ResultCell& cell) {
    if (!literal(R"({"sheet":)") || !integer(cell.sheet)) return false;
    if (!literal(R"(,"row":)") || !integer(cell.row)) return false;
    if (!literal(R"(,"column":)") || !integer(cell.column)) return false;
    if (!literal(R"(,"kind":)") || !text(cell.kind)) return false;
    if (!literal(R"(,"value":)") || !text(cell.value)) return false;
    // A plain formula cell, by far the most common, ends in one fixed text: read at once, with
    // the fields as the reading below gives them.
    if (literal(R"(,"anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""})")) {
      cell.anchorRow.reset();
      cell.anchorColumn.reset();
      cell.width = 0;
      cell.height = 0;
      cell.dynamic = false;
      cell.message.clear();
      return true;
    }
    if (!literal(R"(,"anchor_row":)") || !optionalInteger(cell.anchorRow)) return false;
    if (!literal(R"(,"anchor_column":)") || !optionalInteger(cell.anchorColumn)) return false;
    if (!literal(R"(,"width":)") || !integer(cell.width)) return false;
    if (!literal(R"(,"height":)") || !integer(cell.height)) return false;
    if (!literal(R"(,"dynamic":)")) return false;
    if (literal("true")) cell.dynamic = true;
    else if (!literal("false")) return false;
    if (!literal(R"(,"message":)") || !text(cell.message)) return false;
    return take('}');
  }

  const char* p_;
  const char* end_;
};

bool validRow(std::int64_t row) { return row >= 1 && row <= kMaxRows; }
bool validColumn(std::int64_t column) { return column >= 1 && column <= kMaxColumns; }

// An array size: none (0 by 0) or at least one row and column, all of it on the sheet from
// the cell that reports it.
bool validArraySize(const CalculationOutput::ResultCell& cell) {
  if (cell.width == 0 && cell.height == 0) return true;
  if (cell.width < 1 || cell.height < 1) return false;
  std::int64_t area = 0;
  std::int64_t lastRow = 0;
  std::int64_t lastColumn = 0;
  if (__builtin_mul_overflow(cell.width, cell.height, &area)) return false;
  if (__builtin_add_overflow(cell.row, cell.height - 1, &lastRow)) return false;
  if (__builtin_add_overflow(cell.column, cell.width - 1, &lastColumn)) return false;
  return area <= kMaxRows * kMaxColumns && lastRow <= kMaxRows && lastColumn <= kMaxColumns;
}

}  // namespace

Outcome<CalculationOutput> decodeCalculationOutput(std::string_view text) {
  if (std::optional<CalculationOutput> canonical = CanonicalOutputReader(text).read()) return std::move(*canonical);
  OutputReader reader;
  bool parsed = false;
  try {
    parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !reader.finished()) {
    return FileError(reader.failure == OutputReader::Failure::missing ? kJSONMissingSentence : kJSONFormatSentence);
  }
  return std::move(reader.output);
}

Value resultCellValue(std::string_view kind, std::string value) {
  if (kind == "number") {
    const std::optional<double> number = doubleFromString(value);
    return number ? Value::number(*number) : Value::error("#NUM!");
  }
  if (kind == "bool") return Value::boolean(value == "TRUE");
  if (kind == "error") return Value::error(std::move(value));
  if (kind == "blank") return Value::blank();
  return Value::text(std::move(value));
}

namespace {

// The sentence of the check an answered cell fails, if any: its sheet among the request's
// `sheetCount`, its place and its anchor's on the sheet, and its array's size.
const char* checkResultCell(const CalculationOutput::ResultCell& cell, std::size_t sheetCount) {
  if (cell.sheet < 0 || static_cast<std::uint64_t>(cell.sheet) >= sheetCount || !validRow(cell.row) ||
      !validColumn(cell.column))
    return kInvalidCoordinateSentence;
  if (cell.anchorRow && cell.anchorColumn && (!validRow(*cell.anchorRow) || !validColumn(*cell.anchorColumn)))
    return kInvalidCoordinateSentence;
  if (!validArraySize(cell)) return kInvalidArraySizeSentence;
  return nullptr;
}

// A checked answered cell as kept; its texts are moved out.
CalculatedCell calculatedFromResult(CalculationOutput::ResultCell& cell) {
  std::optional<Address> anchor;
  if (cell.anchorRow && cell.anchorColumn) anchor = Address{*cell.anchorRow - 1, *cell.anchorColumn - 1};
  return CalculatedCell{resultCellValue(cell.kind, std::move(cell.value)), anchor, static_cast<std::int32_t>(cell.width),
                        static_cast<std::int32_t>(cell.height), cell.dynamic, std::move(cell.message)};
}

// The cells of each of the request's sheets in an answer of the engine's own form, by the
// number each cell opens with (one out of range is left out: the reading refuses it).
std::vector<std::size_t> canonicalCellCountsBySheet(std::string_view text, std::size_t sheetCount) {
  constexpr std::string_view kCellOpening = R"({"sheet":)";
  std::vector<std::size_t> counts(sheetCount, 0);
  for (std::size_t at = text.find(kCellOpening); at != std::string_view::npos;
       at = text.find(kCellOpening, at)) {
    at += kCellOpening.size();
    std::size_t sheet = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6; ++at, ++digits)
      sheet = sheet * 10 + static_cast<std::size_t>(text[at] - '0');
    if (digits > 0 && sheet < sheetCount) ++counts[sheet];
  }
  return counts;
}

// A snapshot being filled from the answer's cells, with the bounds of each sheet of the request
// kept by its index as the cells come (the sheet's id is hashed only once per sheet, at the end).
struct SnapshotFill {
  CalculationSnapshot& snapshot;
  const std::vector<std::string>& sheetIDs;
  std::vector<std::size_t> reserved;                 // by sheet index: the cells expected
  std::vector<ResultCells::SheetMap*> tables;        // by sheet index, once it has a cell
  std::vector<std::optional<SheetBounds>> bounds;  // by sheet index, for sheets with cells

  SnapshotFill(CalculationSnapshot& filled, const std::vector<std::string>& ids, std::vector<std::size_t> expected)
      : snapshot(filled), sheetIDs(ids), reserved(std::move(expected)), tables(ids.size(), nullptr), bounds(ids.size()) {}

  // Adds one answered cell; the sentence of the check it fails, if any.
  const char* add(CalculationOutput::ResultCell& cell) {
    if (const char* failure = checkResultCell(cell, sheetIDs.size())) return failure;
    const auto sheet = static_cast<std::size_t>(cell.sheet);
    SheetBounds& sheetBounds = bounds[sheet] ? *bounds[sheet] : bounds[sheet].emplace();
    sheetBounds.rows = std::max(sheetBounds.rows, cell.row);
    sheetBounds.cols = std::max(sheetBounds.cols, cell.column);
    ResultCells::SheetMap*& table = tables[sheet];
    if (table == nullptr) {
      // Two sheets of one id share their table.
      table = &snapshot.cells.cellsForWriting(sheetIDs[sheet]);
      if (sheet < reserved.size()) table->reserve(table->size() + reserved[sheet]);
    }
    table->insert_or_assign(ResultCells::pack(Address{cell.row - 1, cell.column - 1}), calculatedFromResult(cell));
    return nullptr;
  }

  // The largest row and column of each sheet's cells, by sheet id (two sheets of one id share
  // their bounds, as they share their cells).
  void finish() {
    for (std::size_t sheet = 0; sheet < bounds.size(); ++sheet) {
      if (!bounds[sheet]) continue;
      SheetBounds& kept = snapshot.bounds[sheetIDs[sheet]];
      kept.rows = std::max(kept.rows, bounds[sheet]->rows);
      kept.cols = std::max(kept.cols, bounds[sheet]->cols);
    }
  }
};

}  // namespace

Outcome<CalculationSnapshot> snapshotFromOutput(CalculationOutput output, const std::vector<std::string>& sheetIDs) {
  if (output.error) return FileError(std::move(*output.error));
  CalculationSnapshot snapshot;
  std::vector<std::size_t> expected(sheetIDs.size(), 0);
  if (output.cells)
    for (const CalculationOutput::ResultCell& cell : *output.cells)
      if (cell.sheet >= 0 && static_cast<std::size_t>(cell.sheet) < expected.size()) ++expected[static_cast<std::size_t>(cell.sheet)];
  SnapshotFill fill(snapshot, sheetIDs, std::move(expected));
  if (output.cells) {
    for (CalculationOutput::ResultCell& cell : *output.cells)
      if (const char* failure = fill.add(cell)) return FileError(failure);
  }
  fill.finish();
  if (output.warnings) snapshot.warnings = std::move(*output.warnings);
  return snapshot;
}

Outcome<CalculationSnapshot> snapshotFromText(std::string_view text, const std::vector<std::string>& sheetIDs) {
  {
    // The engine's own form goes into the snapshot cell by cell, without the answer's cells
    // held in between. The table is reserved as the two steps below reserve it, so both give
    // the same table. On any other text, or a cell that fails a check, the two steps decide:
    // a malformed answer is refused for its form before any cell is checked.
    CalculationSnapshot snapshot;
    SnapshotFill fill(snapshot, sheetIDs, canonicalCellCountsBySheet(text, sheetIDs.size()));
    bool cellsPassed = true;
    const bool read = CanonicalOutputReader(text).readEach(
        [&](CalculationOutput::ResultCell& cell) {
          cellsPassed = fill.add(cell) == nullptr;
          return cellsPassed;
        },
        snapshot.warnings);
    if (read && cellsPassed) {
      fill.finish();
      return snapshot;
    }
  }
  Outcome<CalculationOutput> output = decodeCalculationOutput(text);
  if (!output) return output.error();
  return snapshotFromOutput(std::move(*output), sheetIDs);
}

namespace {

// An answer this large is read in shares of its cells on several threads.
constexpr std::size_t kOrderedResultsSharedBytes = std::size_t(4) << 20;
constexpr unsigned kOrderedResultsMostThreads = 4;

// The cells of one share of an answer, checked and in order among themselves, sheet by sheet
// where they will stay: each sheet's cells of the share in one block made at its size, and
// where they are in address order.
struct OrderedResultsShare {
  struct SheetPart {
    std::int64_t sheet = 0;
    std::unique_ptr<CalculatedCell[]> cells;
    std::size_t room = 0;
    std::vector<CalculatedAt> byAddress;
  };
  std::vector<SheetPart> sheets;  // in the answer's order
  bool read = false;
};

// Whether a cell may follow another in an answer read in order: a later sheet, or a later
// address on the same one.
bool orderedResultsFollows(std::int64_t lastSheet, const Address& last, std::int64_t sheet, const Address& at) {
  return sheet > lastSheet || (sheet == lastSheet && last < at);
}

// Where the shares of a large answer in the engine's own form begin: its start, then the
// opening of a cell near each even cut. Such a text holds no escapes, so `{"sheet":` opens a
// cell wherever it stands. Nothing for a small answer.
std::vector<std::size_t> orderedResultsShareStarts(std::string_view text, unsigned shares) {
  constexpr std::string_view kBetweenCells = R"(,{"sheet":)";
  std::vector<std::size_t> starts{0};
  for (unsigned index = 1; index < shares; ++index) {
    const std::size_t at = text.find(kBetweenCells, std::max(starts.back(), text.size() / shares * index));
    if (at == std::string_view::npos) break;
    starts.push_back(at + 1);
  }
  return starts;
}

// Reads one share of a large answer into `share`: false at the first cell that fails its check,
// comes out of order, or finds no room left where the share's count of its sheet put it.
bool orderedResultsReadShare(std::string_view piece, bool first, bool last,
                             const std::vector<std::string>& sheetIDs, OrderedResultsShare& share) {
  // The share's cells of each sheet, counted from the openings as the whole answer's are.
  const std::vector<std::size_t> counts = canonicalCellCountsBySheet(piece, sheetIDs.size());
  CanonicalOutputReader reader(piece);
  OrderedResultsShare::SheetPart* part = nullptr;
  const auto take = [&](CalculationOutput::ResultCell& cell) {
    if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
    const Address at{cell.row - 1, cell.column - 1};
    if (part == nullptr || part->sheet != cell.sheet) {
      if (part != nullptr && !orderedResultsFollows(part->sheet, part->byAddress.back().first, cell.sheet, at))
        return false;
      const std::size_t room = counts[static_cast<std::size_t>(cell.sheet)];
      if (room == 0) return false;
      OrderedResultsShare::SheetPart& added = share.sheets.emplace_back();
      added.sheet = cell.sheet;
      added.cells = std::make_unique<CalculatedCell[]>(room);
      added.room = room;
      added.byAddress.reserve(room);
      part = &added;
    } else if (!(part->byAddress.back().first < at) || part->byAddress.size() == part->room) {
      return false;
    }
    CalculatedCell& placed = part->cells[part->byAddress.size()];
    placed = calculatedFromResult(cell);
    part->byAddress.emplace_back(at, &placed);
    return true;
  };
  if (!last) return (!first || reader.readOpening()) && reader.readCellRun(take);
  std::vector<std::string> warnings;
  return reader.readCells(take) && reader.readTail(warnings);
}

// Reads a large answer in shares side by side, each cell checked as the reading in order checks
// it; the shares' cells then follow one another in order. Nothing when the shares cannot stand
// for that reading (any failure or cell out of order): the caller then reads it in order, which
// meets each such case as it always has.
std::optional<std::vector<OrderedResultsShare>> orderedResultsShares(std::string_view text,
                                                                     const std::vector<std::string>& sheetIDs) {
  const unsigned wanted = threadShareCount(text.size(), kOrderedResultsSharedBytes, kOrderedResultsMostThreads);
  if (wanted < 2) return std::nullopt;
  const std::vector<std::size_t> starts = orderedResultsShareStarts(text, wanted);
  if (starts.size() < 2) return std::nullopt;
  const auto shares = static_cast<unsigned>(starts.size());
  std::vector<OrderedResultsShare> read(shares);
  // Each share is read apart from the others and moved to its place once done: the shares lie
  // side by side in `read`, and growing them there cell by cell would have the threads fight
  // over those cache lines.
  runInThreadShares(shares, [&](unsigned index, bool) noexcept {
    OrderedResultsShare share;
    try {
      const std::size_t begin = starts[index];
      const std::size_t end = index + 1 < shares ? starts[index + 1] : text.size();
      share.read = orderedResultsReadShare(text.substr(begin, end - begin), index == 0, index + 1 == shares,
                                           sheetIDs, share);
    } catch (...) {
      share.read = false;  // out of memory here: the reading in order meets it
    }
    read[index] = std::move(share);
  });
  const OrderedResultsShare::SheetPart* last = nullptr;
  for (const OrderedResultsShare& share : read) {
    if (!share.read || share.sheets.empty()) return std::nullopt;
    const OrderedResultsShare::SheetPart& first = share.sheets.front();
    if (last && !orderedResultsFollows(last->sheet, last->byAddress.back().first, first.sheet, first.byAddress.front().first))
      return std::nullopt;
    last = &share.sheets.back();
  }
  return read;
}

}  // namespace

std::optional<OrderedResults> orderedResultsFromText(std::string_view text, const std::vector<std::string>& sheetIDs) {
  for (std::size_t i = 0; i < sheetIDs.size(); ++i)
    if (std::find(sheetIDs.begin() + static_cast<std::ptrdiff_t>(i) + 1, sheetIDs.end(), sheetIDs[i]) != sheetIDs.end())
      return std::nullopt;  // the snapshot's table merges such sheets' cells
  OrderedResults results;
  std::vector<OrderedResults::SheetResults*> sheets(sheetIDs.size(), nullptr);
  if (std::optional<std::vector<OrderedResultsShare>> shares = orderedResultsShares(text, sheetIDs)) {
    // The shares' blocks move over as they are; only where the cells are is put together.
    std::vector<std::size_t> counts(sheetIDs.size(), 0);
    for (const OrderedResultsShare& share : *shares)
      for (const OrderedResultsShare::SheetPart& part : share.sheets)
        counts[static_cast<std::size_t>(part.sheet)] += part.byAddress.size();
    for (OrderedResultsShare& share : *shares) {
      for (OrderedResultsShare::SheetPart& part : share.sheets) {
        const auto index = static_cast<std::size_t>(part.sheet);
        OrderedResults::SheetResults*& sheet = sheets[index];
        if (sheet == nullptr) {
          sheet = &results.bySheet_[sheetIDs[index]];
          sheet->byAddress.reserve(counts[index]);
        }
        sheet->byAddress.insert(sheet->byAddress.end(), part.byAddress.begin(), part.byAddress.end());
        sheet->blocks.push_back(std::move(part.cells));
        std::vector<CalculatedAt>().swap(part.byAddress);
      }
    }
    return results;
  }
  const std::vector<std::size_t> counts = canonicalCellCountsBySheet(text, sheetIDs.size());
  const auto append = [&](std::int64_t sheetIndex, const Address& at, CalculatedCell&& cell) {
    const auto index = static_cast<std::size_t>(sheetIndex);
    OrderedResults::SheetResults*& sheet = sheets[index];
    if (sheet == nullptr) {
      sheet = &results.bySheet_[sheetIDs[index]];
      sheet->byAddress.reserve(counts[index]);
    }
    sheet->append(at, std::move(cell), counts[index]);
  };
  std::int64_t lastSheet = -1;
  Address last;
  std::vector<std::string> warnings;
  const bool read = CanonicalOutputReader(text).readEach(
      [&](CalculationOutput::ResultCell& cell) {
        if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
        const Address at{cell.row - 1, cell.column - 1};
        if (!orderedResultsFollows(lastSheet, last, cell.sheet, at)) return false;
        append(cell.sheet, at, calculatedFromResult(cell));
        lastSheet = cell.sheet;
        last = at;
        return true;
      },
      warnings);
  if (!read) return std::nullopt;
  return results;
}

namespace {

// A large answer read in shares side by side, as resultCellsFromText reads it in one pass: the
// held sheets' cells each straight into their place in `held` (each share's cells are counted
// first), the others gathered by each share and joined in order. Nothing when any share fails;
// the reading in one pass then decides.
std::optional<ResultCellList> resultCellsInShares(std::string_view text, const std::vector<std::string>& sheetIDs,
                                                  const std::vector<char>& held) {
  const unsigned wanted = threadShareCount(text.size(), kOrderedResultsSharedBytes, kOrderedResultsMostThreads);
  if (wanted < 2) return std::nullopt;
  const std::vector<std::size_t> starts = orderedResultsShareStarts(text, wanted);
  if (starts.size() < 2) return std::nullopt;
  const auto shares = static_cast<unsigned>(starts.size());
  const auto piece = [&](unsigned index) {
    const std::size_t end = index + 1 < shares ? starts[index + 1] : text.size();
    return text.substr(starts[index], end - starts[index]);
  };
  std::vector<std::size_t> offsets(shares + 1, 0);
  for (unsigned index = 0; index < shares; ++index) offsets[index + 1] = offsets[index] + canonicalCellCount(piece(index));
  ResultCellList list;
  list.held.resize(offsets[shares]);
  struct Share {
    std::size_t held = 0;  // cells written to the share's place in `held`
    std::vector<std::pair<CellKey, CalculatedCell>> others;
    std::vector<std::string> warnings;
    bool read = false;
  };
  std::vector<Share> read(shares);
  runInThreadShares(shares, [&](unsigned index, bool) noexcept {
    Share& share = read[index];
    try {
      CanonicalOutputReader reader(piece(index));
      const auto take = [&](CalculationOutput::ResultCell& cell) {
        if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
        const auto sheet = static_cast<std::size_t>(cell.sheet);
        const Address at{cell.row - 1, cell.column - 1};
        if (!held[sheet]) {
          share.others.emplace_back(CellKey{sheetIDs[sheet], at}, calculatedFromResult(cell));
          return true;
        }
        if (offsets[index] + share.held >= offsets[index + 1]) return false;
        list.held[offsets[index] + share.held++] = {at, calculatedFromResult(cell)};
        return true;
      };
      if (index + 1 < shares)
        share.read = (index > 0 || reader.readOpening()) && reader.readCellRun(take);
      else
        share.read = reader.readCells(take) && reader.readTail(share.warnings);
    } catch (...) {
      share.read = false;  // out of memory here: the reading in one pass meets it
    }
  });
  // The shares' held cells close up where a share also held other sheets' cells.
  std::size_t kept = 0;
  for (unsigned index = 0; index < shares; ++index) {
    Share& share = read[index];
    if (!share.read) return std::nullopt;
    for (std::size_t k = 0; k < share.held; ++k, ++kept)
      if (kept != offsets[index] + k) list.held[kept] = std::move(list.held[offsets[index] + k]);
    for (auto& other : share.others) list.cells.push_back(std::move(other));
  }
  list.held.erase(list.held.begin() + static_cast<std::ptrdiff_t>(kept), list.held.end());
  list.warnings = std::move(read.back().warnings);
  return list;
}

}  // namespace

Outcome<ResultCellList> resultCellsFromText(std::string_view text, const std::vector<std::string>& sheetIDs,
                                            const std::string* heldSheet) {
  // Which of the request's sheets are held apart: compared once each, not once a cell.
  std::vector<char> held(sheetIDs.size(), 0);
  bool holding = false;
  if (heldSheet)
    for (std::size_t i = 0; i < sheetIDs.size(); ++i) holding |= (held[i] = sheetIDs[i] == *heldSheet) != 0;
  if (holding)
    if (std::optional<ResultCellList> shared = resultCellsInShares(text, sheetIDs, held)) return std::move(*shared);
  {
    ResultCellList list;
    const std::size_t count = canonicalCellCount(text);
    if (holding)
      list.held.reserve(count);
    else
      list.cells.reserve(count);
    bool cellsPassed = true;
    const bool read = CanonicalOutputReader(text).readEach(
        [&](CalculationOutput::ResultCell& cell) {
          cellsPassed = checkResultCell(cell, sheetIDs.size()) == nullptr;
          if (!cellsPassed) return false;
          const auto sheet = static_cast<std::size_t>(cell.sheet);
          const Address at{cell.row - 1, cell.column - 1};
          if (held[sheet])
            list.held.emplace_back(at, calculatedFromResult(cell));
          else
            list.cells.emplace_back(CellKey{sheetIDs[sheet], at}, calculatedFromResult(cell));
          return true;
        },
        list.warnings);
    if (read && cellsPassed) return list;
  }
  Outcome<CalculationSnapshot> snapshot = snapshotFromText(text, sheetIDs);
  if (!snapshot) return snapshot.error();
  ResultCellList list;
  list.cells.reserve(snapshot->cells.size());
  for (auto&& [key, cell] : snapshot->cells) {
    if (holding && key.sheet == *heldSheet)
      list.held.emplace_back(key.address, std::move(cell));
    else
      list.cells.emplace_back(key, std::move(cell));
  }
  list.warnings = std::move(snapshot->warnings);
  return list;
}

void OrderedResults::SheetResults::append(const Address& address, CalculatedCell&& cell, std::size_t total) {
  const std::size_t at = byAddress.size();
  if (at % kBlockCells == 0)
    blocks.push_back(std::make_unique<CalculatedCell[]>(std::min(kBlockCells, std::max(total, at + 1) - at)));
  CalculatedCell& moved = blocks.back()[at % kBlockCells];
  moved = std::move(cell);
  byAddress.emplace_back(address, &moved);
}

OrderedResults OrderedResults::pointingInto(const CalculationSnapshot& snapshot) {
  OrderedResults results;
  for (const ResultCells::SheetResults& sheet : snapshot.cells.sheets()) {
    if (sheet.cells.empty()) continue;
    std::vector<CalculatedAt>& byAddress = results.bySheet_[sheet.id].byAddress;
    byAddress.reserve(sheet.cells.size());
    for (const auto& [packed, cell] : sheet.cells) byAddress.emplace_back(ResultCells::unpack(packed), &cell);
    // In address order, so that what is written does not depend on hashing.
    std::sort(byAddress.begin(), byAddress.end(),
              [](const CalculatedAt& a, const CalculatedAt& b) { return a.first < b.first; });
  }
  return results;
}

OrderedResults OrderedResults::movedFrom(CalculationSnapshot&& snapshot) {
  OrderedResults results = pointingInto(snapshot);
  // The cells move out of the hash table in address order, the order the answer gave them,
  // so the nodes freed lie side by side and the next block of moved cells fits where they
  // were: the move needs little more memory than the table it empties.
  for (auto& [id, sheet] : results.bySheet_) {
    ResultCells::SheetMap& table = *snapshot.cells.sheetCells(id);
    const std::size_t total = sheet.byAddress.size();
    for (std::size_t i = 0; i < total; ++i) {
      if (i % kBlockCells == 0) sheet.blocks.push_back(std::make_unique<CalculatedCell[]>(std::min(kBlockCells, total - i)));
      auto node = table.extract(ResultCells::pack(sheet.byAddress[i].first));
      CalculatedCell& moved = sheet.blocks.back()[i % kBlockCells];
      moved = std::move(node.mapped());
      sheet.byAddress[i].second = &moved;
    }
  }
  snapshot = CalculationSnapshot();
  return results;
}

std::span<const CalculatedAt> OrderedResults::sheetCells(const std::string& sheetID) const {
  const auto found = bySheet_.find(sheetID);
  return found == bySheet_.end() ? std::span<const CalculatedAt>() : std::span<const CalculatedAt>(found->second.byAddress);
}

void OrderedResults::releaseSheet(const std::string& sheetID) { bySheet_.erase(sheetID); }

}  // namespace tarnell
