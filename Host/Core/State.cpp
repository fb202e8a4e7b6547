/*
 * Holds the one live simulated platform and drives it through power-on, ExitBootServices and
 * power-off. The constructor registers the object as the active one, and the service functions,
 * which get no context argument, find it through Active. They ask the guard methods here whether a
 * call is allowed at this moment, on this processor and at this TPL. Changes to the system table
 * or the configuration entries must end in RefreshSystemTable, which renews the pointer, the count
 * and the checksum. PowerOff returns the state to where PowerOn can start another boot.
 */
#include <Host/Core/Crc32.h>
#include <Host/Core/State.h>

#include <Uefi/Guids.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace host {
namespace {

// Not owned: set by the State constructor and cleared by its destructor.
Platform::State *gActive;
CHAR16 kFirmwareVendor[] = u"Host Simulated Platform";
constexpr UINT32 kFirmwareRevision = 0x00010000;

}  // namespace

// Ends the process when there is no platform, so callers can use the reference without a check.
Platform::State &Active() {
  if (gActive == nullptr) {
    std::fprintf(stderr, "platform: a UEFI service was called with no platform alive\n");
    std::abort();
  }
  return *gActive;
}

Platform::State::State(Platform &Owner, PlatformOptions Options)
    : Owner(Owner),
      Options(Options),
      Mem(Options.Below4GArenaBytes, Options.Above4GArenaBytes, Log),
      Ev(Log),
      Handles(Ev, Mem),
      Volumes(Mem),
      Hw(Log),
      StatusCode{ReportStatusCode},
      St{},
      Bs{},
      Rt{} {
  // Throwing from the constructor means this object's destructor never runs, so gActive keeps
  // pointing at the platform already alive.
  if (gActive != nullptr) throw std::logic_error("platform: only one simulated platform can be alive at a time");
  gActive = this;
  // Lets the handle database drop its references to an event once that event is closed. The lambda
  // holds this, so the State must not move.
  Ev.OnClose = [this](EFI_EVENT Event) { Handles.ForgetEvent(Event); };
  Ev.SetGroupOrderReversed(Options.ReverseGroupOrder);
  FillBootServices(Bs);
  FillRuntimeServices(Rt);
  St.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  St.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  St.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  St.FirmwareVendor = kFirmwareVendor;
  St.FirmwareRevision = kFirmwareRevision;
  St.RuntimeServices = &Rt;
  St.BootServices = &Bs;
  RefreshSystemTable();
}

Platform::State::~State() {
  // gActive is still set here, so a service called during the teardown finds its platform.
  PowerOff();
  gActive = nullptr;
}

bool Platform::State::BootServicesPresent(const char *Service) {
  if (!BootServicesExited) return true;
  Log.Report(std::string(Service) + " called after ExitBootServices; the boot services are gone");
  return false;
}

// The guards run from the widest to the narrowest and stop at the first failure, so one bad call
// gives one report.
bool Platform::State::OnBootProcessor(const char *Service) {
  if (!BootServicesPresent(Service)) return false;
  size_t Processor = Platform::CurrentProcessor();
  if (Processor == 0) return true;
  Log.Report(std::string(Service) + " called on application processor " + std::to_string(Processor) +
             "; boot services belong to the boot processor");
  return false;
}

bool Platform::State::Callable(const char *Service, EFI_TPL Highest) {
  if (!OnBootProcessor(Service)) return false;
  // With Highest 8, a caller at level 8 passes and one at 16 is reported.
  if (Ev.Current() <= Highest) return true;
  Log.Report(std::string(Service) + " called at TPL " + std::to_string(Ev.Current()) + "; UEFI allows it at TPL " +
             std::to_string(Highest) + " or below");
  return false;
}

// UEFI's order: the group's notifications run while boot services still work; then the memory
// goes and the system table no longer names the boot services.
void Platform::State::ExitBootServices() {
  Ev.SignalGroup(gEfiEventExitBootServicesGuid);
  BootServicesExited = true;
  Mem.ReleaseBootServicesMemory();
  // Only the pointer is cleared; Bs keeps its contents, and PowerOff points the table back to it.
  St.BootServices = nullptr;
  RefreshSystemTable();
}

void Platform::State::RefreshSystemTable() {
  St.NumberOfTableEntries = Config.size();
  St.ConfigurationTable = Config.empty() ? nullptr : Config.data();
  // The checksum covers its own field, which must therefore be zero during the computation;
  // otherwise the old value would change the result.
  St.Hdr.CRC32 = 0;
  St.Hdr.CRC32 = Crc32(&St, sizeof(St));
}

// Every change moves the entries to fresh storage, as firmware reallocates them, so a stale
// pointer into the old array is caught by the sanitizers instead of reading plausible data.
EFI_STATUS Platform::State::InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  // An injected failure returns before anything has changed, so the caller sees the old table
  // intact.
  if (EFI_STATUS Injected = this->Injected.Hit(Service::InstallConfigurationTable); EFI_ERROR(Injected)) return Injected;
  std::vector<EFI_CONFIGURATION_TABLE> Next = Config;
  auto It = Next.begin();
  while (It != Next.end() && !CompareGuid(&It->VendorGuid, Guid)) ++It;
  // Removing an entry that does not exist is an error, and no event is signalled.
  if (It == Next.end() && Table == nullptr) return EFI_NOT_FOUND;
  if (Table == nullptr) {
    Next.erase(It);
  } else if (It != Next.end()) {
    It->VendorTable = Table;
  } else {
    Next.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  // Next now holds the old array, which is freed when this function returns. The refresh comes
  // before the signal, so notified code already sees the new entries.
  Config.swap(Next);
  RefreshSystemTable();
  // UEFI signals the event group named by the table's GUID.
  Ev.SignalGroup(*Guid);
  return EFI_SUCCESS;
}

void Platform::State::PowerOn() {
  if (Options.StatusCodeProtocol) {
    // A null handle asks for a new one to be created.
    EFI_HANDLE Handle = nullptr;
    Handles.Install(&Handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE, &StatusCode);
  }
  Volumes.InstallAll(Handles);
  // Driver files outlive a power cycle; clearing the mark makes them eligible again in this boot.
  // The hooks run last, when the protocols above are in place.
  for (DriverFile &File : DriverFiles) File.Dispatched = false;
  for (auto &Hook : Hooks) Hook(Owner);
}

void Platform::State::PowerOff() {
  BootServicesExited = false;
  St.BootServices = &Bs;
  // Events, handles and drivers go before Mem.Reset, so the memory is wiped only after their
  // records are gone.
  Ev.CloseAll();
  Handles.Clear();
  Drivers.clear();
  Config.clear();
  RefreshSystemTable();
  Mem.Reset();
  Injected.Reset();
  // Non-volatile variables stay for the next boot.
  Variables.DropVolatile();
  Codes.clear();
  MonotonicLow = 0;
  // High 3 and low 5 become high 4 and low 0, so the count keeps rising across power cycles.
  MonotonicHigh++;
}

}  // namespace host
