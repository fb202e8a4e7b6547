// The operating system's acceptance of the published tables: every rule an OS or a firmware
// test suite applies, each reported under a stable label with a level. The checks read only
// what the reader decoded; they never stop at the first fault.
#pragma once

#include "AcpiTables.h"
#include "Finding.h"
#include "Memory.h"
#include "MpTableReader.h"

#include <optional>
#include <span>

namespace osview {

// Memory is where the FPDT's pointers are followed; null for a dump, which does not hold the
// performance tables.
Findings CheckAcpiTables(const AcpiTables &View, const PhysicalMemory *Memory);

// The RSDP, the root tables and every table's checksum alone: what any publication must keep,
// whatever tables it holds.
Findings CheckRootTables(const AcpiTables &View);

// View, when given, is the ACPI side the MP table must agree with.
Findings CheckMpTable(const MpTable &Mp, const AcpiTables *View);

// Everything an OS finds and everything wrong with it.
struct Inspection {
  AcpiTables Acpi;
  std::optional<MpTable> Mp;
  Findings All;  // the reader's problems first, then the checks', ACPI before MP
};

// Reads from Memory starting at Rsdp (nothing: no RSDP was found, itself a finding) and the MP
// table from LowMemory, then runs every check, the last one for pointers into memory Memory
// says was released at ExitBootServices. FollowPointers: Memory holds all of physical
// memory (a booted machine), not only the tables (a dump).
Inspection Inspect(const PhysicalMemory &Memory, std::optional<uint64_t> Rsdp, std::span<const uint8_t> LowMemory,
                   bool FollowPointers);

}  // namespace osview
