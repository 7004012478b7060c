/*
 * Each wrapper encodes a test workbook to bytes, passes them with the command text to one service
 * call and parses the reply as JSON. Tests then read the reply through helpers that give the error
 * text or a map of formulas. The workbook is taken as const and encoded anew each time, so one
 * call leaves nothing behind for the next.
 */
#pragma once
// Runs the service's command calls on a test workbook and reads their answers back as JSON,
// with cells keyed by their sheet name and A1 address.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "request_encoder.h"
#include "service.h"

namespace tarnell::service::testing {

inline nlohmann::json parsed_answer(const std::string& text) {
  // Parsing with exceptions off returns a discarded value for bad text. The check below then fails
  // the test and prints the text, instead of an exception ending it.
  nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(answer.is_discarded()) << text;
  return answer;
}

inline nlohmann::json structure_transform(const TestWorkbook& workbook, const std::string& command) {
  const std::vector<std::uint8_t> bytes = encode_request(workbook);
  return parsed_answer(transform_bytes(bytes.data(), bytes.size(), command.c_str()));
}

inline nlohmann::json cell_transform(const TestWorkbook& workbook, const std::string& command) {
  const std::vector<std::uint8_t> bytes = encode_request(workbook);
  return parsed_answer(cell_transform_bytes(bytes.data(), bytes.size(), command.c_str()));
}

// "Sheet!A1" -> formula for every cell of a transform answer (sheet names after the edit).
inline std::map<std::string, std::string> cells_of(const nlohmann::json& answer) {
  std::map<std::string, std::string> cells;
  // A refusal has no cells, so it yields an empty map.
  if (!answer.contains("cells")) return cells;
  for (const auto& cell : answer["cells"]) {
    // Each cell carries a sheet number that indexes the answer's own list of names.
    const std::string sheet = answer["sheets"][cell["sheet"].get<std::size_t>()].get<std::string>();
    cells[sheet + "!" + column_text(cell["column"].get<std::uint32_t>()) +
          std::to_string(cell["row"].get<std::uint32_t>())] = cell["input"].get<std::string>();
  }
  return cells;
}

// An empty string means the answer has no error member.
inline std::string error_of(const nlohmann::json& answer) {
  return answer.contains("error") ? answer["error"].get<std::string>() : std::string();
}

}  // namespace tarnell::service::testing

namespace tarnell::service::testing {

inline nlohmann::json audit(const TestWorkbook& workbook, const std::string& command) {
  const std::vector<std::uint8_t> bytes = encode_request(workbook);
  return parsed_answer(audit_bytes(bytes.data(), bytes.size(), command.c_str()));
}

// The kind is inserted unescaped, so it must not contain quotes or backslashes.
inline std::string audit_command(std::uint32_t sheet, std::uint32_t row, std::uint32_t column, const std::string& kind) {
  return R"({"sheet":)" + std::to_string(sheet) + R"(,"row":)" + std::to_string(row) + R"(,"column":)" +
         std::to_string(column) + R"(,"kind":")" + kind + "\"}";
}

}  // namespace tarnell::service::testing

namespace tarnell::service::testing {

// The context pointer and callback are passed through unchanged; without them the call gets null
// for both.
inline nlohmann::json what_if(const TestWorkbook& workbook, const std::string& command, void* context = nullptr,
                              int (*cancelled)(void*) = nullptr) {
  const std::vector<std::uint8_t> bytes = encode_request(workbook);
  return parsed_answer(what_if_bytes(bytes.data(), bytes.size(), command.c_str(), context, cancelled));
}

}  // namespace tarnell::service::testing

namespace tarnell::service::testing {

inline nlohmann::json conditional(const TestWorkbook& workbook, const std::string& command) {
  const std::vector<std::uint8_t> bytes = encode_request(workbook);
  return parsed_answer(conditional_bytes(bytes.data(), bytes.size(), command.c_str()));
}

}  // namespace tarnell::service::testing
