// A simulated machine: a platform with a board's devices, variables and files, ready to boot the
// ACPI driver. The board's protocols and variables come back after every power cycle.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace host {

// A --set/--unset that names no known variable or field, or a value that does not fit.
struct SettingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MpServices;
class CpuArch;
class IoApics;
class LegacyBios;
class ProcessorRegisters;
class PciRootBridge;
class PciDevice;
class SuperIoDevices;
class BoardDataDevice;

class Machine {
 public:
  explicit Machine(Board B);
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  Platform &platform() { return *P; }
  const Board &board() const { return B; }

  // Powers the machine on afresh when a driver already ran, then starts the driver on the boot
  // processor: the host module, or the shipped PE32+ image at DriverPath.
  EFI_STATUS Boot(const std::string &DriverPath = ACPI_DRIVER_MODULE_PATH);
  // The same, but the driver comes from the firmware volume: the platform's dispatcher starts
  // the driver files whose dependency expressions hold (EFI_NOT_READY while one waits; the
  // protocols the board marks "later" dispatch it when they arrive). See
  // Platform::DispatchDrivers.
  EFI_STATUS BootFromVolume();
  // The protocols the board marks "later" arrive just before the first signal of a boot.
  void ReadyToBoot(unsigned Count = 1);
  void PowerCycle();
  // Installs the protocols the board marks "later", once per power-on, then, in a boot from the
  // volume, dispatches any driver file that was waiting for them.
  void InstallDeferredProtocols();

  // "Setup.SuspendMode" = "1", "IsaIrqMask" = "0xFFFF": changes the board's variable and the
  // platform's copy at once. Values are decimal or 0x hex and must fit the field.
  void ApplySetting(const std::string &Name, const std::string &Value);
  void Unset(const std::string &Name);

  // The devices, for tests and fault injection.
  MpServices &Mp() { return *Mp_; }
  IoApics &IoApicWindow() { return *IoApics_; }
  LegacyBios *Legacy() { return Legacy_.get(); }  // nullptr when the board has none

 private:
  void PowerOn();
  void InstallProtocols(Presence When);
  void InstallVariables();

  Board B;
  std::unique_ptr<Platform> P;
  std::unique_ptr<ProcessorRegisters> Registers_;
  std::unique_ptr<MpServices> Mp_;
  std::unique_ptr<CpuArch> Cpu_;
  std::unique_ptr<IoApics> IoApics_;
  std::unique_ptr<LegacyBios> Legacy_;
  std::vector<std::unique_ptr<PciRootBridge>> RootBridges_;
  std::vector<std::unique_ptr<PciDevice>> PciDevices_;
  std::unique_ptr<SuperIoDevices> SuperIo_;
  std::unique_ptr<BoardDataDevice> BoardData_;
  bool DeferredInstalled = false;
  bool FromVolume = false;  // this boot's driver comes from the dispatcher
  bool ReadyToBootSignalled = false;
};

}  // namespace host
