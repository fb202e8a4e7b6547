// The MADT: processor structures, the I/O APICs found in the I/O APIC window, and the ISA
// interrupt source overrides.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

#define ISA_IRQ_COUNT 16
#define ISA_IRQ_NO_OVERRIDE 0xFF

typedef struct {
  UINT8 SourceIrq;   // ISA_IRQ_NO_OVERRIDE: no override for this IRQ
  UINT8 Flags;       // MPS INTI flags: polarity bits 0-1, trigger mode bits 2-3
  UINT16 GlobalIrq;
} ISA_IRQ_OVERRIDE;

// Row n is ISA IRQ n.
extern const ISA_IRQ_OVERRIDE gIsaIrqOverrideTable[ISA_IRQ_COUNT];

// SpecVersion 1 to 4.
EFI_STATUS BuildMadt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table);
}
