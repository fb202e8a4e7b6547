// The simulated platform: the UEFI services a DXE driver sees, with real pointers, typed memory,
// a handle database, events, variables, firmware volumes and hardware dispatch, plus the checks
// and fault injection that firmware itself would not offer.
//
// One Platform is alive at a time in a process: the service tables carry no context pointer, so
// the services find the platform through a process-wide link set by the constructor.
//
// Power cycles: PowerCycle() closes every event, unloads the driver copies, checks and clears all
// memory, drops every handle, the configuration table, the volatile variables and the status-code
// records, and then powers the platform on again. Powering on installs the platform's own
// protocols (status code, one volume per AddFirmwareFile) and runs every power-on hook in the
// order they were added, so a board re-installs its protocols and setup variables through
// AddPowerOnHook. Kept across power cycles: non-volatile variables, firmware files, hardware
// handlers, fixed mappings, hooks, options and fault-injection settings.
#pragma once

#include <Uefi/SystemTable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// Where pool allocations and AllocateAnyPages land; the other page types honour their limit.
enum class PoolPlacement { Below4G, Above4G };

struct BlockInfo {
  uintptr_t Address = 0;
  size_t Size = 0;  // bytes asked for (pages: the page count times 4096)
  EFI_MEMORY_TYPE Type = EfiReservedMemoryType;
  bool Pages = false;   // AllocatePages rather than AllocatePool
  std::string Owner;    // the service that made it ("AllocatePool", "ReadSection", ...)
  uint64_t Serial = 0;  // allocation order, from 1 at power-on
};

// A point in a boot's allocation history; see LeaksSince.
struct MemorySnapshot {
  uint64_t Serial = 0;
};

struct StatusCodeReport {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
};

struct VariableValue {
  UINT32 Attributes = 0;
  std::vector<uint8_t> Data;
};

struct FirmwareSection {
  uint8_t Type = 0;             // EFI_SECTION_*
  std::vector<uint8_t> Data;    // what ReadSection returns
};

// Hardware the devices of a board serve. Each handler answers for the processor number the
// calling thread stands for (0 is the boot processor). Width is in bits (8 or 32).
struct MmioHandler {
  uintptr_t Base = 0;
  uintptr_t Length = 0;
  std::function<uint32_t(uintptr_t Address, unsigned Width)> Read;
  std::function<void(uintptr_t Address, unsigned Width, uint32_t Value)> Write;
};
using MsrHandler = std::function<uint64_t(size_t Processor, uint32_t Index)>;
using CpuidHandler = std::function<void(size_t Processor, uint32_t Leaf, uint32_t Regs[4])>;

// Services that can be made to fail at their Nth call (FailService), each counted on its own.
// Allocations, variables, the processor count and PCI reads have their own switches.
enum class Service : uint8_t {
  CreateEvent,                // CreateEvent and CreateEventEx
  SignalEvent,
  InstallProtocol,            // InstallProtocolInterface, InstallMultiple..., ReinstallProtocolInterface
  LocateProtocol,             // LocateProtocol, HandleProtocol, OpenProtocol, LocateHandle(Buffer)
  RegisterProtocolNotify,
  InstallConfigurationTable,
  AllocatePages,              // every allocation type, below 4 GiB included
  ReadSection,                // firmware volume ReadSection and ReadFile
};
constexpr size_t kServiceCount = 8;
const char *ServiceName(Service S);

struct PlatformOptions {
  bool StatusCodeProtocol = true;         // install EFI_STATUS_CODE_RUNTIME_PROTOCOL at power-on
  size_t Below4GArenaBytes = 64u << 20;   // simulated memory below 4 GiB
  size_t Above4GArenaBytes = 64u << 20;   // simulated memory at or above 4 GiB
  // Members of an event group at one TPL are notified in creation order, or in the reverse.
  bool ReverseGroupOrder = false;
};

class DriverImage;

class Platform {
 public:
  explicit Platform(PlatformOptions Options = {});
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

  EFI_SYSTEM_TABLE *SystemTable();
  EFI_BOOT_SERVICES *BootServices();
  EFI_RUNTIME_SERVICES *RuntimeServices();
  // The image handle of the driver that Driver() returns; nullptr before StartDriver.
  EFI_HANDLE ImageHandle();
  EFI_TPL CurrentTpl() const;

