#include "kept/reader_index.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/function_facts.h"
#include "expressions/formula_node.h"
#include "model/cell_iter.h"
#include "model/model.h"
#include "sheet_data/grid.h"

namespace tarnell::service::kept {
namespace {

using vantrel::CellReferenceIndex;
using vantrel::FormulaNode;
using vantrel::NodeKind;

// An area of at most this many cells is indexed cell by cell.
constexpr std::int64_t kReaderIndexPointArea = 64;
// An area at most this many columns wide is indexed by column.
constexpr std::int32_t kReaderIndexNarrowColumns = 8;
// Past these the kept model is not worth its memory, or every change recalculates too much.
constexpr std::size_t kReaderIndexMaxPoints = 4'000'000;
constexpr std::size_t kReaderIndexMaxAreas = 200'000;
constexpr std::size_t kReaderIndexMaxAlways = 5'000;

std::uint64_t reader_index_code(std::uint32_t sheet, std::int32_t row, std::int32_t column) {
  return (static_cast<std::uint64_t>(sheet) << 40) | (static_cast<std::uint64_t>(row) << 16) |
         static_cast<std::uint64_t>(column);
}

CellReferenceIndex reader_index_cell(std::uint64_t code) {
  return CellReferenceIndex{static_cast<std::uint32_t>(code >> 40), static_cast<std::int32_t>(code & 0xFFFF),
                            static_cast<std::int32_t>((code >> 16) & 0xFFFFFF)};
}

// One read of a formula's tree, its relative parts still offsets from the formula's cell.
struct ReadShape {
  std::uint32_t sheet = 0;
  std::int32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
  bool absolute_row1 = false, absolute_column1 = false, absolute_row2 = false, absolute_column2 = false;
  bool operator==(const ReadShape&) const = default;
};

// What one tree reads: its shapes, whether it reads what the tree does not show (recalculated
// after every change), and whether it can never be matched by a partial recalculation.
struct TreeReads {
  std::vector<ReadShape> reads;
  bool always = false;
  bool refused = false;
  const char* refusal = "";
};

ReadShape reader_index_point(const vantrel::node::Reference& r) {
  return ReadShape{r.sheet_index, r.row,          r.column,          r.row,         r.column,
                   r.absolute_row, r.absolute_column, r.absolute_row, r.absolute_column};
}

void reader_index_walk(const FormulaNode& node, TreeReads& out) {
  switch (node.kind()) {
    case NodeKind::Reference: out.reads.push_back(reader_index_point(node.as<vantrel::node::Reference>())); return;
    case NodeKind::Range: {
      const auto& r = node.as<vantrel::node::Range>();
      out.reads.push_back(ReadShape{r.sheet_index, r.row1, r.column1, r.row2, r.column2, r.absolute_row1,
                                    r.absolute_column1, r.absolute_row2, r.absolute_column2});
      return;
    }
    case NodeKind::RangeOperator: {
      // Two plain cells on one sheet make the rectangle between them; anything else computes
      // its corners.
      const auto& op = node.as<vantrel::node::RangeOperator>();
      const auto* a = op.left->get_if<vantrel::node::Reference>();
      const auto* b = op.right->get_if<vantrel::node::Reference>();
      if (a && b && a->sheet_index == b->sheet_index) {
        out.reads.push_back(ReadShape{a->sheet_index, a->row, a->column, b->row, b->column, a->absolute_row,
                                      a->absolute_column, b->absolute_row, b->absolute_column});
        return;
      }
      out.always = true;
      break;
    }
    case NodeKind::Function: {
      const vantrel::FunctionKind kind = node.as<vantrel::node::Function>().kind;
      using vantrel::FunctionKind;
      if (kind == FunctionKind::RAND || kind == FunctionKind::RANDBETWEEN || kind == FunctionKind::RANDARRAY ||
          kind == FunctionKind::NOW || kind == FunctionKind::TODAY) {
        out.refused = true;
        out.refusal = "random numbers or the clock";
        return;
      }
      if (vantrel::function_facts(kind).volatility == vantrel::FunctionVolatility::volatile_) out.always = true;
      break;
    }
    case NodeKind::UnknownFunction:
      // A call of a name's LAMBDA reads what the name does.
      if (!node.as<vantrel::node::UnknownFunction>().binding) out.always = true;
      break;
    case NodeKind::Variable:
      if (!node.as<vantrel::node::Variable>().binding) out.always = true;
      return;
    case NodeKind::DefinedName:
    case NodeKind::TableName:
    case NodeKind::StructuredReference:
    case NodeKind::SpillReference:
    case NodeKind::SheetSpan: out.always = true; return;
    default: break;
  }
  vantrel::for_each_child(node, [&](const FormulaNode& child) {
    if (!out.refused) reader_index_walk(child, out);
  });
}

// A tree that reads one cell several times (=IF(C2>0,C2,-C2)) gives one entry for it to each of
// its cells; the look is quadratic, so a tree of many reads keeps them all.
void without_repeated_reads(std::vector<ReadShape>& reads) {
  if (reads.size() < 2 || reads.size() > 64) return;
  std::vector<ReadShape> kept;
  kept.reserve(reads.size());
  for (const ReadShape& read : reads)
    if (std::find(kept.begin(), kept.end(), read) == kept.end()) kept.push_back(read);
  reads = std::move(kept);
}

// The corner of a read for the formula at `cell`.
std::pair<std::int64_t, std::int64_t> reader_index_corner(std::int32_t row, std::int32_t column, bool absolute_row,
                                                          bool absolute_column, const CellReferenceIndex& cell) {
  return {absolute_row ? row : std::int64_t{row} + cell.row, absolute_column ? column : std::int64_t{column} + cell.column};
}

}  // namespace

std::optional<ReaderIndex> ReaderIndex::build(const vantrel::Model& model, std::string& reason) {
  ReaderIndex index;
  // By tree: the formulas of one shape share theirs, and their reads are the same offsets.
  std::unordered_map<const FormulaNode*, TreeReads> by_tree;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size(); ++sheet) {
    vantrel::CellIter it(model.worksheets[sheet].cells);
    while (std::optional<vantrel::CellIterItem> item = it.next()) {
      std::uint32_t formula_index = 0;
      if (const auto* formula = item->cell->get_if<vantrel::StoredCell::Formula>()) {
        formula_index = formula->formula_index;
      } else if (const auto* array = item->cell->get_if<vantrel::StoredCell::ArrayFormula>()) {
        // A dynamic formula holding one value is a plain formula as long as it stays one.
        if (!array->dynamic || array->rows != 1 || array->columns != 1) {
          reason = "arrays";
          return std::nullopt;
        }
        formula_index = array->formula_index;
      } else if (item->cell->is<vantrel::StoredCell::SpilledValue>()) {
        reason = "arrays";
        return std::nullopt;
      } else {
        continue;
      }
      ++index.formulas_;
      const std::shared_ptr<const FormulaNode> tree = model.parsed_formula(sheet, formula_index);
      auto found = by_tree.find(tree.get());
      if (found == by_tree.end()) {
        TreeReads reads;
        if (tree) {
          reader_index_walk(*tree, reads);
          without_repeated_reads(reads.reads);
        } else {
          reads.always = true;
        }
        found = by_tree.emplace(tree.get(), std::move(reads)).first;
      }
      const TreeReads& reads = found->second;
      if (reads.refused) {
        reason = reads.refusal;
        return std::nullopt;
      }
      const CellReferenceIndex cell{sheet, item->column, item->row};
      const std::uint64_t reader = reader_index_code(sheet, item->row, item->column);
      if (reads.always) {
        index.always_.push_back(reader);
        if (index.always_.size() > kReaderIndexMaxAlways) {
          reason = "too many formulas read what their text does not show";
          return std::nullopt;
        }
      }
      for (const ReadShape& read : reads.reads) {
        auto [row1, column1] = reader_index_corner(read.row1, read.column1, read.absolute_row1, read.absolute_column1, cell);
        auto [row2, column2] = reader_index_corner(read.row2, read.column2, read.absolute_row2, read.absolute_column2, cell);
        // Only cells of the grid can change.
        const std::int64_t top = std::max<std::int64_t>(1, std::min(row1, row2));
        const std::int64_t bottom = std::min<std::int64_t>(vantrel::kMaxRow, std::max(row1, row2));
        const std::int64_t left = std::max<std::int64_t>(1, std::min(column1, column2));
        const std::int64_t right = std::min<std::int64_t>(vantrel::kMaxColumn, std::max(column1, column2));
        if (top > bottom || left > right || read.sheet >= model.worksheets.size()) continue;
        if ((bottom - top + 1) * (right - left + 1) <= kReaderIndexPointArea) {
          for (std::int64_t r = top; r <= bottom; ++r)
            for (std::int64_t c = left; c <= right; ++c)
              index.points_.emplace_back(
                  reader_index_code(read.sheet, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)), reader);
          if (index.points_.size() > kReaderIndexMaxPoints) {
            reason = "too many cells read";
            return std::nullopt;
          }
          continue;
        }
        index.areas_.push_back(AreaRead{read.sheet, static_cast<std::int32_t>(top), static_cast<std::int32_t>(left),
                                        static_cast<std::int32_t>(bottom), static_cast<std::int32_t>(right), reader});
        if (index.areas_.size() > kReaderIndexMaxAreas) {
          reason = "too many areas read";
          return std::nullopt;
        }
      }
    }
  }
  // Formulas filled down or across read their cells in the order they stand: the points come
  // sorted, and the sort is needed only when they do not.
  if (!std::is_sorted(index.points_.begin(), index.points_.end())) std::sort(index.points_.begin(), index.points_.end());
  index.points_.erase(std::unique(index.points_.begin(), index.points_.end()), index.points_.end());
  index.points_.shrink_to_fit();
  for (std::uint32_t i = 0; i < index.areas_.size(); ++i) {
    const AreaRead& area = index.areas_[i];
    if (area.right - area.left + 1 > kReaderIndexNarrowColumns) {
      index.wide_.push_back(i);
      continue;
    }
    for (std::int32_t c = area.left; c <= area.right; ++c)
      index.narrow_[(static_cast<std::uint64_t>(area.sheet) << 16) | static_cast<std::uint64_t>(c)].push_back(i);
  }
  return index;
}

