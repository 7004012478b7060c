/*
 * Turns the engine's JSON answer into a CalculationSnapshot by two routes that must agree.
 * CanonicalOutputReader is tried first; text it will not read goes to a SAX state machine, which
 * moves from the root into cells or warnings and notes why it stopped. On the quick route each
 * cell goes straight into the snapshot as it is read, while on the other the whole answer is
 * decoded first and then checked. Both routes put cells in through the same fill step, which
 * checks a cell before it touches any table, and both must finish the fill after the last cell so
 * that the sheet bounds reach the snapshot.
 */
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
#include "calculation/CanonicalOutputReader.h"
#include "common/utf8.h"
#include "model/ValueText.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// Bounds nesting only inside values that are being skipped; elsewhere the reader's places already
// allow no more than root, array and cell.
constexpr std::size_t kMaxSkippedDepth = kMaxJsonNesting;

// The order is tied to kFieldNames, because fieldNamed casts a name's position to a Field.
// `unknown` has to stay last: its number is the count of real fields and so the size of the name
// and seen arrays.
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
  cause,
  unknown,
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::unknown);
// A name left out here would still compile and leave an empty entry at the end, so a new field
// needs its enumerator and its name at the same position.
constexpr std::array<std::string_view, kFieldCount> kFieldNames{"sheet",      "row",           "column", "kind",
                                                                "value",      "anchor_row",    "anchor_column",
                                                                "width",      "height",        "dynamic",
                                                                "message",    "cause"};

Field fieldNamed(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == key) return static_cast<Field>(i);
  }
  return Field::unknown;
}

// Decides only whether a key may be left out. Whether it may be null is settled in null(), which
// accepts the two anchors but not `cause`.
bool requiredField(Field field) {
  return field != Field::anchorRow && field != Field::anchorColumn && field != Field::cause;
}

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
      // A null anchor leaves the optional unset, the same result as a missing key.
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
  // The parser reports non-negative whole numbers here and negative ones through number_integer. A
  // value above INT64_MAX would turn negative in the cast, so it is handled first as a wrong type:
  // 9223372036854775807 passes on to integer(), while 9223372036854775808 fails in a known field
  // and is ignored under an unknown key.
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
  // JSON text has no binary values; the override exists because the SAX interface demands it.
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
        // The optional is sure to hold a vector here, since start_array creates it before entering
        // this place.
        output.warnings->push_back(std::move(text));
        return true;
      case Place::cell:
        switch (field_) {
          case Field::kind: cell_.kind = std::move(text); return take();
          case Field::value: cell_.value = std::move(text); return take();
          case Field::message: cell_.message = std::move(text); return take();
          case Field::cause: cell_.cause = std::move(text); return take();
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
        // The previous cell was moved out, and its optional fields and seen marks must not carry
        // over: an old anchor would stick to a cell without one, and every key would look
        // repeated.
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
      // Seen marks are set by key(), not by the value, so a required key with a null value has
      // already failed as a format error and only a key that never came is reported as missing.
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
  // Keys inside a skipped value are not examined, so they may repeat. An unknown key may repeat as
  // well, because only known names have a seen mark.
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

  // Needs the root object to have been closed, in addition to no failure having been recorded.
  bool finished() const { return place_ == Place::done && failure == Failure::none; }

 private:
  enum class Place { start, root, cells, cell, warnings, done };
  // `unknown` must stay last, as the numbers of the other three index rootSeen_.
  enum class RootField { error, cells, warnings, unknown };
  enum class Scalar { null, other };

  // Stores the number without judging its range; coordinates and sizes are checked later, when the
  // cell is added to a snapshot.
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

  // While a value is skipped, place_ stays where it was and only the depth moves. For an unknown
  // key holding {"a": [1]} the depth runs 1, 2, 1, 0, and at 0 the reader goes on in the same
  // object.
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

  // The first failure stands. Returning false stops the parser, so a cell with a missing key is
  // reported as such even if the text after it is malformed.
  bool fail(Failure kind = Failure::format) {
    if (failure == Failure::none) failure = kind;
    return false;
  }

  Place place_ = Place::start;
  RootField rootField_ = RootField::unknown;
  std::array<bool, 3> rootSeen_{};
  Field field_ = Field::unknown;
  std::array<bool, kFieldCount> seen_{};
  // Collects the current cell's values until end_object moves it into the output.
  CalculationOutput::ResultCell cell_;
  std::size_t skipDepth_ = 0;
};

}  // namespace

// For an array anchored at B2 that also fills B3, B2 gives none and B3 gives legacy or dynamic. A
// null snapshot, an uncalculated cell and a cell without an anchor give none too.
ArrayResult arrayResultAt(const CalculationSnapshot* snapshot, const std::string& sheetID, Address cell) {
  if (!snapshot) return ArrayResult::none;
  const CalculatedCell* found = snapshot->find(CellKey{sheetID, cell});
  if (!found || !found->anchor || *found->anchor == cell) return ArrayResult::none;
  return found->dynamic ? ArrayResult::dynamic : ArrayResult::legacy;
}

