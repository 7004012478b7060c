#pragma once
// Reading a picture file the user chose: only a regular file, and never more than one byte past
// the 20,000,000 a picture may have, whatever the file system says about its size (a pipe, a
// device or a file that grows while it is read).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

inline constexpr std::size_t kMaxInsertedImageBytes = 20'000'000;
inline constexpr const char* kImageTooLargeMessage = "Insert an image of up to 20 MB.";
inline constexpr const char* kImageUnavailableMessage = "The selected image is unavailable.";
inline constexpr const char* kInvalidInsertedImageMessage = "Use a valid raster image of up to 20 MB and 80 million pixels.";
inline constexpr const char* kUnsupportedImageTypeMessage =
    "Use PNG, JPEG, GIF, TIFF, or BMP. Export other image formats as PNG first.";

// The file's bytes: at most 20,000,001 of them are read, so a larger file comes back larger
// than the limit and the caller refuses it; "Insert an image of up to 20 MB." when the size
// the descriptor reports is over the limit; "The selected image is unavailable." when it
// cannot be opened or is not a regular file.
Outcome<std::vector<std::uint8_t>> readImageFileData(const std::filesystem::path& file);

}  // namespace tarnell
