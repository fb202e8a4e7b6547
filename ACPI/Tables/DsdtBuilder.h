// The DSDT, copied from the image the board driver publishes.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Protocol/BoardData.h>

extern "C" {

// The located board-data interface; null until the first successful lookup.
extern BOARD_DATA_PROTOCOL *gBoardData;

EFI_STATUS LocateBoardData(VOID);
// A copy of the board's DSDT image below 4 GiB with the driver's OEM identity; the checksum is
// left to the caller.
EFI_STATUS LoadDsdt(EFI_ACPI_DESCRIPTION_HEADER **Table);
}
