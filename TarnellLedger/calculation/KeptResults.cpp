#include "calculation/KeptResults.h"

#include <algorithm>
#include <array>
#include <variant>
#include <string>

#include "calculation/FormulaReferences.h"
#include "calculation/FunctionCatalog.h"
#include "common/number_text.h"

namespace tarnell {

namespace {

bool keptSheetNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool keptFunctionNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

bool formulaReadsOtherWorkbook(std::string_view formula) {
  if (formula.find('[') == std::string_view::npos || formula.find('!') == std::string_view::npos) return false;
  std::size_t i = 0;
  const std::size_t size = formula.size();
  while (i < size) {
    const char c = formula[i];
    if (c == '"') {
      // A text: skipped to its closing quote ("" inside is a quote).
      for (++i; i < size; ++i) {
        if (formula[i] == '"') {
          if (i + 1 < size && formula[i + 1] == '"') ++i;
          else break;
        }
      }
      ++i;
      continue;
    }
    if (c == '\'') {
      // A quoted sheet name: another workbook's when it begins with a bracketed book.
      const std::size_t start = i + 1;
      for (++i; i < size; ++i) {
        if (formula[i] == '\'') {
          if (i + 1 < size && formula[i + 1] == '\'') ++i;
          else break;
        }
      }
      if (start < size && formula[start] == '[' && i + 1 < size && formula[i + 1] == '!' &&
          formula.find(']', start) < i)
        return true;
      ++i;
      continue;
    }
    if (c == '[') {
      // A bracket after a name character belongs to a structured reference.
      const bool afterName = i > 0 && keptSheetNameByte(formula[i - 1]);
      const std::size_t close = formula.find(']', i);
      if (close == std::string_view::npos) return false;
      if (!afterName && close > i + 1) {
        std::size_t j = close + 1;
        while (j < size && keptSheetNameByte(formula[j])) ++j;
        if (j < size && formula[j] == '!') return true;
      }
      i = close + 1;
      continue;
    }
    ++i;
  }
  return false;
}

bool formulaCallsUnknownFunction(std::string_view formula) {
  const FunctionCatalog& catalog = functionCatalog();
  if (catalog.empty()) return false;  // without the catalog nothing can be told
  // Only a dotted name counts (below): a formula without a dot anywhere calls none.
  if (formula.find('.') == std::string_view::npos) return false;
  bool inText = false;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    if (c == '"') inText = !inText;
    if (inText || c != '(') continue;
    std::size_t end = i;
    while (end > 0 && formula[end - 1] == ' ') --end;
    std::size_t begin = end;
    while (begin > 0 && keptFunctionNameByte(formula[begin - 1])) --begin;
    if (begin == end) continue;
    const std::string_view name = formula.substr(begin, end - begin);
    if (name.front() >= '0' && name.front() <= '9') continue;
    // Only dotted names count: macro and add-in functions ("GET.CELL", "_xll.NAME") and file
    // names of functions the engine does not have ("_xlfn.NAME"). A plain name may be a LET or
    // LAMBDA name or a defined name: the engine decides, and its #NAME? shows the stored result.
    if (name.find('.') == std::string_view::npos) continue;
    // A name inside a bracketed run or after a sheet ("Sheet1!NAME(") is not a call to check here.
    if (begin > 0 && (formula[begin - 1] == '!' || formula[begin - 1] == ']' || formula[begin - 1] == '[')) continue;
    // Most names are short and plain: upper-cased in place, without the general lookup form.
    const bool plain = std::all_of(name.begin(), name.end(), [](char b) {
      return static_cast<unsigned char>(b) < 0x80 && b != '_';
    });
    std::string lookup;
    if (plain) {
      lookup.assign(name);
      for (char& b : lookup)
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    } else {
      lookup = functionLookupName(name);
    }
    if (!catalog.fileName(lookup)) return true;
  }
  return false;
}

std::optional<Value> cachedFormulaResult(const Cell& cell) {
  if (!cell.cachedValue || cell.input.size() < 2 || cell.input.front() != '=') return std::nullopt;
  const std::string type = cell.cachedType() ? std::string(*cell.cachedType()) : std::string("n");
  const std::string value(*cell.cachedValue);
  if (type == "n") {
    if (const std::optional<double> number = number_text::parse_decimal(value)) return Value::number(*number);
    return std::nullopt;
  }
  if (type == "b") {
    if (value == "1" || value == "0") return Value::boolean(value == "1");
    return std::nullopt;
  }
  if (type == "e") return Value::error(value);
  if (type == "str" || type == "s" || type == "inlineStr") return Value::text(value);
  return std::nullopt;
}

std::optional<Value> keptFormulaResult(const Cell& cell) {
  if (!cell.cachedValue || cell.input.size() < 2 || cell.input.front() != '=') return std::nullopt;
  if (!formulaReadsOtherWorkbook(cell.input) && !formulaCallsUnknownFunction(cell.input)) return std::nullopt;
  return cachedFormulaResult(cell);
}

namespace {

// The constant input that the calculation reads as the value (an error goes as its code).
Cell keptResultConstant(const Cell& formula, const Value& value) {
  Cell constant = formula;
  constant.cachedValue.reset();
  constant.setCachedType(std::nullopt);
  constant.setFormulaKind(std::nullopt);
  constant.setArrayRef(std::nullopt);
  constant.dynamicArray.reset();
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
    constant.input = number_text::shortest(number->value);
  } else if (const auto* text = std::get_if<Value::Text>(&value.kind)) {
    constant.input = "'" + text->value;
  } else if (const auto* truth = std::get_if<Value::Bool>(&value.kind)) {
    constant.input = truth->value ? "TRUE" : "FALSE";
  } else if (const auto* error = std::get_if<Value::Error>(&value.kind)) {
    constant.input = error->code;
    constant.setErrorCode(error->code);
  }
  return constant;
}

}  // namespace

