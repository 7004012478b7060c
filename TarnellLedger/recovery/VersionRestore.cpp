/*
 * Matches the sheets of a stored version to the current ones by name, then commits the result
 * through the document's ordinary edit path.
 */
#include "recovery/VersionRestore.h"

#include <map>
#include <set>

#include "document/WorkbookReading.h"

namespace tarnell {

Workbook versionWithCurrentSheetIdentities(const Workbook& current, Workbook version) {
  std::map<std::string, std::string> identities;
  std::set<std::string> taken;
  for (const Sheet& sheet : version.sheets) {
    for (const Sheet& now : current.sheets) {
      // The name is compared first, so only a real match marks an identity as taken, and no
      // current identity goes to two sheets. A sheet without a match keeps its own.
      if (now.name == sheet.name && taken.insert(now.id).second) {
        identities[sheet.id] = now.id;
        break;
      }
    }
  }
  rekeySheetIdentities(version, identities);
  return version;
}

bool restoreLocalVersion(TarnellDocument& document, Workbook version) {
  Workbook proposed = versionWithCurrentSheetIdentities(document.book(), std::move(version));
  // A whole earlier save of this very workbook: its protection settings come back with it.
  return document.commitWorkbookEdit(std::move(proposed), kRestoreVersionActionName, std::nullopt,
                                     TarnellDocument::ProtectionRule::wholeEarlierSave);
}

}  // namespace tarnell