Outcome<CalculationOutput> decodeCalculationOutput(std::string_view text) {
  if (std::optional<CalculationOutput> canonical = CanonicalOutputReader(text).read()) return std::move(*canonical);
  OutputReader reader;
  bool parsed = false;
  try {
    // The last two arguments refuse text after the root value and refuse comments.
    parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    // An exception while reading counts as a malformed answer and does not reach the caller.
    parsed = false;
  }
  if (!parsed || !reader.finished()) {
    // Every cause but a missing key gets the format sentence, including a stop for which the
    // reader recorded no failure.
    return FileError(reader.failure == OutputReader::Failure::missing ? kJSONMissingSentence : kJSONFormatSentence);
  }
  return std::move(reader.output);
}

// A number whose text cannot be read becomes #NUM! instead of failing the answer. For "bool" only
// the exact text TRUE is true, "blank" drops its text, and a kind not listed here is kept as text.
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

// A snapshot being filled from the answer's cells, with the bounds of each sheet of the request
// kept by its index as the cells come (the sheet's id is hashed only once per sheet, at the end).
struct SnapshotFill {
  // Both references are borrowed, so the snapshot and the ids must outlive the fill.
  CalculationSnapshot& snapshot;
  const std::vector<std::string>& sheetIDs;
  std::vector<std::size_t> reserved;                 // by sheet index: the cells expected
  // Saves looking up the sheet id for each cell. The pointers are kept while other sheets get
  // their tables, so cellsForWriting must not move a table it has already handed out.
  std::vector<ResultCells::SheetMap*> tables;        // by sheet index, once it has a cell
  std::vector<std::optional<SheetBounds>> bounds;  // by sheet index, for sheets with cells

  SnapshotFill(CalculationSnapshot& filled, const std::vector<std::string>& ids, std::vector<std::size_t> expected)
      : snapshot(filled), sheetIDs(ids), reserved(std::move(expected)), tables(ids.size(), nullptr), bounds(ids.size()) {}

  // Adds one answered cell; the sentence of the check it fails, if any.
  const char* add(CalculationOutput::ResultCell& cell) {
    // Has to come first: the sheet index is cast to unsigned and used to index the vectors below,
    // where a negative or too large one would read out of range.
    if (const char* failure = checkResultCell(cell, sheetIDs.size())) return failure;
    const auto sheet = static_cast<std::size_t>(cell.sheet);
    SheetBounds& sheetBounds = bounds[sheet] ? *bounds[sheet] : bounds[sheet].emplace();
    sheetBounds.rows = std::max(sheetBounds.rows, cell.row);
    sheetBounds.cols = std::max(sheetBounds.cols, cell.column);
    ResultCells::SheetMap*& table = tables[sheet];
    if (table == nullptr) {
      // Two sheets of one id share their table.
      table = &snapshot.cells.cellsForWriting(sheetIDs[sheet]);
      // Adds to the present size because a sheet with the same id may have filled the table
      // already: with 3 cells there and 4 expected, room is made for 7.
      if (sheet < reserved.size()) table->reserve(table->size() + reserved[sheet]);
    }
    // The answer counts from 1 and the table from 0, so row 2, column 3 is stored at (1, 2). If an
    // address comes twice, the later cell replaces the earlier one.
    table->insert_or_assign(ResultCells::pack(Address{cell.row - 1, cell.column - 1}), calculatedFromResult(cell));
    return nullptr;
  }

  // The largest row and column of each sheet's cells, by sheet id (two sheets of one id share
  // their bounds, as they share their cells).
  void finish() {
    for (std::size_t sheet = 0; sheet < bounds.size(); ++sheet) {
      if (!bounds[sheet]) continue;
      // Starts at zero for a new id and then only grows: bounds of 10 by 2 and 4 by 7 under one id
      // give 10 by 7.
      SheetBounds& kept = snapshot.bounds[sheetIDs[sheet]];
      kept.rows = std::max(kept.rows, bounds[sheet]->rows);
      kept.cols = std::max(kept.cols, bounds[sheet]->cols);
    }
  }
};

}  // namespace

Outcome<CalculationSnapshot> snapshotFromOutput(CalculationOutput output, const std::vector<std::string>& sheetIDs) {
  // An error outranks any cells or warnings that came with it.
  if (output.error) return FileError(std::move(*output.error));
  CalculationSnapshot snapshot;
  // These counts only size the tables. They are taken before any cell is checked, so a sheet index
  // out of range is passed over here and refused when the cell is added.
  std::vector<std::size_t> expected(sheetIDs.size(), 0);
  if (output.cells)
    for (const CalculationOutput::ResultCell& cell : *output.cells)
      if (cell.sheet >= 0 && static_cast<std::size_t>(cell.sheet) < expected.size()) ++expected[static_cast<std::size_t>(cell.sheet)];
  SnapshotFill fill(snapshot, sheetIDs, std::move(expected));
  if (output.cells) {
    // Cells are checked in the answer's order, so the first bad one picks the sentence, and the
    // partly filled snapshot is dropped.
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
          // Returning false ends the reading at the first cell that fails. Its sentence is not
          // kept, because the two steps below find the failure again.
          cellsPassed = fill.add(cell) == nullptr;
          return cellsPassed;
        },
        snapshot.warnings);
    // If either test fails, the partly filled snapshot and its warnings go away with this block,
    // and the steps below start from the text afresh.
    if (read && cellsPassed) {
      fill.finish();
      return snapshot;
    }
  }
  Outcome<CalculationOutput> output = decodeCalculationOutput(text);
  if (!output) return output.error();
  return snapshotFromOutput(std::move(*output), sheetIDs);
}

}  // namespace tarnell
