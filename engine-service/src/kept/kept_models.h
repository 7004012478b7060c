#pragma once
// Calculated models kept between calculation calls, so that an edit of constants recalculates
// only the formulas that read them, directly or through others.
//
// A calculation request may come in an envelope (little-endian, no padding):
//   u32 kKeptModelProtocol
//   text command (u32 byte count, then that many bytes of UTF-8 JSON)
//   the bytes of an ordinary calculation request, for "keep" only
// Commands:
//   {"keep": id, "version": n}   calculate the request as ever; keep its model as `id` at
//       version n when it can be recalculated in part. The answer is the ordinary result with
//       "kept": true or false last.
//   {"edit": id, "from": n, "to": m, "cells": [[sheet, row, column, kind, text], ...]}
//       change constants of the model kept as `id` at version n (sheet 0-based, row and column
//       1-based, kind a request cell kind or -1 to clear the cell) and recalculate what reads
//       them; the model is then at version m. The answer is {"cells": [...], "warnings": [],
//       "kept": true} with only the formula cells whose answer changed, or {"kept": false,
//       "fallback": reason} when the edit needs the whole calculation: the model is then
//       dropped. With "formulas": true the cells may also be formulas that hold one value, typed
//       over constants or over other such formulas: they are stored, their readers found again,
//       and they are recalculated with what reads the cells. A formula replaced by a constant
//       or cleared is not named in the answer: the caller drops its result.
//       With "carry": [sheet, top, left, bottom, right, [source rows]] (sheet 0-based, the rest
//       1-based) the constants are records of that band put in another order, the record now
//       in row top + i coming from the i-th source row: the formulas that moved whole with their
//       records and read only their own record keep their former answers instead of being
//       recalculated (kept/kept_row_order.h), and the answer names them before "kept" as
//       "carried": [sheet, column, top, bottom, ...], runs of one column's rows whose answers
//       the caller moves from each record's former row.
//   {"lines": id, "from": n, "to": m, "sheet": s, "rows": true, "edits": [[at, count, deleting], ...],
//    "pending": [cells as for "edit"], "recalculate": [[sheet, row, column], ...]}
//       store the pending constants (changed since, read by no formula), then insert or delete
//       rows (columns with "rows": false) of sheet s, each edit as the structure edit makes it
//       (at and count in lines, 1-based, deleting true or false), and recalculate the formulas
//       whose reads the edits changed (one rewritten only to read the same cells where they
//       moved keeps its answer), the formula cells listed (after the edits, 1-based: those whose
//       answers depend on where they or their cells stand) and what reads them; the model is
//       then at version m. The answer is {"cells": [...], "warnings": [], "kept": true} with
//       every recalculated formula cell, or the fallback of "edit" (the model dropped).
//       A model a structure transform already moved through the same edits (see
//       KeptModelAccess::moved) is not moved again: only its recalculation is left.
//   {"shift": id, "from": n, "to": m, "geometry": [action, sheet, row, column, height, width,
//    target row, target column]}
//       move the model through a cell edit as the cell transform of the same fields moves the
//       workbook (action as the transform's, sheet 0-based, the rest 1-based; a move stays on
//       its sheet) and recalculate the formulas whose answers the move may have changed
//       (kept/kept_cell_move.h) and what reads them; the model is then at version m. The
//       answer is that of "lines", or the fallback of "edit" (the model dropped).
//   {"drop": id, "version": n}   drop the model if it is at version n. Answer {"kept": false}.
//   {"release": id}   drop the model; `id` is never kept again (its document closed). Answer
//       {"kept": false}.
//
// At most kMaxKeptModels models and kMaxKeptBytes of them (estimated) are kept; the least
// recently used goes first. A model in use by one call is out of reach of the others: a
// second edit of it meanwhile falls back. Any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kept/reader_index.h"
#include "model/model.h"
#include "result/json_text.h"

namespace tarnell::service::kept {

inline constexpr std::uint32_t kKeptModelProtocol = 0x4B505431;
inline constexpr std::size_t kMaxKeptModels = 8;
inline constexpr std::size_t kMaxKeptBytes = std::size_t{768} << 20;
// An edit of more cells than this goes to the whole calculation.
inline constexpr std::size_t kMaxKeptEditCells = 10'000;
// The constants one "edit" command may list: an edit that names its cells (records sorted, a
// paste) changes many, and the formulas reading them are still few beside the whole workbook.
inline constexpr std::size_t kMaxKeptListedEditCells = 100'000;

// The answer to a request in the envelope; nothing for any other request.
std::optional<json::MallocText> kept_model_call(const std::uint8_t* request, std::size_t length);

// The audit and what-if exports may name a kept model instead of carrying a workbook: their
// request is then the envelope with the command {"use": id, "version": n} and nothing after
// it, and they answer {"kept":false,"fallback":reason} when no such model is kept (the caller
// then sends the workbook).
struct KeptModelUse {
  std::string id;
  std::uint64_t version = 0;
};
// The model a request names; nothing for any other request (a malformed envelope included,
// which the request decoder then refuses).
std::optional<KeptModelUse> kept_model_use(const std::uint8_t* request, std::size_t length);

// What a call sees of a kept model: the model as its last calculation left it, the readers of
// its formulas and its date system. `transformable`: its build took every name and cell as
// written, as a structure transform asks. A structure transform may move the model through
// line edits ahead of the "lines" command of the same edits: it then sets `moved` to
// kept_lines_mark of them, and until that command comes no other call uses the model.
struct KeptModelAccess {
  vantrel::Model& model;
  const ReaderIndex& readers;
  bool date1904 = false;
  bool transformable = false;
  std::string* moved = nullptr;
};
// The mark of row (or column) edits of one sheet, each `at` 1-based as the edits before it left
// the sheet.
std::string kept_lines_mark(std::uint32_t sheet, bool rows, const std::vector<vantrel::RowEdit>& edits);
// Runs `work` on the model kept as `use.id` at `use.version`, out of reach of other calls
// meanwhile. The model is kept again when `work` answers true (it left the model as it found
// it) and no model of the id was kept or released meanwhile; otherwise it is dropped. The
// fallback answer when no such model is kept (`work` then does not run), else nothing.
std::optional<json::MallocText> with_kept_model(const KeptModelUse& use,
                                                const std::function<bool(KeptModelAccess&)>& work);

// The number of models kept now and their estimated bytes, for tests.
std::pair<std::size_t, std::size_t> kept_model_usage();

}  // namespace tarnell::service::kept
