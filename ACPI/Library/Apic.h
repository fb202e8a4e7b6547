// Where the processors' local APIC and the chipset's I/O APICs answer, and the probe that reads
// an I/O APIC's identity from its registers.
#pragma once

#include <Uefi/Base.h>

extern "C" {

// The local APIC every processor sees at this address; its ID register lies 0x20 above.
#define LOCAL_APIC_ADDRESS 0xFEE00000u
#define LOCAL_APIC_ID_REGISTER (LOCAL_APIC_ADDRESS + 0x20)

// I/O APICs sit one a page in the window from IO_APIC_WINDOW_BASE up to IO_APIC_WINDOW_END.
#define IO_APIC_WINDOW_BASE 0xFEC00000u
#define IO_APIC_WINDOW_END 0xFED00000u
#define IO_APIC_WINDOW_STRIDE 0x1000u

typedef struct {
  UINT8 Id;             // bits 24-27 of the ID register
  UINT8 Version;        // bits 0-7 of the version register
  UINT8 MaxRedirEntry;  // bits 16-23 of the version register: the inputs less one
} IO_APIC_REGISTERS;

// Whether an I/O APIC answers at Address; if so, what its registers say.
BOOLEAN ProbeIoApic(UINT32 Address, IO_APIC_REGISTERS *Registers);
}
