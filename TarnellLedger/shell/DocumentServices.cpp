/*
 * Sets two process-wide services: the judge for validation rules and the shared recovery store as
 * the controller's version store.
 */
#include "shell/DocumentServices.h"

#include "commands/CellChanges.h"
#include "conditional/ValidationRules.h"
#include "document/TarnellDocument.h"
#include "recovery/LocalRecoveryStore.h"

namespace tarnell {

void installDocumentServices() {
  setValidationJudge(validationRuleJudge());
  TarnellDocumentController::shared().setVersionStore(LocalRecoveryStore::shared());
}

}  // namespace tarnell
