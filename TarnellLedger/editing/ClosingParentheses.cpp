#include "editing/ClosingParentheses.h"

#include <algorithm>
#include <vector>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaTokenizer.h"
#include "calculation/TableTokens.h"

namespace tarnell {

namespace {

// The note the engine gives a formula it cannot parse, before the formula and the reason.
constexpr std::string_view kClosingParseFailure = "Error parsing ";

// Whether a bracketed run ("[...]", nested brackets counted, an apostrophe escaping the next
// character) closes within its own text; the tokenizer lets an unclosed one last to the end.
bool closingBracketRunCloses(std::string_view run) {
  int depth = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (run[i] == '\'') {
      ++i;
      continue;
    }
    if (run[i] == '[') ++depth;
    if (run[i] == ']' && --depth == 0) return i + 1 == run.size();
  }
  return false;
}

// Whether the engine reads the formula at that cell: a workbook of that one sheet and cell is
// calculated, with the table references as names (they stand for operands, and the sheet's
// tables are not sent), so that only the formula's own form can fail.
bool closingFormulaParses(const std::string& formula, const Workbook& book, const Sheet& sheet, Address at,
                          const CalcEngine& engine) {
  TableTokenMap tokens = tableTokenMapFor(book.sheets);
  Workbook probe = newWorkbook();
  Sheet& only = probe.sheets.front();
  only.name = sheet.name;
  Cell cell;
  cell.input = tokenisedCellFormula(formula, at, sheetTableAreas(sheet), tokens);
  if (!only.setCell(at.row, at.col, std::move(cell))) return false;
  only.rowCount = std::max(only.rowCount, at.row + 1);
  only.columnCount = std::max(only.columnCount, at.col + 1);
  const Outcome<CalculationSnapshot> answer = runCalculationEngine(probe, engine);
  if (!answer) return false;
  const CalculatedCell* found = answer->find(CellKey{only.id, at});
  return found && !found->message.view().starts_with(kClosingParseFailure);
}

}  // namespace

std::size_t missingClosingParentheses(std::string_view formula) {
  const Outcome<std::vector<FormulaTokenSpan>> tokens = tokenizeFormulaSpans(formula);
  if (!tokens) return 0;  // an unclosed quoted text or name
  std::size_t open = 0;
  for (const FormulaTokenSpan& span : *tokens) {
    const FormulaToken& token = span.token;
    if (token.isSymbol("(")) {
      ++open;
    } else if (token.isSymbol(")")) {
      if (open == 0) return 0;
      --open;
    } else if (token.kind == FormulaToken::Kind::symbol && !token.text.empty() && token.text.front() == '[' &&
               !closingBracketRunCloses(token.text)) {
      return 0;
    }
  }
  return open;
}

std::optional<std::string> closedFormulaEntry(std::string_view entry, const Workbook& book, const Sheet& sheet,
                                              Address at, const CalcEngine& engine) {
  if (entry.size() < 2 || entry.front() != '=') return std::nullopt;
  const std::size_t missing = missingClosingParentheses(entry);
  if (missing == 0) return std::nullopt;
  std::string closed(entry);
  closed.append(missing, ')');
  if (!closingFormulaParses(closed, book, sheet, at, engine)) return std::nullopt;
  return closed;
}

std::string formulaWithoutTrailingSpace(std::string_view entry) {
  if (entry.empty() || entry.front() != '=') return std::string(entry);
  const Outcome<std::vector<FormulaTokenSpan>> tokens = tokenizeFormulaSpans(entry);
  if (!tokens || tokens->empty()) return std::string(entry);
  // A bracketed run the tokenizer let last to the end keeps what it holds.
  const FormulaToken& last = tokens->back().token;
  if (last.kind == FormulaToken::Kind::symbol && !last.text.empty() && last.text.front() == '[' &&
      !closingBracketRunCloses(last.text))
    return std::string(entry);
  return std::string(entry.substr(0, tokens->back().end));
}

std::string formulaEntryToStore(std::string_view entry, const Workbook& book, const Sheet& sheet, Address at,
                                const CalcEngine& engine) {
  if (entry.empty() || entry.front() != '=') return std::string(entry);
  std::string trimmed = formulaWithoutTrailingSpace(entry);
  if (std::optional<std::string> closed = closedFormulaEntry(trimmed, book, sheet, at, engine)) return std::move(*closed);
  return trimmed;
}

}  // namespace tarnell
