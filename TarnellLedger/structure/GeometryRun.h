#pragma once
// What the cell geometry edit carries from step to step (CellGeometryDriver.cpp): the working
// workbook, the probes sent to the engine and where each answer goes back. GeometryCarry.cpp
// rebuilds the objects that name cells at their new places; GeometryProbes.cpp registers the
// texts kept outside cells and writes the answers back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/TableTokens.h"
#include "model/Workbook.h"
#include "structure/CellGeometry.h"
#include "structure/GeometryDrawings.h"
#include "structure/GeometrySourceTemplates.h"
#include "structure/GeometryTables.h"
#include "structure/RecordListEdits.h"

namespace tarnell::cellgeometry {

namespace gmsg = geometry_messages;
using json = nlohmann::json;

// Where a probed text goes back: the kind, the sheet it lies on after the edit, the object's
// id and which of its texts.
struct GeometrySlot {
  enum class Kind { name, hyperlink, validation, conditional, threshold, chart, sparkline, table } kind;
  std::string sheetID;
  std::string objectID;
  std::size_t index = 0;       // name part, formula or threshold index, series index, table column
  bool flag = false;           // validation: second; chart: a series; table: the totals formula
  std::string field;           // chart field; sparkline line id ("" for dates)
};

// The merges placed on one sheet, found by the blocks of 128 rows by 32 columns they cover, so
// each new merge is checked against its neighbours instead of every merge placed before it. A
// merge covering more than 256 blocks is kept apart and checked against every new one.
class GeometryMergeIndex {
 public:
  // Whether `range` overlaps a merge of `placed`, the sheet's list (which only grows).
  bool overlaps(const std::vector<MergeRange>& placed, const MergeRange& range) {
    for (; indexed_ < placed.size(); ++indexed_) add(placed[indexed_], indexed_);
    // A range ending before it starts overlaps nothing.
    if (range.start.row > range.end.row || range.start.col > range.end.col) return false;
    for (const std::size_t i : wide_)
      if (intersectionRange(placed[i], range)) return true;
    if (wide(range)) {
      for (const MergeRange& other : placed)
        if (intersectionRange(other, range)) return true;
      return false;
    }
    bool found = false;
    forEachBlock(range, [&](std::uint64_t key) {
      const auto bucket = blocks_.find(key);
      if (bucket == blocks_.end()) return;
      for (const std::size_t i : bucket->second) found = found || intersectionRange(placed[i], range).has_value();
    });
    return found;
  }

 private:
  static constexpr std::int64_t kBlockRows = 128;
  static constexpr std::int64_t kBlockColumns = 32;
  static constexpr std::int64_t kWideBlocks = 256;

  static std::int64_t block(std::int64_t at, std::int64_t size) { return at >= 0 ? at / size : -((size - 1 - at) / size); }

  static bool wide(const MergeRange& range) {
    const std::int64_t rows = block(range.end.row, kBlockRows) - block(range.start.row, kBlockRows) + 1;
    const std::int64_t columns = block(range.end.col, kBlockColumns) - block(range.start.col, kBlockColumns) + 1;
    return rows > kWideBlocks || columns > kWideBlocks || rows * columns > kWideBlocks;
  }

  template <typename Visit>
  static void forEachBlock(const MergeRange& range, Visit visit) {
    for (std::int64_t r = block(range.start.row, kBlockRows); r <= block(range.end.row, kBlockRows); ++r)
      for (std::int64_t c = block(range.start.col, kBlockColumns); c <= block(range.end.col, kBlockColumns); ++c)
        visit((static_cast<std::uint64_t>(r) << 32) ^ static_cast<std::uint64_t>(c));
  }

  void add(const MergeRange& range, std::size_t i) {
    if (range.start.row > range.end.row || range.start.col > range.end.col) return;
    if (wide(range)) {
      wide_.push_back(i);
      return;
    }
    forEachBlock(range, [&](std::uint64_t key) { blocks_[key].push_back(i); });
  }

  std::size_t indexed_ = 0;
  std::vector<std::size_t> wide_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> blocks_;
};

struct GeometryRun {
  const CellGeometryEdit& edit;
  const Workbook& input;
  Workbook working;
  std::map<std::string, std::size_t> sheetIndex;
  std::vector<json> probes;
  std::map<std::string, GeometrySlot> slots;
  std::size_t counter = 0;
  std::map<std::string, std::vector<std::string>> nameParts;
  // Table names and structured references travel to the engine as placeholders it leaves alone.
  TableTokenMap tokens;
  // The imported definitions of rules that leave their sheet.
  GeometrySourceTemplates& templates;
  // Answered texts of records kept as JSON, by sheet and kind of list, put back once at the end;
  // where each conditional rule and sparkline line stands, indexed on first use.
  std::map<std::pair<std::string, GeometrySlot::Kind>, RecordListEdits> recordEdits;
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> ruleIndexes;
  std::unordered_map<const json*, std::unordered_map<std::string, std::vector<std::size_t>>> lineIndexes;
  // The merges placed on each sheet, by where they lie.
  std::unordered_map<std::string, GeometryMergeIndex> mergeIndexes;

  Sheet& sheet(const std::string& id) { return working.sheets[sheetIndex.at(id)]; }
};

// Registers a text kept outside cells as a probe for the engine to rewrite as the edit moves it.
void registerGeometryProbe(GeometryRun& run, std::string text, const std::string& fromSheet, Address from,
                           const std::string& toSheet, Address to, GeometrySlot slot, bool relativeFixed = false);

// The objects of `sheet` that name cells, rebuilt at their new places.
Outcome<void> carryValidations(GeometryRun& run, const Sheet& sheet);
Outcome<void> carryConditionalRules(GeometryRun& run, const Sheet& sheet);
Outcome<void> carrySparklines(GeometryRun& run, const Sheet& sheet);
Outcome<void> carryCellObjects(GeometryRun& run, const Sheet& sheet);
// Array anchors keyed by A1 text move with their cell; their areas follow as one piece.
void carryArrayRanges(GeometryRun& run, const Sheet& sheet);
// Scenario inputs follow their cells on their own sheet; a move that would take one to another
// sheet is refused before anything is copied.
Outcome<void> checkScenariosAcrossSheets(const CellGeometryEdit& edit, const Workbook& book);
// Scenario inputs follow their cells (a covered input keeps its cell) and summary ranges their
// pieces on the sheet; two inputs of one scenario landing on one cell, or an input pushed past
// the last row or column, refuse the edit.
Outcome<void> shiftScenarioInputs(GeometryRun& run, const Sheet& sheet);
bool annotationCountsWithinLimits(const Workbook& book);

// The probes of names, charts and tables, and the answers written back.
void registerNameProbes(GeometryRun& run);
void registerChartProbes(GeometryRun& run, const std::vector<GeometryChartReference>& references);
void registerTableProbes(GeometryRun& run, const std::vector<GeometryTableReference>& references);
// Writes one answered probe back where its text came from; a slot whose object is gone is
// skipped. Texts of records kept as JSON go into copies that `putBackGeometryRecords` puts
// in place once every probe is written.
void writeBackProbe(GeometryRun& run, const GeometrySlot& slot, const std::string& text);
// Puts the edited copies of records kept as JSON in their places, each list once.
void putBackGeometryRecords(GeometryRun& run);

}  // namespace tarnell::cellgeometry
