#pragma once
// Records of a band of rows put in another order (a sort), reaching a kept model as an edit of
// the constants they moved: the formulas of each moved record whose every read lies in their own
// record keep the answer they had where the record stood before, instead of being recalculated.
//
// A formula carries its answer only when the engine sees for itself that nothing it reads
// changed: its record in the edited model holds, column by column across the band, what the
// record it came from held (the same constants, the same formulas), each of its references and
// ranges lies in its own row and within the band, on its own sheet, and it reads nothing else:
// no names, tables, intersections or computed ranges, no call whose answer depends on where
// cells stand, on hidden rows or on the clock. A formula it reads must carry its answer too. The
// answer it takes is then the one the same formula gave on the same values. Anything else is
// recalculated as an edit recalculates it, and so are the readers of every moved cell (an
// aggregate over the band sums in the new order).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/values.h"
#include "model/model.h"
#include "sheet_data/stored_cell.h"

namespace tarnell::service::kept {

// The order: rows top..bottom and columns left..right (1-based) of the sheet (0-based), the
// record now in row top + i coming from row sources[i].
struct KeptRowOrder {
  std::uint32_t sheet = 0;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::int32_t> sources;
};

// The order as a command gives it, [sheet, top, left, bottom, right, [source rows]]; none when a
// field lies outside the model's sheets or the grid, the band passes `max_cells`, or a source row
// lies outside the band.
std::optional<KeptRowOrder> kept_row_order(std::int64_t sheet, std::int64_t top, std::int64_t left,
                                           std::int64_t bottom, std::int64_t right,
                                           const std::vector<std::int64_t>& sources, std::size_t sheets,
                                           std::size_t max_cells);

// The band's cells as they stood before the edit, kept to tell which records moved whole and
// what their formulas answered.
class KeptRowCarry {
 public:
  KeptRowCarry(const vantrel::Model& model, KeptRowOrder order);

  // After the edit was stored (constants only: every formula still holds its answer): the
  // formula cells among `dirty` (sorted by sheet, row, column) that carry their record's former
  // answer, each written into its cell; sorted as `dirty`.
  std::vector<vantrel::CellReferenceIndex> carry(vantrel::Model& model,
                                                 const std::vector<vantrel::CellReferenceIndex>& dirty) const;

  // The carried cells as runs of rows, the trail of an answer: ,"carried":[sheet, column, top,
  // bottom, ...] (0-based sheet, 1-based rows and columns).
  static std::string runs_text(const std::vector<vantrel::CellReferenceIndex>& carried);

 private:
  // What a cell held for the calculation, its style and a formula's answer aside: its kind and
  // its number's bits, its boolean, its error, its text's index or its formula's index.
  struct Content {
    std::uint64_t payload = 0;
    vantrel::StoredCellKind kind = vantrel::StoredCellKind::Empty;
  };
  static Content content_of(const vantrel::StoredCell* cell);
  bool same_content(const vantrel::Model& model, const Content& now, const Content& was) const;

  KeptRowOrder order_;
  std::int32_t columns_ = 0;
  std::vector<Content> before_;  // by (row - top) * columns_ + column - left
};

}  // namespace tarnell::service::kept
