#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "commands/PreparedWorkbooks.h"
#include "input_cell.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Commands that reach outside the workbook with their answers (a file written or read, a link
// opened): their schemas are checked, but they are not run here.
bool answerSchemaTestReachesOutside(const std::string& id) {
  return id == "exportCSV:" || id == "exportDiagnostics:" || id == "insertImage:" || id == "openHyperlink:";
}

// One valid answer of each kind, enough for the command to read on.
json answerSchemaTestValue(const AnswerField& field, const Workbook& book) {
  switch (field.kind) {
    case AnswerKind::button:
    case AnswerKind::choice: return field.choices.empty() ? json("") : json(field.choices.front());
    case AnswerKind::flag: return true;
    case AnswerKind::text: return field.choices.empty() ? json("x") : json(field.choices.front());
    case AnswerKind::integer:
    case AnswerKind::number: return std::to_string(static_cast<long long>(std::max(field.low, std::min(field.high, 1.0))));
    case AnswerKind::cell: return "B2";
    case AnswerKind::range: return "A1:B3";
    case AnswerKind::sheet: return book.sheets.front().name;
    case AnswerKind::color: return "#336699";
    case AnswerKind::formula: return "=A2";
    case AnswerKind::tag: return static_cast<int>(field.low);
    case AnswerKind::jsonNumber: return field.low;
    case AnswerKind::column: return "B";
    case AnswerKind::textList: return json::array({"a"});
    case AnswerKind::cellText: return "Amount";
    case AnswerKind::drawing: return "";
    case AnswerKind::conditionalRule: return "";
    case AnswerKind::anchor: return json::object();
    case AnswerKind::chart: return json::object();
    case AnswerKind::definedName: return "Total";
    case AnswerKind::sortLevel: return json::array({"B", "Descending"});
  }
  return nullptr;
}

Workbook answerSchemaTestBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const char* const cells[3][2] = {{"Item", "Amount"}, {"a", "1"}, {"b", "2"}};
  for (std::int64_t row = 0; row < 3; ++row)
    for (std::int64_t col = 0; col < 2; ++col) sheet.setCell(row, col, inputCell(cells[row][col]));
  return book;
}

TEST(AnswerSchema, EveryCommandThatAsksFirstDeclaresItsAnswers) {
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const std::string& id : registry.identifiers()) {
    const Command* command = registry.find(id);
    if (command->run && registry.asksFirst(id)) {
      EXPECT_NE(registry.answers(id), nullptr) << id << " declares no answers";
    }
    const AnswerSchema* schema = registry.answers(id);
    if (!schema) continue;
    EXPECT_TRUE(command->run) << id << " declares answers but has no run function";
    std::set<std::string> keys;
    for (const AnswerField& field : schema->fields) {
      EXPECT_FALSE(field.key.empty()) << id;
      EXPECT_TRUE(keys.insert(field.key).second) << id << " declares " << field.key << " twice";
      if (field.kind == AnswerKind::button || field.kind == AnswerKind::choice) {
        EXPECT_FALSE(field.choices.empty()) << id << " offers no choices for " << field.key;
      }
      if (field.kind == AnswerKind::button) {
        EXPECT_EQ(field.key, "button") << id;
      }
      if (field.kind == AnswerKind::tag) {
        EXPECT_EQ(field.key, "tag") << id;
      }
      EXPECT_LE(field.low, field.high) << id << " " << field.key;
    }
  }
}

// What a command reads of its answers is what its schema declares: each command runs on a small
// book with no answers and with its schema's answers under every button, and every key it asks
// `textArg` or `boolArg` for must be one of its fields. A command without a schema reads none.
TEST(AnswerSchema, CommandsReadOnlyTheAnswersTheyDeclare) {
  const CommandRegistry& registry = CommandRegistry::shared();
  const Workbook book = answerSchemaTestBook();
  int checked = 0;
  for (const std::string& id : registry.identifiers()) {
    const Command* command = registry.find(id);
    if (!command->run || answerSchemaTestReachesOutside(id)) continue;
    const AnswerSchema* schema = registry.answers(id);
    std::vector<json> answers{json::object()};
    if (schema) {
      json all = json::object();
      for (const AnswerField& field : schema->fields) all[field.key] = answerSchemaTestValue(field, book);
      const AnswerField* button = schema->find("button");
      for (const std::string& title : button ? button->choices : std::vector<std::string>{""}) {
        if (button) all["button"] = title;
        answers.push_back(all);
      }
    }
    auto read = std::make_shared<std::set<std::string, std::less<>>>();
    for (const json& args : answers) {
      CommandContext context;
      context.book = std::make_shared<const Workbook>(book);
      context.sheetID = book.sheets.front().id;
      context.selection = Selection{{0, 0}, {2, 1}};
      context.areas = {context.selection};
      context.args = args;
      if (const auto tag = args.find("tag"); tag != args.end() && tag->is_number_integer()) context.tag = tag->get<int>();
      context.answerKeysRead = read;
      (void)registry.run(id, context);
    }
    ++checked;
    for (const std::string& key : *read) {
      // The hand-off of a workbook the window prepared in the background, not a dialog's field.
      if (key == kPreparedWorkbookKey) continue;
      EXPECT_TRUE(schema && schema->find(key)) << id << " reads \"" << key << "\", which its answer schema does not declare";
    }
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace tarnell
