// Reference, name, structured-reference and array-constant resolution of the parser.
#include "expressions/lexer/ranges.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/table_references.h"
#include "expressions/text.h"

namespace vantrel {
// Turns reference, name and table tokens into nodes by means of the formula's cell and sheet and
// the workbook's names and tables, and reads array constants. In A1 mode a row or column without
// "$" is stored as an offset from the formula's cell, so the context must be set before anything
// is resolved. A bare name is tried as a defined name, then as a table, and is otherwise kept as a
// variable. resolve_name and resolve_structured_reference call each other, but one only for a
// table that exists and the other only for one that does not, so they cannot loop.
FormulaNode Parser::resolve_reference(const Token& t) {
  if (t.last_sheet) {
    // The area is read without its sheets, then the run of sheets is put around it.
    Token area = t;
    // Clearing the last sheet ends the recursion after one step, and clearing the first leaves the
    // area without a sheet name of its own.
    area.sheet.reset();
    area.last_sheet.reset();
    FormulaNode cells = resolve_reference(area);
    const std::optional<std::uint32_t> first = sheet_index(*t.sheet), last = sheet_index(*t.last_sheet);
    // The recursion filled in the index of the formula's own sheet; the area belongs to the run,
    // so it takes the first sheet's index, or 0 when that sheet is not found.
    auto place = [&](auto& corner) { corner.sheet_index = first.value_or(0); };
    if (auto* r = cells.get_if<node::Reference>()) place(*r);
    if (auto* r = cells.get_if<node::Range>()) place(*r);
    return node::SheetSpan{*t.sheet, *t.last_sheet, first, last, std::move(cells)};
  }
  // A sheet that is written but not found leaves the index empty; it does not fall back to the
  // formula's sheet.
  const std::optional<std::uint32_t> index = t.sheet ? sheet_index(*t.sheet) : context_sheet_index_;
  const bool a1 = lexer_.mode() == LexerMode::A1;
  if (t.kind == TokenKind::Reference) {
    ParsedReference r = t.left;
    if (a1) {
      // With the formula in B5, A1 is stored as row -4 and column -1, while $A$1 stays 1 and 1. In
      // R1C1 mode the token's numbers are used as they are.
      if (!r.absolute_row) r.row -= context_.row;
      if (!r.absolute_column) r.column -= context_.column;
    }
    if (index) return node::Reference{t.sheet, *index, r.row, r.column, r.absolute_row, r.absolute_column};
    return node::MissingSheetReference{t.sheet, r.row, r.column, r.absolute_row, r.absolute_column};
  }
  ParsedReference l = t.left, rr = t.right;
  // Corners are put in order while both are still sheet positions; once one is an offset and the
  // other is not, they cannot be compared. Rows and columns swap separately, each with its "$"
  // mark, so B$5:A1 becomes A1:B$5.
  if (a1) {
    if (rr.row < l.row) {
      std::swap(l.row, rr.row);
      std::swap(l.absolute_row, rr.absolute_row);
    }
    if (rr.column < l.column) {
      std::swap(l.column, rr.column);
      std::swap(l.absolute_column, rr.absolute_column);
    }
    if (!l.absolute_row) l.row -= context_.row;
    if (!rr.absolute_row) rr.row -= context_.row;
    if (!l.absolute_column) l.column -= context_.column;
    if (!rr.absolute_column) rr.column -= context_.column;
  }
  if (index)
    return node::Range{t.sheet, *index, l.row, l.column, rr.row, rr.column,
                       l.absolute_row, l.absolute_column, rr.absolute_row, rr.absolute_column};
  return node::MissingSheetRange{t.sheet, l.row, l.column, rr.row, rr.column,
                                 l.absolute_row, l.absolute_column, rr.absolute_row, rr.absolute_column};
}

FormulaNode Parser::resolve_name(const std::string& name) {
  const auto sheet = context_sheet_index_;
  if (!sheet) return error("sheet not found: " + context_.sheet_name, 0);
  // A defined name is looked for first, so it wins over a table of the same name.
  if (auto found = find_defined_name(name, sheet))
    return node::DefinedName{name, found->second, std::nullopt, found->first};
  // A bare table name stands for the table's data rows, as Sales[] does.
  if (find_table(tables_, name)) {
    // The token holds the name alone, with no specifier and no columns.
    Token table = Token::simple(TokenKind::StructuredReference);
    table.text = name;
    return resolve_structured_reference(table);
  }
  // Without its file prefix the name must still read as a name (_xlpm.A1 is no cell).
  std::string variable(text::strip_leading_prefixes(name, "_xlpm."));
  if (!is_valid_identifier(variable)) variable = name;
  // An unknown name is no error at this point: parse_lambda depends on getting a variable for each
  // parameter.
  return node::Variable{std::move(variable), std::nullopt};
}

FormulaNode Parser::resolve_qualified_name(const Token& t) {
  // The token must carry a sheet, as it is read here without a test.
  const std::string& sheet_name = *t.sheet;
  const auto sheet = sheet_index(sheet_name);
  // A name of a sheet the workbook does not have is a name that is not defined: it reads
  // #NAME?, keeps its text, and names no cell an edit could move.
  if (!sheet) {
    constexpr std::uint32_t none = node::DefinedNameQualifier::kNoSheet;
    return node::DefinedName{t.text, std::string(), node::DefinedNameQualifier{sheet_name, none}, none};
  }
  node::DefinedNameQualifier qualifier{sheet_name, *sheet};
  // The scope stored is the one the lookup returned, while the qualifier keeps the sheet as it was
  // written.
  if (auto found = find_defined_name(t.text, sheet))
    return node::DefinedName{t.text, found->second, qualifier, found->first};
  // The sheet exists but the name does not: the definition stays empty, and the qualifier and text
  // still print back as written.
  return node::DefinedName{t.text, std::string(), qualifier, *sheet};
}

FormulaNode Parser::resolve_structured_reference(const Token& t) {
  const auto context_sheet = context_sheet_index_;
  if (!context_sheet) return error("sheet not found: " + context_.sheet_name, 0);
  const TableInfo* table = find_table(tables_, t.text);
  // Name[] of a name that is no table is that name.
  if (!table && !t.specifier && !t.table_reference) return resolve_name(t.text);
  if (!table)
    return error("Table not found: '" + t.text + "' at '" + context_.sheet_name + "!" +
                     column_letters(context_.column) + std::to_string(context_.row) + "'",
                 0);
  const auto table_sheet = sheet_index(table->sheet_name);
  if (!table_sheet) return error("table sheet not found: " + table->sheet_name, 0);
  std::optional<std::string> sheet_name;
  // The sheet is named only when the table lies on another sheet than the formula.
  if (*table_sheet != *context_sheet) sheet_name = table->sheet_name;
  // The parsed range is only tested, not kept. With a bad range ruled out here, an empty target
  // below can be put down to a missing column.
  if (!parse_range_text(table->reference)) return error("The range of table " + table->name + " is not valid.", 0);
  std::optional<FormulaNode> target =
      table_reference_target(*table, *table_sheet, sheet_name, t.specifier, t.table_reference);
  if (!target) {
    // Only a named column can be missing: the first, or else the last of a span.
    const TableReference& columns = *t.table_reference;
    // The first column is tried alone to find the one to report: if it resolves, the last column
    // of the span is the missing one.
    const bool first_found = table_reference_target(*table, *table_sheet, sheet_name, t.specifier,
                                                    TableReference::column(columns.first)).has_value();
    const std::string& name = first_found ? columns.last : columns.first;
    return error("Expecting column: " + name + " in table " + t.text, static_cast<std::int64_t>(lexer_.position()));
  }
  // The table name and brackets are kept as written beside the resolved target, and the printer
  // writes those, not the target.
  return node::StructuredReference{t.text, t.brackets, t.specifier, t.table_reference, std::move(*target)};
}

// Entered after the opening brace, as only the closing one is read here.
FormulaNode Parser::parse_array() {
  const TokenKind separator = argument_separator();
  // The row separator must differ from the element separator, so the two change together:
  // {1,2;3,4} in one notation is {1;2\3;4} in the other.
  const TokenKind row_separator = separator == TokenKind::Comma ? TokenKind::Semicolon : TokenKind::Backslash;
  ArrayRows rows;
  while (true) {
    std::vector<ArrayElement> row;
    while (true) {
      FormulaNode element = parse_expression();
      if (element.is<node::ParseError>()) return element;
      // Elements are parsed as full expressions, but only constants are let through. A negative
      // number arrives as a minus over a number and is folded into one value, so -3 passes while
      // 1+2 is refused.
      if (auto* b = element.get_if<node::Boolean>()) row.push_back(ArrayElement::boolean(b->value));
      else if (auto* n = element.get_if<node::Number>()) row.push_back(ArrayElement::number(n->value));
      else if (auto* s = element.get_if<node::String>()) row.push_back(ArrayElement::string(std::move(s->value)));
      else if (auto* e = element.get_if<node::Error>()) row.push_back(ArrayElement::error(e->kind));
      else if (auto* u = element.get_if<node::Unary>(); u && u->kind == UnaryOperator::Minus && u->child->is<node::Number>())
        row.push_back(ArrayElement::number(-u->child->as<node::Number>().value));
      else return error("Invalid value in array", static_cast<std::int64_t>(lexer_.position()));
      if (lexer_.peek_token().kind != separator) break;
      lexer_.advance_token();
    }
    // Each row is measured against the first: {1,2;3} fails with lengths 2 and 1.
    if (!rows.empty() && rows.front().size() != row.size())
      return error("All rows in an array should be the same length", static_cast<std::int64_t>(lexer_.position()));
    rows.push_back(std::move(row));
    if (lexer_.peek_token().kind != row_separator) break;
    lexer_.advance_token();
  }
  // A token that is neither separator ends both loops and is reported here unless it is the
  // closing brace.
  if (auto e = lexer_.expect(TokenKind::RightBrace)) return error(e->message, e->position);
  return node::Array{std::move(rows)};
}

}  // namespace vantrel
