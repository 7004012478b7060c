// The application's function catalog loaded from the real engine, and the name mapping that
// writes formulas with the names workbook files store.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "calculation/FormulaPattern.h"
#include "calculation/FunctionCatalog.h"

namespace tarnell {
namespace {

// Checks what the real engine reports: first a catalog loaded afresh, then the shared one from
// functionCatalog(), whose names are used to rewrite typed formulas. Both tests expect 497
// functions, so an engine that gains or loses one fails them until the number is changed in both
// places.
TEST(EngineFunctionCatalog, LoadsEveryFunctionOfTheEngine) {
  const FunctionCatalog catalog = loadFunctionCatalog();
  EXPECT_EQ(catalog.size(), 497u);
  const std::pair<const char*, const char*> cases[] = {
      {"SUM", "SUM"},
      {"XLOOKUP", "_xlfn.XLOOKUP"},
      {"SORT", "_xlfn._xlws.SORT"},
      {"CEILING.MATH", "_xlfn.CEILING.MATH"},
      {"FLOOR", "FLOOR"},
  };
  for (const auto& [name, xlsx] : cases) {
    const std::string* fileName = catalog.fileName(name);
    // Stops the test on a missing name, since the next line reads through the pointer.
    ASSERT_NE(fileName, nullptr) << name;
    EXPECT_EQ(*fileName, xlsx) << name;
  }
  EXPECT_EQ(catalog.fileName("NOSUCHFUNCTION"), nullptr);
}

TEST(EngineFunctionCatalog, TheProcessCatalogMapsTypedNamesToFileNames) {
  // Checked first because an empty catalog leaves names as typed, which would fail the rows below
  // for a less obvious reason.
  ASSERT_EQ(functionCatalog().size(), 497u);
  const std::pair<const char*, const char*> cases[] = {
      {"=xlookup(1,A1:A3,B1:B3)+sum(1)", "=_xlfn.XLOOKUP(1,A1:A3,B1:B3)+SUM(1)"},
      {"=filter(A1:A3,B1:B3)", "=_xlfn._xlws.FILTER(A1:A3,B1:B3)"},
      {"=Gamma.Dist(1,2,3,TRUE)+gamma.inv(0.5,2,3)", "=_xlfn.GAMMA.DIST(1,2,3,TRUE)+_xlfn.GAMMA.INV(0.5,2,3)"},
      {"=ceiling(2.5,1)+gammaln(3)+days(2,1)", "=CEILING(2.5,1)+GAMMALN(3)+_xlfn.DAYS(2,1)"},
      {"=myFunction(1)", "=myFunction(1)"},
  };
  for (const auto& [typed, stored] : cases)
    EXPECT_EQ(mapFunctionNamesOutsideQuotes(typed, functionNamePattern()), stored) << typed;
}

}  // namespace
}  // namespace tarnell
