#include "package-writer/SaveSteps.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "package-writer/ArchiverProcess.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SaveVerification.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

// The check of a packed package: the result opens, its rewritten parts inflate and parse, its
// kept parts are intact. Any failure is the save's sentence, never an exception.
Outcome<void> checkPackedPackage(const PackedPackage& packed, std::vector<std::string>& rewrittenParts,
                                 std::chrono::nanoseconds& took) {
  const auto start = std::chrono::steady_clock::now();
  Outcome<void> outcome;
  try {
    const std::vector<CheckedWrittenPart> checkedParts = packed.checkedAhead ? packed.checkedAhead() : std::vector<CheckedWrittenPart>();
    Outcome<std::vector<std::string>> checked = verifyWrittenPackage(packed.bytes, packed.source, checkedParts);
    if (checked) {
      rewrittenParts = std::move(*checked);
    } else {
      outcome = std::move(checked).error();
    }
  } catch (const std::bad_alloc&) {
    outcome = FileError(kSaveOutOfMemoryMessage);
  }
  took = std::chrono::steady_clock::now() - start;
  return outcome;
}

}  // namespace

void checkPacked(const PackedPackage& packed, const SaveOptions& options, SaveReport& report) {
  if (options.checkBesideWrite) {
    options.checkBesideWrite->start(packed.bytes, packed.source, options.report, packed.checkedAhead);
  } else {
    orThrow(checkPackedPackage(packed, report.rewrittenParts, report.check));
  }
}

SharedBytes readPackedResult(const fs::path& file) {
  return std::make_shared<const ByteBuffer>(orThrow(readFileByteVector(file, kArchiverOutputCap)));
}

PackageCheck::~PackageCheck() {
  if (worker_.joinable()) worker_.join();
  if (remover_.joinable()) remover_.join();
}

void PackageCheck::removeBesideWrite(TemporaryFolder folder) noexcept {
  if (remover_.joinable()) remover_.join();
  try {
    remover_ = std::thread([held = std::move(folder)]() mutable { held.remove(); });
  } catch (...) {
    // No thread to be had: the folder, held by the work that could not start, went with it.
  }
}

void PackageCheck::start(SharedBytes packed, SharedBytes source, SaveReport* report, CheckedAhead checkedAhead) {
  if (worker_.joinable()) worker_.join();
  report_ = report;
  const auto run = [this, packed = PackedPackage{std::move(packed), std::move(source), std::move(checkedAhead)}] {
    outcome_ = checkPackedPackage(packed, rewrittenParts_, took_);
  };
  try {
    worker_ = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had: the check runs here, before the write
  }
}

Outcome<void> PackageCheck::result() {
  const auto start = std::chrono::steady_clock::now();
  if (worker_.joinable()) worker_.join();
  if (report_) {
    report_->rewrittenParts = rewrittenParts_;
    report_->check = took_;
    report_->checkWaited = std::chrono::steady_clock::now() - start;
  }
  return outcome_;
}

}  // namespace tarnell
