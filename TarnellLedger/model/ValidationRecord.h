#pragma once
// A validation rule's fields as the sheet's record holds them (JSON keys equal to the field
// names). The record stays the model's stored form; readers, writers and checks go through
// these fields.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Address.h"
#include "model/FeatureTypes.h"

namespace tarnell {

struct ValidationFields {
  std::string id;
  std::vector<MergeRange> ranges;
  std::string kind = "none";
  std::string comparison = "between";
  std::string first;
  std::string second;
  bool allowBlank = false;
  std::optional<std::string> prompt;
  std::optional<std::string> message;
  bool enforce = true;
  std::optional<std::int64_t> sourceIndex;
  std::optional<std::string> portableXML;

  friend bool operator==(const ValidationFields&, const ValidationFields&) = default;
};

// The fields of a sheet's record (missing keys take the defaults above) and back.
ValidationFields validationFields(const ValidationRule& record);
ValidationRule validationRecord(const ValidationFields& fields);

}  // namespace tarnell
