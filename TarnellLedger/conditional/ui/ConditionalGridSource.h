#pragma once
// The grid's conditional source: for each cell the grid lays out, the sheet's rules that cover
// it (indexed once per rule list) are evaluated against the shown value and the document's
// conditional statistics. Every new workbook generation schedules new statistics; when they
// arrive the grid drops its cached presentations and paints again.
#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

#include "conditional/ConditionalPaint.h"
#include "conditional/ConditionalRefresh.h"

namespace tarnell {

class GridView;
class TarnellDocument;

class ConditionalGridSource final : public QObject {
 public:
  // Makes a source owned by the grid and sets it as the grid's conditional source.
  static ConditionalGridSource* install(TarnellDocument& document, GridView& grid);

  ConditionalGridSource(TarnellDocument& document, GridView& grid);

  ConditionalPaint paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col);
  // The same over a style that something drawn first (a table's shading) gave the cell; the
  // result carries that style where no rule applies.
  ConditionalPaint paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col, const CellStyle& base);
  ConditionalRefresh& refresh() { return refresh_; }

 private:
  void scheduleIfNeeded();
  ConditionalPaint paintOver(const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell,
                             const CellStyle& base);
  const ConditionalRuleIndex& indexFor(const Sheet& sheet);

  TarnellDocument& document_;
  GridView& grid_;
  ConditionalRefresh refresh_;
  const void* indexedRules_ = nullptr;
  ConditionalRuleIndex index_;
  std::vector<const ConditionalStyleRule*> covering_;
};

}  // namespace tarnell
