// Reading a firmware file as a firmware volume holds it: the header's integrity checks, the file
// type and the sections inside it. A file that fails any check is refused with one line saying
// why.
#pragma once

#include <Host/Platform.h>

#include <optional>
#include <span>
#include <string>

namespace host {

struct FirmwareFile {
  EFI_GUID Name{};
  uint8_t Type = 0;  // EFI_FV_FILETYPE_*
  std::vector<FirmwareSection> Sections;
};

std::optional<FirmwareFile> ParseFirmwareFile(std::span<const uint8_t> Bytes, std::string &Error);

}  // namespace host
