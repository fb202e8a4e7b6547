// EFI_CPU_ARCH_PROTOCOL as far as a table driver needs it: one timer whose period the board sets.
#pragma once

#include <Host/Devices/ProtocolInstance.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/Cpu.h>

namespace host {

class CpuArch {
 public:
  explicit CpuArch(uint64_t PeriodFemtoseconds);
  CpuArch(const CpuArch &) = delete;
  CpuArch &operator=(const CpuArch &) = delete;

  EFI_CPU_ARCH_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install(Platform &P) { P.InstallProtocol(gEfiCpuArchProtocolGuid, Protocol()); }

 private:
  static EFI_STATUS EFIAPI GetTimerValue(EFI_CPU_ARCH_PROTOCOL *This, UINT32 TimerIndex, UINT64 *TimerValue,
                                         UINT64 *TimerPeriod);

  ProtocolInstance<EFI_CPU_ARCH_PROTOCOL, CpuArch> Instance;
  uint64_t Period;
};

}  // namespace host
