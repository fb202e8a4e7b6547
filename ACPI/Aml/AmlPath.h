// ASCII paths as other drivers write them ("\_SB.PCI0", "^^FOO", "_ADR") and their conversion
// into AML NameStrings.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

#define AML_MAX_PATH_SEGMENTS 255

// Characters (1 to 4) of the ASCII segment at Segment, which must end at a NUL or a '.';
// 0 when it is not a valid segment.
UINT32 EFIAPI AmlAsciiSegmentLength(CONST CHAR8 *Segment);

// The AML NameString, followed by a NUL, for the ASCII path at Path, in new boot-services pool
// that the caller frees: EFI_INVALID_PARAMETER for an invalid path, EFI_OUT_OF_RESOURCES when
// the pool is exhausted.
EFI_STATUS EFIAPI AmlAsciiPathToNameString(CONST CHAR8 *Path, UINT8 **NameString);
}
