#pragma once
// Formulas over formatted cells with the number format each implies, shared by the test of the
// engine's typed input and the test of the application's commit, so that both answer one table.
// The cells are those of the first row; a formula is typed into a cell of another row.
#include <vector>

namespace implied_format_table {

struct FormattedCell {
  int column;  // 1-based, in the first row
  const char* code;
};

inline const std::vector<FormattedCell>& formatted_cells() {
  static const std::vector<FormattedCell> cells{
      {1, "$#,##0.00"},    // A1 currency
      {2, "0.00"},         // B1 number, 2 decimals
      {3, "0.0%"},         // C1 percentage, 1 decimal
      {4, "0.000%"},       // D1 percentage, 3 decimals
      {5, "dd/mm/yyyy"},   // E1 date
      {6, "#,##0"},        // F1 number, no decimals
      {7, "@"},            // G1 text
      {8, "#,##0.00 €"},   // H1 euro
      {9, "$#,##0"},       // I1 currency without decimals
  };
  return cells;
}

struct Row {
  const char* typed;
  const char* format;  // "general": nothing implied
};

// Formulas whose format comes from the cells they read, whatever the locale.
inline const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"=A1", "$#,##0.00"},
      {"=A1:A4", "$#,##0.00"},
      {"=-C1", "0.0%"},
      {"=A1*B1", "$#,##0.00"},
      {"=B1*A1", "$#,##0.00"},
      {"=A1/B1", "$#,##0.00"},
      {"=B1/A1", "general"},
      {"=A1/C1", "general"},
      {"=A1*C1", "$#,##0.00"},
      {"=C1*A1", "$#,##0.00"},
      {"=D1*A1", "$#,##0.00"},
      {"=I1*C1", "$#,##0.00"},
      {"=C1*I1", "$#,##0.00"},
      {"=I1*B1", "$#,##0"},
      {"=A1*A1", "general"},
      {"=C1*C1", "0.00%"},
      {"=D1*C1", "0.000%"},
      {"=C1*B1", "0.00"},
      {"=B1*C1", "0.00"},
      {"=B1/C1", "general"},
      {"=F1*B1", "0.00"},
      {"=B1*F1", "0.00"},
      {"=E1+1", "dd/mm/yyyy"},
      {"=30+E1", "dd/mm/yyyy"},
      {"=F1+B1", "0.00"},
      {"=B1+F1", "0.00"},
      {"=E1*C1", "dd/mm/yyyy"},
      {"=E1/C1", "general"},
      {"=2*A1", "$#,##0.00"},
      {"=2/A1", "general"},
      {"=G1", "general"},
      {"=H1*2", "#,##0.00 €"},
      {"=SUM(A1:A3)", "$#,##0.00"},
      {"=AVERAGE(C1,A1)", "0.0%"},
      {"=MAX(A1)", "general"},
      {"=E1&\"x\"", "general"},
      {"=IRR(A1:A3)", "0%"},
      {"=TBILLYIELD(1,2,3)", "0.00%"},
      {"=Sheet2!A1", "general"},
  };
  return table;
}

}  // namespace implied_format_table
