/*
 * Carries charts and pictures through a cell geometry edit: their records are read from `before`
 * and filed into emptied lists in `working`. Each record's JSON anchor is parsed, shifted by the
 * edit and written back only if it changed, and the sheet id that comes with it picks the
 * receiving list. Chart texts are collected after placement, so each one names both the old and
 * the new sheet. The first refused drawing ends the whole pass with its error, leaving `working`
 * partly rebuilt.
 */
#include "structure/GeometryDrawings.h"

#include <map>

#include <nlohmann/json.hpp>

#include "model/Queries.h"
#include "model/RecordFields.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

namespace gmsg = geometry_messages;
using json = nlohmann::json;

// One chart or picture record placed after the edit: its anchor moved, and a drawing that
// changed sheet written there as a copy of its source.
Outcome<std::pair<std::string, PreservedRecord>> placeGeometryDrawing(const PreservedRecord& record,
                                                                      const std::string& sheetID,
                                                                      const CellGeometryEdit& edit) {
  const json& value = record.json();
  const json* anchorValue = recordMember(value, "anchor");
  // A record with no anchor, or with one that can't be read below, stays on its sheet untouched
  // instead of failing the edit.
  if (!anchorValue) return std::make_pair(sheetID, record);
  Outcome<DrawingAnchor> anchor = fromJSONValue<DrawingAnchor>(*anchorValue);
  if (!anchor) return std::make_pair(sheetID, record);
  Outcome<std::pair<std::string, DrawingAnchor>> moved = shiftDrawingAnchorForGeometry(*anchor, sheetID, edit);
  if (!moved) return moved.error();
  // Handing back the same record keeps its JSON as it was read, so the list can still compare
  // equal to the old one.
  if (moved->first == sheetID && moved->second == *anchor) return std::make_pair(sheetID, record);
  Outcome<json> written = toJSONValue(moved->second);
  if (!written) return written.error();
  // Starting from the full JSON keeps every member not handled here, including the id by which
  // probe answers later find the chart.
  json copy = value;
  copy["anchor"] = std::move(*written);
  // On a new sheet the record must not keep `origin`. A record without one keeps any `copyOrigin`
  // it already had.
  if (moved->first != sheetID) {
    if (const json* origin = recordMember(value, "origin")) copy["copyOrigin"] = *origin;
    copy.erase("origin");
  }
  return std::make_pair(moved->first, PreservedRecord(std::move(copy)));
}

// Appends one entry per non-empty text. A chart with a title reference and two series that each
// have values and categories gives five, with `series` absent, 0, 0, 1, 1; that index is the array
// position used to write the answer back.
void geometryChartReferences(const json& chart, const std::string& from, const std::string& to,
                             std::vector<GeometryChartReference>& out) {
  const std::string id = recordText(chart, "id").value_or("");
  if (const std::optional<std::string> title = recordText(chart, "titleReference"); title && !title->empty())
    out.push_back(GeometryChartReference{from, to, id, std::nullopt, "title", *title});
  const json* series = recordMember(chart, "series");
  if (!series || !series->is_array()) return;
  for (std::size_t k = 0; k < series->size(); ++k)
    for (const auto& [key, field] : {std::pair{"values", "values"}, std::pair{"categories", "categories"},
                                     std::pair{"titleReference", "seriesTitle"}})
      if (const std::optional<std::string> text = recordText((*series)[k], key); text && !text->empty())
        out.push_back(GeometryChartReference{from, to, id, k, field, *text});
}

}  // namespace

