// The FPDT and the runtime performance block it points into.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Acpi/Fpdt.h>

extern "C" {

// Set as soon as the block exists; kept for the life of the driver.
extern FIRMWARE_PERFORMANCE_BLOCK *gPerformanceBlock;

// SpecVersion is accepted and not used: the header is always that of version 4.
EFI_STATUS BuildFpdt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table);
// Notification function for the CPU architectural protocol; also called directly with NULLs,
// which registers it when the protocol is not there yet.
VOID EFIAPI ReadCpuTimerPeriod(EFI_EVENT Event, VOID *Context);
// Closes the notification ReadCpuTimerPeriod registered, if it still waits: a driver whose
// start-up fails is unloaded and must leave no event naming it.
VOID CancelCpuTimerNotification(VOID);
// Gives the performance block back, with the FPDT variables that name it: a start-up that
// stores no FPDT leaves no runtime memory that no table points into, and a failed start-up
// leaves nothing, the firmware unloading us.
VOID ReleasePerformanceBlock(VOID);
}
