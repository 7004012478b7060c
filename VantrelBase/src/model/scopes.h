#pragma once
// What LET and LAMBDA keep in the model while a recalculation runs: the values bound to
// variable slots, the stored LAMBDA definitions, and the resolved defined names.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

// Slot number -> the value bound to it. A slot lives from its LET pair (or LAMBDA call) to the
// end of that LET (or call).
class VariableScopes {
 public:
  const CalcValue* get(std::uint64_t slot) const {
    auto it = values_.find(slot);
    return it == values_.end() ? nullptr : &it->second;
  }
  // Binds the slot, replacing an older value.
  void insert(std::uint64_t slot, CalcValue value) { values_.insert_or_assign(slot, std::move(value)); }
  void remove(std::uint64_t slot) { values_.erase(slot); }
  void clear() { values_.clear(); }
  std::size_t size() const { return values_.size(); }

 private:
  std::unordered_map<std::uint64_t, CalcValue> values_;
};

// A LAMBDA as it was defined: its parameters and a private copy of its body.
struct StoredLambda {
  std::vector<LambdaParameter> parameters;
  FormulaNode body;
};

// Handle -> stored LAMBDA. Handles come from Model::next_lambda_handle and are unique within a
// recalculation pass; entries stay until the driver empties the store at the next pass.
class LambdaStore {
 public:
  void insert(std::uint64_t handle, StoredLambda lambda) {
    lambdas_.insert_or_assign(handle, std::make_shared<const StoredLambda>(std::move(lambda)));
  }
  // Shared so that a call keeps its definition while the store grows.
  std::shared_ptr<const StoredLambda> get(std::uint64_t handle) const {
    auto it = lambdas_.find(handle);
    return it == lambdas_.end() ? nullptr : it->second;
  }
  void clear() { lambdas_.clear(); }
  std::size_t size() const { return lambdas_.size(); }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<const StoredLambda>> lambdas_;
};

// What a defined name stands for once its formula has been read.
struct NameDefinition {
  struct Cell {
    CellReferenceIndex cell;
  };
  struct Area {
    CellReferenceIndex left;
    CellReferenceIndex right;
  };
  struct Lambda {
    std::vector<LambdaParameter> parameters;
    std::shared_ptr<const FormulaNode> body;
  };
  struct Formula {
    std::shared_ptr<const FormulaNode> tree;
  };
  struct Invalid {};
  std::variant<Cell, Area, Lambda, Formula, Invalid> data;
};

// (scope: none for the workbook, else a sheet index; lower-cased name).
struct NameKey {
  std::optional<std::uint32_t> scope;
  std::string name;
  bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
  std::size_t operator()(const NameKey& key) const noexcept {
    const std::size_t h = std::hash<std::string>()(key.name);
    return key.scope ? h ^ (0x9E3779B97F4A7C15ull * (*key.scope + 1)) : h;
  }
};

using NameTable = std::unordered_map<NameKey, NameDefinition, NameKeyHash>;

}  // namespace vantrel
