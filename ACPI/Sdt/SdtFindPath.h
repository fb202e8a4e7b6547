// Finding the term that declares a named object, from a root or a term handle.
#pragma once

#include <Sdt/SdtHandles.h>

extern "C" {

EFI_STATUS EFIAPI SdtFindPath(EFI_ACPI_HANDLE HandleIn, VOID *AcpiPath, EFI_ACPI_HANDLE *HandleOut);
// FindPath below a root handle: the first top-level term that, on its own, declares the object.
EFI_STATUS EFIAPI SdtFindPathFromRoot(SDT_HANDLE *RootHandle, CONST UINT8 *NameString, SDT_HANDLE **Handle);
}
