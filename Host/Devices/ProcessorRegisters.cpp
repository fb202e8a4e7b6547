/*
 * Answers CPUID, MSR and local APIC reads with the values of the processor that asks. Attach
 * registers the handlers with the platform; each read goes through Find, which turns the
 * platform's processor number into a place in the board's list. Numbers outside the list, and
 * registers that are not modelled, read as zero.
 */
#include <Host/Devices/ProcessorRegisters.h>

#include <Host/Devices/ProcessorNumbers.h>

namespace host {

ProcessorRegisters::ProcessorRegisters(const Board &B) : List(B.Processors), Msr35(B.Msr35), X2Apic(B.X2Apic) {
  for (size_t I = 0; I < List.size(); I++)
    if (List[I].Bsp) Bsp = I;
}

const ProcessorDesc *ProcessorRegisters::Find(size_t Processor) const {
  // With the BSP at index 2, platform processor 0 finds entry 2 and processor 2 finds entry 0.
  size_t Index = SwapBootProcessor(Processor, Bsp);
  return Index < List.size() ? &List[Index] : nullptr;
}

void ProcessorRegisters::Attach(Platform &P) const {
  // The handlers capture this, so the object must outlive their use by the platform.
  P.SetMsrHandler([this](size_t Processor, uint32_t Index) { return ReadMsr(Processor, Index); });
  P.SetCpuidHandler([this](size_t Processor, uint32_t Leaf, uint32_t Regs[4]) { Cpuid(Processor, Leaf, Regs); });
  MmioHandler Page;
  Page.Base = LocalApicBase;
  Page.Length = 0x1000;
  Page.Read = [this](uintptr_t Address, unsigned Width) {
    uintptr_t Offset = Address - LocalApicBase;
    // ReadLocalApic matches whole register offsets, so the low two bits are removed here and pick
    // the byte below. For APIC ID 5, an 8-bit read at 0x23 takes bits 24 to 31 of 0x05000000 and
    // gives 5.
    uint32_t Register = ReadLocalApic(Platform::CurrentProcessor(), Offset & ~uintptr_t{3});
    return Width == 8 ? (Register >> (8 * (Offset & 3))) & 0xFF : Register;
  };
  Page.Write = [](uintptr_t, unsigned, uint32_t) {};
  P.AddMmio(Page);
}

uint64_t ProcessorRegisters::ReadMsr(size_t Processor, uint32_t Index) const {
  const ProcessorDesc *Me = Find(Processor);
  if (Me == nullptr) return 0;
  switch (Index) {
    case MsrCoreThreadCount:
      return Msr35;
    case MsrX2ApicId:
      return Me->ApicId;
    // For the BSP in x2APIC mode this gives 0xFEE00D00.
    case MsrApicBase:
      // Enabled (bit 11), x2APIC mode (bit 10), BSP (bit 8).
      return LocalApicBase | (1u << 11) | (X2Apic ? 1u << 10 : 0) | (Me->Bsp ? 1u << 8 : 0);
    default:
      return 0;
  }
}

void ProcessorRegisters::Cpuid(size_t Processor, uint32_t Leaf, uint32_t Regs[4]) const {
  Regs[0] = Regs[1] = Regs[2] = Regs[3] = 0;
  const ProcessorDesc *Me = Find(Processor);
  if (Me == nullptr) return;
  if (Leaf == 0) {
    Regs[0] = 1;  // highest basic leaf served
    // The vendor string runs through EBX, EDX, ECX, so Regs[3] comes before Regs[2].
    Regs[1] = 0x756E6547, Regs[3] = 0x49656E69, Regs[2] = 0x6C65746E;  // "GenuineIntel"
  } else if (Leaf == 1) {
    const CpuidLeaf1 &C = Me->Cpuid;
    Regs[0] = C.Eax, Regs[1] = C.Ebx, Regs[2] = C.Ecx, Regs[3] = C.Edx;
  }
}

// The xAPIC ID field holds 8 bits: an x2APIC ID above 255 shows its low byte there, as
// CPUID.1:EBX does; only MSR 0x802 carries the whole ID.
uint32_t ProcessorRegisters::ReadLocalApic(size_t Processor, uintptr_t Offset) const {
  const ProcessorDesc *Me = Find(Processor);
  if (Me == nullptr) return 0;
  switch (Offset) {
    case 0x20:
      return (Me->ApicId & 0xFF) << 24;
    case 0x30:
      return 0x00060015;  // version 0x15, highest LVT entry 6
    default:
      return 0;
  }
}

}  // namespace host
