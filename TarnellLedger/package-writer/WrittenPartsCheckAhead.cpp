#include "package-writer/WrittenPartsCheckAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tarnell {
namespace {

// Written parts at least this large are read back and checked while the save goes on, so that
// the check of the packed package only has to show that their members inflate to them.
constexpr std::uint64_t kCheckAheadPartBytes = std::uint64_t(1) << 20;
// The most bytes of written parts held for that at once; larger parts take the one-pass check.
constexpr std::uint64_t kMostCheckAheadBytes = std::uint64_t(32) << 20;

}  // namespace

void WrittenPartsCheckAhead::start(const std::string& name, const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size < kCheckAheadPartBytes || size > kMostCheckAheadBytes - held_) return;
  auto& slot = parts_.emplace_back();
  try {
    slot.worker = std::thread([&slot, name, file] {
      try {
        slot.checked = checkWrittenPartFile(name, file);
      } catch (...) {
        // Out of memory, say: the part is checked in one pass after the pack.
        slot.checked.reset();
      }
    });
  } catch (const std::system_error&) {
    parts_.pop_back();
    return;
  }
  held_ += size;
}

std::vector<CheckedWrittenPart> WrittenPartsCheckAhead::take(std::vector<DeflatedMemberPieces>& pieces) {
  finish();
  std::vector<CheckedWrittenPart> checked;
  for (Slot& slot : parts_) {
    if (!slot.checked) continue;
    const auto member = std::find_if(pieces.begin(), pieces.end(), [&slot](const DeflatedMemberPieces& member) {
      return member.name == slot.checked->name;
    });
    if (member == pieces.end()) continue;
    slot.checked->pieces = std::move(member->pieces);
    checked.push_back(std::move(*slot.checked));
  }
  parts_.clear();
  held_ = 0;
  return checked;
}

CheckedAhead WrittenPartsCheckAhead::handOver(std::shared_ptr<WrittenPartsCheckAhead> ahead, std::vector<DeflatedMemberPieces> pieces) {
  if (ahead->parts_.empty()) return {};
  auto held = std::make_shared<std::vector<DeflatedMemberPieces>>(std::move(pieces));
  return [ahead = std::move(ahead), held] { return ahead->take(*held); };
}

}  // namespace tarnell
