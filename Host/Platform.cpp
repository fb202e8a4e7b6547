// The public face of the simulated platform over the pieces in Host/Core.
#include <Host/Platform.h>

#include <Host/Core/DependencyExpression.h>
#include <Host/Core/FirmwareFile.h>
#include <Host/Core/State.h>
#include <Uefi/FirmwareFile.h>
#include <Uefi/Guids.h>

#include <cstdio>
#include <stdexcept>

namespace host {
namespace {

// Starts at 0 in each new thread, so a thread stands for the boot processor until
// SetCurrentProcessor is called on it.
thread_local size_t tProcessor;

// A user-interface section: a NUL-terminated UCS-2 name, shown in ASCII.
std::string UiName(const std::vector<uint8_t> &Data) {
  std::string Name;
  // Reads little-endian pairs up to a zero pair or the end of the data, ignoring an odd last byte.
  // 41 00 42 00 00 00 gives "AB", and a character outside printable ASCII becomes a question mark.
  // Testing I + 1 rather than Size - 1 keeps empty data from wrapping round.
  for (size_t I = 0; I + 1 < Data.size() && (Data[I] != 0 || Data[I + 1] != 0); I += 2)
    Name += Data[I + 1] == 0 && Data[I] >= 0x20 && Data[I] < 0x7F ? static_cast<char>(Data[I]) : '?';
  return Name;
}

std::string GuidText(const EFI_GUID &G) {
  // The text takes 36 characters and a NUL, so 40 bytes are enough.
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

}  // namespace

// No hook can be registered yet at this first power-on, which is why AddPowerOnHook runs each new
// hook itself.
Platform::Platform(PlatformOptions Options) : S(std::make_unique<State>(*this, Options)) { S->PowerOn(); }

Platform::~Platform() = default;

EFI_SYSTEM_TABLE *Platform::SystemTable() { return &S->St; }
EFI_BOOT_SERVICES *Platform::BootServices() { return &S->Bs; }
EFI_RUNTIME_SERVICES *Platform::RuntimeServices() { return &S->Rt; }
// The check comes first because Driver() throws when nothing has been loaded.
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
// A snapshot is just the serial of the latest allocation; comparing serials later tells newer
// blocks from older ones.
MemorySnapshot Platform::SnapshotMemory() const { return MemorySnapshot{S->Mem.LastSerial()}; }

std::vector<BlockInfo> Platform::LeaksSince(const MemorySnapshot &Since, const std::vector<EFI_MEMORY_TYPE> &Types) const {
  std::vector<BlockInfo> Result;
  for (const BlockInfo &B : S->Mem.Live()) {
    // An empty type list accepts every type.
    bool Wanted = Types.empty();
    for (EFI_MEMORY_TYPE T : Types) Wanted = Wanted || T == B.Type;
    // Strictly greater: after a snapshot at serial 10, block 10 is old and block 11 is reported.
    // The default snapshot of 0 therefore covers all live blocks.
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

EFI_STATUS Platform::ExitBootServices() {
  SetCurrentProcessor(0);
  // Calls through the boot services table, as a loader would, with 0 as the map key. The image
  // handle is null when no driver is loaded.
  return S->Bs.ExitBootServices(ImageHandle(), 0);
}

bool Platform::BootServicesExited() const { return S->BootServicesExited; }

std::optional<BlockInfo> Platform::FindReleasedBlock(const void *Address) const {
  return S->Mem.FindReleased(reinterpret_cast<uintptr_t>(Address));
}

std::vector<BlockInfo> Platform::ReleasedBlocks() const { return S->Mem.ReleasedBlocks(); }

bool Platform::CheckMemory() { return S->Mem.CheckGuards("by a memory check"); }
void *Platform::MapFixed(uintptr_t Address, size_t Length) { return S->Mem.MapFixed(Address, Length); }

EFI_HANDLE Platform::InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle) {
  // Install receives the address of the local Handle, so a handle created for a null input comes
  // back through it to the caller.
  EFI_STATUS Status = S->Handles.Install(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

EFI_STATUS Platform::UninstallProtocol(const EFI_GUID &Guid, void *Interface) {
  UINTN Size = 0;
  // The first call passes no buffer and only asks for the size in bytes, so EFI_BUFFER_TOO_SMALL
  // is the answer that means handles exist. With 8-byte handles, a size of 16 gives two entries
  // for the second call to fill.
  EFI_STATUS Status = S->Handles.LocateHandle(ByProtocol, &Guid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return EFI_NOT_FOUND;
  std::vector<EFI_HANDLE> Found(Size / sizeof(EFI_HANDLE));
  S->Handles.LocateHandle(ByProtocol, &Guid, nullptr, &Size, Found.data());
  for (EFI_HANDLE Handle : Found) {
    VOID *Current = nullptr;
    S->Handles.HandleProtocol(Handle, &Guid, &Current);
    // Uninstall gets the interface actually found on the handle, because the caller's may be null
    // to mean the first one.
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
  // No handle is passed, so each file gets a new volume handle instead of joining an existing one.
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
  // Calls the stored hook, since the parameter has just been moved from.
  S->Hooks.back()(*this);
}

EFI_STATUS Platform::StartDriver(const std::string &ModulePath) {
  return StartImage(std::make_unique<DriverImage>(ModulePath, *this), ModulePath);
}

// Shared by StartDriver and DispatchDrivers: checks the image, publishes its loaded-image
// protocol, records it and runs its entry point. Name serves only the error message.
EFI_STATUS Platform::StartImage(std::unique_ptr<DriverImage> Image, const std::string &Name) {
  LoadedDriver Loaded;
  Loaded.Image = std::move(Image);
  EFI_IMAGE_ENTRY_POINT Entry = Loaded.Image->Entry();
  // An image that cannot start is dropped before it is recorded, so DriverLoaded does not change
  // and no protocol is left behind.
  if (!Loaded.Image->Loaded() || Entry == nullptr) {
    std::fprintf(stderr, "platform: cannot start %s: %s\n", Name.c_str(),
                 Loaded.Image->Loaded() ? "no _ModuleEntryPoint" : Loaded.Image->Error().c_str());
    return EFI_LOAD_ERROR;
  }
  // Held on the heap, so the address installed as a protocol stays valid when Loaded is moved into
  // the driver list.
  Loaded.LoadedImage = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>(EFI_LOADED_IMAGE_PROTOCOL{
      EFI_LOADED_IMAGE_PROTOCOL_REVISION, nullptr, &S->St, nullptr, nullptr, nullptr, 0, nullptr,
      reinterpret_cast<VOID *>(Loaded.Image->Base()), Loaded.Image->Size(), EfiBootServicesCode,
      EfiBootServicesData, nullptr});
  Loaded.Image->SetImageHandle(InstallProtocol(gHostLoadedImageProtocolGuid, Loaded.LoadedImage.get()));
  // Recorded before the entry point runs, so that Driver() and ImageHandle() already work for
  // calls made from inside it.
  S->Drivers.push_back(std::move(Loaded));

  // The DXE dispatcher runs entry points at TPL_APPLICATION.
  DriverImage &Started = *S->Drivers.back().Image;
  EFI_STATUS Status = Entry(Started.ImageHandle(), &S->St);
  // A driver that failed stays in the list unmarked; Driver() then prefers one that succeeded.
  S->Drivers.back().Started = !EFI_ERROR(Status);
  return Status;
}

bool Platform::AddFirmwareFile(std::span<const uint8_t> File, std::string &Error) {
  std::optional<FirmwareFile> Parsed = ParseFirmwareFile(File, Error);
  if (!Parsed) return false;
  // Files of other types skip this block and only become readable through a volume.
  if (Parsed->Type == EFI_FV_FILETYPE_DRIVER) {
    DriverFile Driver;
    const FirmwareSection *Pe32 = nullptr;
    for (const FirmwareSection &Section : Parsed->Sections) {
      // The first PE32 section wins. The pointer leads into Parsed->Sections, so the image must be
      // copied out before the sections are moved away below.
      if (Section.Type == EFI_SECTION_PE32 && Pe32 == nullptr) Pe32 = &Section;
      if (Section.Type == EFI_SECTION_DXE_DEPEX && Driver.Dependency.empty()) Driver.Dependency = Section.Data;
      if (Section.Type == EFI_SECTION_USER_INTERFACE && Driver.Name.empty()) Driver.Name = UiName(Section.Data);
    }
    // Checked before anything is queued or installed, so a refused file leaves no trace.
    if (Pe32 == nullptr) {
      Error = "the driver file has no PE32 section";
      return false;
    }
    Driver.Image = Pe32->Data;
    // A driver without a usable name section is named by its file GUID, so reports can still
    // identify it.
    if (Driver.Name.empty()) Driver.Name = GuidText(Parsed->Name);
    S->DriverFiles.push_back(std::move(Driver));
  }
  // Driver files go into a volume too, with all their sections, so they can also be read like any
  // other file.
  AddFirmwareFile(Parsed->Name, std::move(Parsed->Sections));
  return true;
}

EFI_STATUS Platform::DispatchDrivers() {
  if (S->DriverFiles.empty()) return EFI_NOT_FOUND;
  EFI_STATUS Result = EFI_SUCCESS;
  auto Installed = [this](const EFI_GUID &Guid) { return S->Handles.Find(Guid) != nullptr; };
  // Each pass may install protocols that earlier files wait for. If A needs a protocol that B
  // installs, the first pass skips A and starts B, the second starts A, and the third finds
  // nothing to start and ends the loop.
  for (bool Progress = true; Progress;) {
    Progress = false;
    for (size_t I = 0; I < S->DriverFiles.size(); I++) {
      if (S->DriverFiles[I].Dispatched) continue;
      std::string Error;
      // A file without a dependency expression is ready at once.
      Dependency Ready = S->DriverFiles[I].Dependency.empty()
                             ? Dependency::Satisfied
                             : EvaluateDependency(S->DriverFiles[I].Dependency, Installed, Error);
      if (Ready == Dependency::NotYet) continue;
      // An entry point may add driver files; the reference must not outlive it.
      S->DriverFiles[I].Dispatched = true;
      // Progress stays unset here because no code ran, so no other file can have become ready.
      if (Ready == Dependency::Malformed) {
        S->Log.Report("driver file " + S->DriverFiles[I].Name + " is never started: " + Error);
        Result = EFI_LOAD_ERROR;
        continue;
      }
      // The name and image are copied because the entry point may grow DriverFiles and move its
      // elements.
      std::string Name = S->DriverFiles[I].Name;
      std::vector<uint8_t> Image = S->DriverFiles[I].Image;
      EFI_STATUS Status = StartImage(std::make_unique<DriverImage>(Name, Image, *this), Name);
      // A failure does not stop the round: the remaining files still get their turn, and the last
      // failure is the one returned.
      if (EFI_ERROR(Status)) Result = Status;
      // Set even after a failure, since an entry point may have installed protocols before it gave
      // up.
      Progress = true;
    }
  }
  // A failure outranks a waiting file. It covers this call only: a file that failed earlier is
  // marked dispatched and is not tried or reported again.
  if (EFI_ERROR(Result)) return Result;
  for (const DriverFile &File : S->DriverFiles)
    if (!File.Dispatched) return EFI_NOT_READY;
  return EFI_SUCCESS;
}

DriverImage &Platform::Driver() {
  if (S->Drivers.empty()) throw std::logic_error("platform: no driver has been loaded in this boot");
  // Searches from the newest. If A succeeded and B, loaded after it, failed, the answer is A; if
  // neither succeeded, it is B.
  for (auto It = S->Drivers.rbegin(); It != S->Drivers.rend(); ++It) {
    if (It->Started) return *It->Image;
  }
  return *S->Drivers.back().Image;
}

bool Platform::DriverLoaded() const { return !S->Drivers.empty(); }

void Platform::PowerCycle() {
  // The order matters: the old boot is torn down before the hooks install into the new one.
  // References obtained from Driver() must not be kept across this call, because the loaded copies
  // go away.
  S->PowerOff();
  S->PowerOn();
}

const std::vector<std::string> &Platform::Violations() const { return S->Log.Lines(); }
void Platform::ClearViolations() { S->Log.Clear(); }

}  // namespace host
