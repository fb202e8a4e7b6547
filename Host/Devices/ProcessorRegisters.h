// What each processor answers for itself: CPUID leaf 1, MSR 0x35 (cores and threads), MSR 0x802
// (x2APIC ID), IA32_APIC_BASE and the local APIC's ID and version registers at 0xFEE00000.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

namespace host {

constexpr uintptr_t LocalApicBase = 0xFEE00000;
constexpr uint32_t MsrApicBase = 0x1B;
constexpr uint32_t MsrCoreThreadCount = 0x35;
constexpr uint32_t MsrX2ApicId = 0x802;

class ProcessorRegisters {
 public:
  explicit ProcessorRegisters(const Board &B);
  // Adds the MSR and CPUID handlers and the local APIC page to P.
  void Attach(Platform &P) const;

  // Processor is the platform's number for it (0 = the boot processor).
  uint64_t ReadMsr(size_t Processor, uint32_t Index) const;
  void Cpuid(size_t Processor, uint32_t Leaf, uint32_t Regs[4]) const;
  uint32_t ReadLocalApic(size_t Processor, uintptr_t Offset) const;

 private:
  const ProcessorDesc *Find(size_t Processor) const;

  std::vector<ProcessorDesc> List;
  size_t Bsp = 0;
  uint64_t Msr35;
  bool X2Apic;
};

}  // namespace host
