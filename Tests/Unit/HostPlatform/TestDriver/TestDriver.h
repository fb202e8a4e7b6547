// What the test driver module records, for the tests to read through DRIVER_SYMBOL.
#pragma once

#include <Uefi/SystemTable.h>

extern "C" {
extern UINT32 gTestDriverStarts;              // entries into this copy of the module
extern EFI_STATUS gTestDriverLoadedImageStatus;  // HandleProtocol(loaded image) on its own handle
extern EFI_SYSTEM_TABLE *gTestDriverLoadedImageTable;
extern EFI_STATUS gTestDriverReportStatus;    // ReportStatusCode, or EFI_NOT_FOUND without the protocol
extern UINT32 gTestDriverCpuidEax;            // CPUID leaf 1 EAX through the Hal
// Reads an MSR through the Hal on whatever thread calls it.
UINT64 EFIAPI TestDriverReadMsr(UINT32 Index);
// Calls AllocatePool, as a procedure on an application processor must not.
EFI_STATUS EFIAPI TestDriverAllocate(VOID);
}
