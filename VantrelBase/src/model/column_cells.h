#pragma once
// One column of a sheet read over a stretch of rows, each cell as Model::evaluate_cell gives
// it. While a recalculation of a few formulas runs, a long stretch is read from the copy of
// the column its sheet keeps (Model::mirrored_column): only the cells being recalculated are
// evaluated, so an aggregate over 49,000 rows re-read after one typed cell reads a dense array
// instead of walking the rows. The values, and the order in which recalculated cells are
// evaluated, are those of reading cell by cell.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/values.h"

namespace vantrel {

class Model;
struct ColumnMirror;

class ColumnCells {
 public:
  // Stretches shorter than this are read cell by cell, and so are ranges wider than
  // kMirroredColumns (ColumnCells::suits).
  static constexpr std::int64_t kMirroredRows = 64;
  static constexpr std::int64_t kMirroredColumns = 8;
  // Whether a rectangle of this many rows and columns is read through copies of its columns
  // in the model's present state.
  static bool suits(const Model& model, std::int64_t rows, std::int64_t columns);

  ColumnCells(Model& model, std::uint32_t sheet, std::int32_t column, std::int32_t first_row, std::int32_t last_row);
  ColumnCells(ColumnCells&&) noexcept = default;
  ~ColumnCells();

  // The value of the cell at `row`; rows are asked for in ascending order (not necessarily
  // every one), each within the stretch. The reference holds until the next call.
  const CalcValue& value(std::int32_t row);

 private:
  const CalcValue& evaluated(std::int32_t row);

  Model* model_;
  std::uint32_t sheet_;
  std::int32_t column_;
  std::shared_ptr<ColumnMirror> mirror_;
  // The rows of the column being recalculated, ascending, and the first not yet passed.
  const std::vector<std::int32_t>* recalculated_ = nullptr;
  std::size_t next_recalculated_ = 0;
  CalcValue read_;
  CalcValue number_ = CalcValue::number(0);
  CalcValue empty_ = CalcValue::empty_cell();
};

}  // namespace vantrel
