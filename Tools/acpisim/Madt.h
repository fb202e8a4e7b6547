// The MADT's processors and I/O APICs, as an OS enumerates them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace acpisim {

struct MadtProcessor {
  uint32_t ApicId = 0;
  uint32_t Uid = 0;
  bool Enabled = false;
  bool X2Apic = false;  // from a type 9 subtable
};

struct MadtIoApic {
  uint32_t Id = 0;
  uint32_t Address = 0;
  uint32_t GsiBase = 0;
};

struct MadtSummary {
  std::vector<MadtProcessor> Processors;
  std::vector<MadtIoApic> IoApics;
  std::vector<std::string> Problems;
};

MadtSummary DecodeMadt(std::span<const uint8_t> Madt);
std::vector<std::string> FormatMadt(const MadtSummary &Summary);

}  // namespace acpisim
