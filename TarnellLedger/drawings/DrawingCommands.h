#pragma once
// The commands on a sheet's charts and pictures: storing a moved or resized object, deleting
// it, the Image Position form, the object list and Insert Image. The grid names the object
// ("object": its id); the forms' answers come as `args`.
#include <string_view>

#include "commands/CommandRegistry.h"

namespace tarnell {

inline constexpr const char* kInvalidImagePositionMessage = "Enter a valid cell and dimensions of up to 20,000 points.";
inline constexpr const char* kNoDrawingObjectsMessage =
    "This sheet has no charts or images. Select data and use Insert > Chart, or insert an image.";

void registerDrawingCommands(CommandRegistry& registry);

}  // namespace tarnell
