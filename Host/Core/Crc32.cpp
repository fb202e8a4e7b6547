#include <Host/Core/Crc32.h>

#include <array>

namespace host {
namespace {

// One table step per byte instead of eight bit steps: the system table's CRC is taken again at
// every configuration-table change.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> Table{};
  for (uint32_t Byte = 0; Byte < 256; Byte++) {
    uint32_t Crc = Byte;
    for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    Table[Byte] = Crc;
  }
  return Table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(const void *Data, size_t Length) {
  const auto *Bytes = static_cast<const uint8_t *>(Data);
  uint32_t Crc = 0xFFFFFFFFu;
  for (size_t I = 0; I < Length; I++) Crc = (Crc >> 8) ^ kTable[(Crc ^ Bytes[I]) & 0xFFu];
  return ~Crc;
}

}  // namespace host
