// The few hardware accesses the driver makes. The firmware image implements each in assembly
// (Hal/Firmware/Hal.S) with exactly one hardware instruction, so a loader can trap and serve
// them; the host module forwards them to the simulated platform for the processor the calling
// thread stands for.
#pragma once

#include <Uefi/Base.h>

extern "C" {
UINT8 EFIAPI HalMmioRead8(UINTN Address);
VOID EFIAPI HalMmioWrite8(UINTN Address, UINT8 Value);
UINT32 EFIAPI HalMmioRead32(UINTN Address);
VOID EFIAPI HalMmioWrite32(UINTN Address, UINT32 Value);
UINT64 EFIAPI HalReadMsr(UINT32 Index);
// Leaf in EAX, sub-leaf 0 in ECX; any output pointer may be NULL.
VOID EFIAPI HalCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
}