bool isInternalErrorCode(std::string_view code) {
  static constexpr std::array<std::string_view, 10> kInternalErrorCodes = {
      "#ARGS!", "#CYCLE!", "#CIRC!", "#DEPTH!", "#LIMIT!", "#RECALC!", "#UNSUPPORTED!", "#N/IMPL!", "#N/IMPL", "#ERROR!"};
  return std::find(kInternalErrorCodes.begin(), kInternalErrorCodes.end(), code) != kInternalErrorCodes.end();
}

bool isNotCalculatedErrorCode(std::string_view code) {
  return code == kNotImplementedErrorCode || code == kNotEvaluatedErrorCode;
}

namespace {

bool keptUnknownFunctionResult(const CalculatedCell& cell) {
  const auto* error = std::get_if<Value::Error>(&cell.value.kind);
  return error && error->code == "#NAME?" && cell.cause == ResultCause::unknownFunction;
}

}  // namespace

bool isNotCalculatedResult(const CalculatedCell& cell) {
  const auto* error = std::get_if<Value::Error>(&cell.value.kind);
  return error && (isNotCalculatedErrorCode(error->code) || keptUnknownFunctionResult(cell));
}

namespace {

struct KeptCandidate {
  CellKey key;
  std::size_t sheet = 0;  // in the workbook
  const Cell* cell = nullptr;
  Value cached;
};

// Whether the formula of `reader` (on sheet `readerSheet`) names a range that holds the cell of
// `read`; a reference that cannot be told (a whole column, a run of sheets) counts as holding it.
bool keptFormulaMayRead(const Workbook& book, const KeptCandidate& reader, const KeptCandidate& read) {
  for (const FormulaReferenceToken& reference : formulaReferences(reader.cell->input)) {
    std::string sheet = reference.qualifier;
    if (!sheet.empty() && sheet.back() == '!') sheet.pop_back();
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
      std::string unquoted;
      for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
        unquoted.push_back(sheet[i]);
        if (sheet[i] == '\'' && i + 2 < sheet.size() && sheet[i + 1] == '\'') ++i;
      }
      sheet = unquoted;
    }
    const std::string& readSheet = book.sheets[read.sheet].name;
    if (sheet.empty() ? reader.sheet != read.sheet : sheet != readSheet) {
      if (sheet.find(':') == std::string::npos) continue;
    }
    const auto plain = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '$'), text.end());
      return text;
    };
    const std::optional<Address> first = parseAddress(plain(reference.first));
    const std::optional<Address> last = reference.last ? parseAddress(plain(*reference.last)) : first;
    if (!first || !last) return true;
    const Address& at = read.key.address;
    if (at.row >= std::min(first->row, last->row) && at.row <= std::max(first->row, last->row) &&
        at.col >= std::min(first->col, last->col) && at.col <= std::max(first->col, last->col))
      return true;
  }
  return false;
}

}  // namespace

bool workbookAllowsIteration(const Workbook& book) { return book.source && book.source->iterate.value_or(false); }

