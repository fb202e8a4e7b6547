// Memory that must lie below 4 GiB because 32-bit table fields point to it.
#pragma once

#include <Library/DriverServices.h>

extern "C" {
#define BELOW_4G_LIMIT 0xFFFFFFFFull

// Pool of Type; a block that lands at 4 GiB or higher is returned and replaced by pages
// allocated at or below BELOW_4G_LIMIT. EFI_OUT_OF_RESOURCES when neither can be had.
EFI_STATUS AllocateBelow4G(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);

// Releases a block from AllocatePool or AllocateBelow4G with the service that made it: a
// stored table (the DSDT copy) may be either, and whoever replaces it cannot tell.
VOID FreeBelow4GOrPool(VOID *Buffer);
}
