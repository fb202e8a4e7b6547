/*
 * Turns a board description into device objects on a simulated platform, then boots a driver there
 * and edits the board's setup variables. The constructor builds the devices once and registers
 * PowerOn as a hook, so each later power-up resets the same objects and installs their protocols
 * and variables again. Protocols marked Later are held back until ReadyToBoot or
 * InstallDeferredProtocols. The board copy is what power-up restores from, so a changed setting is
 * written both there and to the running platform.
 */
#include <Host/Machine.h>

#include <Host/Board/JsonReader.h>
#include <Host/Board/SetupVariables.h>
#include <Host/Devices/BoardData.h>
#include <Host/Devices/CpuArch.h>
#include <Host/Devices/FirmwareIdFile.h>
#include <Host/Devices/IoApics.h>
#include <Host/Devices/LegacyBios.h>
#include <Host/Devices/MpServices.h>
#include <Host/Devices/PciDevice.h>
#include <Host/Devices/PciRootBridge.h>
#include <Host/Devices/ProcessorRegisters.h>
#include <Host/Devices/SuperIo.h>

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// Each byte becomes one UTF-16 unit with no decoding, so this is right only for ASCII names.
std::u16string Wide(const std::string &Name) { return std::u16string(Name.begin(), Name.end()); }

// HOST_POOL_ABOVE_4G=1 puts every board's pool above 4 GiB and HOST_GROUP_ORDER_REVERSED=1
// notifies the members of an event group in the reverse order, so a whole suite can be run
// both ways.
bool Forced(const char *Name) {
  // Only the exact text "1" switches the option on; an unset variable, "true" or "01" leaves it
  // off.
  const char *Value = std::getenv(Name);
  return Value != nullptr && std::strcmp(Value, "1") == 0;
}

bool PoolAbove4GForced() { return Forced("HOST_POOL_ABOVE_4G"); }

PlatformOptions OptionsFor(const Board &B) {
  PlatformOptions Options;
  // Later counts as present here: InstallProtocols has no case for the status-code protocol.
  Options.StatusCodeProtocol = B.Protocols.StatusCode != Presence::Absent;
  Options.ReverseGroupOrder = Forced("HOST_GROUP_ORDER_REVERSED");
  return Options;
}

}  // namespace

// B is declared before P, so OptionsFor reads the member that has already been filled, not the
// moved-from parameter.
Machine::Machine(Board Description) : B(std::move(Description)), P(std::make_unique<Platform>(OptionsFor(B))) {
  Registers_ = std::make_unique<ProcessorRegisters>(B);
  Mp_ = std::make_unique<MpServices>(B.Processors);
  Cpu_ = std::make_unique<CpuArch>(B.CpuTimerPeriod);
  IoApics_ = std::make_unique<IoApics>(B.IoApics);
  // Without a legacy BIOS nothing is mapped and Legacy_ stays null, which is why later uses test
  // it first.
  if (B.Protocols.LegacyBios != Presence::Absent) {
    void *Segment = P->MapFixed(LegacySegmentBase, LegacySegmentSize);
    if (Segment == nullptr) throw std::runtime_error("cannot map the legacy F-segment at 0xF0000");
    Legacy_ = std::make_unique<LegacyBios>(static_cast<uint8_t *>(Segment), B.LegacyRegionFree,
                                           LegacyBios::Shadow::WriteProtected);
  }
  for (const RootBridgeDesc &R : B.RootBridges) RootBridges_.push_back(std::make_unique<PciRootBridge>(R));
  for (const PciDeviceDesc &D : B.PciDevices) PciDevices_.push_back(std::make_unique<PciDevice>(D));
  SuperIo_ = std::make_unique<SuperIoDevices>(B.SuperIo);
  BoardData_ = std::make_unique<BoardDataDevice>(B.Dsdt, B.Routing);

  // Hardware handlers and firmware files stay with the platform across power cycles.
  Registers_->Attach(*P);
  IoApics_->Attach(*P);
  if (B.FirmwareId) P->AddFirmwareFile(gFirmwareIdFileGuid, FirmwareIdSections(*B.FirmwareId));
  // The platform runs a new hook at once, so PowerOn runs inside this constructor. This has to
  // stay the last step, after every device it resets and installs exists.
  P->AddPowerOnHook([this](Platform &) { PowerOn(); });
}

// Defined here because the header only forward-declares the device classes, and unique_ptr needs
// the complete types to delete them.
Machine::~Machine() = default;

void Machine::PowerOn() {
  P->SetPoolPlacement(B.PoolAbove4G || PoolAbove4GForced() ? PoolPlacement::Above4G : PoolPlacement::Below4G);
  IoApics_->Reset();
  if (Legacy_) Legacy_->Reset();
  for (auto &R : RootBridges_) R->Reset();
  for (auto &D : PciDevices_) D->Reset();
  BoardData_->Reset();
  // Clearing both flags lets the Later protocols arrive again in the new boot.
  DeferredInstalled = false;
  ReadyToBootSignalled = false;
  InstallProtocols(Presence::Present);
  InstallVariables();
}

void Machine::InstallProtocols(Presence When) {
  const BoardProtocols &Want = B.Protocols;
  if (Want.MpServices == When) Mp_->Install(*P);
  if (Want.CpuArch == When) Cpu_->Install(*P);
  if (Legacy_ && Want.LegacyBios == When) Legacy_->Install(*P);
  if (Want.SuperIo == When) SuperIo_->Install(*P);
  if (Want.BoardData == When) BoardData_->Install(*P);
  // Root bridges and PCI devices have no presence setting and belong to the Present pass; without
  // this return the Later pass would install them a second time.
  if (When != Presence::Present) return;
  for (auto &R : RootBridges_) R->Install(*P);
  for (auto &D : PciDevices_) D->Install(*P);
}

