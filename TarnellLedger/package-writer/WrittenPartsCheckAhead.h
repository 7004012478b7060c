#pragma once
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "package-writer/SavePipeline.h"
#include "package-writer/SaveVerification.h"

namespace tarnell {

// The check of the save's large written parts, each on a thread of its own from the moment its
// file is written until the package is packed: reading the part and scanning its XML is then
// off the way between the pack and the write. A part written again later, or one whose check
// cannot be made, is simply checked in one pass after the pack, as before.
class WrittenPartsCheckAhead {
 public:
  WrittenPartsCheckAhead() = default;
  WrittenPartsCheckAhead(const WrittenPartsCheckAhead&) = delete;
  WrittenPartsCheckAhead& operator=(const WrittenPartsCheckAhead&) = delete;
  ~WrittenPartsCheckAhead() { finish(); }

  // Starts checking the part `name` just written to `file`, when it is large enough and fits.
  void start(const std::string& name, const std::filesystem::path& file);

  // Waits for every check, and gives those whose members `pieces` lists with their pieces.
  std::vector<CheckedWrittenPart> take(std::vector<DeflatedMemberPieces>& pieces);

  // The parts checked so far as the check of the packed package takes them, waiting for those
  // still running there: a check that has read its part needs nothing more of the working
  // folder, and one whose part is gone with it is only not taken.
  static CheckedAhead handOver(std::shared_ptr<WrittenPartsCheckAhead> ahead, std::vector<DeflatedMemberPieces> pieces);

 private:
  struct Slot {
    std::optional<CheckedWrittenPart> checked;
    std::thread worker;
  };
  void finish() {
    for (Slot& slot : parts_)
      if (slot.worker.joinable()) slot.worker.join();
  }

  std::list<Slot> parts_;  // a list: a running check fills its slot where it stands
  std::uint64_t held_ = 0;
};

}  // namespace tarnell
