// EFI_MP_SERVICES_PROTOCOL over the board's processors, numbered in board order. Procedures run on
// real threads, one per enabled application processor, each standing for its processor: started
// with the machine and parked until a procedure is dispatched to it, as a processor waits for its
// start-up signal. Only blocking calls exist.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Devices/ProtocolInstance.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/MpService.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace host {

class MpServices {
 public:
  explicit MpServices(std::vector<ProcessorDesc> Processors);
  ~MpServices();
  MpServices(const MpServices &) = delete;
  MpServices &operator=(const MpServices &) = delete;

  EFI_MP_SERVICES_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install(Platform &P) { P.InstallProtocol(gEfiMpServiceProtocolGuid, Protocol()); }
  // GetNumberOfProcessors answers Status from now on; EFI_SUCCESS lifts it.
  void FailGetNumberOfProcessors(EFI_STATUS Status) { NumberFault = Status; }

 private:
  static EFI_STATUS EFIAPI GetNumberOfProcessors(EFI_MP_SERVICES_PROTOCOL *This, UINTN *Number, UINTN *Enabled);
  static EFI_STATUS EFIAPI GetProcessorInfo(EFI_MP_SERVICES_PROTOCOL *This, UINTN Number,
                                            EFI_PROCESSOR_INFORMATION *Info);
  static EFI_STATUS EFIAPI StartupAllAPs(EFI_MP_SERVICES_PROTOCOL *This, EFI_AP_PROCEDURE Procedure,
                                         BOOLEAN SingleThread, EFI_EVENT WaitEvent, UINTN Timeout,
                                         VOID *Argument, UINTN **FailedCpuList);
  static EFI_STATUS EFIAPI StartupThisAP(EFI_MP_SERVICES_PROTOCOL *This, EFI_AP_PROCEDURE Procedure, UINTN Number,
                                         EFI_EVENT WaitEvent, UINTN Timeout, VOID *Argument, BOOLEAN *Finished);
  static EFI_STATUS EFIAPI SwitchBSP(EFI_MP_SERVICES_PROTOCOL *This, UINTN Number, BOOLEAN EnableOldBsp);
  static EFI_STATUS EFIAPI EnableDisableAP(EFI_MP_SERVICES_PROTOCOL *This, UINTN Number, BOOLEAN Enable,
                                           UINT32 *HealthFlag);
  static EFI_STATUS EFIAPI WhoAmI(EFI_MP_SERVICES_PROTOCOL *This, UINTN *Number);

  bool OnBsp() const { return Platform::CurrentProcessor() == 0; }
  void Run(const std::vector<size_t> &Numbers, bool OneByOne, EFI_AP_PROCEDURE Procedure, VOID *Argument);
  void Park(size_t Number);

  // One per processor; only enabled application processors have a thread.
  struct Processor {
    std::thread Thread;
    std::condition_variable Wake;
    EFI_AP_PROCEDURE Procedure = nullptr;
    VOID *Argument = nullptr;
  };

  ProtocolInstance<EFI_MP_SERVICES_PROTOCOL, MpServices> Instance;
  std::vector<ProcessorDesc> List;
  size_t Bsp = 0;
  std::atomic<EFI_STATUS> NumberFault{EFI_SUCCESS};
  std::mutex Lock;
  std::condition_variable Finished;
  size_t Running = 0;
  bool Stopping = false;
  std::vector<std::unique_ptr<Processor>> Cpus;
};

}  // namespace host
