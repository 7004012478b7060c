#pragma once
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "package-writer/SheetData.h"

namespace tarnell {

// One worksheet part, still the source's, read and laid out on a helper thread while the save
// reads the engine's answer: the two do not depend on each other, and on a large workbook they
// are among the save's longest steps. It starts once the engine has answered, in memory the
// engine has let go: the part and its layout (about 20 MB for a 200,000-cell sheet) then stand
// only beside the answer being read. Started with the calculation they stood beside the engine's
// model and request, and the whole save's peak rose from about 85 to about 119 MiB. The layout is
// made in shares side by side, so that the main thread waits little for it. The part is read by
// the same call as the save's own, and a failure is kept and thrown where the save would have met
// it.
class SheetPartReadAhead {
 public:
  SheetPartReadAhead(std::string path, std::filesystem::path folder) : path_(std::move(path)), folder_(std::move(folder)) {}

  // Starts reading the part; nothing is read when no thread can be started.
  void start();
  SheetPartReadAhead(const SheetPartReadAhead&) = delete;
  SheetPartReadAhead& operator=(const SheetPartReadAhead&) = delete;
  ~SheetPartReadAhead() { finish(); }

  // Waits for the read. The package's archive is not for two threads at once: the save reads
  // nothing else from it until this has returned.
  void finish() {
    if (worker_.joinable()) worker_.join();
  }

  // The sheet data of `path` as the save would read it now: the part read ahead when it is that
  // part and still the source's (nothing the save wrote since has replaced it); else nothing.
  std::unique_ptr<ExcelSheetData> take(const std::string& path, const std::filesystem::path& folder);

 private:
  std::string path_;  // empty once taken, or when nothing is read
  const std::filesystem::path folder_;
  bool started_ = false;
  std::unique_ptr<ExcelSheetData> read_;
  std::exception_ptr failure_;
  std::thread worker_;  // last: it starts once the members it fills are made
};

}  // namespace tarnell
