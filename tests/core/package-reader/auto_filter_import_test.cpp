// The autoFilter element of a package as a record filter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "package-reader/AutoFilterImport.h"
#include "package-writer/TablePartWriter.h"
#include "package/XmlDocument.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Parses the text and hands its root element to readAutoFilter, returning the filter as JSON so
// that tests can compare whole structures. An empty result means no filter was read; XML that does
// not parse also gives an empty result but fails the test first, so the two cannot be confused.
std::optional<json> readFilterText(const std::string& xml) {
  Outcome<XmlDocument> document = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  EXPECT_TRUE(document.ok()) << xml;
  if (!document) return std::nullopt;
  const std::optional<RecordFilter> filter = readAutoFilter(document->root());
  if (!filter) return std::nullopt;
  return filter->json();
}

TEST(AutoFilterImport, ConditionsAreReadByColumnOfTheSheet) {
  const std::optional<json> filter = readFilterText(
      "<autoFilter ref=\"C1:H40\"><filterColumn colId=\"2\"><filters blank=\"1\"><filter val=\"a\"/><filter "
      "val=\"b\"/></filters></filterColumn><filterColumn colId=\"0\"><customFilters and=\"true\"><customFilter "
      "operator=\"greaterThan\" val=\"100\"/><customFilter operator=\"lessThan\" val=\"200\"/></customFilters>"
      "</filterColumn><filterColumn colId=\"x\"><filters><filter val=\"skipped\"/></filters></filterColumn>"
      "</autoFilter>");
  ASSERT_TRUE(filter);
  // The colId counts from the first column of ref, and the model counts from the sheet's column A.
  // The ref starts at C, index 2, so colId 2 becomes column 4 and colId 0 becomes column 2.
  // blank="1" turns into an empty string after the listed values, and="true" into any = false. The
  // column with colId "x" is dropped without setting hasUnsupportedCriteria.
  const json expected = {
      {"range", {{"start", {{"row", 0}, {"col", 2}}}, {"end", {{"row", 39}, {"col", 7}}}}},
      {"columns",
       {{{"column", 4}, {"operation", "equal"}, {"operand", ""}, {"any", false}, {"values", {"a", "b", ""}}},
        {{"column", 2},
         {"operation", "greaterThan"},
         {"operand", "100"},
         {"secondOperation", "lessThan"},
         {"secondOperand", "200"},
         {"any", false}}}},
      {"hasUnsupportedCriteria", false}};
  EXPECT_EQ(*filter, expected);
}

TEST(AutoFilterImport, WildcardsAndWhatTheModelCannotExpress) {
  struct Case {
    const char* column;
    json condition;  // null: no condition
    bool unsupported;
  };
  // Conditions are joined by "or" unless the element says otherwise, so any is true for a missing
  // attribute and for and="0", and false for and="1".
  const auto custom = [](const char* op, const char* operand, bool any = true) {
    return json{{"column", 0}, {"operation", op}, {"operand", operand}, {"any", any}};
  };
  // A star at both ends means contains, at the end beginsWith, at the start endsWith; "~*" is a
  // literal star, so "~*abc" is equality with "*abc". A wildcard elsewhere, as in "a*c" or "a?",
  // is kept as sourceOnly with its text and marks the filter unsupported. An element that yields
  // no condition at all leaves the columns empty but still sets the mark, so the loss stays
  // visible.
  const std::vector<Case> cases = {
      {"<customFilters><customFilter val=\"*abc*\"/></customFilters>", custom("contains", "abc"), false},
      {"<customFilters and=\"0\"><customFilter val=\"abc*\"/></customFilters>", custom("beginsWith", "abc"), false},
      {"<customFilters and=\"1\"><customFilter val=\"*abc\"/></customFilters>", custom("endsWith", "abc", false), false},
      {"<customFilters><customFilter val=\"~*abc\"/></customFilters>", custom("equal", "*abc"), false},
      {"<customFilters><customFilter val=\"a*c\"/></customFilters>", custom("sourceOnly", "a*c"), true},
      {"<customFilters><customFilter operator=\"notEqual\" val=\"a?\"/></customFilters>", custom("sourceOnly", "a?"), true},
      {"<customFilters/>", nullptr, true},
      {"<iconFilter iconSet=\"3TrafficLights1\" iconId=\"1\"/>", nullptr, true},
      {"<top10 val=\"10\"/>", nullptr, true},
  };
  for (const Case& c : cases) {
    const std::optional<json> filter =
        readFilterText(std::string("<autoFilter ref=\"A1:B9\"><filterColumn colId=\"0\">") + c.column +
                       "</filterColumn></autoFilter>");
    ASSERT_TRUE(filter) << c.column;
    EXPECT_EQ(filter->at("hasUnsupportedCriteria"), c.unsupported) << c.column;
    // A nullptr in the case table becomes a JSON null, which stands for a column that must not
    // appear in the result.
    if (c.condition.is_null()) EXPECT_TRUE(filter->at("columns").empty()) << c.column;
    else EXPECT_EQ(filter->at("columns"), json::array({c.condition})) << c.column;
  }
  // A date group keeps its listed values but cannot be applied again.
  const std::optional<json> dates = readFilterText(
      "<autoFilter ref=\"A1:B9\"><filterColumn colId=\"1\"><filters><filter val=\"x\"/><dateGroupItem year=\"2020\" "
      "dateTimeGrouping=\"year\"/></filters></filterColumn></autoFilter>");
  ASSERT_TRUE(dates);
  EXPECT_EQ(dates->at("hasUnsupportedCriteria"), true);
  // Only the plain value is listed; the 2020 date group shows up nowhere but in the unsupported
  // mark.
  EXPECT_EQ(dates->at("columns")[0].at("values"), json::array({"x"}));

  // A missing ref, a ref that is not a range and an empty node each give no filter at all, not a
  // filter with an empty range.
  EXPECT_FALSE(readFilterText("<autoFilter/>"));
  EXPECT_FALSE(readFilterText("<autoFilter ref=\"nonsense\"/>"));
  EXPECT_FALSE(readAutoFilter(pugi::xml_node()));
}