  // Memory.
  // Returns false, and keeps pool below 4 GiB, when no arena above 4 GiB could be had (under
  // ASan the hint is not honoured); tests of the above-4 GiB paths skip then.
  bool SetPoolPlacement(PoolPlacement Placement);
  PoolPlacement GetPoolPlacement() const;
  bool Above4GAvailable() const;
  std::optional<BlockInfo> FindBlock(const void *Address) const;  // the block containing Address
  std::vector<BlockInfo> LiveBlocks() const;                      // blocks not yet freed
  size_t PeakPoolBytes() const;
  // Makes the Nth allocation from now (pool or pages, counting from 1) fail with
  // EFI_OUT_OF_RESOURCES; 0 disarms. Services that allocate for their caller
  // (LocateHandleBuffer, ProtocolsPerHandle, ReadSection) count too.
  void FailAllocation(size_t Nth);
  size_t AllocationCount() const;  // allocations made since power-on
  // Makes the Nth call of the service from now (counting from 1) answer Status instead of
  // doing anything; 0 disarms. Counted from power-on like allocations. Without a Status each
  // call answers the failure firmware gives when it cannot serve it: no resources for the
  // services that create something (and for LocateHandleBuffer, which allocates), not found
  // for LocateProtocol and LocateHandle, unsupported for HandleProtocol and OpenProtocol, an
  // invalid parameter for SignalEvent.
  void FailService(Service S, size_t Nth, EFI_STATUS Status = EFI_SUCCESS);
  size_t ServiceCalls(Service S) const;  // calls of the service since power-on
  MemorySnapshot SnapshotMemory() const;
  // Blocks allocated after the snapshot and still live, optionally of the given types only.
  std::vector<BlockInfo> LeaksSince(const MemorySnapshot &Since,
                                    const std::vector<EFI_MEMORY_TYPE> &Types = {}) const;
  // The same, one readable line per block ("0x... 24 bytes EfiBootServicesData by AllocatePool").
  std::vector<std::string> LeakReport(const MemorySnapshot &Since = {},
                                      const std::vector<EFI_MEMORY_TYPE> &Types = {}) const;
  // Checks the guard bytes of every live pool block now; false (and a violation each) if broken.
  bool CheckMemory();
  // ExitBootServices as an operating system loader calls it, on the boot processor: the events
  // of the ExitBootServices group are notified, then every boot-services code and data block still
  // allocated is overwritten with 0xEB and released, the system table's BootServices becomes
  // null, and every boot service called from then on is refused as a violation. Until the next
  // power cycle.
  EFI_STATUS ExitBootServices();
  bool BootServicesExited() const;
  // The released block containing Address, and all of them, in address order.
  std::optional<BlockInfo> FindReleasedBlock(const void *Address) const;
  std::vector<BlockInfo> ReleasedBlocks() const;
  // Maps Length bytes of zeroed memory at exactly Address (legacy region pages such as the
  // F-segment); nullptr when the range cannot be had there. Kept until the platform is destroyed.
  void *MapFixed(uintptr_t Address, size_t Length);

