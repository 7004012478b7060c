#pragma once
// Writes a sheet's what-if scenarios back into its worksheet part. The container is rebuilt
// from the model, but each element starts from the XML it was read from, and a name, comment
// or value whose decoded text did not change keeps its stored form: escapes and attributes the
// model does not hold (such as `user`) survive an edit. Unchanged scenarios leave the tree as
// it is.
#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr const char* kUnsupportedScenariosSaveSentence =
    "Unsupported scenario definitions cannot be replaced safely.";

// Fails, before touching the tree, when the scenarios changed while either sheet holds
// definitions the model does not represent; a kept fragment that no longer parses fails with
// the parser's sentence.
Outcome<void> writeScenarios(const Sheet& baseline, const Sheet& current, pugi::xml_node worksheet);

}  // namespace tarnell
