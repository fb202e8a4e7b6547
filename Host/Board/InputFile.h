// Reading the files a user hands the tools: bounded, so that a device that never ends or a file
// far larger than any board or table is refused instead of read until memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Real boards, even with a thousand processors listed, stay far below these.
inline constexpr size_t kMaxBoardFileSize = size_t{4} << 20;
// An ACPI table's Length is 32 bits; the largest real definition blocks are a few MiB.
inline constexpr size_t kMaxTableFileSize = size_t{64} << 20;
// A driver image, or the host module built from the same sources with its debug information.
inline constexpr size_t kMaxImageFileSize = size_t{256} << 20;
// A firmware file's 24-bit size field stops at 16 MiB.
inline constexpr size_t kMaxFirmwareFileSize = size_t{16} << 20;

// The whole file at Path, at most Limit bytes. On failure false, and Error says why in words
// that follow the path ("is a directory", "is larger than 4 MiB", the system's reason).
bool ReadInputFile(const std::string &Path, size_t Limit, std::vector<uint8_t> &Bytes, std::string &Error);

// The same checks for a file another program reads: it must be a regular file within Limit.
bool CheckInputFile(const std::string &Path, size_t Limit, std::string &Error);

}  // namespace host
