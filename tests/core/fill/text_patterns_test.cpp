// Fill Text from Examples: the rules found from examples, in order and without repeats, the
// refusals, and the command that writes the chosen rule's results as literal text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "fill/TextPatternCommands.h"
#include "fill/TextPatterns.h"

namespace tarnell {
namespace {

std::vector<std::string> textPatternDescriptions(const std::vector<std::vector<std::string>>& sources,
                                                 const std::map<std::int64_t, std::string>& examples) {
  Outcome<std::vector<FlashFillCandidate>> found = findTextPatterns(sources, examples);
  if (!found) {
    ADD_FAILURE() << found.error().message;
    return {};
  }
  std::vector<std::string> descriptions;
  for (const FlashFillCandidate& candidate : *found) descriptions.push_back(candidate.description);
  return descriptions;
}

TEST(TextPatterns, RulesInTheOrderTriedWithTheirResults) {
  const std::vector<std::vector<std::string>> names{{"Ada Lovelace"}, {"John Smith"}};
  const Outcome<std::vector<FlashFillCandidate>> found = findTextPatterns(names, {{0, "Lovelace"}});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0], (FlashFillCandidate{"Column 1, part 2 separated by \u201C \u201D", {"Lovelace", "Smith"}}));
  EXPECT_EQ((*found)[1], (FlashFillCandidate{"Column 1, characters 5\u201312", {"Lovelace", ""}}));
  EXPECT_EQ((*found)[2], (FlashFillCandidate{"Last 8 characters of column 1", {"Lovelace", "hn Smith"}}));
  EXPECT_EQ(textPatternPreview((*found)[0]), "1   Lovelace\n2   Smith");

  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> sources;
    std::map<std::int64_t, std::string> examples;
    std::vector<std::string> first;  // the leading descriptions
  };
  const std::vector<Case> cases = {
      {"two columns joined in lower case", {{"Ada", "Lovelace"}}, {{0, "lovelace.ada"}},
       {"Lowercase: combine 2 + \u201C.\u201D + 1"}},
      {"literal text around a joined pair", {{"Ada", "Lovelace"}}, {{0, "Dr Ada Lovelace!"}},
       {"Original: combine 1 + \u201C \u201D + 2; add literal prefix/suffix"}},
      {"literal text only around joined columns", {{"17"}}, {{0, "ID-17"}}, {}},
      // Title case, the first part of every separator, characters 1-3 and the last 3 give the same.
      {"same results appear once, under the first rule", {{"Ada"}, {"Bea"}}, {{0, "Ada"}}, {"Column 1"}},
      {"every example must match", {{"a-b"}, {"c_d"}}, {{0, "b"}, {1, "c"}}, {}},
      {"upper case", {{"x1"}}, {{0, "X1"}}, {"Uppercase column 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = textPatternDescriptions(c.sources, c.examples);
    if (c.first.size() <= 1) {
      EXPECT_EQ(got, c.first);  // nothing else reproduces the examples
    }
    got.resize(std::min(got.size(), c.first.size()));
    EXPECT_EQ(got, c.first);
  }
}

TEST(TextPatterns, Refusals) {
  EXPECT_EQ(findTextPatterns({{"a"}}, {}).error().message, kTextPatternLimits);
  EXPECT_EQ(findTextPatterns({std::vector<std::string>(9, "a")}, {{0, "a"}}).error().message, kTextPatternLimits);
  EXPECT_EQ(findTextPatterns(std::vector<std::vector<std::string>>(10'001, {"a"}), {{0, "a"}}).error().message,
            kTextPatternLimits);
  EXPECT_EQ(findTextPatterns({{std::string(2'000'001, 'a')}}, {{0, "a"}}).error().message, kTextPatternLimits);
  EXPECT_EQ(findTextPatterns({}, {{0, "a"}}).error().message, kTextPatternExampleOutside);
}

// Ada Lovelace, John Smith and the number 42 under a header in A1:A4, a first example typed in
// the form.
TEST(TextPatterns, TheCommandWritesTheChosenRuleAsLiteralText) {
  auto book = std::make_shared<Workbook>(newWorkbook());
  Sheet& sheet = book->sheets[0];
  for (const auto& [row, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "Name"}, {1, "Ada Lovelace"}, {2, "John Smith"}, {3, "42"}}) {
    Cell cell;
    cell.input = text;
    sheet.setCell(row, 0, cell);
  }
  CommandContext context;
  context.book = book;
  context.sheetID = sheet.id;
  context.selection = Selection{{0, 0}, {3, 0}};
  context.args = {{"button", "Apply"}, {"Output column", "b"}, {"First example (optional)", "Lovelace"},
                  {"Header", true}, {"Pattern", "Last 8 characters of column 1"}};
  const CommandEffect effect = CommandRegistry::shared().run("exampleTextFill:", context);
  ASSERT_FALSE(effect.refused()) << std::get<Refusal>(effect.change).message;
  const auto* batch = std::get_if<CellChangeBatch>(&effect.change);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->size(), 3u);
  EXPECT_EQ((*batch)[0], (std::pair<Address, Cell>{{1, 1}, (*batch)[0].second}));
  EXPECT_EQ((*batch)[0].second.input, "'Lovelace");
  EXPECT_EQ((*batch)[1].second.input, "'hn Smith");
  // The number 42 reads as it shows (not 42.0) and is written as literal text.
  EXPECT_EQ((*batch)[2].second.input, "'42");

  // A rule no longer found, an output column that does not read, and no example at all.
  context.args["Pattern"] = "Column 3";
  EXPECT_EQ(std::get<Refusal>(CommandRegistry::shared().run("exampleTextFill:", context).change).message,
            "The workbook changed during the preview. No changes were applied.");
  context.args["Output column"] = "12";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(CommandRegistry::shared().run("exampleTextFill:", context).change));
  context.args["Output column"] = "B";
  context.args["First example (optional)"] = "";
  EXPECT_EQ(std::get<Refusal>(CommandRegistry::shared().run("exampleTextFill:", context).change).message,
            kTextPatternLimits);
  // Nine source columns are refused before any form.
  context.selection = Selection{{0, 0}, {3, 8}};
  EXPECT_EQ(std::get<Refusal>(CommandRegistry::shared().run("exampleTextFill:", context).change).message,
            kTextPatternSourceLimits);
}

}  // namespace
}  // namespace tarnell
