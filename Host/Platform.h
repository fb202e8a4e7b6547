// The simulated platform: the UEFI services a DXE driver sees, with real pointers, typed memory,
// a handle database, events, variables, firmware volumes and hardware dispatch, plus the checks
// and fault injection that firmware itself would not offer.
#pragma once

#include <Uefi/SystemTable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Where pool allocations land; pages always honour their allocate type.
enum class PoolPlacement { Below4G, Above4G };

struct BlockInfo {
  uintptr_t Address = 0;
  size_t Size = 0;
  EFI_MEMORY_TYPE Type = EfiReservedMemoryType;
  bool Pages = false;   // AllocatePages rather than AllocatePool
  std::string Owner;    // the service that made it ("AllocatePool", "ReadSection", ...)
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
// calling thread stands for (0 is the boot processor).
struct MmioHandler {
  uintptr_t Base = 0;
  uintptr_t Length = 0;
  std::function<uint32_t(uintptr_t Address, unsigned Width)> Read;
  std::function<void(uintptr_t Address, unsigned Width, uint32_t Value)> Write;
};
using MsrHandler = std::function<uint64_t(size_t Processor, uint32_t Index)>;
using CpuidHandler = std::function<void(size_t Processor, uint32_t Leaf, uint32_t Regs[4])>;

class DriverImage;

class Platform {
 public:
  Platform();
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

  EFI_SYSTEM_TABLE *SystemTable();
  EFI_BOOT_SERVICES *BootServices();
  EFI_RUNTIME_SERVICES *RuntimeServices();
  EFI_HANDLE ImageHandle();

  // Memory.
  void SetPoolPlacement(PoolPlacement Placement);
  std::optional<BlockInfo> FindBlock(const void *Address) const;  // the block containing Address
  std::vector<BlockInfo> LiveBlocks() const;                      // blocks not yet freed
  size_t PeakPoolBytes() const;
  // Makes the Nth allocation from now (pool or pages, counting from 1) fail; 0 disarms.
  void FailAllocation(size_t Nth);
  size_t AllocationCount() const;  // allocations made since start

  // Protocols, events, configuration table.
  EFI_HANDLE InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle = nullptr);
  void *FindProtocol(const EFI_GUID &Guid) const;  // first interface, nullptr if none
  size_t HandleCount(const EFI_GUID &Guid) const;
  void SignalEventGroup(const EFI_GUID &Group);
  void SignalReadyToBoot();
  void *FindConfigurationTable(const EFI_GUID &Guid) const;
  size_t LiveEventCount() const;

  // Variables. Non-volatile values survive PowerCycle.
  void SetVariable(const std::u16string &Name, const EFI_GUID &Vendor, UINT32 Attributes,
                   std::vector<uint8_t> Data);
  std::optional<VariableValue> GetVariable(const std::u16string &Name, const EFI_GUID &Vendor) const;
  void DeleteVariable(const std::u16string &Name, const EFI_GUID &Vendor);
  // GetVariable or SetVariable of this name answers Status (EFI_DEVICE_ERROR, ...) from now on.
  void FailVariable(const std::u16string &Name, EFI_STATUS Status);

  // Firmware volumes: each call adds a volume handle with one file.
  void AddFirmwareFile(const EFI_GUID &FileName, std::vector<FirmwareSection> Sections);

  const std::vector<StatusCodeReport> &StatusCodes() const;

  // Hardware dispatch used by the board's devices and by the driver's Hal accesses.
  void AddMmio(MmioHandler Handler);
  void SetMsrHandler(MsrHandler Handler);
  void SetCpuidHandler(CpuidHandler Handler);
  // The processor the calling thread stands for; MP services set it on their threads.
  static size_t CurrentProcessor();
  static void SetCurrentProcessor(size_t Processor);

  // The driver: a fresh copy of the driver module is loaded at every boot, so every boot starts
  // from the driver's power-on state.
  EFI_STATUS StartDriver(const std::string &ModulePath = ACPI_DRIVER_MODULE_PATH);
  DriverImage &Driver();
  // Unloads the driver and clears everything but non-volatile variables and the devices'
  // configuration; the next StartDriver boots a fresh driver.
  void PowerCycle();

  // Problems the platform caught in its callers (double free, foreign free, guard bytes
  // overwritten, leaks at the end of a boot), one line each with the address and the call.
  const std::vector<std::string> &Violations() const;
  std::vector<std::string> LeakReport() const;

  struct State;

 private:
  std::unique_ptr<State> S;
};

// A loaded copy of the driver module.
class DriverImage {
 public:
  DriverImage(const std::string &Path, Platform &Owner);
  ~DriverImage();
  void *Symbol(const char *Name) const;  // nullptr when absent
  template <typename T>
  T Symbol(const char *Name) const {
    return reinterpret_cast<T>(Symbol(Name));
  }

 private:
  void *Handle = nullptr;
};

// The driver's own functions and globals (declared extern "C" in its headers), from the copy
// that is loaded now: DRIVER_SYMBOL(Platform, PointerListReserve)(&List).
#define DRIVER_SYMBOL(PlatformRef, Name) ((PlatformRef).Driver().Symbol<decltype(&Name)>(#Name))

}  // namespace host
