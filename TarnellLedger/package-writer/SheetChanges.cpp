#include "package-writer/SheetChanges.h"

namespace tarnell {

std::optional<std::string> sheetIndexText(const std::optional<std::string>& sheetID, const Workbook& book) {
  if (!sheetID) return std::nullopt;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].id == *sheetID) return std::to_string(i);
  return std::nullopt;
}

std::set<std::string> changedCellKeys(const Sheet& baseline, const Sheet& sheet) {
  std::set<std::string> changed;
  if (baseline.cells.sharesStorageWith(sheet.cells)) return changed;
  for (const auto& [address, cell] : sheet.cells) {
    const Cell* before = baseline.cells.find(address);
    if (!before || !(*before == cell)) changed.insert(columnLetters(address.col) + std::to_string(address.row + 1));
  }
  for (const auto& [address, cell] : baseline.cells) {
    (void)cell;
    if (!sheet.cells.contains(address)) changed.insert(columnLetters(address.col) + std::to_string(address.row + 1));
  }
  return changed;
}

std::set<std::string> changedCellKeys(const std::set<std::string>& keys, const Sheet& baseline, const Sheet& sheet) {
  std::set<std::string> changed;
  for (const std::string& key : keys) {
    const std::optional<Address> address = parseAddress(key);
    if (!address) continue;
    const Cell* before = baseline.cells.find(*address);
    const Cell* after = sheet.cells.find(*address);
    if (!before && !after) continue;
    if (!before || !after || !(*before == *after)) changed.insert(key);
  }
  return changed;
}

std::vector<std::uint64_t> movedCellSourceLocations(const std::set<std::string>& keys, const Sheet& sheet,
                                                    const Sheet& baseline) {
  std::vector<std::uint64_t> locations;
  for (const std::string& key : keys) {
    const std::optional<Address> address = parseAddress(key);
    if (!address) continue;
    const Cell* edited = sheet.cells.find(*address);
    const Cell* before = baseline.cells.find(*address);
    const std::uint64_t location = edited ? edited->sourceCellLocation : 0;
    const std::uint64_t baseLocation = before ? before->sourceCellLocation : 0;
    if (location != baseLocation && location != 0 && location != ~std::uint64_t{0}) locations.push_back(location);
  }
  return locations;
}

Cell storedCellOrEmpty(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (const Cell* stored = sheet.cells.find(Address{row, col})) return *stored;
  return Cell{};
}

Value literalCellValue(const Cell& cell) {
  if (cell.errorCode) return Value::error(*cell.errorCode);
  return literalInputValue(cell.input);
}

}  // namespace tarnell
