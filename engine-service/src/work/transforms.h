#pragma once
// The work of the two transform calls between their command reader and their result writer:
// a structure edit (rows, columns, sheets) applied to a model built from the request, and a
// cell-block edit (insert, delete, move) computed without changing the model.
#include "commands/command_types.h"
#include "model/model.h"
#include "request/calc_request.h"
#include "result/transform_result.h"

namespace tarnell::service {

TransformOutcome run_structure_transform(const CalcRequest& request, const ReferenceOperation& operation);
// The structure edit on a model built as the transform builds it (a kept model of the same
// workbook): every check and answer of run_structure_transform after the build. The model is
// changed even when the answer is a failure part way.
TransformOutcome transform_structure_model(vantrel::Model& model, const ReferenceOperation& operation);
TransformOutcome run_cell_transform(const CalcRequest& request, const GeometryOperation& operation);
// The cell edit on a model built as the transform builds it (a kept model of the same
// workbook): every check and answer of run_cell_transform after the build. A model not yet
// `calculated` with dynamic arrays is calculated first, for their spills; the model is left
// as it was otherwise.
TransformOutcome transform_cells_model(vantrel::Model& model, const GeometryOperation& operation, bool calculated);

}  // namespace tarnell::service
