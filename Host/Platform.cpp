// Platform wiring: the pieces in Host/Core behind the public interface.
#include <Host/Platform.h>

#include <stdexcept>

namespace host {

struct Platform::State {
  PlatformOptions Options;
  EFI_SYSTEM_TABLE St{};
  EFI_BOOT_SERVICES Bs{};
  EFI_RUNTIME_SERVICES Rt{};
  std::vector<StatusCodeReport> Codes;
  std::vector<std::string> Violations;
};

Platform::Platform(PlatformOptions Options) : S(std::make_unique<State>()) { S->Options = Options; }
Platform::~Platform() = default;
EFI_SYSTEM_TABLE *Platform::SystemTable() { return &S->St; }
EFI_BOOT_SERVICES *Platform::BootServices() { return &S->Bs; }
EFI_RUNTIME_SERVICES *Platform::RuntimeServices() { return &S->Rt; }
EFI_HANDLE Platform::ImageHandle() { return nullptr; }
EFI_TPL Platform::CurrentTpl() const { return TPL_APPLICATION; }
bool Platform::SetPoolPlacement(PoolPlacement) { return false; }
PoolPlacement Platform::GetPoolPlacement() const { return PoolPlacement::Below4G; }
bool Platform::Above4GAvailable() const { return false; }
std::optional<BlockInfo> Platform::FindBlock(const void *) const { return std::nullopt; }
std::vector<BlockInfo> Platform::LiveBlocks() const { return {}; }
size_t Platform::PeakPoolBytes() const { return 0; }
void Platform::FailAllocation(size_t) {}
size_t Platform::AllocationCount() const { return 0; }
MemorySnapshot Platform::SnapshotMemory() const { return {}; }
std::vector<BlockInfo> Platform::LeaksSince(const MemorySnapshot &, const std::vector<EFI_MEMORY_TYPE> &) const { return {}; }
std::vector<std::string> Platform::LeakReport(const MemorySnapshot &, const std::vector<EFI_MEMORY_TYPE> &) const { return {}; }
bool Platform::CheckMemory() { return true; }
void *Platform::MapFixed(uintptr_t, size_t) { return nullptr; }
EFI_HANDLE Platform::InstallProtocol(const EFI_GUID &, void *, EFI_HANDLE Handle) { return Handle; }
EFI_STATUS Platform::UninstallProtocol(const EFI_GUID &, void *) { return EFI_NOT_FOUND; }
void *Platform::FindProtocol(const EFI_GUID &) const { return nullptr; }
size_t Platform::HandleCount(const EFI_GUID &) const { return 0; }
void Platform::SignalEventGroup(const EFI_GUID &) {}
void Platform::SignalReadyToBoot() {}
void *Platform::FindConfigurationTable(const EFI_GUID &) const { return nullptr; }
size_t Platform::LiveEventCount() const { return 0; }
void Platform::SetVariable(const std::u16string &, const EFI_GUID &, UINT32, std::vector<uint8_t>) {}
std::optional<VariableValue> Platform::GetVariable(const std::u16string &, const EFI_GUID &) const { return std::nullopt; }
void Platform::DeleteVariable(const std::u16string &, const EFI_GUID &) {}
void Platform::FailVariable(const std::u16string &, EFI_STATUS) {}
void Platform::AddFirmwareFile(const EFI_GUID &, std::vector<FirmwareSection>) {}
const std::vector<StatusCodeReport> &Platform::StatusCodes() const { return S->Codes; }
void Platform::AddMmio(MmioHandler) {}
void Platform::SetMsrHandler(MsrHandler) {}
void Platform::SetCpuidHandler(CpuidHandler) {}
static thread_local size_t tProcessor;
size_t Platform::CurrentProcessor() { return tProcessor; }
void Platform::SetCurrentProcessor(size_t Processor) { tProcessor = Processor; }
void Platform::AddPowerOnHook(std::function<void(Platform &)> Hook) { Hook(*this); }
EFI_STATUS Platform::StartDriver(const std::string &) { return EFI_LOAD_ERROR; }
DriverImage &Platform::Driver() { throw std::logic_error("no driver"); }
bool Platform::DriverLoaded() const { return false; }
void Platform::PowerCycle() {}
const std::vector<std::string> &Platform::Violations() const { return S->Violations; }
void Platform::ClearViolations() { S->Violations.clear(); }

DriverImage::DriverImage(const std::string &, Platform &) {}
DriverImage::~DriverImage() = default;
void *DriverImage::Symbol(const char *) const { return nullptr; }

}  // namespace host
