// The function table is the one source of a function's facts: the catalog, the file prefixes,
// the language table's English names and the dispatcher must all agree with it for every kind.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalog/catalog.h"
#include "expressions/parser/stringify.h"
#include "functions/bodies.h"
#include "functions/dispatch.h"
#include "base/function_facts.h"
#include "language/language.h"
#include "model/model.h"

namespace vantrel {
namespace {

#pragma push_macro("F_TEST")
#undef F_TEST

struct Row {
  FunctionKind kind;
  const char* name;
  FunctionPrefix prefix;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> list = {
#define TARNELL_FUNCTION(kind, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                  \
  Row{FunctionKind::kind, name, FunctionPrefix::prefix},
#include "common/function_table.def"
#undef TARNELL_FUNCTION
  };
  return list;
}

#pragma pop_macro("F_TEST")

TEST(FunctionTable, CatalogPrefixesNamesAndBodiesAgreeWithTheTable) {
  const nlohmann::json catalog = tarnell::service::function_catalog();
  const nlohmann::json& entries = catalog.at("functions");
  ASSERT_EQ(entries.size(), rows().size());
  ASSERT_EQ(rows().size(), std::size_t{kFunctionKindCount});
  const Language& english = language::default_language();
  std::set<std::string> names;
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const Row& row = rows()[i];
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_EQ(english_function_name(row.kind), row.name);
    EXPECT_EQ(function_name(row.kind, english), row.name);
    // The catalog lists the table's rows in their order, with the file name the prefix gives.
    EXPECT_EQ(entries[i].at("name"), row.name);
    const std::string file_name = std::string(file_function_prefix(row.prefix)) + row.name;
    EXPECT_EQ(entries[i].at("xlsx"), file_name);
    EXPECT_EQ(function_name_xlfn(row.kind), file_name);
    // The dispatcher has a body for every kind.
    EXPECT_NE(functions::body_table()[static_cast<std::size_t>(row.kind)], nullptr);
  }
}

// The functions a workbook file names with "_xlfn." (those added to the file format after its first
// standard), as the format's owner publishes them. A name missing here that a file writes with the
// prefix is unknown to other programs, and so is one written bare that needs it; ISO.CEILING,
// NETWORKDAYS.INTL and WORKDAY.INTL are in the first standard and take none, nor do CEILING and
// GAMMALN.
const std::set<std::string>& names_published_with_xlfn() {
  static const std::set<std::string> names = {
      "ACOT", "ACOTH", "ARABIC", "ARRAYTOTEXT", "BASE", "BETA.DIST", "BETA.INV", "BINOM.DIST",
      "BINOM.DIST.RANGE", "BINOM.INV", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR", "BYCOL", "BYROW",
      "CEILING.MATH", "CEILING.PRECISE", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT",
      "CHISQ.TEST", "CHOOSECOLS", "CHOOSEROWS", "COMBINA", "CONCAT", "CONFIDENCE.NORM", "CONFIDENCE.T", "COT",
      "COTH", "COVARIANCE.P", "COVARIANCE.S", "CSC", "CSCH", "DAYS", "DECIMAL", "DROP", "ECMA.CEILING",
      "ENCODEURL", "ERF.PRECISE", "ERFC.PRECISE", "EXPAND", "EXPON.DIST", "F.DIST", "F.DIST.RT", "F.INV",
      "F.INV.RT", "F.TEST", "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST.ETS", "FORECAST.ETS.CONFINT",
      "FORECAST.ETS.SEASONALITY", "FORECAST.ETS.STAT", "FORECAST.LINEAR", "FORMULATEXT", "GAMMA", "GAMMA.DIST",
      "GAMMA.INV", "GAMMALN.PRECISE", "GAUSS", "HSTACK", "HYPGEOM.DIST", "IFNA", "IFS", "IMCOSH", "IMCOT",
      "IMCSC", "IMCSCH", "IMSEC", "IMSECH", "IMSINH", "IMTAN", "ISFORMULA", "ISOMITTED", "ISOWEEKNUM", "LAMBDA",
      "LET", "LOGNORM.DIST", "LOGNORM.INV", "MAKEARRAY", "MAP", "MAXIFS", "MINIFS", "MODE.MULT", "MODE.SNGL",
      "MUNIT", "NEGBINOM.DIST", "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV", "NUMBERVALUE",
      "PDURATION", "PERCENTILE.EXC", "PERCENTILE.INC", "PERCENTOF", "PERCENTRANK.EXC", "PERCENTRANK.INC",
      "PERMUTATIONA", "PHI", "POISSON.DIST", "QUARTILE.EXC", "QUARTILE.INC", "RANDARRAY", "RANK.AVG", "RANK.EQ",
      "REDUCE", "REGEXEXTRACT", "REGEXREPLACE", "REGEXTEST", "RRI", "SCAN", "SEC", "SECH", "SEQUENCE", "SHEET",
      "SHEETS", "SKEW.P", "SORTBY", "STDEV.P", "STDEV.S", "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV",
      "T.INV.2T", "T.TEST", "TAKE", "TEXTAFTER", "TEXTBEFORE", "TEXTJOIN", "TEXTSPLIT", "TOCOL", "TOROW",
      "TRIMRANGE", "UNICHAR", "UNICODE", "UNIQUE", "VALUETOTEXT", "VAR.P", "VAR.S", "VSTACK", "WEIBULL.DIST",
      "WRAPCOLS", "WRAPROWS", "XLOOKUP", "XMATCH", "XOR", "Z.TEST",
  };
  return names;
}

TEST(FunctionTable, EveryRowTakesThePublishedFilePrefix) {
  std::size_t prefixed = 0;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    if (name == "FILTER" || name == "SORT") {
      EXPECT_EQ(row.prefix, FunctionPrefix::xlws);
    } else if (names_published_with_xlfn().count(name) != 0) {
      EXPECT_EQ(row.prefix, FunctionPrefix::xlfn);
      ++prefixed;
    } else {
      EXPECT_EQ(row.prefix, FunctionPrefix::plain);
    }
  }
  // Every published name is a row of the table: none was left out by a misspelling.
  EXPECT_EQ(prefixed, names_published_with_xlfn().size());
}

