// Everything a platform holds, shared by the service tables and the public interface.
#pragma once

#include <Host/Core/Events.h>
#include <Host/Core/Faults.h>
#include <Host/Core/FirmwareVolumes.h>
#include <Host/Core/Handles.h>
#include <Host/Core/Hardware.h>
#include <Host/Core/LoadedImage.h>
#include <Host/Core/Memory.h>
#include <Host/Core/Variables.h>
#include <Host/Core/Violations.h>
#include <Host/Platform.h>
#include <Uefi/Protocol/StatusCode.h>

#include <functional>
#include <memory>
#include <vector>

namespace host {

struct LoadedDriver {
  std::unique_ptr<DriverImage> Image;
  std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL> LoadedImage;
  bool Started = false;  // its entry point returned success
};

// A DXE driver file of the firmware volume, as the dispatcher sees it.
struct DriverFile {
  std::string Name;                 // its user-interface name, else its GUID
  std::vector<uint8_t> Dependency;  // empty: the file has no DXE_DEPEX section
  std::vector<uint8_t> Image;       // the PE32 section
  bool Dispatched = false;          // in this power-on: started, or given up on
};

struct Platform::State {
  State(Platform &Owner, PlatformOptions Options);
  ~State();

  EFI_STATUS InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);
  void RefreshSystemTable();
  void PowerOn();
  void PowerOff();
  // False, with a violation, when a boot service is called after ExitBootServices.
  bool BootServicesPresent(const char *Service);
  // The same, and when it is called on an application processor.
  bool OnBootProcessor(const char *Service);
  // ExitBootServices' work once its checks passed: notifies the group, then hands boot-services
  // memory to the operating system and takes the boot services away.
  void ExitBootServices();
  // False, with a violation, off the boot processor or above Highest, the highest TPL UEFI
  // allows the service at: real firmware may corrupt its queues there, so the call is refused.
  bool Callable(const char *Service, EFI_TPL Highest);

  Platform &Owner;
  PlatformOptions Options;
  ViolationLog Log;
  Memory Mem;
  Faults Injected;
  Events Ev;
  HandleDatabase Handles;
  VariableStore Variables;
  FirmwareVolumes Volumes;
  Hardware Hw;
  std::vector<StatusCodeReport> Codes;
  EFI_STATUS_CODE_RUNTIME_PROTOCOL StatusCode;
  std::vector<EFI_CONFIGURATION_TABLE> Config;
  EFI_SYSTEM_TABLE St;
  EFI_BOOT_SERVICES Bs;
  EFI_RUNTIME_SERVICES Rt;
  std::vector<LoadedDriver> Drivers;
  std::vector<DriverFile> DriverFiles;
  std::vector<std::function<void(Platform &)>> Hooks;
  bool BootServicesExited = false;  // until the next power-on
  uint32_t MonotonicHigh = 0;  // survives power cycles, as the UEFI counter's high half does
  uint32_t MonotonicLow = 0;
};

// The platform that is alive now; the service tables have no other way to find it.
Platform::State &Active();

void FillBootServices(EFI_BOOT_SERVICES &Bs);
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Rt);
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);

}  // namespace host
