/*
 * Runs procedures on host threads that stand for application processors, and answers questions
 * about the board's processors. A start call checks its arguments and passes board indexes to Run,
 * which posts the procedure in each target's slot and sleeps until Running is back at zero. Park
 * is the other half: it takes the slot, runs the procedure without the lock, then clears the slot
 * and counts down. Lock guards the slots, Running and Stopping.
 */
#include <Host/Devices/MpServices.h>

#include <Host/Devices/ProcessorNumbers.h>

namespace host {

MpServices::MpServices(std::vector<ProcessorDesc> Processors) : List(std::move(Processors)) {
  Instance.Interface = {GetNumberOfProcessors, GetProcessorInfo, StartupAllAPs, StartupThisAP,
                        SwitchBSP,             EnableDisableAP,  WhoAmI};
  Instance.Self = this;
  for (size_t I = 0; I < List.size(); I++)
    if (List[I].Bsp) Bsp = I;
  // Park reads Bsp and Cpus without the lock, so both must be final before the first thread
  // starts. The BSP and disabled processors get an entry but no thread, which keeps Cpus indexed
  // like List.
  for (size_t I = 0; I < List.size(); I++) Cpus.push_back(std::make_unique<Processor>());
  for (size_t I = 0; I < List.size(); I++)
    if (I != Bsp && List[I].Enabled) Cpus[I]->Thread = std::thread(&MpServices::Park, this, I);
}

MpServices::~MpServices() {
  {
    // Setting the flag under the lock keeps a thread from missing it between testing its predicate
    // and going to sleep.
    std::lock_guard<std::mutex> Guard(Lock);
    Stopping = true;
  }
  for (std::unique_ptr<Processor> &P : Cpus) {
    P->Wake.notify_one();
    if (P->Thread.joinable()) P->Thread.join();
  }
}

// A processor's thread first takes on its identity, so that WhoAmI, MSRs, CPUID and the local
// APIC answer for that processor, then runs each procedure dispatched to it.
void MpServices::Park(size_t Number) {
  // With the BSP at board index 2, the thread for index 0 becomes platform processor 2, while
  // index 1 stays 1.
  Platform::SetCurrentProcessor(SwapBootProcessor(Number, Bsp));
  Processor &Self = *Cpus[Number];
  std::unique_lock<std::mutex> Guard(Lock);
  for (;;) {
    Self.Wake.wait(Guard, [&] { return Stopping || Self.Procedure != nullptr; });
    if (Stopping) return;
    EFI_AP_PROCEDURE Procedure = Self.Procedure;
    // The lock is released for the call so that other processors can run their procedures at the
    // same time.
    Guard.unlock();
    Procedure(Self.Argument);
    Guard.lock();
    // Until the slot is cleared the wait's predicate holds, and the procedure would run again.
    Self.Procedure = nullptr;
    if (--Running == 0) Finished.notify_one();
  }
}

EFI_STATUS EFIAPI MpServices::GetNumberOfProcessors(EFI_MP_SERVICES_PROTOCOL *This, UINTN *Number, UINTN *Enabled) {
  MpServices &Self = OwnerOf<MpServices>(This);
  if (Number == nullptr || Enabled == nullptr) return EFI_INVALID_PARAMETER;
  if (!Self.OnBsp()) return EFI_DEVICE_ERROR;
  // One read of the atomic, so that the status tested is the status returned.
  EFI_STATUS Fault = Self.NumberFault;
  if (EFI_ERROR(Fault)) return Fault;
  *Number = Self.List.size();
  *Enabled = 0;
  for (const ProcessorDesc &P : Self.List) *Enabled += P.Enabled;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpServices::GetProcessorInfo(EFI_MP_SERVICES_PROTOCOL *This, UINTN Number,
                                               EFI_PROCESSOR_INFORMATION *Info) {
  MpServices &Self = OwnerOf<MpServices>(This);
  if (Info == nullptr) return EFI_INVALID_PARAMETER;
  if (!Self.OnBsp()) return EFI_DEVICE_ERROR;
  if (Number >= Self.List.size()) return EFI_NOT_FOUND;
  const ProcessorDesc &P = Self.List[Number];
  Info->ProcessorId = P.ApicId;
  Info->StatusFlag = PROCESSOR_HEALTH_STATUS_BIT | (P.Enabled ? PROCESSOR_ENABLED_BIT : 0) |
                     (P.Bsp ? PROCESSOR_AS_BSP_BIT : 0);
  Info->Location = {P.Package, P.Core, P.Thread};
  return EFI_SUCCESS;
}

// Without OneByOne the lock is held through the whole loop, so no target starts before the final
// wait releases it: with three targets Running climbs to 3, then falls to 0. With OneByOne it only
// moves between 0 and 1, and the targets run in list order. Each number must have a thread, or the
// wait never ends.
void MpServices::Run(const std::vector<size_t> &Numbers, bool OneByOne, EFI_AP_PROCEDURE Procedure, VOID *Argument) {
  std::unique_lock<std::mutex> Guard(Lock);
  for (size_t Number : Numbers) {
    Processor &P = *Cpus[Number];
    P.Procedure = Procedure;
    P.Argument = Argument;
    Running++;
    P.Wake.notify_one();
    if (OneByOne) Finished.wait(Guard, [this] { return Running == 0; });
  }
  Finished.wait(Guard, [this] { return Running == 0; });
}

// Blocking only: the procedures run to completion whatever the timeout, since a thread cannot be
// stopped safely half-way.
EFI_STATUS EFIAPI MpServices::StartupAllAPs(EFI_MP_SERVICES_PROTOCOL *This, EFI_AP_PROCEDURE Procedure,
                                            BOOLEAN SingleThread, EFI_EVENT WaitEvent, UINTN, VOID *Argument,
                                            UINTN **FailedCpuList) {
  MpServices &Self = OwnerOf<MpServices>(This);
  if (!Self.OnBsp()) return EFI_DEVICE_ERROR;
  if (Procedure == nullptr) return EFI_INVALID_PARAMETER;
  if (WaitEvent != nullptr) return EFI_UNSUPPORTED;
  std::vector<size_t> Aps;
  for (size_t I = 0; I < Self.List.size(); I++)
    if (I != Self.Bsp && Self.List[I].Enabled) Aps.push_back(I);
  if (Aps.empty()) return EFI_NOT_STARTED;
  Self.Run(Aps, SingleThread != FALSE, Procedure, Argument);
  if (FailedCpuList != nullptr) *FailedCpuList = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpServices::StartupThisAP(EFI_MP_SERVICES_PROTOCOL *This, EFI_AP_PROCEDURE Procedure, UINTN Number,
                                            EFI_EVENT WaitEvent, UINTN, VOID *Argument, BOOLEAN *Finished) {
  MpServices &Self = OwnerOf<MpServices>(This);
  if (!Self.OnBsp()) return EFI_DEVICE_ERROR;
  if (Procedure == nullptr) return EFI_INVALID_PARAMETER;
  if (WaitEvent != nullptr) return EFI_UNSUPPORTED;
  if (Number >= Self.List.size()) return EFI_NOT_FOUND;
  // Neither has a parked thread, so Run would wait forever.
  if (Number == Self.Bsp || !Self.List[Number].Enabled) return EFI_INVALID_PARAMETER;
  Self.Run({Number}, true, Procedure, Argument);
  if (Finished != nullptr) *Finished = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpServices::SwitchBSP(EFI_MP_SERVICES_PROTOCOL *, UINTN, BOOLEAN) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI MpServices::EnableDisableAP(EFI_MP_SERVICES_PROTOCOL *, UINTN, BOOLEAN, UINT32 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI MpServices::WhoAmI(EFI_MP_SERVICES_PROTOCOL *This, UINTN *Number) {
  // There is no BSP check, because a dispatched procedure may ask from its own thread.
  if (Number == nullptr) return EFI_INVALID_PARAMETER;
  *Number = SwapBootProcessor(Platform::CurrentProcessor(), OwnerOf<MpServices>(This).Bsp);
  return EFI_SUCCESS;
}

}  // namespace host
