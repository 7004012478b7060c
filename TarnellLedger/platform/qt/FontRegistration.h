#pragma once
// The fonts the application ships with, registered for this process at start: the files of the
// resource folder's "Fonts" (Carlito and Liberation, which stand in for the fonts workbooks
// usually name).
#include <QString>

#include <optional>

namespace tarnell {

// Registers the fonts of the resource folder's "Fonts" and of an extra folder's "Fonts".
// Folders that are missing or unreadable are skipped without a message.
void registerBundledFonts(const std::optional<QString>& extraFolder = std::nullopt);

// Registers every .ttf, .otf and .ttc file directly in the folder; returns how many loaded.
int registerFontsInFolder(const QString& folder);

// A font of this family (or name) exists for the process.
bool fontIsAvailable(const QString& name);

}  // namespace tarnell
