// The table layouts acpisim decodes, as an operating system reads them: from raw bytes, with
// nothing taken from the driver's own definitions, so a layout fault there cannot hide here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace acpisim {

#pragma pack(push, 1)
struct RawHeader {
  char Signature[4];
  uint32_t Length;
  uint8_t Revision;
  uint8_t Checksum;
  char OemId[6];
  char OemTableId[8];
  uint32_t OemRevision;
  char CreatorId[4];
  uint32_t CreatorRevision;
};

struct RawRsdp {
  char Signature[8];
  uint8_t Checksum;
  char OemId[6];
  uint8_t Revision;
  uint32_t RsdtAddress;
  uint32_t Length;
  uint64_t XsdtAddress;
  uint8_t ExtendedChecksum;
  uint8_t Reserved[3];
};

struct RawFacsHeader {
  char Signature[4];
  uint32_t Length;
};

struct RawMadtSubtable {
  uint8_t Type;
  uint8_t Length;
};

struct RawMadtLocalApic {  // type 0
  uint8_t Type;
  uint8_t Length;
  uint8_t ProcessorUid;
  uint8_t ApicId;
  uint32_t Flags;
};

struct RawMadtIoApic {  // type 1
  uint8_t Type;
  uint8_t Length;
  uint8_t IoApicId;
  uint8_t Reserved;
  uint32_t Address;
  uint32_t GsiBase;
};

struct RawMadtLocalX2Apic {  // type 9
  uint8_t Type;
  uint8_t Length;
  uint16_t Reserved;
  uint32_t X2ApicId;
  uint32_t Flags;
  uint32_t ProcessorUid;
};

struct RawMpFloatingPointer {
  char Signature[4];  // "_MP_"
  uint32_t ConfigurationTable;
  uint8_t Length;     // in 16-byte paragraphs
  uint8_t SpecRevision;
  uint8_t Checksum;
  uint8_t Features[5];
};

struct RawMpConfigurationHeader {
  char Signature[4];  // "PCMP"
  uint16_t BaseLength;
  uint8_t SpecRevision;
  uint8_t Checksum;
  char OemId[8];
  char ProductId[12];
  uint32_t OemTablePointer;
  uint16_t OemTableSize;
  uint16_t EntryCount;
  uint32_t LocalApicAddress;
  uint16_t ExtendedLength;
  uint8_t ExtendedChecksum;
  uint8_t Reserved;
};
#pragma pack(pop)

static_assert(sizeof(RawHeader) == 36);
static_assert(offsetof(RawHeader, OemTableId) == 16);
static_assert(offsetof(RawHeader, CreatorRevision) == 32);
static_assert(sizeof(RawRsdp) == 36);
static_assert(offsetof(RawRsdp, RsdtAddress) == 16);
static_assert(offsetof(RawRsdp, XsdtAddress) == 24);
static_assert(sizeof(RawMadtLocalApic) == 8);
static_assert(sizeof(RawMadtIoApic) == 12);
static_assert(sizeof(RawMadtLocalX2Apic) == 16);
static_assert(sizeof(RawMpFloatingPointer) == 16);
static_assert(sizeof(RawMpConfigurationHeader) == 44);
static_assert(offsetof(RawMpConfigurationHeader, EntryCount) == 34);

// FADT fields an OS follows to the FACS and the DSDT.
inline constexpr size_t kFadtFirmwareCtrl = 36;
inline constexpr size_t kFadtDsdt = 40;
inline constexpr size_t kFadtXFirmwareCtrl = 132;
inline constexpr size_t kFadtXDsdt = 140;
// Where the MADT's subtables start: after the header, the local APIC address and the flags.
inline constexpr size_t kMadtSubtables = 44;

// A copy of the T at Offset, or nothing when it does not fit in Bytes.
template <typename T>
std::optional<T> ReadAt(std::span<const uint8_t> Bytes, size_t Offset) {
  if (Offset > Bytes.size() || Bytes.size() - Offset < sizeof(T)) return std::nullopt;
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

inline uint8_t ByteSum(std::span<const uint8_t> Bytes) {
  uint8_t Sum = 0;
  for (uint8_t Byte : Bytes) Sum = static_cast<uint8_t>(Sum + Byte);
  return Sum;
}

}  // namespace acpisim
