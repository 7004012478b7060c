#pragma once
// A stored cell that holds only what was typed, as many tests build them.
#include <string>
#include <utility>

#include "model/Cell.h"

namespace tarnell {

inline Cell inputCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// A cell as typing `input` stores it (a number, a text, a formula).
inline Cell typedInputCell(const std::string& input) {
  Cell cell;
  cell.retype(input);
  return cell;
}

}  // namespace tarnell
