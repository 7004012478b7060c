#pragma once
// The sheet area of a workbook window until the full grid arrives: column letters, row
// numbers, grid lines and each visible cell's value under its style (fill, bold, text colour,
// number format). It owns no workbook state: it asks its source for the sheet and the values.
#include <QWidget>

#include <cstdint>
#include <functional>

#include "model/Cell.h"
#include "model/Sheet.h"

namespace tarnell {

class WorkbookScrollView;

class SheetPreviewView : public QWidget {
 public:
  static constexpr double kHeaderHeight = 24;
  static constexpr double kRowHeaderWidth = 46;
  static constexpr double kDefaultColumnWidth = 100;
  static constexpr double kDefaultRowHeight = 24;

  struct Source {
    std::function<const Sheet*()> sheet;
    // The value shown at a place of the sheet; the cell is the one stored there.
    std::function<Value(std::int64_t row, std::int64_t col, const Cell& cell)> value;
  };

  SheetPreviewView(WorkbookScrollView* scrollView, Source source);

  // The sheet's extent with its headers, in points.
  QSizeF documentSize() const;
  double columnWidth(std::int64_t col) const;
  double rowHeight(std::int64_t row) const;
  // Times painted since made; the first-calculation check of start-up reads it.
  std::uint64_t paintCount() const { return paintCount_; }
  // Escape on the sheet (leaves focus mode).
  std::function<void()> onEscape;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  WorkbookScrollView* scrollView_;
  Source source_;
  std::uint64_t paintCount_ = 0;
};

}  // namespace tarnell
