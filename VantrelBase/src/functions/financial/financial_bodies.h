/*
 * Every body takes the same three things, the model, the unevaluated argument nodes and the
 * calling cell, and hands back one CalcValue, so a caller can treat them all alike. Since the
 * arguments arrive as nodes and not as numbers, checking how many there are, evaluating them and
 * filling in defaults falls to the body or its caller. A failure travels in the returned value
 * itself, as an error tied to the cell; there is no second channel to check.
 */
#pragma once
// The bodies of the financial family (until the function table declares them).
#include "evaluation/values.h"
#include "expressions/formula_node.h"

namespace vantrel {
// A forward declaration is enough here because the model is passed only by reference; a body that
// uses its members needs the full definition.
class Model;
namespace functions {

CalcValue fn_pv(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_fv(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_pmt(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_nper(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_rate(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_ipmt(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_ppmt(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_cumipmt(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_cumprinc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_ispmt(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_effect(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_nominal(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_pduration(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_rri(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_dollarde(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_dollarfr(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_npv(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_irr(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_mirr(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_xnpv(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_xirr(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_fvschedule(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_sln(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_syd(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_db(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_ddb(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_vdb(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_amordegrc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_amorlinc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// In effect needs six arguments: a missing rate, par or frequency reads as 0 and is refused. A
// missing basis is 0 and a missing eighth argument counts as TRUE.
CalcValue fn_accrint(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// Par falls back to 1000 when fewer than four arguments are given, and basis to 0.
CalcValue fn_accrintm(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_disc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// Computes the same quotient as fn_yielddisc; the two differ only in the error text for amounts
// that are not positive.
CalcValue fn_intrate(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_pricedisc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// The third argument is the investment and the fourth the discount rate, whereas fn_pricedisc
// takes its discount rate third.
CalcValue fn_received(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_yielddisc(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_pricemat(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// Inverse of fn_pricemat: the fifth argument is the price per 100 here and the yield there, with
// the other five in the same places.
CalcValue fn_yieldmat(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// The third argument is the discount rate as a fraction, 0.09 for 9 percent, as in fn_tbillprice.
CalcValue fn_tbilleq(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_tbillprice(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// The third argument is the price per 100 of face value, not a rate.
CalcValue fn_tbillyield(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_price(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_yield(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_duration(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_mduration(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_oddfprice(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_oddfyield(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_oddlprice(Model& model, const NodeList& arguments, CellReferenceIndex cell);
CalcValue fn_oddlyield(Model& model, const NodeList& arguments, CellReferenceIndex cell);
}  // namespace functions
}  // namespace vantrel
