// Host accessors: each forwards to the platform that bound itself to this driver module.
#include <Hal/Hal.h>
#include <Hal/Host/HalHostBinding.h>

namespace {
// Forwards each hardware access of the driver to the table that HalHostBind stored, passing the
// table's Context along. HalHostBind must run before the first accessor, since they all go
// straight through this pointer. Only the pointer is kept, so the table must stay alive as long as
// the driver makes accesses.
CONST HAL_HOST_BINDING *gHalBinding;
}

extern "C" {

__attribute__((visibility("default"))) VOID EFIAPI HalHostBind(CONST HAL_HOST_BINDING *Binding) {
  gHalBinding = Binding;
}

UINT8 EFIAPI HalMmioRead8(UINTN Address) { return gHalBinding->MmioRead8(gHalBinding->Context, Address); }

VOID EFIAPI HalMmioWrite8(UINTN Address, UINT8 Value) {
  gHalBinding->MmioWrite8(gHalBinding->Context, Address, Value);
}

UINT32 EFIAPI HalMmioRead32(UINTN Address) { return gHalBinding->MmioRead32(gHalBinding->Context, Address); }

VOID EFIAPI HalMmioWrite32(UINTN Address, UINT32 Value) {
  gHalBinding->MmioWrite32(gHalBinding->Context, Address, Value);
}

UINT64 EFIAPI HalReadMsr(UINT32 Index) { return gHalBinding->ReadMsr(gHalBinding->Context, Index); }

// The platform gets four valid pointers; a NULL from the caller is filtered here.
VOID EFIAPI HalCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 Regs[4] = {0, 0, 0, 0};
  gHalBinding->Cpuid(gHalBinding->Context, Leaf, &Regs[0], &Regs[1], &Regs[2], &Regs[3]);
  if (Eax != nullptr) *Eax = Regs[0];
  if (Ebx != nullptr) *Ebx = Regs[1];
  if (Ecx != nullptr) *Ecx = Regs[2];
  if (Edx != nullptr) *Edx = Regs[3];
}
}
