// How a simulated platform serves the driver's hardware accesses. The driver module carries the
// forwarding accessors; the platform that loads it hands them this table once, before the entry
// point runs. The platform answers for the processor the calling thread stands for.
#pragma once

#include <Uefi/Base.h>

typedef struct {
  VOID *Context;
  UINT8(EFIAPI *MmioRead8)(VOID *Context, UINTN Address);
  VOID(EFIAPI *MmioWrite8)(VOID *Context, UINTN Address, UINT8 Value);
  UINT32(EFIAPI *MmioRead32)(VOID *Context, UINTN Address);
  VOID(EFIAPI *MmioWrite32)(VOID *Context, UINTN Address, UINT32 Value);
  UINT64(EFIAPI *ReadMsr)(VOID *Context, UINT32 Index);
  VOID(EFIAPI *Cpuid)(VOID *Context, UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
} HAL_HOST_BINDING;

#define HAL_HOST_BIND_SYMBOL "HalHostBind"
typedef VOID(EFIAPI *HAL_HOST_BIND)(CONST HAL_HOST_BINDING *Binding);