// Calls a kind with `count` empty arguments.
CalcValue call_with(Model& model, FunctionKind kind, std::size_t count) {
  NodeList arguments;
  for (std::size_t i = 0; i < count; ++i) arguments.push_back(FormulaNode(node::EmptyArgument{}));
  return model.dispatch_function(kind, arguments, CellReferenceIndex{0, 1, 1});
}

bool is_wrong_count(const CalcValue& value) {
  const auto* error = value.get_if<CalcValue::Error>();
  return error && error->kind == ErrorKind::ERROR && error->message == "Wrong number of arguments";
}

TEST(FunctionTable, TheDispatcherRefusesCountsOutsideTheTableBeforeTheBodyRuns) {
  Result<Model> made = Model::new_empty("en", "en", "UTC");
  ASSERT_TRUE(made.ok());
  Model& model = *made;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    const FunctionFacts& facts = function_facts(row.kind);
    if (facts.min_args > 0) {
      EXPECT_TRUE(is_wrong_count(call_with(model, row.kind, facts.min_args - 1u)));
    }
    if (facts.max_args != kAnyArgumentCount) {
      EXPECT_TRUE(is_wrong_count(call_with(model, row.kind, facts.max_args + 1u)));
    }
  }
}

TEST(FunctionTable, ArityPatterns) {
  FunctionFacts facts;
  facts.min_args = 2;
  facts.arity = FunctionArity::sortby;
  for (std::size_t count : {2u, 3u, 5u, 7u}) EXPECT_TRUE(accepts_argument_count(facts, count)) << count;
  for (std::size_t count : {1u, 4u, 6u}) EXPECT_FALSE(accepts_argument_count(facts, count)) << count;
  facts.arity = FunctionArity::even;
  EXPECT_TRUE(accepts_argument_count(facts, 4));
  EXPECT_FALSE(accepts_argument_count(facts, 3));
  facts.arity = FunctionArity::odd;
  facts.min_args = 3;
  EXPECT_TRUE(accepts_argument_count(facts, 5));
  EXPECT_FALSE(accepts_argument_count(facts, 4));
  facts.arity = FunctionArity::counted;
  facts.max_args = 3;
  EXPECT_FALSE(accepts_argument_count(facts, 4));
}

}  // namespace
}  // namespace vantrel
