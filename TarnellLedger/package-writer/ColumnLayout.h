#pragma once
// The columns of a worksheet as the package keeps them: runs of neighbouring columns that
// share their attributes (`width`, `customWidth`, `hidden`, `style`, `outlineLevel` ... as
// written), one `col` element a run. Edits go to single columns, and the runs are made again
// in one pass over the columns, neighbours with equal attributes merged, so hiding or showing
// every column of a sheet costs one walk over them, and writes one element where one run
// stands.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnell {

// The attributes of a `col` other than `min` and `max`, in the order they are written.
using ColumnAttributes = std::vector<std::pair<std::string, std::string>>;

struct ColumnRun {
  std::int64_t first = 0;  // 0-based columns, first <= last
  std::int64_t last = 0;
  ColumnAttributes attributes;

  friend bool operator==(const ColumnRun&, const ColumnRun&) = default;
};

class ColumnLayout {
 public:
  // The layout the runs describe; where runs overlap, the later one's attributes hold (as a
  // later element does when the package is read). Runs outside the sheet's columns are left
  // out.
  explicit ColumnLayout(const std::vector<ColumnRun>& runs = {});

  // The value of the column's attribute, or null.
  const std::string* attribute(std::int64_t column, std::string_view name) const;
  // Replaces the attribute's value where the column has it, else adds it after the others.
  void setAttribute(std::int64_t column, std::string_view name, std::string_view value);
  void removeAttribute(std::int64_t column, std::string_view name);

  // The columns with attributes, as runs in column order; a column without any is in none.
  std::vector<ColumnRun> runs() const;

 private:
  int intern(ColumnAttributes attributes);
  void assign(std::int64_t column, int id) { columns_[static_cast<std::size_t>(column)] = id; }

  std::vector<ColumnAttributes> distinct_;  // by id
  std::map<ColumnAttributes, int> ids_;
  std::vector<int> columns_;  // one id a column; -1 for none
  // The last edit made, so that a run of columns edited alike interns once.
  struct LastEdit {
    int from = -2;
    std::string name;
    std::string value;
    bool removing = false;
    int to = -1;
  } last_;
};

}  // namespace tarnell
