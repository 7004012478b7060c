#pragma once
// Fill from examples: which transformation of the source column the typed examples show.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnell {

// Fill from examples: row index -> wanted text; rows of cell texts; the source column.
struct FillExamples {
  std::map<std::int64_t, std::string> examples;
  std::vector<std::vector<std::string>> rows;
  std::int64_t sourceColumn = 0;

  std::string sourceText(std::int64_t row) const;
  // Length in characters of the first example (the lowest row index); 0 without examples.
  std::size_t firstExampleLength() const;
};
bool examplesMatchSource(const FillExamples& data);
bool examplesMatchCasedSource(const FillExamples& data, bool upper);
bool examplesMatchCapitalizedSource(const FillExamples& data);
bool examplesMatchSourceSlice(const FillExamples& data, std::size_t start);
bool examplesMatchSourceSuffix(const FillExamples& data);

}  // namespace tarnell
