#include "structure/TransformRequests.h"

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "model/WorkbookJSON.h"
#include "tarnell_engine.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

struct TransformDecodeFailure {
  bool missing = false;
};

const json& requiredMember(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) throw TransformDecodeFailure{true};
  return *found;
}

std::string transformText(const json& value) {
  if (!value.is_string()) throw TransformDecodeFailure{false};
  return value.get<std::string>();
}

std::int64_t transformInteger(const json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  throw TransformDecodeFailure{false};
}

const json* optionalMember(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

template <typename T, typename Read>
std::optional<std::vector<T>> transformList(const json& object, const char* key, Read read) {
  const json* list = optionalMember(object, key);
  if (!list) return std::nullopt;
  if (!list->is_array()) throw TransformDecodeFailure{false};
  std::vector<T> out;
  out.reserve(list->size());
  for (const json& item : *list) {
    if (!item.is_object()) throw TransformDecodeFailure{false};
    out.push_back(read(item));
  }
  return out;
}

}  // namespace

std::string encodeReferenceOperation(const ReferenceOperation& operation) {
  json probes = json::array();
  for (const ReferenceProbe& probe : operation.probes) {
    probes.push_back(json{{"key", probe.key},
                          {"formula", probe.formula},
                          {"sheet", probe.sheet},
                          {"row", probe.row},
                          {"column", probe.column},
                          {"new_row", probe.newRow},
                          {"new_column", probe.newColumn}});
  }
  json then = json::array();
  for (const ReferenceStep& step : operation.then) {
    json positions = json::array();
    for (const StepPosition& position : step.positions)
      positions.push_back(json{{"key", position.key},
                               {"row", position.row},
                               {"column", position.column},
                               {"new_row", position.newRow},
                               {"new_column", position.newColumn}});
    then.push_back(json{{"action", step.action},
                        {"at", step.at},
                        {"count", step.count},
                        {"probes", std::move(positions)},
                        {"dropped", step.dropped}});
  }
  const json command{{"action", operation.action}, {"sheet", operation.sheet}, {"at", operation.at},
                     {"count", operation.count},   {"name", operation.name},   {"probes", std::move(probes)},
                     {"then", std::move(then)}};
  return command.dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome<ReferenceResult> decodeReferenceResult(const std::string& text) {
  Outcome<json> parsed = parseStrictJSON(text);
  if (!parsed) return parsed.error();
  const json& root = *parsed;
  if (!root.is_object()) return FileError(kJSONFormatSentence);
  try {
    ReferenceResult result;
    if (const json* error = optionalMember(root, "error")) result.error = transformText(*error);
    if (const json* sheets = optionalMember(root, "sheets")) {
      if (!sheets->is_array()) throw TransformDecodeFailure{false};
      std::vector<std::string> names;
      for (const json& name : *sheets) names.push_back(transformText(name));
      result.sheets = std::move(names);
    }
    result.cells = transformList<ReferenceResult::Formula>(root, "cells", [](const json& item) {
      return ReferenceResult::Formula{transformInteger(requiredMember(item, "sheet")),
                                      transformInteger(requiredMember(item, "row")),
                                      transformInteger(requiredMember(item, "column")),
                                      transformText(requiredMember(item, "input"))};
    });
    result.probes = transformList<ReferenceResult::Probe>(root, "probes", [](const json& item) {
      return ReferenceResult::Probe{transformText(requiredMember(item, "key")),
                                    transformText(requiredMember(item, "formula"))};
    });
    result.names = transformList<ReferenceResult::Name>(root, "names", [](const json& item) {
      ReferenceResult::Name name;
      name.name = transformText(requiredMember(item, "name"));
      name.formula = transformText(requiredMember(item, "formula"));
      if (const json* scope = optionalMember(item, "scope")) name.scope = transformInteger(*scope);
      const json& hidden = requiredMember(item, "hidden");
      if (!hidden.is_boolean()) throw TransformDecodeFailure{false};
      name.hidden = hidden.get<bool>();
      name.comment = transformText(requiredMember(item, "comment"));
      return name;
    });
    return result;
  } catch (const TransformDecodeFailure& failure) {
    return FileError(failure.missing ? kJSONMissingSentence : kJSONFormatSentence);
  }
}

const TransformEngine& nativeTransformEngine() {
  static const TransformEngine engine{&tarnell_transform_bytes, &tarnell_calc_free};
  return engine;
}

Outcome<std::string> requestStructuralTransform(const std::vector<std::uint8_t>& request, const std::string& command,
                                                const TransformEngine& engine) {
  const std::uint8_t* bytes = request.empty() ? nullptr : request.data();
  char* reply = engine.transform(bytes, request.size(), command.c_str());
  std::optional<std::string> text = takeEngineText(reply, engine.release);
  if (!text) return FileError(kNoReferenceTransformResult);
  return std::move(*text);
}

}  // namespace tarnell
