// A small firmware-like table set laid out in a RegionMemory: RSDP 2.0, XSDT with a FADT, a
// MADT and an SSDT, an RSDT naming a separate 1.0 FADT, a DSDT and two FACS images.
#pragma once

#include <OsView/Memory.h>

#include <TableBytes.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace osview::testing {

inline void Put32(std::vector<uint8_t> &Bytes, size_t Offset, uint32_t Value) {
  std::memcpy(Bytes.data() + Offset, &Value, 4);
}
inline void Put64(std::vector<uint8_t> &Bytes, size_t Offset, uint64_t Value) {
  std::memcpy(Bytes.data() + Offset, &Value, 8);
}
using testsupport::FixChecksum;

// A table with a full header (OEM "QUOKKA", table ID "Z O V " and two NULs, creator "ZOV "),
// the given body, and a right Length and checksum.
inline std::vector<uint8_t> MakeTable(const char *Signature, uint8_t Revision, std::vector<uint8_t> Body) {
  std::vector<uint8_t> Bytes(36 + Body.size());
  if (!Body.empty()) std::memcpy(Bytes.data() + 36, Body.data(), Body.size());
  std::memcpy(Bytes.data(), Signature, 4);
  Bytes[8] = Revision;
  std::memcpy(Bytes.data() + 10, "QUOKKA", 6);
  std::memcpy(Bytes.data() + 16, "Z O V \0\0", 8);
  Put32(Bytes, 24, 0x01072009);
  std::memcpy(Bytes.data() + 28, "ZOV ", 4);
  Put32(Bytes, 32, 0x00010013);
  Put32(Bytes, 4, static_cast<uint32_t>(Bytes.size()));
  FixChecksum(Bytes, 9, Bytes.size());
  return Bytes;
}

inline std::vector<uint8_t> MakeRsdp(uint32_t Rsdt, uint64_t Xsdt) {
  std::vector<uint8_t> Bytes(36);
  std::memcpy(Bytes.data(), "RSD PTR ", 8);
  std::memcpy(Bytes.data() + 9, "QUOKKA", 6);
  Bytes[15] = 2;
  Put32(Bytes, 16, Rsdt);
  Put32(Bytes, 20, 36);
  Put64(Bytes, 24, Xsdt);
  FixChecksum(Bytes, 8, 20);
  FixChecksum(Bytes, 32, 36);
  return Bytes;
}

inline std::vector<uint8_t> MakeFacs(uint32_t Version) {
  std::vector<uint8_t> Bytes(64);
  std::memcpy(Bytes.data(), "FACS", 4);
  Put32(Bytes, 4, 64);
  Bytes[32] = static_cast<uint8_t>(Version);
  return Bytes;
}

// A FADT of Length bytes pointing at Dsdt and Facs, through the X_ fields when it has them.
inline std::vector<uint8_t> MakeFadt(uint8_t Revision, size_t Length, uint64_t Dsdt, uint64_t Facs) {
  std::vector<uint8_t> Body(Length - 36);
  bool Wide = Length >= 148;
  Put32(Body, 36 - 36, Wide ? 0 : static_cast<uint32_t>(Facs));
  Put32(Body, 40 - 36, Wide ? 0 : static_cast<uint32_t>(Dsdt));
  if (Wide) {
    Put64(Body, 132 - 36, Facs);
    Put64(Body, 140 - 36, Dsdt);
  }
  return MakeTable("FACP", Revision, Body);
}

struct SyntheticSet {
  static constexpr uint64_t kRsdp = 0x3F7E0000;
  static constexpr uint64_t kXsdt = 0x3F7E1000;
  static constexpr uint64_t kRsdt = 0x3F7E1100;
  static constexpr uint64_t kFadt = 0x3F7E2000;
  static constexpr uint64_t kFadt10 = 0x3F7E2200;
  static constexpr uint64_t kDsdt = 0x3F7E3000;
  static constexpr uint64_t kMadt = 0x3F7E4000;
  static constexpr uint64_t kSsdt = 0x3F7E5000;
  static constexpr uint64_t kFacs = 0x3F7F0000;
  static constexpr uint64_t kFacs10 = 0x3F7F0040;

  RegionMemory Memory;

  static std::vector<uint8_t> Madt() {
    std::vector<uint8_t> Body = {0x00, 0x00, 0xE0, 0xFE, 0x01, 0x00, 0x00, 0x00};  // LAPIC address, PC-AT
    const std::vector<uint8_t> Subtables = {
        0, 8, 0, 0x00, 1, 0, 0, 0,                          // LAPIC UID 0 ID 0 enabled
        0, 8, 1, 0x02, 0, 0, 0, 0,                          // LAPIC UID 1 ID 2 disabled
        9, 16, 0, 0, 0x00, 0x01, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,  // x2APIC ID 0x100 UID 2 enabled
        1, 12, 8, 0, 0x00, 0x00, 0xC0, 0xFE, 0, 0, 0, 0,    // I/O APIC 8 at 0xFEC00000 GSI 0
        1, 12, 9, 0, 0x00, 0x10, 0xC0, 0xFE, 24, 0, 0, 0,   // I/O APIC 9 at 0xFEC01000 GSI 24
    };
    Body.insert(Body.end(), Subtables.begin(), Subtables.end());
    return MakeTable("APIC", 3, Body);
  }

  SyntheticSet() {
    Memory.Add(kRsdp, MakeRsdp(static_cast<uint32_t>(kRsdt), kXsdt));
    std::vector<uint8_t> XsdtBody(24), RsdtBody(12);
    Put64(XsdtBody, 0, kFadt);
    Put64(XsdtBody, 8, kMadt);
    Put64(XsdtBody, 16, kSsdt);
    Put32(RsdtBody, 0, static_cast<uint32_t>(kFadt10));
    Put32(RsdtBody, 4, static_cast<uint32_t>(kMadt));
    Put32(RsdtBody, 8, static_cast<uint32_t>(kSsdt));
    Memory.Add(kXsdt, MakeTable("XSDT", 1, XsdtBody));
    Memory.Add(kRsdt, MakeTable("RSDT", 1, RsdtBody));
    Memory.Add(kFadt, MakeFadt(4, 244, kDsdt, kFacs));
    Memory.Add(kFadt10, MakeFadt(1, 116, kDsdt, kFacs10));
    // DefinitionBlock body: Name (TOPM, 0x1234) in AML.
    Memory.Add(kDsdt, MakeTable("DSDT", 2, {0x08, 'T', 'O', 'P', 'M', 0x0B, 0x34, 0x12}));
    Memory.Add(kMadt, Madt());
    Memory.Add(kSsdt, MakeTable("SSDT", 2, {0x08, 'S', 'S', '1', '_', 0x01}));
    Memory.Add(kFacs, MakeFacs(2));
    Memory.Add(kFacs10, MakeFacs(0));
  }
};

}  // namespace osview::testing
