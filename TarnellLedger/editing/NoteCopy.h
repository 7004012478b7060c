#pragma once
// A note copied to another cell takes fresh identifiers, so the two never share one.
#include "model/FeatureTypes.h"

namespace tarnell {

// The note with a fresh id, and fresh "guid" and revision "uid" values in its source XML.
CellNote refreshRevisionUIDs(CellNote note);

}  // namespace tarnell
