#include "package-writer/ArchiverProcess.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/SystemError.h"

namespace tarnell {
namespace fs = std::filesystem;

Outcome<std::string> runArchiverProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                        const std::optional<fs::path>& workingFolder, std::size_t outputCap,
                                        std::chrono::milliseconds timeout) {
  ChildProcessRequest request;
  request.executable = executable;
  request.arguments = arguments;
  request.workingFolder = workingFolder;
  // UTF-8 names are stored as UTF-8 (and marked so) only under a UTF-8 locale.
  request.environment = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  request.outputCap = outputCap;
  request.timeout = timeout;

  Outcome<ChildProcessResult> run = runChildProcess(request);
  if (!run) return std::move(run).error();
  ChildProcessResult& result = run.value();
  switch (result.ending) {
    case ChildProcessResult::Ending::outputCapExceeded:
      return FileError(kArchiverOutputLimitMessage);
    case ChildProcessResult::Ending::exited:
      if (result.exitStatus == 0) return std::move(result.output);
      return FileError(kArchiverFailedMessage);
    case ChildProcessResult::Ending::signalled:
    case ChildProcessResult::Ending::timedOut:
      break;
  }
  return FileError(kArchiverFailedMessage);
}

Outcome<void> packPackageFolder(const fs::path& packageFolder, const fs::path& packageFile) {
  std::error_code error;
  // The tool runs inside the package folder, so the output is named absolutely; an absolute name
  // also cannot be taken for an option.
  const fs::path output = fs::absolute(packageFile, error);
  if (error) return fileErrorFromSystem("The file " + quotedFileName(packageFile.string()) + " could not be written", error.value());
  // zip adds to an archive that already exists instead of replacing it, which would keep parts
  // the package no longer has; start from nothing.
  if (::unlink(output.c_str()) != 0 && errno != ENOENT)
    return fileErrorFromSystem("The file " + quotedFileName(output.string()) + " could not be written", errno);

  // -D: a package is its list of parts; folder entries are not parts, and some readers take
  // them for malformed ones.
  Outcome<std::string> run = runArchiverProcess(
      kZipExecutable, {"-q", "-r", "-D", kArchiverCompressionLevel, output.string(), "."}, packageFolder, kArchiverOutputCap);
  if (!run) return std::move(run).error();
  // zip appends ".zip" to a name without a suffix; only a file at the given name counts.
  struct stat info {};
  if (::stat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileError(kArchiverFailedMessage);
  return {};
}

Outcome<void> updatePackageArchive(const fs::path& packageFile, const fs::path& packageFolder,
                                   const std::vector<std::string>& written, const std::vector<std::string>& removed) {
  std::error_code error;
  const fs::path archive = fs::absolute(packageFile, error);
  if (error) return fileErrorFromSystem("The file " + quotedFileName(packageFile.string()) + " could not be written", error.value());
  // -nw: part names such as "[Content_Types].xml" are names, not patterns; "--" ends the
  // options, so a part whose name begins with "-" is a name too.
  if (!removed.empty()) {
    std::vector<std::string> arguments{"-q", "-nw", "-d", archive.string(), "--"};
    arguments.insert(arguments.end(), removed.begin(), removed.end());
    Outcome<std::string> run = runArchiverProcess(kZipExecutable, arguments, std::nullopt, kArchiverOutputCap);
    if (!run) return std::move(run).error();
  }
  if (!written.empty()) {
    // -D: no folder entries; -X: no owner ids or extended times of this machine in the new
    // entries, which the parts of the source do not carry either.
    std::vector<std::string> arguments{"-q", "-D", "-X", "-nw", kArchiverCompressionLevel, archive.string(), "--"};
    arguments.insert(arguments.end(), written.begin(), written.end());
    Outcome<std::string> run = runArchiverProcess(kZipExecutable, arguments, packageFolder, kArchiverOutputCap);
    if (!run) return std::move(run).error();
  }
  struct stat info {};
  if (::stat(archive.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileError(kArchiverFailedMessage);
  return {};
}

}  // namespace tarnell
