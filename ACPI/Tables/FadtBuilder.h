// The FADT in its 1.0 form (SpecVersion 1) or its 2.0-and-later form (0, 2, 3, 4).
#pragma once

#include <Library/DriverServices.h>

extern "C" {
EFI_STATUS BuildFadt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table);
}
