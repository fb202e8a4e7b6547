/*
 * Carries hardware accesses to the handlers registered for them. The binding functions recover the
 * Hardware object from the context pointer in the table and call its read and write methods. MMIO
 * goes to the first window that holds the whole access, while MSR and CPUID go to one handler
 * each, along with the current processor number. An access without a handler is logged as a
 * violation; a read then yields all ones and a write is dropped.
 */
#include <Host/Core/Hardware.h>

namespace host {
namespace {

// Context must be the pointer the constructor put in the table; the cast checks nothing.
Hardware &From(VOID *Context) { return *static_cast<Hardware *>(Context); }

UINT8 EFIAPI BindRead8(VOID *Context, UINTN Address) {
  return static_cast<UINT8>(From(Context).ReadMmio(Address, 8));
}
VOID EFIAPI BindWrite8(VOID *Context, UINTN Address, UINT8 Value) { From(Context).WriteMmio(Address, 8, Value); }
UINT32 EFIAPI BindRead32(VOID *Context, UINTN Address) { return From(Context).ReadMmio(Address, 32); }
VOID EFIAPI BindWrite32(VOID *Context, UINTN Address, UINT32 Value) { From(Context).WriteMmio(Address, 32, Value); }
UINT64 EFIAPI BindReadMsr(VOID *Context, UINT32 Index) { return From(Context).ReadMsr(Index); }
VOID EFIAPI BindCpuid(VOID *Context, UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  UINT32 Regs[4];
  From(Context).ReadCpuid(Leaf, Regs);
  *Eax = Regs[0];
  *Ebx = Regs[1];
  *Ecx = Regs[2];
  *Edx = Regs[3];
}

std::string Where() { return " on processor " + std::to_string(Platform::CurrentProcessor()); }

}  // namespace

// The table stores this object's address as context, so the object must not move while a driver
// holds the binding.
Hardware::Hardware(ViolationLog &Log)
    : Log(Log), Table{this, BindRead8, BindWrite8, BindRead32, BindWrite32, BindReadMsr, BindCpuid} {}

const MmioHandler *Hardware::Serving(uintptr_t Address, unsigned Width) const {
  uintptr_t Bytes = Width / 8;
  for (const MmioHandler &H : Mmio) {
    // Testing Length first keeps the subtraction from wrapping. With Base 0x1000 and Length 0x10,
    // a 32-bit access at 0x100C fits (0xC <= 0xC), one at 0x100D does not.
    if (Address >= H.Base && H.Length >= Bytes && Address - H.Base <= H.Length - Bytes) return &H;
  }
  return nullptr;
}

// Kept out of line, so that a served access does not pay for the report's strings.
[[gnu::noinline]] uint32_t Hardware::Unserved(uintptr_t Address, unsigned Width) {
  Log.Report("HalMmioRead" + std::to_string(Width) + "(" + Hex(Address) + ") with no device there" + Where());
  return Width == 8 ? 0xFFu : 0xFFFFFFFFu;
}

// An access nobody decodes reads all ones, as on a real bus.
uint32_t Hardware::ReadMmio(uintptr_t Address, unsigned Width) {
  const MmioHandler *H = Serving(Address, Width);
  if (H == nullptr || !H->Read) return Unserved(Address, Width);
  uint32_t Value = H->Read(Address, Width);
  return Width == 8 ? (Value & 0xFFu) : Value;
}

void Hardware::WriteMmio(uintptr_t Address, unsigned Width, uint32_t Value) {
  const MmioHandler *H = Serving(Address, Width);
  if (H == nullptr || !H->Write) {
    Log.Report("HalMmioWrite" + std::to_string(Width) + "(" + Hex(Address) + ", " + Hex(Value) +
               ") with no device there" + Where());
    return;
  }
  H->Write(Address, Width, Value);
}

uint64_t Hardware::ReadMsr(uint32_t Index) {
  if (!Msr) {
    Log.Report("HalReadMsr(" + Hex(Index) + ") with no MSR handler" + Where());
    return ~uint64_t{0};
  }
  return Msr(Platform::CurrentProcessor(), Index);
}

void Hardware::ReadCpuid(uint32_t Leaf, uint32_t Regs[4]) {
  if (!Cpuid) {
    Log.Report("HalCpuid(" + Hex(Leaf) + ") with no CPUID handler" + Where());
    Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0xFFFFFFFFu;
    return;
  }
  // Cleared first, so registers the handler leaves alone read as zero.
  Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0;
  Cpuid(Platform::CurrentProcessor(), Leaf, Regs);
}

}  // namespace host
