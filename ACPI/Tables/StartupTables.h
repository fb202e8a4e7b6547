#pragma once

#include <Uefi/Base.h>

extern "C" {
// Builds the FACS images and stores the start-up tables; an error stops the driver.
EFI_STATUS BuildStartupTables(VOID);
}