Outcome<std::pair<std::string, DrawingAnchor>> shiftDrawingAnchorForGeometry(const DrawingAnchor& anchor,
                                                                            const std::string& sheetID,
                                                                            const CellGeometryEdit& edit) {
  // Absolute drawings don't depend on cells, so this comes before the lookup that could refuse the
  // edit.
  if (anchor.absolute.value_or(false)) return std::make_pair(sheetID, anchor);
  const std::optional<ShiftedCell> start = edit.shiftedCell(anchor.start.row, anchor.start.col, sheetID);
  if (!start) return FileError(gmsg::kDrawingAnchorDeleted);
  if (start->row >= kMaxRows || start->col >= kMaxColumns) return FileError(gmsg::kDrawingBeyond);
  DrawingAnchor moved = anchor;
  moved.start = Address{start->row, start->col};
  if (anchor.end) {
    const bool startMoved = start->sheetID != sheetID || moved.start != anchor.start;
    std::optional<Address> end;
    // A move that takes the start cell shifts the end by the same distance, keeping the size even
    // if the end cell lies outside the block: start row 2 to 10 takes end row 6 to 14. Otherwise
    // the end follows its own cell, and is lost if that cell is deleted or lands on another sheet.
    if (edit.isMove() && startMoved) {
      end = Address{anchor.end->row + (moved.start.row - anchor.start.row),
                    anchor.end->col + (moved.start.col - anchor.start.col)};
    } else if (const std::optional<ShiftedCell> to = edit.shiftedCell(anchor.end->row, anchor.end->col, sheetID);
               to && to->sheetID == start->sheetID) {
      end = Address{to->row, to->col};
    }
    // An end above or left of the start can't span a drawing, so the anchor falls back to its
    // start alone, and the end offsets go with it.
    if (end && (end->row < moved.start.row || end->col < moved.start.col)) end.reset();
    moved.end = end;
    if (!end) {
      moved.endOffsetX.reset();
      moved.endOffsetY.reset();
    }
  }
  if (!isValidAnchor(moved)) return FileError(gmsg::kDrawingBounds);
  return std::make_pair(start->sheetID, moved);
}

Outcome<std::vector<GeometryChartReference>> moveDrawingsForGeometryEdit(const CellGeometryEdit& edit,
                                                                         const Workbook& before, Workbook& working) {
  // Positions come from `before` but index `working`, so both must hold the same sheets in the
  // same order.
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < before.sheets.size(); ++i) index.emplace(before.sheets[i].id, i);
  // All lists are emptied before any drawing is placed, because one may land on a sheet earlier or
  // later than its own.
  for (Sheet& sheet : working.sheets) {
    sheet.charts.reset();
    sheet.images.reset();
  }
  std::vector<GeometryChartReference> references;
  for (const Sheet& sheet : before.sheets) {
    if (sheet.charts)
      for (const WorkbookChart& chart : *sheet.charts) {
        Outcome<std::pair<std::string, PreservedRecord>> placed = placeGeometryDrawing(chart, sheet.id, edit);
        if (!placed) return placed.error();
        geometryChartReferences(placed->second.json(), sheet.id, placed->first, references);
        working.sheets[index.at(placed->first)].charts.editOrCreate().push_back(std::move(placed->second));
      }
    if (sheet.images)
      for (const WorkbookImage& image : *sheet.images) {
        Outcome<std::pair<std::string, PreservedRecord>> placed = placeGeometryDrawing(image, sheet.id, edit);
        if (!placed) return placed.error();
        working.sheets[index.at(placed->first)].images.editOrCreate().push_back(std::move(placed->second));
      }
  }
  // Lists that did not change keep their own object, so the save sees no difference; a sheet
  // whose drawings all left keeps an empty list.
  for (std::size_t i = 0; i < before.sheets.size(); ++i) {
    const Sheet& was = before.sheets[i];
    Sheet& now = working.sheets[i];
    // Restoring empty lists must come before the comparison, or a list that was present but empty
    // would count as changed.
    if (was.charts && !now.charts) now.charts = std::vector<WorkbookChart>{};
    if (was.images && !now.images) now.images = std::vector<WorkbookImage>{};
    if (now.charts == was.charts) now.charts = was.charts;
    if (now.images == was.images) now.images = was.images;
  }
  return references;
}

}  // namespace tarnell
