/*
 * Gathers what an operating system would see on a running machine, the RSDP address and a copy of
 * low memory, and hands both to Inspect along with access to live memory.
 */
#include "MachineView.h"

#include "PlatformMemory.h"

#include <Host/Devices/LegacyBios.h>
#include <Uefi/Guids.h>

#include <cstring>

namespace osview {

std::optional<uint64_t> FindRsdp(const EFI_SYSTEM_TABLE *SystemTable) {
  // The GUIDs are the outer loop, so a 2.0 entry wins even when the 1.0 entry stands before it in
  // the table.
  for (const EFI_GUID *Guid : {&gEfiAcpi20TableGuid, &gEfiAcpiTableGuid}) {
    for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
      const EFI_CONFIGURATION_TABLE &Entry = SystemTable->ConfigurationTable[Index];
      if (std::memcmp(&Entry.VendorGuid, Guid, sizeof(EFI_GUID)) == 0)
        return reinterpret_cast<uintptr_t>(Entry.VendorTable);
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> CopyLowMemory(host::Machine &Machine) {
  if (Machine.Legacy() == nullptr) return std::vector<uint8_t>(kLowMemorySize);
  return LowMemoryWithFSegment(reinterpret_cast<const void *>(host::LegacySegmentBase));
}

Inspection InspectMachine(host::Machine &Machine) {
  PlatformMemory Memory(Machine.platform());
  std::vector<uint8_t> LowMemory = CopyLowMemory(Machine);
  return Inspect(Memory, FindRsdp(Machine.platform().SystemTable()), LowMemory, true);
}

}  // namespace osview