// A column element without criteria only says how its button shows (a table's hidden button, a
// button not shown over merged cells): it hides no row, so the filter is neither active nor
// beyond the model, and a rewrite of the filter writes the buttons back on their columns.
TEST(AutoFilterImport, ButtonsWithoutCriteriaFilterNothingAndAreWrittenBack) {
  const std::optional<json> filter = readFilterText(
      "<autoFilter ref=\"B1:D9\"><filterColumn colId=\"0\" hiddenButton=\"1\"/><filterColumn colId=\"1\"/>"
      "<filterColumn colId=\"2\" showButton=\"0\"><filters><filter val=\"x\"/></filters></filterColumn></autoFilter>");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->at("hasUnsupportedCriteria"), false);
  // The ref starts at B, index 1, so colId 2 is column 3. It is the one column with criteria and
  // appears in both lists, while colId 1 has neither criteria nor button attributes and leaves no
  // trace.
  EXPECT_EQ(filter->at("columns"),
            json::array({json{{"column", 3}, {"operation", "equal"}, {"operand", ""}, {"any", false}, {"values", {"x"}}}}));
  EXPECT_EQ(filter->at("buttons"),
            json::array({json{{"column", 1}, {"hiddenButton", true}}, json{{"column", 3}, {"showButton", false}}}));

  // Written again one column further on, as an inserted column leaves it.
  json moved = *filter;
  // The model holds sheet columns, so the range, the condition and both buttons must move
  // together. The written colIds are differences from the range start, 2 - 2 = 0 and 4 - 2 = 2,
  // and so stay as they were; moving just the range would shift them.
  moved["range"]["start"]["col"] = 2;
  moved["range"]["end"]["col"] = 4;
  moved["columns"][0]["column"] = 4;
  moved["buttons"][0]["column"] = 2;
  moved["buttons"][1]["column"] = 4;
  pugi::xml_document document;
  pugi::xml_node worksheet = document.append_child("worksheet");
  writeAutoFilter(RecordFilter(moved), worksheet);
  std::ostringstream written;
  // Raw format writes no indentation or line breaks, which the exact text comparison needs.
  worksheet.first_child().print(written, "", pugi::format_raw);
  // Column E has a button setting and a condition, and both must end up in a single filterColumn
  // element. Nothing is written for colId 1, since nothing was kept for it.
  EXPECT_EQ(written.str(),
            "<autoFilter ref=\"C1:E9\"><filterColumn colId=\"0\" hiddenButton=\"1\"/><filterColumn colId=\"2\" "
            "showButton=\"0\"><filters><filter val=\"x\"/></filters></filterColumn></autoFilter>");
}

}  // namespace
}  // namespace tarnell