bool keepUnimplementedResults(const Workbook& book, const CalculationSnapshot& answer,
                              std::optional<UnimplementedResults>& results) {
  const bool iterates = workbookAllowsIteration(book);
  std::vector<KeptCandidate> candidates;
  std::vector<CellKey> circular;
  for (const auto& entry : answer.cells) {
    const CellKey& key = entry.first;
    const CalculatedCell& calculated = entry.second;
    const auto* error = std::get_if<Value::Error>(&calculated.value.kind);
    if (!error) continue;
    const bool loop = iterates && error->code == kCircularErrorCode;
    if (!loop && !isNotCalculatedResult(calculated)) continue;
    if (calculated.anchor && *calculated.anchor != key.address) continue;  // a member of an array
    const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == key.sheet; });
    if (sheet == book.sheets.end()) continue;
    const Cell* cell = sheet->cells.find(key.address);
    if (!cell || cell->spillParent() || (cell->formulaKind() == "array" && cell->dynamicArray != true)) continue;
    const std::optional<Value> cached = cachedFormulaResult(*cell);
    if (!cached || std::holds_alternative<Value::Blank>(cached->kind)) continue;
    if (const auto* was = std::get_if<Value::Error>(&cached->kind); was && isNotCalculatedErrorCode(was->code)) continue;
    // A file that cached the same error keeps nothing the answer lacks.
    if (*cached == calculated.value && keptUnknownFunctionResult(calculated)) continue;
    if (results && std::any_of(results->kept.begin(), results->kept.end(), [&](const auto& k) { return k.first == key; }))
      continue;
    candidates.push_back({key, static_cast<std::size_t>(sheet - book.sheets.begin()), cell, *cached});
    if (loop) circular.push_back(key);
  }
  if (candidates.empty()) return false;
  // Only the cells whose own formula the engine cannot calculate: a cell that reads another
  // candidate may owe its error to it alone. Should every candidate read another (a loop), those
  // another one reads are kept, and a cell that only reads the loop is calculated from them.
  std::vector<const KeptCandidate*> roots;
  for (const KeptCandidate& candidate : candidates) {
    const bool readsAnother = std::any_of(candidates.begin(), candidates.end(), [&](const KeptCandidate& other) {
      return &other != &candidate && keptFormulaMayRead(book, candidate, other);
    });
    if (!readsAnother) roots.push_back(&candidate);
  }
  if (roots.empty()) {
    for (const KeptCandidate& candidate : candidates) {
      const bool readByAnother = std::any_of(candidates.begin(), candidates.end(), [&](const KeptCandidate& other) {
        return &other != &candidate && keptFormulaMayRead(book, other, candidate);
      });
      if (readByAnother) roots.push_back(&candidate);
    }
  }
  if (roots.empty())
    for (const KeptCandidate& candidate : candidates) roots.push_back(&candidate);
  if (!results) results.emplace(UnimplementedResults{book, {}, {}});
  for (const KeptCandidate* root : roots) {
    results->book.sheets[root->sheet].cells.set(root->key.address, keptResultConstant(*root->cell, root->cached));
    results->kept.emplace_back(root->key, root->cached);
    if (std::find(circular.begin(), circular.end(), root->key) != circular.end()) results->circular.push_back(root->key);
  }
  return true;
}

void restoreUnimplementedResults(const UnimplementedResults& results, CalculationSnapshot& answer) {
  for (const auto& [key, value] : results.kept) {
    CalculatedCell kept;
    kept.value = value;
    const bool loop = std::find(results.circular.begin(), results.circular.end(), key) != results.circular.end();
    kept.message = loop ? kCircularResultNote : kKeptResultNote;
    answer.cells.insert_or_assign(key, std::move(kept));
  }
}

namespace {

// Each formula cell of `book` that keeps its cached result, with that result, until `visit`
// returns false.
template <typename Visit>
void forEachKeptFormulaResult(const Workbook& book, Visit&& visit) {
  for (const Sheet& sheet : book.sheets) {
    for (const auto& [address, cell] : sheet.cells) {
      if (!cell.cachedValue || cell.input.size() < 2 || cell.input.front() != '=') continue;
      std::optional<Value> kept = keptFormulaResult(cell);
      if (kept && !visit(sheet, address, std::move(*kept))) return;
    }
  }
}

}  // namespace

void addKeptFormulaResults(const Workbook& book, CalculationSnapshot& answer) {
  forEachKeptFormulaResult(book, [&answer](const Sheet& sheet, const Address& address, Value&& kept) {
    CalculatedCell entry;
    entry.value = std::move(kept);
    entry.message = kKeptResultNote;
    answer.cells.try_emplace(CellKey{sheet.id, address}, std::move(entry));
    return true;
  });
}

bool hasKeptFormulaResults(const Workbook& book) {
  bool found = false;
  forEachKeptFormulaResult(book, [&found](const Sheet&, const Address&, Value&&) {
    found = true;
    return false;
  });
  return found;
}

std::optional<std::string> keptResultNote(const Cell& cell) {
  if (!keptFormulaResult(cell)) return std::nullopt;
  return std::string(kKeptResultNote);
}

}  // namespace tarnell
