// The strict JSON command readers: the shared rules (keys, duplicates, integer types, array
// form, nesting) and each command type's fields.
#include "commands/command_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnell::service {
namespace {

// Puts all opening brackets before all closing ones, so depth 2 gives "[[]]". The result is
// balanced JSON, which leaves depth as the property under test.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Compares whole commands, so a field read into the wrong place fails as well. The rows show that
// key order is free, that an unknown key is skipped whatever its value holds, and that "Sheet"
// counts as unknown because keys match by exact case. The array form takes its values by position:
// sheet, row, column, kind. 4294967295 is the largest unsigned 32-bit value, and -0 reads as 0
// although -1 is refused.
TEST(AuditCommandReader, AcceptsObjectAndArrayForms) {
  const AuditCommand expected{0, 1, 1, "precedents"};
  struct Case {
    const char* text;
    AuditCommand expected;
  };
  const Case cases[] = {
      {R"({"sheet":0,"row":1,"column":1,"kind":"precedents"})", expected},
      {R"({"kind":"precedents","column":1,"row":1,"sheet":0})", expected},
      {R"({"sheet":0,"row":1,"column":1,"kind":"precedents","extra":[1,2]})", expected},
      {R"({"sheet":0,"row":1,"column":1,"kind":"precedents","Sheet":"ignored","x":{"a":null}})", expected},
      {" \n\t{\"sheet\":0,\"row\":1,\"column\":1,\"kind\":\"precedents\"}\r\n ", expected},
      {R"([0,1,1,"dependents"])", {0, 1, 1, "dependents"}},
      {R"({"sheet":4294967295,"row":0,"column":4294967295,"kind":""})", {4294967295u, 0, 4294967295u, ""}},
      {R"({"sheet":-0,"row":1,"column":1,"kind":"evaluate"})", {0, 1, 1, "evaluate"}},
  };
  for (const Case& c : cases) {
    // A refused text comes back as an empty optional, so the check has to stop the test before the
    // value is dereferenced.
    const std::optional<AuditCommand> read = read_audit_command(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// These texts start from forms that are otherwise accepted and break a rule, so a refusal points
// at that rule. Integer fields judge the written form and not just the value: 1.0 and 1e0 equal 1
// and are still refused. A top-level null, a bare string and a leading comment are refused too.
TEST(AuditCommandReader, RefusesWhatBreaksTheRules) {
  const char* cases[] = {
      R"({"sheet":0,"sheet":1,"row":1,"column":1,"kind":"precedents"})",  // key given twice
      R"({"sheet":0,"row":1.0,"column":1,"kind":"precedents"})",          // fraction form
      R"({"sheet":0,"row":1e0,"column":1,"kind":"precedents"})",          // exponent form
      R"({"sheet":-1,"row":1,"column":1,"kind":"precedents"})",           // negative
      R"({"sheet":"0","row":1,"column":1,"kind":"precedents"})",          // quoted
      R"({"sheet":0,"row":1,"column":1})",                                // missing field
      R"({"sheet":0,"row":1,"column":1,"kind":null})",                    // required given null
      R"({"sheet":0,"row":1,"column":1,"kind":1})",                       // wrong type
      R"({"sheet":0,"row":1,"column":1,"kind":true})",
      R"({"sheet":4294967296,"row":1,"column":1,"kind":"precedents"})",   // beyond 32 bits
      R"({"sheet":0,"row":18446744073709551616,"column":1,"kind":"precedents"})",  // beyond 64 bits
      R"({"SHEET":0,"row":1,"column":1,"kind":"precedents"})",            // keys match exactly
      R"([0,1,1])",                                                       // short array
      R"([0,1,1,"dependents",5])",                                        // long array
      R"({"sheet":0,"row":1,"column":1,"kind":"precedents"} x)",          // trailing text
      R"({"sheet":0,"row":1,"column":1,"kind":"precedents"}{})",          // two documents
      R"({"sheet":0,"row":1,"column":1,"kind":"precedents",})",           // syntax
      R"({"sheet":0,"row":1,"column":1,"kind":"prec\ud800"})",            // lone surrogate escape
      R"("precedents")",
      "",
      "null",
      "// comment\n[0,1,1,\"evaluate\"]",
  };
  // EXPECT lets the loop go on after a failure, so one run reports every text that was wrongly
  // accepted.
  for (const char* text : cases) EXPECT_FALSE(read_audit_command(text)) << text;
}

// The nested arrays sit under the unknown key "x", so the limit has to hold for values that are
// skipped as well as for fields that are stored.
TEST(CommandReaders, NestingIsLimitedTo128Levels) {
  // The object itself is the first level, so 127 arrays inside it make 128.
  const std::string deepest = R"({"sheet":0,"row":1,"column":1,"kind":"evaluate","x":)" + nested_arrays(127) + "}";
  // The object plus 128 arrays makes 129 levels, one more than the limit.
  const std::string too_deep = R"({"sheet":0,"row":1,"column":1,"kind":"evaluate","x":)" + nested_arrays(128) + "}";
  EXPECT_TRUE(read_audit_command(deepest));
  EXPECT_FALSE(read_audit_command(too_deep));
  // A list of lists would be refused as an audit command at any depth. What counts here is that
  // the call returns at all, without using up the stack on 100,000 levels.
  EXPECT_FALSE(read_audit_command(nested_arrays(100'000)));  // deep hostile input ends quickly
  // The brackets are never closed here, and a different reader is called, so the depth rule is
  // checked outside the audit reader too.
  EXPECT_FALSE(read_conditional_command(std::string(200'000, '[')));
}

// One reader serves both commands: the value of "kind" selects which alternative of the variant is
// filled and which fields are required.
TEST(WhatIfCommandReader, ReadsGoalSeekAndSensitivity) {
  // Target is given as an object and changing as an array, so both coordinate forms may be mixed
  // in one command. Floating-point fields take integer, fraction and exponent notation alike,
  // unlike the integer fields: 100 is accepted as it stands and 1E3 reads as 1000.
  const std::optional<Command> goal = read_what_if_command(
      R"({"kind":"goal_seek","target":{"sheet":0,"row":3,"column":2},"changing":[0,1,1],)"
      R"("goal":100,"tolerance":1e-7,"lower":-1.5,"upper":1E3})");
  ASSERT_TRUE(goal);
  // std::get throws if the variant holds the other command, so this line also checks the choice
  // made from "kind". The parentheses around the braced value keep the macro from splitting it at
  // its commas.
  EXPECT_EQ(std::get<GoalSeekCommand>(*goal), (GoalSeekCommand{{0, 3, 2}, {0, 1, 1}, 100, 1e-7, -1.5, 1000}));

  const std::optional<Command> table =
      read_what_if_command(R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":[1,2.5,-3]})");
  ASSERT_TRUE(table);
  const SensitivityCommand& s = std::get<SensitivityCommand>(*table);
  EXPECT_EQ(s.values, (std::vector<double>{1, 2.5, -3}));
  // Both optional fields were left out of the text and must come back without a value, which is
  // not the same as an empty list.
  EXPECT_FALSE(s.second);
  EXPECT_FALSE(s.second_values);

  // "goal" holds a string where a goal seek needs a number, yet it does no harm: it is not a field
  // of a sensitivity command, so it is skipped like any unknown key. Row -4 is kept, since rows
  // are signed and the reader leaves the range of the sheet unchecked.
  const std::optional<Command> crossed = read_what_if_command(
      R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":[1],)"
      R"("second":{"sheet":1,"row":-4,"column":5},"second_values":[],"goal":"ignored"})");
  ASSERT_TRUE(crossed);
  const SensitivityCommand& c = std::get<SensitivityCommand>(*crossed);
  EXPECT_EQ(c.second, (Coordinate{1, -4, 5}));
  // The optional must hold an empty list here. One without a value would compare unequal, so this
  // separates "second_values":[] from a key that was left out.
  EXPECT_EQ(c.second_values, std::vector<double>{});

  // Null in an optional field means the same as leaving the key out, whereas null in a required
  // field refuses the command. An empty "values" list is accepted.
  const std::optional<Command> nulls = read_what_if_command(
      R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":[],"second":null,"second_values":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(std::get<SensitivityCommand>(*nulls).second);

  // The array form starts with the kind.
  const std::optional<Command> array = read_what_if_command(R"(["goal_seek",[0,3,2],[0,1,1],100,0.001,-10,10])");
  // After the kind come target, changing, goal, tolerance, lower and upper, in the same order as
  // the fields of the expected command.
  ASSERT_TRUE(array);
  EXPECT_EQ(std::get<GoalSeekCommand>(*array), (GoalSeekCommand{{0, 3, 2}, {0, 1, 1}, 100, 0.001, -10, 10}));
}

// Checks both ends of the signed 32-bit range and the first value beyond each. A value outside
// must refuse the command and not wrap round to a row of the other sign.
TEST(CommandReaders, SignedFieldsTake32BitValues) {
  // Splices the row into the JSON as raw text, so numbers too large for an integer type can be
  // tried as well. An empty result means the whole command was refused, not that the row was
  // missing.
  auto coordinate_row = [](const std::string& row) -> std::optional<std::int64_t> {
    const auto command = read_what_if_command(R"({"kind":"sensitivity","target":[0,)" + row +
                                              R"(,2],"changing":[0,1,1],"values":[1]})");
    if (!command) return std::nullopt;
    return std::get<SensitivityCommand>(*command).target.row;
  };
  EXPECT_EQ(coordinate_row("2147483647"), 2147483647);
  // The LL suffix matters: 2147483648 does not fit a 32-bit int, and the minus sign is applied
  // only after the literal has been given its type.
  EXPECT_EQ(coordinate_row("-2147483648"), -2147483648LL);
  EXPECT_EQ(coordinate_row("0"), 0);
  EXPECT_FALSE(coordinate_row("2147483648"));
  EXPECT_FALSE(coordinate_row("-2147483649"));
  // This is 2^63, one beyond the signed 64-bit range, so it also tests a number that cannot first
  // be read as a signed 64-bit value and then narrowed.
  EXPECT_FALSE(coordinate_row("9223372036854775808"));
}

// Compares the complete commands, so the two ways to write a coordinate must leave no trace in the
// result.
TEST(WhatIfCommandReader, CoordinateArrayEqualsObject) {
  const auto a = read_what_if_command(R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":[1]})");
  const auto b = read_what_if_command(
      R"({"kind":"sensitivity","target":{"sheet":0,"row":3,"column":2},"changing":[0,1,1],"values":[1]})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(WhatIfCommandReader, RefusesMissingFieldsAndUnknownKinds) {
  const std::vector<std::string> fields = {R"("target":[0,3,2])", R"("changing":[0,1,1])", R"("goal":1)",
                                           R"("tolerance":0.1)",  R"("lower":0)",          R"("upper":9)"};
  // Each pass leaves out one of the six fields and keeps the kind. With skip at 0 the text has no
  // target but still has changing, goal, tolerance, lower and upper, so a refusal shows that the
  // skipped field is required.
  for (std::size_t skip = 0; skip < fields.size(); ++skip) {
    std::string text = R"({"kind":"goal_seek")";
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (i != skip) text += "," + fields[i];
    text += "}";
    EXPECT_FALSE(read_what_if_command(text)) << text;
  }
  // The kind must be present, be a string, match by exact case and appear once, even when the
  // repeated value is the same. One bad element refuses a whole list, as "2" does in [1,"2"].
  // Coordinates need three integers and a sheet that is not negative. 1e400 is beyond the largest
  // double, about 1.8e308, and is refused rather than read as infinity.
  const char* cases[] = {
      R"({"target":[0,3,2],"changing":[0,1,1],"values":[1]})",
      R"({"kind":"Goal_Seek","target":[0,3,2],"changing":[0,1,1],"goal":1,"tolerance":1,"lower":0,"upper":1})",
      R"({"kind":"goal_seek","kind":"goal_seek","target":[0,3,2],"changing":[0,1,1],"goal":1,"tolerance":1,"lower":0,"upper":1})",
      R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":[1,"2"]})",
      R"({"kind":"sensitivity","target":[0,3],"changing":[0,1,1],"values":[1]})",
      R"({"kind":"sensitivity","target":[-1,3,2],"changing":[0,1,1],"values":[1]})",
      R"({"kind":"sensitivity","target":[0,3.5,2],"changing":[0,1,1],"values":[1]})",
      R"({"kind":"sensitivity","target":[0,3,2],"changing":[0,1,1],"values":1})",
      R"({"kind":7})",
      R"([])",
      R"({"kind":"goal_seek","target":[0,3,2],"changing":[0,1,1],"goal":1e400,"tolerance":1,"lower":0,"upper":1})",
  };
  for (const char* text : cases) EXPECT_FALSE(read_what_if_command(text)) << text;
}

// The two probes use the object form and the array form in one list. The array order is id, sheet,
// origin_row, origin_column, formula, cells.
TEST(ConditionalCommandReader, ReadsAListOfProbes) {
  const auto probes = read_conditional_command(
      R"([{"id":"r1","sheet":0,"origin_row":2,"origin_column":3,"formula":"=A2>5","cells":[[2,3],[-1,0]]},)"
      R"(["r2",1,1,1,"B1",[]]])");
  ASSERT_TRUE(probes);
  // The size is checked with ASSERT because the next lines index the list.
  ASSERT_EQ(probes->size(), 2u);
  EXPECT_EQ((*probes)[0], (ConditionalProbe{"r1", 0, 2, 3, "=A2>5", {{2, 3}, {-1, 0}}}));
  EXPECT_EQ((*probes)[1], (ConditionalProbe{"r2", 1, 1, 1, "B1", {}}));
  // An empty list is a valid command with no probes: the result holds an empty vector, where a
  // refusal would hold nothing.
  EXPECT_EQ(read_conditional_command("[]"), std::vector<ConditionalProbe>{});

  // A cell is exactly a pair written as an array. Unlike a coordinate it has no object form, so
  // {"row":1,"column":1} is refused, and so is a triple.
  const char* refused[] = {
      R"({"id":"r1","sheet":0,"origin_row":2,"origin_column":3,"formula":"=1","cells":[]})",  // not a list
      R"([{"id":"r1","sheet":0,"origin_row":2,"origin_column":3,"formula":"=1","cells":[[1,2,3]]}])",
      R"([{"id":"r1","sheet":0,"origin_row":2,"origin_column":3,"formula":"=1","cells":[{"row":1,"column":1}]}])",
      R"([{"id":5,"sheet":0,"origin_row":2,"origin_column":3,"formula":"=1","cells":[]}])",
      R"([{"id":"r1","sheet":0,"origin_row":2,"origin_column":3,"formula":"=1"}])",
  };
  for (const char* text : refused) EXPECT_FALSE(read_conditional_command(text)) << text;
}

TEST(TransformCommandReaders, ReadReferenceAndGeometryOperations) {
  // The position -2 is read as given: the reader checks type and shape, not whether the row
  // exists.
  const auto structure = read_reference_operation(
      R"({"action":"insert_rows","sheet":1,"at":-2,"count":3,"name":"",)"
      R"("probes":[{"key":"k","formula":"=A1","sheet":0,"row":1,"column":1,"new_row":4,"new_column":1}]})");
  ASSERT_TRUE(structure);
  // The expected probe lists key, formula, sheet, row, column, new row, new column and new sheet.
  // The last pair of braces is the empty list of further steps, because "then" was left out.
  EXPECT_EQ(*structure, (ReferenceOperation{"insert_rows", 1, -2, 3, "", {{"k", "=A1", 0, 1, 1, 4, 1, std::nullopt}}, {}}));
  // Further row edits of the same sheet travel in one command, each with its own probes.
  const auto batched = read_reference_operation(
      R"({"action":"insert_rows","sheet":0,"at":4,"count":1,"name":"","probes":[],)"
      R"("then":[{"action":"delete_rows","at":9,"count":2,"probes":[{"key":"r","row":1,"column":0,"new_row":1,"new_column":0}],)"
      R"("dropped":["s"]},{"action":"insert_rows","at":1,"count":1}]})");
  ASSERT_TRUE(batched);
  ASSERT_EQ(batched->then.size(), 2u);
  // A step's probe is shorter than one of the first edit: key, old row and column, new row and
  // column, with no formula or sheet.
  EXPECT_EQ(batched->then[0], (ReferenceStep{"delete_rows", 9, 2, {{"r", 1, 0, 1, 0}}, {"s"}}));
  // Probes and dropped may be left out of a step and then read as empty lists. The action may not,
  // as the refusal below shows.
  EXPECT_EQ(batched->then[1], (ReferenceStep{"insert_rows", 1, 1, {}, {}}));
  EXPECT_FALSE(read_reference_operation(
      R"({"action":"insert_rows","sheet":0,"at":4,"count":1,"name":"","probes":[],"then":[{"at":9,"count":2}]})"));
  // A structure edit keeps probes on their sheet: a new sheet is no field of its probes.
  const auto skipped = read_reference_operation(
      R"({"action":"insert_rows","sheet":1,"at":2,"count":3,"name":"",)"
      R"("probes":[{"key":"k","formula":"=A1","sheet":0,"row":1,"column":1,"new_row":4,"new_column":1,"new_sheet":1}]})");
  ASSERT_TRUE(skipped);
  // The command is accepted because "new_sheet" is treated as an unknown key here, so its value 1
  // must not reach the probe.
  EXPECT_FALSE(skipped->probes[0].new_sheet);
  // The same extra value in array form has no key to be skipped by. It makes an eighth element
  // where a structure probe has seven, so the command is refused for its length.
  EXPECT_FALSE(read_reference_operation(
      R"({"action":"insert_rows","sheet":1,"at":2,"count":3,"name":"","probes":[["k","=A1",0,1,1,4,1,1]]})"));
  // The first edit must carry "probes", even as an empty list, although the steps under "then" may
  // leave it out.
  EXPECT_FALSE(read_reference_operation(R"({"action":"insert_rows","sheet":1,"at":2,"count":3,"name":""})"));
  EXPECT_FALSE(read_reference_operation(
      R"({"action":"x","sheet":0,"at":1,"count":1,"name":"","probes":[{"key":"k","formula":"=A1","sheet":0,"row":1,"column":1,"new_row":4}]})"));

  // Probes of a geometry command do have a new sheet. The first gives it by key, and the second is
  // an array of seven values that stops before it, so a trailing optional field may be missing
  // from the array form.
  const auto move = read_geometry_operation(
      R"({"action":"move_cells","sheet":0,"row":1,"column":1,"height":2,"width":2,"target_row":5,)"
      R"("target_column":5,"probes":[{"key":"a","formula":"=B2","sheet":0,"row":1,"column":1,"new_row":5,)"
      R"("new_column":5,"new_sheet":2},["b","=C3",0,2,2,6,6]]})");
  ASSERT_TRUE(move);
  EXPECT_FALSE(move->target_sheet);
  ASSERT_EQ(move->probes.size(), 2u);
  EXPECT_EQ(move->probes[0].new_sheet, std::optional<std::uint32_t>(2));
  EXPECT_FALSE(move->probes[1].new_sheet);

  // In the array form the optional target sheet comes before target row and target column, so 3 is
  // the sheet and 5,5 the cell. The refusal that follows puts -3 in that place: being optional
  // does not excuse a value of the wrong range.
  const auto other_sheet = read_geometry_operation(
      R"(["move_cells",0,1,1,2,2,3,5,5,[]])");
  ASSERT_TRUE(other_sheet);
  EXPECT_EQ(other_sheet->target_sheet, std::optional<std::uint32_t>(3));
  EXPECT_FALSE(read_geometry_operation(R"(["move_cells",0,1,1,2,2,-3,5,5,[]])"));
  // Target_column is missing here while target_row is given, and the command is refused.
  EXPECT_FALSE(read_geometry_operation(R"({"action":"delete_up","sheet":0,"row":1,"column":1,"height":2,"width":2,"target_row":5,"probes":[]})"));
}

// Headers and totals default to 0 and filtered to false, both when the key is absent, as in table
// T, and when it is null, as in U. The array form of V gives name, sheet, reference, headers,
// totals, columns and filtered.
TEST(InputTableReader, OptionalFieldsDefault) {
  const auto tables = read_input_tables(
      R"([{"name":"T","sheet":"S","reference":"A1:B3","columns":["a","b"]},)"
      R"({"name":"U","sheet":"S","reference":"D1:D9","headers":null,"totals":1,"columns":[],"filtered":null},)"
      R"(["V","S","F1:G2",1,0,["x","y"],true]])");
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, (std::vector<InputTable>{{"T", "S", "A1:B3", 0, 0, {"a", "b"}, false},
                                              {"U", "S", "D1:D9", 0, 1, {}, false},
                                              {"V", "S", "F1:G2", 1, 0, {"x", "y"}, true}}));
  // A default covers a missing value, not a wrong one: 1 is no boolean for filtered, and -1 is no
  // count for totals. The reference has no default, so a table without one refuses the whole list.
  const char* refused[] = {
      "{}",
      R"([{"name":"T","sheet":"S","reference":"A1","columns":[1]}])",
      R"([{"name":"T","sheet":"S","reference":"A1","columns":[],"filtered":1}])",
      R"([{"name":"T","sheet":"S","reference":"A1","columns":[],"totals":-1}])",
      R"([{"name":"T","sheet":"S","columns":[]}])",
  };
  for (const char* text : refused) EXPECT_FALSE(read_input_tables(text)) << text;
}

}  // namespace
}  // namespace tarnell::service
