#include <algorithm>
#include <cstdio>

#include "probe.h"
#include "utf8.h"

namespace tarnell::probe {

void printLine(const nlohmann::ordered_json& object) {
  // Texts reaching here are UTF-8 (arguments are checked, engine texts are UTF-8); should a
  // stray byte come through it becomes U+FFFD rather than an exception.
  const std::string line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int refuse(std::string_view sentence) {
  std::fwrite(sentence.data(), 1, sentence.size(), stderr);
  std::fputc('\n', stderr);
  return 1;
}

std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

Outcome<void> checkTypedText(std::string_view text) {
  if (!utf8::is_valid(text)) return FileError("Inputs and formulas must be UTF-8 text.");
  if (text.size() > 1'000'000) return FileError("A cell is limited to 1 MB of text.");
  return {};
}

Outcome<void> typeInto(Sheet& sheet, const Address& address, std::string text) {
  Cell cell = sheet.cellAt(address.row, address.col);
  cell.retype(std::move(text));
  if (!sheet.setCell(address.row, address.col, std::move(cell)))
    return FileError("The cell " + cellKey(address) + " lies outside the sheet.");
  sheet.rowCount = std::max(sheet.rowCount, address.row + 1);
  sheet.columnCount = std::max(sheet.columnCount, address.col + 1);
  return {};
}

}  // namespace tarnell::probe