  // Protocols, events, configuration table.
  EFI_HANDLE InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle = nullptr);
  // Removes Interface (or the first interface of Guid when Interface is nullptr) for this boot.
  EFI_STATUS UninstallProtocol(const EFI_GUID &Guid, void *Interface = nullptr);
  void *FindProtocol(const EFI_GUID &Guid) const;  // first interface, nullptr if none
  size_t HandleCount(const EFI_GUID &Guid) const;
  void SignalEventGroup(const EFI_GUID &Group);
  void SignalReadyToBoot();
  void *FindConfigurationTable(const EFI_GUID &Guid) const;
  size_t LiveEventCount() const;

  // Variables. Non-volatile values survive PowerCycle. The host helpers bypass FailVariable.
  void SetVariable(const std::u16string &Name, const EFI_GUID &Vendor, UINT32 Attributes,
                   std::vector<uint8_t> Data);
  std::optional<VariableValue> GetVariable(const std::u16string &Name, const EFI_GUID &Vendor) const;
  void DeleteVariable(const std::u16string &Name, const EFI_GUID &Vendor);
  // GetVariable or SetVariable of this name answers Status (EFI_DEVICE_ERROR, ...) from now on;
  // EFI_SUCCESS lifts it.
  void FailVariable(const std::u16string &Name, EFI_STATUS Status);

  // Firmware volumes: each call adds a volume handle with one file (now and at every power-on).
  void AddFirmwareFile(const EFI_GUID &FileName, std::vector<FirmwareSection> Sections);
  // The same for a whole firmware file as a volume stores it (header, checksums, sections); a
  // DXE driver file among them is what DispatchDrivers starts. False, with Error set and nothing
  // added, when the file is malformed or a driver file lacks its PE32 image.
  bool AddFirmwareFile(std::span<const uint8_t> File, std::string &Error);
  // The DXE dispatcher: starts, in the order they were added, the driver files of this power-on
  // whose dependency expression holds (one without an expression at once), and goes round again
  // until no more can start. A malformed expression is a violation and its driver never starts
  // (EFI_LOAD_ERROR). Returns the status of the last driver that failed so, else EFI_NOT_READY
  // while a driver waits for a protocol, else EFI_NOT_FOUND when there is no driver file, else
  // EFI_SUCCESS.
  EFI_STATUS DispatchDrivers();

  const std::vector<StatusCodeReport> &StatusCodes() const;

  // Hardware dispatch used by the board's devices and by the driver's Hal accesses. An access
  // nobody serves is a violation and reads all ones.
  void AddMmio(MmioHandler Handler);
  void SetMsrHandler(MsrHandler Handler);
  void SetCpuidHandler(CpuidHandler Handler);
  // The processor the calling thread stands for; MP services set it on their threads.
  static size_t CurrentProcessor();
  static void SetCurrentProcessor(size_t Processor);

  // Runs Hook now and after every PowerCycle, in the order hooks were added.
  void AddPowerOnHook(std::function<void(Platform &)> Hook);

  // The driver: a fresh copy of the driver module (or PE32+ image) is loaded at every start, so
  // every boot starts from the driver's power-on state. Runs its entry point at TPL_APPLICATION
  // and returns its status (EFI_LOAD_ERROR, and nothing runs, when it cannot be loaded).
  EFI_STATUS StartDriver(const std::string &ModulePath = ACPI_DRIVER_MODULE_PATH);
  // The copy whose entry point last succeeded in this boot, else the copy loaded last.
  DriverImage &Driver();
  bool DriverLoaded() const;
  // Unloads the driver and clears everything but what the header comment lists as kept; the
  // next StartDriver boots a fresh driver.
  void PowerCycle();

  // Problems the platform caught in its callers (double free, foreign free, guard bytes
  // overwritten, unserved hardware accesses, boot services called on an application processor),
  // one line each with the address and the call. Each is also printed to stderr at once.
  const std::vector<std::string> &Violations() const;
  void ClearViolations();

  struct State;

 private:
  friend class DriverImage;
  EFI_STATUS StartImage(std::unique_ptr<DriverImage> Image, const std::string &Name);

  std::unique_ptr<State> S;
};

class PeImage;

// A loaded copy of the driver: the host build's shared module, or the firmware build's PE32+
// image (a file that starts with "MZ"), mapped below 4 GiB with its hardware accessors trapped
// and served by this platform.
class DriverImage {
 public:
  DriverImage(const std::string &Path, Platform &Owner);
  // A PE32+ image already in memory (a driver file's PE32 section); Name is what faults name.
  DriverImage(const std::string &Name, std::span<const uint8_t> PeFile, Platform &Owner);
  ~DriverImage();
  DriverImage(const DriverImage &) = delete;
  DriverImage &operator=(const DriverImage &) = delete;
  bool Loaded() const { return Handle != nullptr || Pe != nullptr; }
  const std::string &Error() const { return LoadError; }
  // The module's exported symbols; nullptr when absent (a PE image exports nothing).
  void *Symbol(const char *Name) const;
  template <typename T>
  T Symbol(const char *Name) const {
    return reinterpret_cast<T>(Symbol(Name));
  }
  EFI_IMAGE_ENTRY_POINT Entry() const;  // nullptr when there is none
  // Where the loaded image lies, for its loaded-image protocol.
  uintptr_t Base() const;
  uint64_t Size() const;
  EFI_HANDLE ImageHandle() const { return Image; }
  void SetImageHandle(EFI_HANDLE H) { Image = H; }

 private:
  void LoadModule(const std::string &Path, Platform &Owner);
  void LoadPe(const std::string &Name, std::span<const uint8_t> File, Platform &Owner);

  void *Handle = nullptr;
  std::unique_ptr<PeImage> Pe;
  std::string CopyPath;  // the private copy dlopen'ed, removed at unload
  std::string LoadError;
  EFI_HANDLE Image = nullptr;
};

// The driver's own functions and globals (declared extern "C" in its headers), from the copy
// that is loaded now: DRIVER_SYMBOL(Platform, PointerListReserve)(&List).
#define DRIVER_SYMBOL(PlatformRef, Name) ((PlatformRef).Driver().Symbol<decltype(&Name)>(#Name))

}  // namespace host
