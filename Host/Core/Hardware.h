// Hardware dispatch: the MMIO ranges, MSRs and CPUID leaves the board's devices serve, reached by
// the driver's Hal accessors through the binding table handed to each loaded driver copy.
#pragma once

#include <Hal/Host/HalHostBinding.h>
#include <Host/Core/Violations.h>
#include <Host/Platform.h>

#include <vector>

namespace host {

class Hardware {
 public:
  explicit Hardware(ViolationLog &Log);

  void AddMmio(MmioHandler Handler) { Mmio.push_back(std::move(Handler)); }
  void SetMsr(MsrHandler Handler) { Msr = std::move(Handler); }
  void SetCpuid(CpuidHandler Handler) { Cpuid = std::move(Handler); }
  const HAL_HOST_BINDING *Binding() const { return &Table; }
  const std::vector<MmioHandler> &Windows() const { return Mmio; }

  uint32_t ReadMmio(uintptr_t Address, unsigned Width);
  void WriteMmio(uintptr_t Address, unsigned Width, uint32_t Value);
  uint64_t ReadMsr(uint32_t Index);
  void ReadCpuid(uint32_t Leaf, uint32_t Regs[4]);

 private:
  const MmioHandler *Serving(uintptr_t Address, unsigned Width) const;
  uint32_t Unserved(uintptr_t Address, unsigned Width);

  ViolationLog &Log;
  std::vector<MmioHandler> Mmio;
  MsrHandler Msr;
  CpuidHandler Cpuid;
  HAL_HOST_BINDING Table;
};

}  // namespace host
