#pragma once
// Which cells the calculation may read: every area named by a formula or defined name of the
// sheets a calculation request carries, and every table's area. It answers one question, "can
// a change to this cell alter any calculated value?", and it only ever errs towards yes: a
// volatile function (NOW, RAND, INDIRECT, OFFSET, CELL, INFO ...), a range built by an
// operator from something other than two plain references, a reference to a sheet it cannot
// find, a relative reference inside a defined name or a formula it cannot read make it say
// yes for every cell. Pure; any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

class FormulaReadIndex {
 public:
  // An area read, 0-based and inclusive.
  struct Area {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
  };

  // The index of the formulas, names and tables of `book` as a request would carry them.
  // With `cellsRead` (a build on a worker thread), the stored cells looked at so far are told
  // there every few thousand cells, and at those points a stopped cancellation token of the
  // calling thread ends the build (UserCancelledError).
  static FormulaReadIndex build(const Workbook& book, std::atomic<std::size_t>* cellsRead = nullptr);

  // False only when no formula, name or table of the workbook can read the cell.
  bool mayRead(const CellKey& key) const;
  bool readsEverything() const { return everything_; }
  // True when a formula asks after the sheets themselves (SHEET, SHEETS): a sheet added or
  // renamed may change its value though no cell it names changed.
  bool readsSheetList() const { return sheetList_; }
  // An upper bound of the request's size in bytes for the workbook the index was built from;
  // `grow` adds what an edit adds.
  std::size_t requestBytesBound() const { return requestBytesBound_; }
  void grow(std::size_t bytes) { requestBytesBound_ += bytes; }
  // The areas kept for one sheet (by id), for tests.
  const std::vector<Area>* areas(const std::string& sheetID) const;

  // Adds what one formula (its text, with or without the leading "=") reads when calculated
  // in the sheet of `sheetID`, one of the sheets the index was built with. With `sheetID`
  // empty (a defined name's formula), an unqualified or relative reference reads everything.
  // A formula typed later is added so; one typed over stays (the index only reads more).
  void addFormula(std::string_view formula, const std::string& sheetID);

 private:
  void addArea(const std::string& sheetID, std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right);
  // Joins the areas of each sheet that touch in one column span.
  void compact();

  bool everything_ = false;
  bool sheetList_ = false;
  std::size_t requestBytesBound_ = 0;
  std::vector<std::pair<std::string, std::string>> sheetNames_;  // lower-cased name and id, in order
  std::vector<std::string> lowerSheetNames_;                      // the same names alone
  std::unordered_map<std::string, std::vector<Area>> areas_;  // by sheet id
  std::unordered_map<std::string, Area> bounds_;               // by sheet id: every area inside
};

// What one formula reads, found from its text alone. `areas` holds each area with the index of
// its sheet among `lowerSheetNames` (the request's sheets, lower-cased, in order), clipped to
// the sheet. `unbounded`: what it reads is known only when calculated (a volatile function, a
// range built by an operator, a sheet not in the list, a relative reference in a name); the
// areas are then incomplete. `plain`: nothing but cell references, functions, numbers, texts,
// TRUE and FALSE, so its value follows from the values of its areas alone (no defined name,
// table or external reference, spill reference, error literal, or function such as ISFORMULA
// or SUBTOTAL that looks at the formulas it reads). `sheetList`: it calls SHEET or SHEETS.
struct FormulaReads {
  bool unbounded = false;
  bool plain = true;
  bool sheetList = false;  // calls SHEET or SHEETS
  std::vector<std::pair<std::size_t, FormulaReadIndex::Area>> areas;
};
// An upper bound of the calculation request's size in bytes for the workbook.
std::size_t estimateRequestBytes(const Workbook& book);
// The names of the request's sheets, lower-cased as scanFormulaReads compares them.
std::vector<std::string> lowerCalculationSheetNames(const std::vector<const Sheet*>& sheets);

// `sheetIndex` is the formula's own sheet in the list; none for a defined name's formula.
FormulaReads scanFormulaReads(std::string_view formula, std::optional<std::size_t> sheetIndex,
                              const std::vector<std::string>& lowerSheetNames);

}  // namespace tarnell
