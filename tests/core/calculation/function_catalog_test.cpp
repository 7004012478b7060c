// The function catalog read from the engine's text, and the mapping of function names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calculation/FunctionCatalog.h"

namespace tarnell {
namespace {

// Builds function catalogs from small JSON texts and checks how names are looked up and rewritten
// with them. The text goes through FunctionCatalog::fromEngineText, either directly or by way of
// loadFunctionCatalog with an export and a release function, and the fixture hands the resulting
// catalog to the name mapping. The loading test steers its two functions through the globals
// exported and released, so it sets both before the first call. This text holds names stored
// plain, with "_xlfn." and with "_xlfn._xlws.".
constexpr const char* kCatalogText =
    R"({"functions":[{"name":"SUM","xlsx":"SUM"},{"name":"SORT","xlsx":"_xlfn._xlws.SORT"},)"
    R"({"name":"XLOOKUP","xlsx":"_xlfn.XLOOKUP"},{"name":"CEILING.MATH","xlsx":"_xlfn.CEILING.MATH"},)"
    R"({"name":"FILTER","xlsx":"_xlfn._xlws.FILTER"},{"name":"LOG10","xlsx":"LOG10"}]})";

class FunctionNameMapping : public ::testing::Test {
 protected:
  FunctionCatalog catalog = FunctionCatalog::fromEngineText(kCatalogText);
  // Passes the fixture's catalog explicitly, so the results do not depend on the functions the
  // real engine has.
  std::string mapped(const std::string& formula) {
    return mapFunctionNamesOutsideQuotes(formula, functionNamePattern(), catalog);
  }
};

// Five entries leave two functions: one lacks its file name, one lacks its name, and SUM comes
// twice. Further text members such as "note" and other top-level members are passed over.
TEST(FunctionCatalogText, ReadsNameAndFileNamePairs) {
  const auto catalog = FunctionCatalog::fromEngineText(
      R"({"functions":[{"name":"SUM","xlsx":"SUM"},{"name":"XLOOKUP","xlsx":"_xlfn.XLOOKUP","note":"x"},)"
      R"({"name":"ONLY"},{"xlsx":"_xlfn.ORPHAN"},{"name":"SUM","xlsx":"SUM2"}],"other":[1,{"a":null}]})");
  EXPECT_EQ(catalog.size(), 2u);
  ASSERT_NE(catalog.fileName("XLOOKUP"), nullptr);
  EXPECT_EQ(*catalog.fileName("XLOOKUP"), "_xlfn.XLOOKUP");
  ASSERT_NE(catalog.fileName("SUM"), nullptr);
  EXPECT_EQ(*catalog.fileName("SUM"), "SUM2");  // the later entry wins
  EXPECT_EQ(catalog.fileName("ONLY"), nullptr);
  EXPECT_EQ(catalog.fileName("sum"), nullptr);  // keys are the engine's spelling
  EXPECT_EQ(catalog.functionNames(), (std::vector<std::string>{"SUM", "XLOOKUP"}));
}

// Reading is all or nothing: one bad entry also discards the good SUM before it. A missing member
// only skips its entry, as above, but a member that is not text, even an unneeded one like "n":1,
// voids the whole catalog.
TEST(FunctionCatalogText, AnyOtherShapeGivesAnEmptyCatalog) {
  const char* texts[] = {
      "",
      "not json",
      "[]",
      "\"functions\"",
      "{}",
      R"({"error":"Calculation engine stopped unexpectedly; workbook contents are intact."})",
      R"({"functions":{}})",
      R"({"functions":"SUM"})",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"},"AVERAGE"]})",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"},{"name":"MAX","xlsx":"MAX","n":1}]})",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"},{"name":"MAX","xlsx":["MAX"]}]})",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"},{"name":null,"xlsx":"MAX"}]})",
      R"({"functions":[[{"name":"SUM","xlsx":"SUM"}]]})",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"}]} trailing)",
      R"({"functions":[{"name":"SUM","xlsx":"SUM"}])",
  };
  for (const char* text : texts) EXPECT_TRUE(FunctionCatalog::fromEngineText(text).empty()) << text;
}

// Stand-ins for the engine's export: texts allocated as the engine does, and a count of the
// texts handed back.
int released = 0;
// The text the next export call copies; null stands for an engine that returns nothing.
const char* exported = nullptr;
char* exportText() {
  if (exported == nullptr) return nullptr;
  // The caller owns this copy. It has to come from malloc because releaseText gives it to
  // std::free, and the extra byte holds the closing null.
  char* text = static_cast<char*>(std::malloc(std::strlen(exported) + 1));
  std::strcpy(text, exported);
  return text;
}
void releaseText(char* text) {
  ++released;
  std::free(text);
}

// The count is global, so it is reset first. It then runs 1, 2, 2: a text is handed back once
// whether or not it holds a catalog, and a null result is not handed back at all.
TEST(FunctionCatalogText, LoadingHandsTheEngineTextBack) {
  released = 0;
  exported = kCatalogText;
  const auto catalog = loadFunctionCatalog(&exportText, &releaseText);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(catalog.size(), 6u);

  exported = R"({"error":"This engine call is not available in this version."})";
  EXPECT_TRUE(loadFunctionCatalog(&exportText, &releaseText).empty());
  EXPECT_EQ(released, 2);

  exported = nullptr;  // no result at all: nothing to hand back, an empty catalog
  EXPECT_TRUE(loadFunctionCatalog(&exportText, &releaseText).empty());
  EXPECT_EQ(released, 2);
}

// Comparing addresses shows that both calls return the same object, not two equal catalogs.
TEST(FunctionCatalogText, TheProcessCatalogIsLoadedOnce) {
  const FunctionCatalog& first = functionCatalog();
  EXPECT_EQ(&first, &functionCatalog());
}

// A known name is matched in any letter case and with or without its prefix, then written as the
// catalog has it: "_xlfn.sort" becomes "_xlfn._xlws.SORT". Names inside quotes or brackets stay,
// even after a quote that never closes, and in "T[a']sort(1)]" the apostrophe keeps the first "]"
// from ending the bracket. A name that is the tail of a longer one, as in "X.sort", is left alone.
TEST_F(FunctionNameMapping, WritesTheFileFormatNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"=sort(A1:A3)", "=_xlfn._xlws.SORT(A1:A3)"},
      {"=_xlfn._xlws.SORT(A1:A3)", "=_xlfn._xlws.SORT(A1:A3)"},
      {"=_xlfn.sort(A1:A3)", "=_xlfn._xlws.SORT(A1:A3)"},
      {"=XLOOKUP (1,A1:A3,B1:B3)", "=_xlfn.XLOOKUP (1,A1:A3,B1:B3)"},
      {"=ceiling.math(2)+Sum(1)", "=_xlfn.CEILING.MATH(2)+SUM(1)"},
      {"=myFunc(1)+Total", "=myFunc(1)+Total"},
      {"=SUM(A1)+IF(B1>0,1,2)", "=SUM(A1)+IF(B1>0,1,2)"},
      {"=IF(B1>0,1,2)+Sum (1)", "=IF(B1>0,1,2)+SUM (1)"},
      {"=IF(1,2,3)+X.sort(1)+sort\t(1)", "=IF(1,2,3)+X.sort(1)+_xlfn._xlws.SORT\t(1)"},
      {"=\"sort(1)\"&sort(1)", "=\"sort(1)\"&_xlfn._xlws.SORT(1)"},
      {"='sort(x'!A1+SUM(1)", "='sort(x'!A1+SUM(1)"},
      {"=Table1[[sort(x]]]+sort(1)", "=Table1[[sort(x]]]+_xlfn._xlws.SORT(1)"},
      {"=SUM(1)&\"sort(1)", "=SUM(1)&\"sort(1)"},
      {"=T[a']sort(1)]+sort(1)", "=T[a']sort(1)]+_xlfn._xlws.SORT(1)"},
      {"=ÄSORT(1)+X.SORT(1)+_SORT(1)", "=ÄSORT(1)+X.SORT(1)+_SORT(1)"},
  };
  for (const auto& [formula, expected] : cases) {
    const std::string once = mapped(formula);
    EXPECT_EQ(once, expected) << formula;
    // Catches a prefix written twice, which a formula mapped again on a later pass would otherwise
    // collect.
    EXPECT_EQ(mapped(once), once) << formula;  // mapping again changes nothing
  }
}

