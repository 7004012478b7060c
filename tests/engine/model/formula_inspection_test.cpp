// Formula inspection finds the rectangles a reference-returning call reads whatever the
// model's language names the call.
#include <gtest/gtest.h>

#include "../user_input/user_input_fixture.h"

namespace vantrel::testing {
namespace {

TEST(FormulaInspection, ReferenceCallsAreFoundInEveryLanguage) {
  struct Case {
    const char* locale;
    const char* formula;
  };
  // The German row differs in function names and in the argument separator, and must lead to the
  // same rectangles.
  for (const Case& c : {Case{"en", "=SUM(INDIRECT(\"A1:A2\"))+SUM(OFFSET(A1,2,0,1,2))"},
                        Case{"de", "=SUMME(INDIREKT(\"A1:A2\"))+SUMME(BEREICH.VERSCHIEBEN(A1;2;0;1;2))"}}) {
    SCOPED_TRACE(c.locale);
    Model model = make_input_model(c.locale, c.locale);
    ASSERT_TRUE(model.set_user_input(0, 1, 1, "1").ok());
    ASSERT_TRUE(model.set_user_input(0, 2, 1, "2").ok());
    ASSERT_TRUE(model.set_user_input(0, 1, 4, c.formula).ok());
    model.evaluate_workbook();
    Result<FormulaInspection> inspected = model.inspect_formula(0, 1, 4, false);
    ASSERT_TRUE(inspected.ok()) << inspected.error().message;
    // Each entry is the sheet, then first row and column, then last row and column: A1:A2 from the
    // text given to INDIRECT, A3:B3 from OFFSET (two rows down, one high, two wide), and A1 as
    // OFFSET's own argument.
    EXPECT_EQ(inspected->references,
              (std::vector<InspectedReference>{{0, 1, 1, 2, 1}, {0, 3, 1, 3, 2}, {0, 1, 1, 1, 1}}));
  }
}

}  // namespace
}  // namespace vantrel::testing
