/*
 * Provides a CPU architectural protocol in which only the timer works: the constructor fills the
 * function table, and GetTimerValue finds its object through the instance and derives a count from
 * the host's steady clock.
 */
#include <Host/Devices/CpuArch.h>

#include <chrono>

namespace host {
namespace {

EFI_STATUS EFIAPI FlushDataCache(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, EFI_CPU_FLUSH_TYPE) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Interrupts(EFI_CPU_ARCH_PROTOCOL *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetInterruptState(EFI_CPU_ARCH_PROTOCOL *, BOOLEAN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Init(EFI_CPU_ARCH_PROTOCOL *, EFI_CPU_INIT_TYPE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RegisterInterruptHandler(EFI_CPU_ARCH_PROTOCOL *, EFI_EXCEPTION_TYPE, EFI_CPU_INTERRUPT_HANDLER) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetMemoryAttributes(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, UINT64) {
  return EFI_UNSUPPORTED;
}

}  // namespace

CpuArch::CpuArch(uint64_t PeriodFemtoseconds) : Period(PeriodFemtoseconds) {
  // Interrupts stands in both the enable and the disable slot. The last two values are the timer
  // count, which GetTimerValue checks the index against, and the DMA buffer alignment.
  Instance.Interface = {FlushDataCache, Interrupts, Interrupts, GetInterruptState, Init, RegisterInterruptHandler,
                        GetTimerValue, SetMemoryAttributes, 1, 4};
  Instance.Self = this;
}

// The counter advances with host time at the board's period; a period of 0 is a timer whose rate
// is unknown, and its counter runs in host nanoseconds.
EFI_STATUS EFIAPI CpuArch::GetTimerValue(EFI_CPU_ARCH_PROTOCOL *This, UINT32 TimerIndex, UINT64 *TimerValue,
                                         UINT64 *TimerPeriod) {
  CpuArch &Self = OwnerOf<CpuArch>(This);
  if (TimerValue == nullptr || TimerIndex >= This->NumberOfTimers) return EFI_INVALID_PARAMETER;
  auto Now = std::chrono::steady_clock::now().time_since_epoch();
  // A nanosecond is 1000000 femtoseconds, so at a period of 10000000 a time of 1000 ns reads as
  // 100 ticks. The multiplication is done in 128 bits because the product would outgrow 64 bits
  // after about five hours of clock time.
  auto Nanoseconds = static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count());
  *TimerValue = static_cast<UINT64>(Self.Period == 0 ? Nanoseconds : Nanoseconds * 1000000 / Self.Period);
  if (TimerPeriod != nullptr) *TimerPeriod = Self.Period;
  return EFI_SUCCESS;
}

}  // namespace host
