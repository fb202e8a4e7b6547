// The MADT's structures, as an OS enumerates them.
#pragma once

#include "Finding.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace osview {

struct MadtProcessor {
  uint32_t ApicId = 0;
  uint32_t Uid = 0;
  bool Enabled = false;
  bool X2Apic = false;  // from a type 9 structure
};

struct MadtIoApic {
  uint32_t Id = 0;
  uint64_t Address = 0;
  uint32_t GsiBase = 0;
  bool Sapic = false;  // from a type 6 structure
};

struct MadtOverride {
  uint8_t Bus = 0;
  uint8_t Source = 0;
  uint32_t Gsi = 0;
  uint16_t Flags = 0;
};

struct MadtNmi {
  uint32_t Uid = 0;  // 0xFF (or 0xFFFFFFFF for x2APIC) stands for every processor
  bool X2Apic = false;
  uint16_t Flags = 0;  // polarity and trigger mode
  uint8_t Lint = 0;    // the local APIC's LINT input
};

struct Madt {
  uint32_t LocalApicAddress = 0;
  uint32_t Flags = 0;
  std::vector<MadtProcessor> Processors;
  std::vector<MadtIoApic> IoApics;
  std::vector<MadtOverride> Overrides;
  std::vector<MadtNmi> Nmis;
  // Structures whose Length is wrong for their type or runs past the table: MADTSubtableLength.
  Findings Problems;
};

Madt DecodeMadt(std::span<const uint8_t> Table);
std::vector<std::string> FormatMadt(const Madt &Decoded);

}  // namespace osview
