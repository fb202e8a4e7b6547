// The table layouts as an operating system reads them: from raw bytes, with nothing taken from
// the driver's own definitions, so a layout fault there cannot hide here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace osview {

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

struct RawFacs {
  char Signature[4];
  uint32_t Length;
  uint32_t HardwareSignature;
  uint32_t FirmwareWakingVector;
  uint32_t GlobalLock;
  uint32_t Flags;
  uint64_t XFirmwareWakingVector;
  uint8_t Version;
  uint8_t Reserved[3];
  uint32_t OspmFlags;
  uint8_t Reserved2[24];
};

struct RawGas {
  uint8_t AddressSpaceId;
  uint8_t BitWidth;
  uint8_t BitOffset;
  uint8_t AccessSize;
  uint64_t Address;
};

// The FADT up to the end of its ACPI 5.0 form; shorter revisions stop earlier.
struct RawFadt {
  RawHeader Header;
  uint32_t FirmwareCtrl;
  uint32_t Dsdt;
  uint8_t IntModel;
  uint8_t PreferredPmProfile;
  uint16_t SciInt;
  uint32_t SmiCmd;
  uint8_t AcpiEnable;
  uint8_t AcpiDisable;
  uint8_t S4BiosReq;
  uint8_t PstateCnt;
  uint32_t Pm1aEvtBlk;
  uint32_t Pm1bEvtBlk;
  uint32_t Pm1aCntBlk;
  uint32_t Pm1bCntBlk;
  uint32_t Pm2CntBlk;
  uint32_t PmTmrBlk;
  uint32_t Gpe0Blk;
  uint32_t Gpe1Blk;
  uint8_t Pm1EvtLen;
  uint8_t Pm1CntLen;
  uint8_t Pm2CntLen;
  uint8_t PmTmrLen;
  uint8_t Gpe0BlkLen;
  uint8_t Gpe1BlkLen;
  uint8_t Gpe1Base;
  uint8_t CstCnt;
  uint16_t PLvl2Lat;
  uint16_t PLvl3Lat;
  uint16_t FlushSize;
  uint16_t FlushStride;
  uint8_t DutyOffset;
  uint8_t DutyWidth;
  uint8_t DayAlrm;
  uint8_t MonAlrm;
  uint8_t Century;
  uint16_t IaPcBootArch;
  uint8_t Reserved0;
  uint32_t Flags;
  RawGas ResetReg;
  uint8_t ResetValue;
  uint8_t Reserved1[3];
  uint64_t XFirmwareCtrl;
  uint64_t XDsdt;
  RawGas XPm1aEvtBlk;
  RawGas XPm1bEvtBlk;
  RawGas XPm1aCntBlk;
  RawGas XPm1bCntBlk;
  RawGas XPm2CntBlk;
  RawGas XPmTmrBlk;
  RawGas XGpe0Blk;
  RawGas XGpe1Blk;
  RawGas SleepControlReg;
  RawGas SleepStatusReg;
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

struct RawMadtOverride {  // type 2
  uint8_t Type;
  uint8_t Length;
  uint8_t Bus;
  uint8_t Source;
  uint32_t Gsi;
  uint16_t Flags;
};

struct RawMadtLocalApicNmi {  // type 4
  uint8_t Type;
  uint8_t Length;
  uint8_t ProcessorUid;
  uint16_t Flags;
  uint8_t Lint;
};

struct RawMadtIoSapic {  // type 6
  uint8_t Type;
  uint8_t Length;
  uint8_t IoApicId;
  uint8_t Reserved;
  uint32_t GsiBase;
  uint64_t Address;
};

struct RawMadtLocalX2Apic {  // type 9
  uint8_t Type;
  uint8_t Length;
  uint16_t Reserved;
  uint32_t X2ApicId;
  uint32_t Flags;
  uint32_t ProcessorUid;
};

struct RawMadtLocalX2ApicNmi {  // type 10
  uint8_t Type;
  uint8_t Length;
  uint16_t Flags;
  uint32_t ProcessorUid;
  uint8_t Lint;
  uint8_t Reserved[3];
};

struct RawPerformanceRecord {  // the header of every FPDT, FBPT and S3PT record
  uint16_t Type;
  uint8_t Length;
  uint8_t Revision;
};

struct RawPerformancePointer {  // FPDT record types 0 and 1
  uint16_t Type;
  uint8_t Length;
  uint8_t Revision;
  uint32_t Reserved;
  uint64_t Address;
};

struct RawPerformanceTableHeader {  // "FBPT", "S3PT"
  char Signature[4];
  uint32_t Length;
};

struct RawFirmwareIdHeader {  // the start of the FIDT's body
  char Signature[4];  // "$FID"
  uint8_t FormatVersion;
  uint16_t RecordSize;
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

struct RawMpProcessor {  // base entry type 0
  uint8_t Type;
  uint8_t ApicId;
  uint8_t ApicVersion;
  uint8_t Flags;
  uint32_t Signature;
  uint32_t Features;
  uint8_t Reserved[8];
};

struct RawMpBus {  // type 1
  uint8_t Type;
  uint8_t Id;
  char TypeString[6];
};

struct RawMpIoApic {  // type 2
  uint8_t Type;
  uint8_t Id;
  uint8_t Version;
  uint8_t Flags;
  uint32_t Address;
};

struct RawMpInterrupt {  // types 3 (I/O) and 4 (local)
  uint8_t Type;
  uint8_t InterruptType;
  uint16_t Flags;
  uint8_t SourceBus;
  uint8_t SourceIrq;
  uint8_t Destination;
  uint8_t DestinationInput;
};
#pragma pack(pop)

static_assert(sizeof(RawHeader) == 36);
static_assert(offsetof(RawHeader, OemTableId) == 16);
static_assert(offsetof(RawHeader, CreatorRevision) == 32);
static_assert(sizeof(RawRsdp) == 36);
static_assert(offsetof(RawRsdp, RsdtAddress) == 16);
static_assert(offsetof(RawRsdp, XsdtAddress) == 24);
static_assert(sizeof(RawFacs) == 64);
static_assert(offsetof(RawFacs, Flags) == 20);
static_assert(offsetof(RawFacs, Version) == 32);
static_assert(sizeof(RawGas) == 12);
static_assert(sizeof(RawFadt) == 268);
static_assert(offsetof(RawFadt, FirmwareCtrl) == 36);
static_assert(offsetof(RawFadt, Pm1aEvtBlk) == 56);
static_assert(offsetof(RawFadt, Pm1EvtLen) == 88);
static_assert(offsetof(RawFadt, IaPcBootArch) == 109);
static_assert(offsetof(RawFadt, Flags) == 112);
static_assert(offsetof(RawFadt, ResetReg) == 116);
static_assert(offsetof(RawFadt, ResetValue) == 128);
static_assert(offsetof(RawFadt, XFirmwareCtrl) == 132);
static_assert(offsetof(RawFadt, XDsdt) == 140);
static_assert(offsetof(RawFadt, XPm1aEvtBlk) == 148);
static_assert(offsetof(RawFadt, XGpe1Blk) == 232);
static_assert(sizeof(RawMadtLocalApic) == 8);
static_assert(sizeof(RawMadtIoApic) == 12);
static_assert(sizeof(RawMadtOverride) == 10);
static_assert(sizeof(RawMadtLocalApicNmi) == 6);
static_assert(sizeof(RawMadtIoSapic) == 16);
static_assert(sizeof(RawMadtLocalX2Apic) == 16);
static_assert(sizeof(RawMadtLocalX2ApicNmi) == 12);
static_assert(sizeof(RawPerformancePointer) == 16);
static_assert(sizeof(RawPerformanceTableHeader) == 8);
static_assert(sizeof(RawFirmwareIdHeader) == 7);
static_assert(sizeof(RawMpFloatingPointer) == 16);
static_assert(sizeof(RawMpConfigurationHeader) == 44);
static_assert(offsetof(RawMpConfigurationHeader, EntryCount) == 34);
static_assert(sizeof(RawMpProcessor) == 20);
static_assert(sizeof(RawMpBus) == 8);
static_assert(sizeof(RawMpIoApic) == 8);
static_assert(sizeof(RawMpInterrupt) == 8);

// FADT lengths by revision: 1.0, 1.0 with the reset register, 2.0 to 4.0, 5.0, 6.0 and later.
inline constexpr size_t kFadtLengthV1 = 116;
inline constexpr size_t kFadtLengthV2 = 132;
inline constexpr size_t kFadtLengthV3 = 244;
inline constexpr size_t kFadtLengthV5 = 268;
inline constexpr size_t kFadtLengthV6 = 276;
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

// The T at the start of Bytes, its missing tail read as zero: for tables whose shorter
// revisions end early.
template <typename T>
T ReadPadded(std::span<const uint8_t> Bytes) {
  T Value{};
  std::memcpy(&Value, Bytes.data(), Bytes.size() < sizeof(T) ? Bytes.size() : sizeof(T));
  return Value;
}

inline uint8_t ByteSum(std::span<const uint8_t> Bytes) {
  uint8_t Sum = 0;
  for (uint8_t Byte : Bytes) Sum = static_cast<uint8_t>(Sum + Byte);
  return Sum;
}

}  // namespace osview
