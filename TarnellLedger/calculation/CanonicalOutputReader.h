#pragma once
// The reading of an answer in the engine's own form, shared by the snapshot, the ordered results
// and the result cells of a partial calculation, with the checks every answered cell passes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/JsonTextScan.h"
#include "calculation/CalculationResults.h"
#include "common/utf8.h"

namespace tarnell {

// The cells of an answer in the engine's own form: every cell object opens with this text,
// which no text value of that form can hold (it has no escaped quote).
std::size_t canonicalCellCount(std::string_view text);

// The cells of each of the request's sheets in an answer of the engine's own form, by the
// number each cell opens with (one out of range is left out: the reading refuses it).
std::vector<std::size_t> canonicalCellCountsBySheet(std::string_view text, std::size_t sheetCount);

// The sentence of the check an answered cell fails, if any: its sheet among the request's
// `sheetCount`, its place and its anchor's on the sheet, and its array's size.
const char* checkResultCell(const CalculationOutput::ResultCell& cell, std::size_t sheetCount);

// A checked answered cell as kept; its texts are moved out.
CalculatedCell calculatedFromResult(CalculationOutput::ResultCell& cell);

// The engine writes its answer in one fixed form: the keys in one order, no white space, texts
// without escapes in the common case and whole numbers. This reader takes exactly that form
// in one pass, without a token per value; on any other byte it gives up and the full decoder
// (decodeCalculationOutput) reads the text again from its start, so what is accepted or
// refused, and with which sentence, never depends on this reader.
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
      cell.cause.clear();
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
    if (literal(R"(,"cause":)") && !text(cell.cause)) return false;
    return take('}');
  }

  const char* p_;
  const char* end_;
};

}  // namespace tarnell
