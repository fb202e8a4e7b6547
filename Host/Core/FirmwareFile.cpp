/*
 * Decodes the bytes of one firmware file into its name, type and sections. ParseFirmwareFile
 * copies out the header, has CheckHeader verify size, checksums and state, and only then walks the
 * sections, so the walk can rely on the span being exactly the file. The first failure writes
 * Error and ends the parse without a partial result.
 */
#include <Host/Core/FirmwareFile.h>

#include <Host/Core/Violations.h>
#include <Uefi/FirmwareFile.h>

#include <cstring>

namespace host {
namespace {

// Little-endian 24-bit size: bytes 34 12 00 (hex) give 0x1234.
uint32_t Size24(const UINT8 Size[3]) { return Size[0] | (Size[1] << 8) | (uint32_t{Size[2]} << 16); }

uint8_t Sum(std::span<const uint8_t> Bytes) {
  uint8_t Total = 0;
  for (uint8_t B : Bytes) Total = static_cast<uint8_t>(Total + B);
  return Total;
}

bool CheckHeader(std::span<const uint8_t> Bytes, const EFI_FFS_FILE_HEADER &H, std::string &Error) {
  // Here and below, the comma expression stores the message first and then returns false.
  if ((H.Attributes & FFS_ATTRIB_LARGE_FILE) != 0) return Error = "large firmware files are not supported", false;
  if (Size24(H.Size) != Bytes.size())
    return Error = "the file header gives " + std::to_string(Size24(H.Size)) + " bytes, the file has " +
                   std::to_string(Bytes.size()), false;
  // The header sums to zero with State and the file checksum taken as zero.
  EFI_FFS_FILE_HEADER Summed = H;
  Summed.State = 0;
  Summed.FileChecksum = 0;
  if (Sum({reinterpret_cast<const uint8_t *>(&Summed), sizeof(Summed)}) != 0) return Error = "bad header checksum", false;
  if ((H.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
    // The checksum byte makes the sum wrap to zero: contents summing to 0xF0 need FileChecksum
    // 0x10.
    if (static_cast<uint8_t>(Sum(Bytes.subspan(sizeof(H))) + H.FileChecksum) != 0)
      return Error = "bad file checksum", false;
  } else if (H.FileChecksum != FFS_FIXED_CHECKSUM) {
    return Error = "the file checksum of an unsummed file is not " + Hex(FFS_FIXED_CHECKSUM), false;
  }
  constexpr uint8_t kComplete = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  if ((H.State & kComplete) != kComplete) return Error = "the file's state is not complete (" + Hex(H.State) + ")", false;
  return true;
}

}  // namespace

std::optional<FirmwareFile> ParseFirmwareFile(std::span<const uint8_t> Bytes, std::string &Error) {
  EFI_FFS_FILE_HEADER H;
  if (Bytes.size() < sizeof(H)) {
    Error = "shorter than a firmware file header";
    return std::nullopt;
  }
  // Copied rather than cast, because the span promises no alignment for the header type.
  std::memcpy(&H, Bytes.data(), sizeof(H));
  if (!CheckHeader(Bytes, H, Error)) return std::nullopt;
  FirmwareFile File;
  File.Name = H.Name;
  File.Type = H.Type;
  size_t At = sizeof(H);
  while (At < Bytes.size()) {
    EFI_COMMON_SECTION_HEADER S;
    if (Bytes.size() - At < sizeof(S)) {
      Error = "a truncated section header at " + Hex(At);
      return std::nullopt;
    }
    std::memcpy(&S, Bytes.data() + At, sizeof(S));
    uint32_t Size = Size24(S.Size);
    // All ones marks a size held in a longer header, so it must be caught before the range check
    // treats it as a length.
    if (Size == 0xFFFFFF) {
      Error = "extended section headers are not supported (at " + Hex(At) + ")";
      return std::nullopt;
    }
    // The lower bound keeps the data length below from wrapping and guarantees that At advances.
    if (Size < sizeof(S) || Size > Bytes.size() - At) {
      Error = "the section at " + Hex(At) + " of " + std::to_string(Size) + " bytes runs past the file";
      return std::nullopt;
    }
    const uint8_t *Data = Bytes.data() + At + sizeof(S);
    File.Sections.push_back({S.Type, std::vector<uint8_t>(Data, Data + Size - sizeof(S))});
    // Sections start on 4-byte boundaries: At 24 with Size 9 ends at 33 and continues at 36.
    // Rounding may pass the end of the file, which just ends the loop.
    At = (At + Size + 3) & ~size_t{3};
  }
  return File;
}

}  // namespace host
