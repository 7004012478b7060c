#pragma once
// The outline state of one row or column, read from and written as its record
// {"level": integer, "collapsed": Bool}: what the package reader, the writer and the outline
// commands share.
#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "model/FeatureTypes.h"

namespace tarnell {

struct OutlineState {
  int level = 0;
  bool collapsed = false;
  friend bool operator==(const OutlineState&, const OutlineState&) = default;
};

inline OutlineState outlineState(const OutlineDimension& record) {
  OutlineState state;
  const nlohmann::json& json = record.json();
  if (!json.is_object()) return state;
  if (auto level = json.find("level"); level != json.end() && level->is_number_integer())
    state.level = static_cast<int>(std::clamp<std::int64_t>(level->get<std::int64_t>(), 0, 7));
  if (auto collapsed = json.find("collapsed"); collapsed != json.end() && collapsed->is_boolean())
    state.collapsed = collapsed->get<bool>();
  return state;
}

inline OutlineDimension outlineRecord(const OutlineState& state) {
  return OutlineDimension(nlohmann::json{{"level", state.level}, {"collapsed", state.collapsed}});
}

}  // namespace tarnell