TEST_F(FunctionNameMapping, AnEmptyCatalogLeavesNamesAsTyped) {
  EXPECT_EQ(mapFunctionNamesOutsideQuotes("=sort(A1:A3)", functionNamePattern(), FunctionCatalog()), "=sort(A1:A3)");
  // Takes a piece of formula without its "=", and maps it with the catalog given.
  EXPECT_EQ(mapCatalogFunctionNames("sort(1)", functionNamePattern(), catalog), "_xlfn._xlws.SORT(1)");
}

// Letter case, a prefix and a space before the parenthesis do not hide a call, but the whole name
// must match: XSORT and SORTED do not count as SORT.
TEST(DynamicArrayFunctions, AreFoundOutsideQuotesOnly) {
  EXPECT_EQ(dynamicArrayFunctionNames().size(), 24u);
  const std::pair<const char*, bool> cases[] = {
      {"=SORT(A1:A3)", true},
      {"=_xlfn._xlws.filter(A1:A3,B1:B3)", true},
      {"=sequence (3)", true},
      {"=SUM(A1:A3)", false},
      {"=\"SORT(1)\"", false},
      {"='UNIQUE(x'!A1", false},
      {"=T[[SORT(]]]", false},
      {"=XSORT(1)", false},
      {"=ÄSORT(1)", false},
      {"=SORTED(1)", false},
  };
  for (const auto& [formula, uses] : cases)
    EXPECT_EQ(usesDynamicArrayFunctionOutsideQuotes(formula, dynamicArrayDetectionPattern()), uses) << formula;
}

// The known names come first and the formula's names second. A formula that calls nothing passes,
// and one unknown name is enough to fail.
TEST(FunctionNameSets, TestFormulaFunctionsAgainstAKnownSet) {
  const FunctionNameSet known = makeFunctionNameSet({"SUM", "IF"});
  EXPECT_TRUE(stringSetIsSubset(known, {"SUM"}));
  EXPECT_TRUE(stringSetIsSubset(known, {}));
  EXPECT_FALSE(stringSetIsSubset(known, {"SUM", "SORT"}));
}

// Names are upper-cased and lose their prefixes even in the middle: "A_XLFN.B" gives "AB". Taking
// the inner "_XLFN." out of "_XL_XLFN.FN.X" joins the rest into a new "_XLFN.", which stays.
// Upper-casing can lengthen a name, as "ß" becomes "SS".
TEST(FunctionLookupNames, DropPrefixesAnywhere) {
  EXPECT_EQ(functionLookupName("_xlfn._xlws.sort"), "SORT");
  EXPECT_EQ(functionLookupName("A_XLFN.B"), "AB");
  EXPECT_EQ(functionLookupName("_XL_XLFN.FN.X"), "_XLFN.X");  // one pass, not repeated
  EXPECT_EQ(functionLookupName("straße"), "STRASSE");
}

}  // namespace
}  // namespace tarnell
