// The public face of the simulated platform over the pieces in Host/Core.
#include <Host/Platform.h>

#include <Host/Core/State.h>
#include <Uefi/Guids.h>

#include <cstdio>
#include <stdexcept>

namespace host {
namespace {

thread_local size_t tProcessor;

}  // namespace

Platform::Platform(PlatformOptions Options) : S(std::make_unique<State>(*this, Options)) { S->PowerOn(); }

Platform::~Platform() = default;

EFI_SYSTEM_TABLE *Platform::SystemTable() { return &S->St; }
EFI_BOOT_SERVICES *Platform::BootServices() { return &S->Bs; }
EFI_RUNTIME_SERVICES *Platform::RuntimeServices() { return &S->Rt; }
EFI_HANDLE Platform::ImageHandle() { return DriverLoaded() ? Driver().ImageHandle() : nullptr; }
EFI_TPL Platform::CurrentTpl() const { return S->Ev.Current(); }

bool Platform::SetPoolPlacement(PoolPlacement Placement) {
  bool Honoured = S->Mem.SetPlacement(Placement);
  if (!Honoured) std::fprintf(stderr, "platform: no arena above 4 GiB here; pool stays below 4 GiB\n");
  return Honoured;
}

PoolPlacement Platform::GetPoolPlacement() const { return S->Mem.Placement(); }
bool Platform::Above4GAvailable() const { return S->Mem.Above4GAvailable(); }

std::optional<BlockInfo> Platform::FindBlock(const void *Address) const {
  return S->Mem.Find(reinterpret_cast<uintptr_t>(Address));
}

std::vector<BlockInfo> Platform::LiveBlocks() const { return S->Mem.Live(); }
size_t Platform::PeakPoolBytes() const { return S->Mem.PeakPoolBytes(); }
void Platform::FailAllocation(size_t Nth) { S->Mem.FailAllocation(Nth); }
size_t Platform::AllocationCount() const { return S->Mem.AllocationCount(); }
void Platform::FailService(Service Which, size_t Nth, EFI_STATUS Status) { S->Injected.Fail(Which, Nth, Status); }
size_t Platform::ServiceCalls(Service Which) const { return S->Injected.Calls(Which); }
MemorySnapshot Platform::SnapshotMemory() const { return MemorySnapshot{S->Mem.LastSerial()}; }

std::vector<BlockInfo> Platform::LeaksSince(const MemorySnapshot &Since, const std::vector<EFI_MEMORY_TYPE> &Types) const {
  std::vector<BlockInfo> Result;
  for (const BlockInfo &B : S->Mem.Live()) {
    bool Wanted = Types.empty();
    for (EFI_MEMORY_TYPE T : Types) Wanted = Wanted || T == B.Type;
    if (B.Serial > Since.Serial && Wanted) Result.push_back(B);
  }
  return Result;
}

std::vector<std::string> Platform::LeakReport(const MemorySnapshot &Since,
                                              const std::vector<EFI_MEMORY_TYPE> &Types) const {
  std::vector<std::string> Lines;
  for (const BlockInfo &B : LeaksSince(Since, Types)) {
    Lines.push_back(Hex(B.Address) + " " + std::to_string(B.Size) + " bytes " + MemoryTypeName(B.Type) + " by " +
                    B.Owner);
  }
  return Lines;
}

bool Platform::CheckMemory() { return S->Mem.CheckGuards("by a memory check"); }
void *Platform::MapFixed(uintptr_t Address, size_t Length) { return S->Mem.MapFixed(Address, Length); }

EFI_HANDLE Platform::InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle) {
  EFI_STATUS Status = S->Handles.Install(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

EFI_STATUS Platform::UninstallProtocol(const EFI_GUID &Guid, void *Interface) {
  UINTN Size = 0;
  EFI_STATUS Status = S->Handles.LocateHandle(ByProtocol, &Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return EFI_NOT_FOUND;
  std::vector<EFI_HANDLE> Found(Size / sizeof(EFI_HANDLE));
  S->Handles.LocateHandle(ByProtocol, &Guid, nullptr, &Size, Found.data());
  for (EFI_HANDLE Handle : Found) {
    VOID *Current = nullptr;
    S->Handles.HandleProtocol(Handle, &Guid, &Current);
    if (Interface == nullptr || Current == Interface) return S->Handles.Uninstall(Handle, &Guid, Current);
  }
  return EFI_NOT_FOUND;
}

void *Platform::FindProtocol(const EFI_GUID &Guid) const { return S->Handles.Find(Guid); }
size_t Platform::HandleCount(const EFI_GUID &Guid) const { return S->Handles.Count(Guid); }
void Platform::SignalEventGroup(const EFI_GUID &Group) { S->Ev.SignalGroup(Group); }
void Platform::SignalReadyToBoot() { SignalEventGroup(gEfiEventReadyToBootGuid); }

void *Platform::FindConfigurationTable(const EFI_GUID &Guid) const {
  for (const EFI_CONFIGURATION_TABLE &Entry : S->Config) {
    if (CompareGuid(&Entry.VendorGuid, &Guid)) return Entry.VendorTable;
  }
  return nullptr;
}

size_t Platform::LiveEventCount() const { return S->Ev.LiveCount(); }

void Platform::SetVariable(const std::u16string &Name, const EFI_GUID &Vendor, UINT32 Attributes,
                           std::vector<uint8_t> Data) {
  S->Variables.Put(Name, Vendor, Attributes, std::move(Data));
}

std::optional<VariableValue> Platform::GetVariable(const std::u16string &Name, const EFI_GUID &Vendor) const {
  return S->Variables.Read(Name, Vendor);
}

void Platform::DeleteVariable(const std::u16string &Name, const EFI_GUID &Vendor) { S->Variables.Erase(Name, Vendor); }
void Platform::FailVariable(const std::u16string &Name, EFI_STATUS Status) { S->Variables.Fail(Name, Status); }

void Platform::AddFirmwareFile(const EFI_GUID &FileName, std::vector<FirmwareSection> Sections) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = S->Volumes.Add(FileName, std::move(Sections));
  InstallProtocol(gEfiFirmwareVolume2ProtocolGuid, Volume);
}

const std::vector<StatusCodeReport> &Platform::StatusCodes() const { return S->Codes; }

void Platform::AddMmio(MmioHandler Handler) { S->Hw.AddMmio(std::move(Handler)); }
void Platform::SetMsrHandler(MsrHandler Handler) { S->Hw.SetMsr(std::move(Handler)); }
void Platform::SetCpuidHandler(CpuidHandler Handler) { S->Hw.SetCpuid(std::move(Handler)); }
size_t Platform::CurrentProcessor() { return tProcessor; }
void Platform::SetCurrentProcessor(size_t Processor) { tProcessor = Processor; }

void Platform::AddPowerOnHook(std::function<void(Platform &)> Hook) {
  S->Hooks.push_back(std::move(Hook));
  S->Hooks.back()(*this);
}

EFI_STATUS Platform::StartDriver(const std::string &ModulePath) {
  LoadedDriver Loaded;
  Loaded.Image = std::make_unique<DriverImage>(ModulePath, *this);
  EFI_IMAGE_ENTRY_POINT Entry = Loaded.Image->Entry();
  if (!Loaded.Image->Loaded() || Entry == nullptr) {
    std::fprintf(stderr, "platform: cannot start %s: %s\n", ModulePath.c_str(),
                 Loaded.Image->Loaded() ? "no _ModuleEntryPoint" : Loaded.Image->Error().c_str());
    return EFI_LOAD_ERROR;
  }
  Loaded.LoadedImage = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>(EFI_LOADED_IMAGE_PROTOCOL{
      EFI_LOADED_IMAGE_PROTOCOL_REVISION, nullptr, &S->St, nullptr, nullptr, nullptr, 0, nullptr,
      reinterpret_cast<VOID *>(Loaded.Image->Base()), Loaded.Image->Size(), EfiBootServicesCode,
      EfiBootServicesData, nullptr});
  Loaded.Image->SetImageHandle(InstallProtocol(gHostLoadedImageProtocolGuid, Loaded.LoadedImage.get()));
  S->Drivers.push_back(std::move(Loaded));

  // The DXE dispatcher runs entry points at TPL_APPLICATION.
  DriverImage &Image = *S->Drivers.back().Image;
  EFI_STATUS Status = Entry(Image.ImageHandle(), &S->St);
  S->Drivers.back().Started = !EFI_ERROR(Status);
  return Status;
}

DriverImage &Platform::Driver() {
  if (S->Drivers.empty()) throw std::logic_error("platform: no driver has been loaded in this boot");
  for (auto It = S->Drivers.rbegin(); It != S->Drivers.rend(); ++It) {
    if (It->Started) return *It->Image;
  }
  return *S->Drivers.back().Image;
}

bool Platform::DriverLoaded() const { return !S->Drivers.empty(); }

void Platform::PowerCycle() {
  S->PowerOff();
  S->PowerOn();
}

const std::vector<std::string> &Platform::Violations() const { return S->Log.Lines(); }
void Platform::ClearViolations() { S->Log.Clear(); }

}  // namespace host
