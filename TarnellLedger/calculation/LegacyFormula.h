#pragma once
// Formulas written by programs that take one value of a range wherever one value is expected
// (implicit intersection), as opposed to the dynamic-array formulas the user types here.
//
// A package stores such a formula as an ordinary formula: no array mark and no dynamic-array
// cell metadata. Its program calculated "=C7+G7:J7" in K7 as C7 plus the cell of G7:J7 in K7's
// column (an error when there is none), where a dynamic-array formula would give four values.
// The engine reads the explicit form of that rule, "@" before a reference, so the calculation
// request sends these formulas with "@" written where their program intersected; the cell's
// own text is never changed.
#include <functional>
#include <string>
#include <string_view>

#include "model/Cell.h"

namespace tarnell {

// The formula kind the reader gives an ordinary package formula (the package's own name for
// a formula without a kind). A typed or edited formula has no kind.
inline constexpr const char* kOrdinaryFormulaKind = "normal";

// True for a formula cell read from a package as an ordinary or shared formula: one that is
// calculated with implicit intersection.
bool isLegacyFormula(const Cell& cell);

// The formula (text beginning with "=") with "@" before every reference, name, table column
// or reference-returning call that sits where its program took a single value: the whole
// formula, operands of operators, and arguments that take one value. Arguments that take a
// range or an array keep their references, and inside array arguments nothing is changed.
// An intersection of references (operands apart by white space) is taken whole: "@(A:A 3:3)".
// Texts, quoted sheet names, brackets and array constants are copied unchanged; a formula
// that does not scan is returned as it is.
std::string legacyIntersectionForm(std::string_view formula);
// True when legacyIntersectionForm gives the formula back as it is, decided from its bytes
// alone: cells, numbers, texts and calls that give single values. False says nothing.
bool legacyFormKeepsText(std::string_view formula);

// Whether a formula typed here (text beginning with "=") would calculate otherwise if it were
// stored as an ordinary formula, which its readers (this program too) take one value of a
// range at a time: a range, a table's column, an array or a name of several cells sits where
// one value is taken, other than as the whole formula. `=SUM(B1:B3*C1:C3)` multiplies three
// pairs here but one pair when read back, so it is stored with the array mark;
// `=B1*Rate`, with Rate one cell, is not. A call that may give a reference is taken to give one
// value, and `singleValueName` says of a defined name whether it stands for one value.
bool ordinaryFormReadsDifferently(std::string_view formula, const std::function<bool(std::string_view)>& singleValueName);

}  // namespace tarnell
