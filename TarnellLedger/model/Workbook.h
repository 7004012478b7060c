#pragma once
// The document's content as one value: sheets in tab order, defined names, named styles,
// protection and the record of the package the workbook was loaded from.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/CellStyle.h"
#include "model/ExternalBook.h"
#include "model/FeatureTypes.h"
#include "model/Shared.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr std::size_t kMaxSheets = 100;
inline constexpr std::size_t kMaxStoredCells = 200'000;
// The sentence that refuses a sheet past kMaxSheets.
inline constexpr const char* kSheetLimitSentence = "A workbook can contain up to 100 sheets.";

struct DefinedName {
  std::string id;
  std::string name;
  std::string formula;
  std::optional<std::string> sheetID;  // absent: workbook scope
  std::optional<bool> hidden;
  std::optional<std::string> comment;
  std::optional<std::string> sourceNameID;

  friend bool operator==(const DefinedName&, const DefinedName&) = default;
};

struct NamedCellStyle {
  std::string name;
  CellStyle style;  // a plain value, not interned

  friend bool operator==(const NamedCellStyle&, const NamedCellStyle&) = default;
};

// The bytes of the package file as opened. Shared by every copy, never copied.
class PackageBytes {
 public:
  PackageBytes() : bytes_(std::make_shared<const std::vector<std::uint8_t>>()) {}
  explicit PackageBytes(std::vector<std::uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
  explicit PackageBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
      : bytes_(bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>()) {}

  const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
  const std::shared_ptr<const std::vector<std::uint8_t>>& shared() const { return bytes_; }
  std::size_t size() const { return bytes_->size(); }

  friend bool operator==(const PackageBytes& a, const PackageBytes& b) {
    return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// What the package reader kept for writing the workbook back.
struct ExcelSource {
  std::optional<std::int64_t> schemaRevision;
  std::optional<bool> scenarioMetadataLoaded;
  std::optional<std::int64_t> metadataRevision;
  PackageBytes archive;
  std::vector<Sheet> sheets;  // the baseline the writer compares edits against
  std::map<std::string, std::string> paths;
  std::vector<CellStyle> styles;  // indexed by CellStyle::sourceStyleID
  std::vector<std::string> warnings;
  std::optional<bool> date1904;
  // The workbook allows iterative calculation (calcPr iterate): its circular formulas keep the
  // results their file cached until iteration is calculated here.
  std::optional<bool> iterate;
  // The values the file cached of the workbooks it links to, "[1]" first.
  std::vector<ExternalBook> externalBooks;
  // Shared with the workbook's own lists as read, so a package with many names or styles holds
  // them once; an edit of the workbook's list copies it then.
  SharedOptional<std::vector<DefinedName>> names;
  SharedOptional<std::vector<NamedCellStyle>> cellStyles;
  std::optional<EditingProtection> protection;

  friend bool operator==(const ExcelSource&, const ExcelSource&) = default;
};

struct Workbook {
  std::int64_t version = 1;
  std::optional<std::string> hyperlinkBase;
  std::vector<Sheet> sheets;
  SharedOptional<ExcelSource> source;  // shared: copies never copy the package record
  std::optional<bool> calculationChanged;
  SharedOptional<std::vector<DefinedName>> names;
  SharedOptional<std::vector<NamedCellStyle>> cellStyles;
  std::optional<EditingProtection> protection;

  friend bool operator==(const Workbook&, const Workbook&) = default;

  std::size_t storedCellCount() const;
};

// A new workbook: version 1 and one default sheet.
Workbook newWorkbook();

}  // namespace tarnell