std::vector<CellReferenceIndex> ReaderIndex::direct_readers(const CellReferenceIndex& cell) const {
  std::vector<std::uint64_t> codes(always_.begin(), always_.end());
  const std::uint64_t code = reader_index_code(cell.sheet, cell.row, cell.column);
  auto point = std::lower_bound(points_.begin(), points_.end(), std::make_pair(code, std::uint64_t{0}));
  for (; point != points_.end() && point->first == code; ++point) codes.push_back(point->second);
  const auto holds = [&cell](const AreaRead& area) {
    return area.sheet == cell.sheet && cell.row >= area.top && cell.row <= area.bottom && cell.column >= area.left &&
           cell.column <= area.right;
  };
  const auto narrow = narrow_.find((static_cast<std::uint64_t>(cell.sheet) << 16) | static_cast<std::uint64_t>(cell.column));
  if (narrow != narrow_.end())
    for (std::uint32_t i : narrow->second)
      if (holds(areas_[i])) codes.push_back(areas_[i].reader);
  for (std::uint32_t i : wide_)
    if (holds(areas_[i])) codes.push_back(areas_[i].reader);
  std::vector<CellReferenceIndex> cells;
  cells.reserve(codes.size());
  for (std::uint64_t reader : codes) cells.push_back(reader_index_cell(reader));
  std::sort(cells.begin(), cells.end(), [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
    return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
  });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

namespace {

// The cells one search met, each once: open addressing over their codes, which never hold every
// bit (a row stays far below 2^24), so that value marks a free slot. A column deleted under every
// formula of a sheet meets a hundred thousand of them; a node each cost more than the search.
class ReaderIndexMet {
 public:
  explicit ReaderIndexMet(std::size_t expected) { grow(expected * 2); }

  // True when `code` was not met before.
  bool insert(std::uint64_t code) {
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.size() * 2);
    return place(code);
  }

  // Every code met, ascending.
  std::vector<std::uint64_t> sorted() const {
    std::vector<std::uint64_t> codes;
    codes.reserve(count_);
    for (std::uint64_t code : slots_)
      if (code != kFree) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    return codes;
  }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};

  bool place(std::uint64_t code) {
    std::size_t at = static_cast<std::size_t>((code * 0x9e3779b97f4a7c15ULL) >> shift_);
    while (slots_[at] != kFree) {
      if (slots_[at] == code) return false;
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = code;
    ++count_;
    return true;
  }

  void grow(std::size_t wanted) {
    std::size_t size = 64;
    unsigned bits = 6;
    while (size < wanted) {
      size *= 2;
      ++bits;
    }
    if (size <= slots_.size()) return;
    std::vector<std::uint64_t> old(size, kFree);
    old.swap(slots_);
    shift_ = 64 - bits;
    count_ = 0;
    for (std::uint64_t code : old)
      if (code != kFree) place(code);
  }

  std::vector<std::uint64_t> slots_;
  unsigned shift_ = 58;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<std::vector<CellReferenceIndex>> ReaderIndex::recalculated_after(
    const std::vector<CellReferenceIndex>& changed, std::size_t budget) const {
  // The cells met, in the order they are met: those from `next` on are still to be looked at.
  std::vector<std::uint64_t> frontier;
  std::size_t next = 0;
  std::size_t looked = 0;
  // A column deleted under every formula of a sheet changes tens of thousands of them, each read
  // by as many: room for them at once instead of growing the table step by step.
  ReaderIndexMet dirty(changed.size() + always_.size());
  frontier.reserve(changed.size() + always_.size());
  for (const CellReferenceIndex& cell : changed) frontier.push_back(reader_index_code(cell.sheet, cell.row, cell.column));
  for (std::uint64_t reader : always_)
    if (dirty.insert(reader)) frontier.push_back(reader);
  const auto reach = [&](std::uint64_t reader) {
    if (dirty.insert(reader)) frontier.push_back(reader);
  };
  const auto in_area = [](const AreaRead& area, const CellReferenceIndex& cell) {
    return area.sheet == cell.sheet && cell.row >= area.top && cell.row <= area.bottom && cell.column >= area.left &&
           cell.column <= area.right;
  };
  while (next < frontier.size()) {
    const std::uint64_t code = frontier[next++];
    const CellReferenceIndex cell = reader_index_cell(code);
    auto point = std::lower_bound(points_.begin(), points_.end(), std::make_pair(code, std::uint64_t{0}));
    for (; point != points_.end() && point->first == code; ++point, ++looked) reach(point->second);
    const auto narrow = narrow_.find((static_cast<std::uint64_t>(cell.sheet) << 16) | static_cast<std::uint64_t>(cell.column));
    if (narrow != narrow_.end()) {
      looked += narrow->second.size();
      for (std::uint32_t i : narrow->second)
        if (in_area(areas_[i], cell)) reach(areas_[i].reader);
    }
    looked += wide_.size() + 1;
    for (std::uint32_t i : wide_)
      if (in_area(areas_[i], cell)) reach(areas_[i].reader);
    if (looked > budget) return std::nullopt;
  }
  const std::vector<std::uint64_t> codes = dirty.sorted();
  std::vector<CellReferenceIndex> cells;
  cells.reserve(codes.size());
  for (std::uint64_t code : codes) cells.push_back(reader_index_cell(code));
  return cells;
}

std::size_t ReaderIndex::bytes() const {
  std::size_t narrow = 0;
  for (const auto& [column, list] : narrow_) narrow += 48 + list.capacity() * sizeof(std::uint32_t);
  return points_.capacity() * sizeof(points_[0]) + areas_.capacity() * sizeof(AreaRead) + narrow +
         wide_.capacity() * sizeof(std::uint32_t) + always_.capacity() * sizeof(std::uint64_t);
}

}  // namespace tarnell::service::kept
