// The MADT: processor structures, the I/O APICs found in the I/O APIC window, and the ISA
// interrupt source overrides.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

#define IO_APIC_WINDOW_BASE 0xFEC00000u
#define IO_APIC_WINDOW_END 0xFED00000u
#define IO_APIC_WINDOW_STRIDE 0x1000u
#define ISA_IRQ_COUNT 16
#define ISA_IRQ_NO_OVERRIDE 0xFF

typedef struct {
  UINT8 SourceIrq;   // ISA_IRQ_NO_OVERRIDE: no override for this IRQ
  UINT8 Flags;       // MPS INTI flags: polarity bits 0-1, trigger mode bits 2-3
  UINT16 GlobalIrq;
} ISA_IRQ_OVERRIDE;

// Row n is ISA IRQ n.
extern const ISA_IRQ_OVERRIDE IsaIrqOverrideTable[ISA_IRQ_COUNT];

// SpecVersion 1 to 4.
EFI_STATUS BuildMadt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table);
// A new I/O APIC (or, from version 0x21 on, I/O SAPIC) structure for the I/O APIC at Address,
// with *GsiBase as its first global interrupt; *GsiBase moves past its inputs. NULL when no
// memory.
VOID *ProbeIoApic(UINT32 Address, UINT32 *GsiBase);
}
