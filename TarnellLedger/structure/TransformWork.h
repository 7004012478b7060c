#pragma once
// What one structural transform keeps while it runs (StructuralTransform.cpp drives it): the
// probes sent to the engine are gathered in TransformProbes.cpp, its answers applied to the
// workbook in TransformResults.cpp, and a duplicated sheet made in SheetCopies.cpp.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/TableTokens.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "model/Workbook.h"
#include "structure/StructuralTransform.h"
#include "structure/TransformRequests.h"

namespace tarnell::structuretransform {

using json = nlohmann::json;

inline std::string lowerTransformText(std::string_view text) { return unicode::toLower(text); }

inline std::string beforeBracket(std::string_view text) {
  const std::size_t at = text.find('[');
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

inline std::string newTransformID() { return newUUIDText(); }

// Everything one call keeps while it runs.
struct TransformWork {
  const Workbook& input;
  const StructureChange& change;
  std::size_t edited = 0;  // M
  TableTokenMap tokens;
  ReferenceOperation operation;
  std::map<std::string, Address> anchors;  // table-column probe key -> new first data cell
  std::unordered_map<std::string, std::string> results;
  std::set<std::string> sentKeys;
  // Sparkline keys, by sheet position and group position: the dates key and the line keys.
  std::map<std::size_t, std::vector<std::pair<std::string, std::vector<std::string>>>> sparkKeys;

  bool rowColumn() const { return change.rows.has_value(); }
};

template <typename List>
std::vector<json> recordJSONs(const List& list) {
  std::vector<json> out;
  out.reserve(list.size());
  for (const PreservedRecord& record : list) out.push_back(record.json());
  return out;
}

template <typename List>
List recordsFromJSON(std::vector<json> values) {
  List out;
  out.reserve(values.size());
  for (json& value : values) out.push_back(PreservedRecord(std::move(value)));
  return out;
}

// Building the request (TransformProbes.cpp).
std::string positionKey(std::initializer_list<std::string> parts);
std::string decimal(std::size_t n);
void collectProbes(TransformWork& work);
StructureEdit editOfChange(const StructureChange& change);
// Adds the later edits of `changes` to the call while every probe can follow them in the
// engine alone: a rule or table formula whose anchor would have to move to another of its
// ranges (its first range gone) ends the call before that edit, and so does a table with a
// calculated column (its new rows are filled between edits). Returns the number of edits the
// call carries.
std::size_t planLaterSteps(TransformWork& work, const std::vector<StructureChange>& changes);

// Applying the answer (TransformResults.cpp).
// The engine's answer must carry what the action needs: the sheet list of the right length,
// the cells, the names and every probe that was sent, each exactly once and no other.
Outcome<void> checkReplyComplete(const ReferenceResult& result, const TransformWork& work);
const Sheet* sheetWithID(const std::vector<Sheet>& sheets, const std::string& id);
Sheet* sheetWithID(std::vector<Sheet>& sheets, const std::string& id);
std::unordered_map<std::string, std::string> tokenTexts(const TableTokenMap& tokens);
// Removed tables and deleted table columns: their tokens restore as "#REF!".
void markRemovedTableTokens(TransformWork& work, const Workbook& next);
void applyNameResults(TransformWork& work, Workbook& next);
void applyFeatureResults(TransformWork& work, const Sheet& input, std::size_t s, Sheet& target);
Outcome<void> applyCellResults(const ReferenceResult& result, const TransformWork& work, Workbook& next);

// The pivots whose source names the renamed sheet read it by its new name; their caches are
// written with it.
void followSheetRenameInPivots(Workbook& next, const std::string& oldName, const std::string& newName);

// A duplicated sheet (SheetCopies.cpp).
Sheet buildSheetCopy(const Workbook& book, const Sheet& input, const std::string& name, const std::string& copyID);
// The copy's own adjustments once the engine's answers are in (table names, its own name in
// its feature texts, the names scoped to it).
void adjustSheetCopy(const TransformWork& work, const ReferenceResult& result, Workbook& next);

}  // namespace tarnell::structuretransform
