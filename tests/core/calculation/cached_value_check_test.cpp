// The cached-value check: every workbook of the shared corpus is recalculated through the
// application's path, and every formula cell whose functions are all built is compared with
// the value the file's program cached. The known differences below are listed with their
// reasons; each is printed on every run, so none hides a wrong value silently, and the list
// shrinks as the work it names lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/KeptResults.h"
#include "calculation/FormulaParser.h"
#include "calculation/FormulaTokenizer.h"
#include "calculation/FunctionCatalog.h"
#include "common/number_text.h"
#include "corpus_folder.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

struct CachedKnownDifference {
  std::string_view workbook;
  std::string_view sheet;
  std::string_view cells;  // one cell or a range, A1 style
  std::string_view reason;
};


// Known differences of today, each with its reason.
const std::vector<CachedKnownDifference>& cachedKnownDifferences() {
  static const std::vector<CachedKnownDifference> list = {
      {"GeneralFormatTests.xlsx", "Tests", "A27", "TEXT with General writes 1E-09 where 0.000000001 is expected"},
      {"GeneralFormatTests.xlsx", "Tests", "A61", "TEXT with General writes -1E-09 where -0.000000001 is expected"},
  };
  return list;
}

std::set<std::string> cachedCheckVolatileNames() {
  std::set<std::string> names;
#define TARNELL_FUNCTION(ENUM, number, NAME, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                    \
  if (std::string_view(#volatility) == "volatile_") names.insert(NAME);
#include "common/function_table.def"
#undef TARNELL_FUNCTION
  return names;
}

// True when the formula names another workbook ("[1]Sheet1!A1"), outside its texts.
bool cachedCheckHasExternalReference(std::string_view formula) {
  bool inText = false;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    if (formula[i] == '"') inText = !inText;
    if (inText || formula[i] != '[') continue;
    std::size_t end = i + 1;
    while (end < formula.size() && formula[end] >= '0' && formula[end] <= '9') ++end;
    if (end > i + 1 && end < formula.size() && formula[end] == ']') return true;
  }
  return false;
}

bool cachedCheckInRange(std::string_view cells, const Address& address) {
  const std::size_t colon = cells.find(':');
  const std::optional<Address> first = parseAddress(cells.substr(0, colon));
  const std::optional<Address> last =
      colon == std::string_view::npos ? first : parseAddress(cells.substr(colon + 1));
  return first && last && address.row >= first->row && address.row <= last->row && address.col >= first->col &&
         address.col <= last->col;
}

const CachedKnownDifference* cachedCheckKnown(std::string_view workbook, std::string_view sheet, const Address& address) {
  for (const CachedKnownDifference& known : cachedKnownDifferences())
    if (known.workbook == workbook && known.sheet == sheet && cachedCheckInRange(known.cells, address)) return &known;
  return nullptr;
}

// Whether the calculated value is the cached one: numbers to 1e-9 relative or 1e-12 absolute,
// texts, booleans and errors exactly. A blank result is the 0 or "" the file's program shows.
bool cachedCheckAgrees(const Value& value, const std::string& cached, std::string_view type) {
  if (type == "str" || type == "inlineStr") {
    if (std::holds_alternative<Value::Blank>(value.kind)) return cached.empty();
    const auto* text = std::get_if<Value::Text>(&value.kind);
    return text && text->value == cached;
  }
  if (type == "b") {
    const auto* flag = std::get_if<Value::Bool>(&value.kind);
    return flag && flag->value == (cached == "1" || cached == "true");
  }
  if (type == "e") {
    const auto* error = std::get_if<Value::Error>(&value.kind);
    return error && error->code == cached;
  }
  const std::optional<double> expected = number_text::parse_decimal(cached);
  if (!expected) return false;
  double actual = 0;
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) actual = number->value;
  else if (!std::holds_alternative<Value::Blank>(value.kind)) return false;
  const double difference = std::fabs(actual - *expected);
  return difference <= 1e-12 || difference <= 1e-9 * std::fabs(*expected);
}

