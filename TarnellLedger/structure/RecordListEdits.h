#pragma once
// Edits of the records of one list kept as JSON (hyperlinks, validations, charts, sparkline
// groups), each record named by its "id". A record named is copied once, edited as often as
// asked, and put back in its place at the end; the records no edit names stay shared with the
// list. The ids are indexed once, so answering thousands of texts of thousands of records walks
// the list once instead of copying and searching it once per text.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/FeatureTypes.h"
#include "model/RecordFields.h"

namespace tarnell {

// Where each "id" text stands among records, in order; `jsonOf` gives a record's JSON.
template <typename Records, typename JSONOf>
std::unordered_map<std::string, std::vector<std::size_t>> recordIDPositionsOf(const Records& records, JSONOf&& jsonOf) {
  std::unordered_map<std::string, std::vector<std::size_t>> positions;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (const std::optional<std::string> id = recordText(jsonOf(records[i]), "id")) positions[*id].push_back(i);
  return positions;
}

// The same for a JSON array of records (sparkline lines); nothing for any other JSON.
inline std::unordered_map<std::string, std::vector<std::size_t>> recordIDPositions(const nlohmann::json& records) {
  if (!records.is_array()) return {};
  return recordIDPositionsOf(records, [](const nlohmann::json& record) -> const nlohmann::json& { return record; });
}

class RecordListEdits {
 public:
  // `list` must outlive the edits and stay unchanged until `result`.
  explicit RecordListEdits(const std::vector<PreservedRecord>& list) : list_(&list) {}

  // The copy to edit of the `occurrence`-th record (from 0) whose "id" is the text `id`, in
  // list order; null when there is none. A record whose "id" is absent or not a text is never
  // named. The same record gives the same copy every time.
  nlohmann::json* record(const std::string& id, std::size_t occurrence = 0) {
    if (!indexed_) indexIDs();
    const auto found = positions_.find(id);
    if (found == positions_.end() || occurrence >= found->second.size()) return nullptr;
    const std::size_t at = found->second[occurrence];
    auto copy = copies_.find(at);
    if (copy == copies_.end()) copy = copies_.emplace(at, (*list_)[at].json()).first;
    return &copy->second;
  }

  bool edited() const { return !copies_.empty(); }

  // The list with each edited copy in its record's place.
  std::vector<PreservedRecord> result() && {
    std::vector<PreservedRecord> out = *list_;
    for (auto& [at, value] : copies_) out[at] = PreservedRecord(std::move(value));
    copies_.clear();
    return out;
  }

 private:
  void indexIDs() {
    indexed_ = true;
    positions_ = recordIDPositionsOf(*list_, [](const PreservedRecord& record) -> const nlohmann::json& { return record.json(); });
  }

  const std::vector<PreservedRecord>* list_;
  bool indexed_ = false;
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
  std::map<std::size_t, nlohmann::json> copies_;
};

}  // namespace tarnell
