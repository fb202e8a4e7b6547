// The FIDT: the firmware-ID record built into the driver.
#pragma once

#include <Library/DriverServices.h>

extern "C" {
EFI_STATUS BuildFidt(EFI_ACPI_DESCRIPTION_HEADER **Table);
}