// The board's setup variables as setup left them; one the board no longer has is removed, even
// when a previous boot left it in non-volatile storage.
void Machine::InstallVariables() {
  // Walks the known schemas rather than the board's own map, because a variable missing from the
  // map must still be visited to be deleted.
  for (const VariableSchema &Schema : VariableSchemas()) {
    std::string Name = Schema.Name;
    auto It = B.Variables.find(Name);
    if (It == B.Variables.end()) P->DeleteVariable(Wide(Name), *Schema.Vendor);
    else P->SetVariable(Wide(Name), It->second.Vendor, It->second.Attributes, It->second.Data);
  }
}

void Machine::InstallDeferredProtocols() {
  if (DeferredInstalled) return;
  // Set before installing, so a nested call during the installs returns at once.
  DeferredInstalled = true;
  InstallProtocols(Presence::Later);
  // After Boot the driver was started directly and no file waits for the dispatcher.
  if (!FromVolume) return;
  Platform::SetCurrentProcessor(0);
  P->DispatchDrivers();
}

// The thread that boots is the boot processor, the platform's processor 0.
EFI_STATUS Machine::Boot(const std::string &DriverPath) {
  // The first boot uses the power-on done by the constructor. A driver whose entry point failed
  // still counts as loaded, so the next boot starts afresh after it too.
  if (P->DriverLoaded()) PowerCycle();
  FromVolume = false;
  Platform::SetCurrentProcessor(0);
  return P->StartDriver(DriverPath);
}

EFI_STATUS Machine::BootFromVolume() {
  // If every driver file was left waiting, nothing is loaded, and a second call carries on in the
  // same power-on with the protocols already installed.
  if (P->DriverLoaded()) PowerCycle();
  FromVolume = true;
  Platform::SetCurrentProcessor(0);
  return P->DispatchDrivers();
}

void Machine::ReadyToBoot(unsigned Count) {
  Platform::SetCurrentProcessor(0);
  // Runs ahead of the signals so that their listeners find the deferred protocols. A Count of 0
  // delivers the protocols without signalling.
  if (!ReadyToBootSignalled) InstallDeferredProtocols();
  ReadyToBootSignalled = true;
  for (unsigned I = 0; I < Count; I++) P->SignalReadyToBoot();
}

void Machine::PowerCycle() { P->PowerCycle(); }

void Machine::ApplySetting(const std::string &Name, const std::string &Value) {
  // "Setup.SuspendMode" splits at the first dot into "Setup" and "SuspendMode"; with no dot,
  // substr takes the whole name.
  size_t Dot = Name.find('.');
  std::string VariableName = Name.substr(0, Dot);
  const VariableSchema *Schema = FindVariableSchema(VariableName);
  if (Schema == nullptr)
    throw SettingError("unknown variable \"" + VariableName + "\" (known: " + KnownVariableNames() + ")");
  size_t Offset = 0;
  // A scalar width of 0 marks a variable made of fields, which needs a field name; any other width
  // is a single value at offset 0.
  unsigned Width = Schema->ScalarWidth;
  if (Width != 0 && Dot != std::string::npos)
    throw SettingError(VariableName + " is a single value and has no fields: use " + VariableName + "=VALUE");
  if (Width == 0) {
    if (Dot == std::string::npos)
      throw SettingError(VariableName + " needs a field: " + VariableName + ".FIELD=VALUE with FIELD one of " +
                         KnownFieldNames(*Schema));
    const VariableField *Field = FindVariableField(*Schema, Name.substr(Dot + 1));
    if (Field == nullptr)
      throw SettingError("unknown field \"" + Name + "\" (" + VariableName + " has " + KnownFieldNames(*Schema) + ")");
    Offset = Field->Offset;
    Width = Field->Width;
  }
  uint64_t Number = 0;
  if (!ParseUnsigned(Value, MaxFieldValue(Width), Number))
    throw SettingError("bad value \"" + Value + "\" for " + Name + ": expected a decimal or 0x hex number from 0 to " +
                       std::to_string(MaxFieldValue(Width)));
  auto It = B.Variables.find(VariableName);
  // Works on a copy, so the throw below leaves the board unchanged. A variable the board lacks
  // starts from the schema's default.
  BoardVariable Variable = It != B.Variables.end() ? It->second : MakeVariable(*Schema);
  // The board's data can be shorter than the schema expects: a 2-byte field at offset 4 needs at
  // least 6 bytes.
  if (Offset + Width > Variable.Data.size())
    throw SettingError(Name + " lies at offset " + std::to_string(Offset) + ", outside the board's " +
                       std::to_string(Variable.Data.size()) + "-byte " + VariableName);
  WriteVariableValue(Variable, Offset, Width, Number);
  B.Variables[VariableName] = Variable;
  P->SetVariable(Wide(VariableName), Variable.Vendor, Variable.Attributes, Variable.Data);
}

void Machine::Unset(const std::string &Name) {
  const VariableSchema *Schema = FindVariableSchema(Name);
  if (Schema == nullptr)
    throw SettingError("unknown variable \"" + Name + "\" (known: " + KnownVariableNames() + ")");
  // Erasing it from the board as well makes InstallVariables delete it at each later power-on
  // instead of bringing it back.
  B.Variables.erase(Name);
  P->DeleteVariable(Wide(Name), *Schema->Vendor);
}

}  // namespace host
