// What an operating system finds on a booted simulated machine: the RSDP through the EFI
// configuration table, the tables through live memory only, the MP table in the first MiB.
#pragma once

#include "Checks.h"

#include <Host/Machine.h>

#include <optional>
#include <vector>

namespace osview {

// The RSDP an OS takes from the configuration table: the ACPI 2.0 entry, else the 1.0 entry.
std::optional<uint64_t> FindRsdp(const EFI_SYSTEM_TABLE *SystemTable);

// The first MiB as an OS scans it for the MP floating pointer: zero but the F-segment.
std::vector<uint8_t> CopyLowMemory(host::Machine &Machine);

// Reads and checks everything the machine publishes now.
Inspection InspectMachine(host::Machine &Machine);

}  // namespace osview