std::string cachedCheckShown(const Value& value) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) return number_text::shortest(kind.value);
        else if constexpr (std::is_same_v<Kind, Value::Text>) return "\"" + kind.value + "\"";
        else if constexpr (std::is_same_v<Kind, Value::Bool>) return kind.value ? "TRUE" : "FALSE";
        else if constexpr (std::is_same_v<Kind, Value::Error>) return kind.code;
        else return "(blank)";
      },
      value.kind);
}

// The names written before an opening parenthesis, outside texts and quoted sheet names.
std::set<std::string> cachedCheckCalledNames(std::string_view formula) {
  std::set<std::string> names;
  char quote = 0;
  std::string word;
  for (const char c : formula) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      word.clear();
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      if (c == '(' && !word.empty() && !std::isdigit(static_cast<unsigned char>(word.front()))) names.insert(word);
      word.clear();
    }
  }
  return names;
}

// Why a formula is left out of the comparison; nothing when it is compared.
std::optional<std::string> cachedCheckLeftOut(const std::string& formula, const std::set<std::string>& volatileNames) {
  if (cachedCheckHasExternalReference(formula)) return "external reference";
  Outcome<std::vector<FormulaToken>> tokens = tokenizeFormula(formula);
  Outcome<ExpressionPointer> expression =
      tokens ? parseWholeExpression(std::move(tokens).value()) : Outcome<ExpressionPointer>(tokens.error());
  // The application's formula services do not read every form the engine calculates
  // (array constants); their functions are found by name then.
  const std::set<std::string> names =
      expression ? expressionFunctionNames(**expression) : cachedCheckCalledNames(formula);
  const FunctionCatalog& catalog = functionCatalog();
  for (const std::string& name : names) {
    const std::string* fileName = catalog.fileName(name);
    if (!fileName) return "function not built";
    if (volatileNames.count(*fileName) || volatileNames.count(name)) return "volatile function";
  }
  return std::nullopt;
}

