// The two FACS images, side by side in one 64-byte aligned block of ACPI NVS below 4 GiB.
#pragma once

#include <Core/TableStore.h>

extern "C" {

#define FACS_BLOCK_POOL_SIZE 192

// Builds both images and sets gFacs10 and gFacs20 to them.
EFI_STATUS BuildFacs(VOID);
// Gives the block back and clears gFacs10 and gFacs20; only a failed start-up does.
VOID ReleaseFacs(VOID);
}
