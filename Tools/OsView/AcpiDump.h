// The acpidump text format: what acpisim writes, what Linux's acpidump prints and acpixtract
// reads back into one binary per table.
#pragma once

#include "AcpiTables.h"
#include "Finding.h"
#include "Memory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osview {

// One block per table: "SIG @ 0x<16 hex digits>", 16 bytes a line with offsets and an ASCII
// column, and a blank line after the block.
std::string FormatAcpiDump(const std::vector<Table> &Tables);

// The RSDP first, then every table of the view.
std::vector<Table> DumpOrder(const AcpiTables &View);

// A dump read back as the memory it was taken from: each block's bytes at its address.
struct AcpiDumpImage {
  RegionMemory Memory;
  std::optional<uint64_t> RsdpAddress;  // the block named "RSDP"
  size_t Blocks = 0;
  // Lines that are not part of the format, blocks whose offsets skip or repeat.
  Findings Problems;
};

AcpiDumpImage ParseAcpiDump(std::string_view Text);

}  // namespace osview