TARNELL_HEAVY_TEST(CachedValueCheck, CorpusFormulasAgreeWithTheValuesTheirFilesCached) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const std::set<std::string> volatileNames = cachedCheckVolatileNames();
  ASSERT_FALSE(volatileNames.empty());
  const std::vector<std::filesystem::path> files = testcorpus::workbooks(corpus, ".xlsx");

  // What one workbook's check found.
  struct CachedCheckFound {
    std::size_t compared = 0, agreed = 0, known = 0;
    std::map<std::string, std::size_t> leftOut;
    std::set<const CachedKnownDifference*> seen;
    std::string said;  // the known differences met, one a line
  };
  // The workbooks several at once.
  const std::vector<CachedCheckFound> found = testparallel::eachInParallel<CachedCheckFound>(
      files, [&](const std::filesystem::path& file, CachedCheckFound& counted) {
        std::size_t& compared = counted.compared;
        std::size_t& agreed = counted.agreed;
        std::size_t& known = counted.known;
        std::map<std::string, std::size_t>& leftOut = counted.leftOut;
        std::set<const CachedKnownDifference*>& seen = counted.seen;
        const std::string workbookName = file.filename().string();
        ImportOutcome opened = importExcelWorkbook(file.string());
        if (!opened) return;
        const Workbook book = std::move(opened).value();
        FormulaEngine engine([book] { return book; });
        engine.calculateNow();
        const std::optional<CalculationSnapshot>& snapshot = engine.prepared();
        if (!snapshot) {
          if (!hasCalculableFormulas(book)) return;
          ADD_FAILURE() << workbookName << " does not calculate: " << engine.calculationWarning().value_or("");
          return;
        }
        for (const Sheet& sheet : book.sheets) {
          for (const auto& [address, cell] : sheet.cells) {
            if (cell.input.empty() || cell.input.front() != '=' || !cell.cachedValue) continue;
            const std::string type = cell.cachedType().value_or("n");
            if (cell.cachedValue->empty() && type != "str") continue;  // no cached value
            if (cachedCheckHasExternalReference(cell.input)) {
              // Another workbook is not at hand: the cell shows the value its file cached, and says so.
              const CalculatedCell* kept = snapshot->find(CellKey{sheet.id, address});
              if (!kept || kept->message != kKeptResultNote || !cachedCheckAgrees(kept->value, *cell.cachedValue, type))
                ADD_FAILURE() << workbookName << " " << sheet.name << "!" << cellKey(address) << " " << cell.input
                              << " does not show the value its file cached (" << *cell.cachedValue << "), shows "
                              << (kept ? cachedCheckShown(kept->value) : std::string("nothing"));
              ++leftOut["external reference: the file's cached value shown"];
              continue;
            }
            if (const std::optional<std::string> reason = cachedCheckLeftOut(cell.input, volatileNames)) {
              ++leftOut[*reason];
              continue;
            }
            const CalculatedCell* calculated = snapshot->find(CellKey{sheet.id, address});
            if (calculated && calculated->message == kKeptResultNote) {
              ++leftOut["kept: the engine does not calculate it, the file's result stands"];
              continue;
            }
            const Value value = calculated ? calculated->value : Value::blank();
            ++compared;
            if (cachedCheckAgrees(value, *cell.cachedValue, type)) {
              ++agreed;
              continue;
            }
            const std::string where = workbookName + " " + sheet.name + "!" + cellKey(address) + " " + cell.input +
                                      ": cached " + *cell.cachedValue + " (" + type + "), calculated " +
                                      cachedCheckShown(value);
            if (const CachedKnownDifference* listed = cachedCheckKnown(workbookName, sheet.name, address)) {
              ++known;
              seen.insert(listed);
              counted.said += "known difference, " + std::string(listed->reason) + ": " + where + "\n";
              continue;
            }
            ADD_FAILURE() << where;
          }
        }
      });
  std::size_t compared = 0, agreed = 0, known = 0;
  std::map<std::string, std::size_t> leftOut;
  std::set<const CachedKnownDifference*> seen;
  for (const CachedCheckFound& one : found) {
    compared += one.compared;
    agreed += one.agreed;
    known += one.known;
    for (const auto& [reason, count] : one.leftOut) leftOut[reason] += count;
    seen.insert(one.seen.begin(), one.seen.end());
    std::cout << one.said;
  }
  // Over the whole corpus a listed difference that no longer shows is a list to shrink.
  for (const CachedKnownDifference& listed : cachedKnownDifferences())
    if (!seen.count(&listed) && TARNELL_CORPUS_STRIDE == 1)
      ADD_FAILURE() << "listed difference now agrees or is gone, shrink the list: " << std::string(listed.workbook)
                    << " " << std::string(listed.sheet) << "!" << std::string(listed.cells);
  std::cout << "cached-value check: compared " << std::to_string(compared) << " formula cells, "
            << std::to_string(agreed) << " agreed ("
            << number_text::fixed(compared ? 100.0 * static_cast<double>(agreed) / static_cast<double>(compared) : 0.0, 2)
            << "%), " << std::to_string(known) << " known differences\n";
  for (const auto& [reason, count] : leftOut)
    std::cout << "not compared (" << reason << "): " << std::to_string(count) << "\n";
  EXPECT_GT(compared, 0u);
  if (TARNELL_CORPUS_STRIDE == 1) {
    // Today's agreement over the whole corpus (2,077 of 2,079, the two others listed): it may
    // only rise, and the cells that differ may only become fewer.
    EXPECT_GE(agreed, 2077u);
    EXPECT_LE(compared - agreed, 2u);
  }
}

}  // namespace
}  // namespace tarnell
