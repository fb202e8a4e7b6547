#include <Core/TableHeader.h>
#include <Tables/FpdtBuilder.h>
#include <Library/LowMemory.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/Cpu.h>

extern "C" {

#define FPDT_VOLATILE_ATTRIBUTES (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)
#define FPDT_NV_ATTRIBUTES (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)

FIRMWARE_PERFORMANCE_BLOCK *gPerformanceBlock;

// The notification waiting for the CPU architectural protocol, until it has read the timer.
static EFI_EVENT mCpuTimerEvent;

static CHAR16 mFpdtVolatileName[] = u"FPDT_Volatile";
static CHAR16 mFpdtNonVolatileName[] = u"FPDT_Variable_NV";

static VOID SetRecordHeader(EFI_ACPI_PERFORMANCE_RECORD_HEADER *Header, UINT16 Type, UINT8 Length, UINT8 Revision) {
  Header->Type = Type;
  Header->Length = Length;
  Header->Revision = Revision;
}

static VOID FillPerformanceTables(FIRMWARE_PERFORMANCE_BLOCK *Block) {
  Block->S3Table.Header.Signature = EFI_ACPI_S3PT_SIGNATURE;
  Block->S3Table.Header.Length = sizeof(Block->S3Table);
  SetRecordHeader(&Block->S3Table.Resume.Header, EFI_ACPI_S3_BASIC_RESUME_RECORD, sizeof(Block->S3Table.Resume), 1);
  Block->BootTable.Header.Signature = EFI_ACPI_FBPT_SIGNATURE;
  Block->BootTable.Header.Length = sizeof(Block->BootTable);
  SetRecordHeader(&Block->BootTable.Boot.Header, EFI_ACPI_FIRMWARE_BASIC_BOOT_RECORD, sizeof(Block->BootTable.Boot), 2);
}

static VOID FillFpdt(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE *Fpdt, FIRMWARE_PERFORMANCE_BLOCK *Block) {
  FillTableHeader(EFI_ACPI_FPDT_SIGNATURE, &Fpdt->Header, 4);
  Fpdt->Header.Length = sizeof(*Fpdt);
  Fpdt->Header.Revision = EFI_ACPI_FPDT_REVISION;
  SetRecordHeader(&Fpdt->S3Pointer.Header, EFI_ACPI_FPDT_S3_POINTER_RECORD, sizeof(Fpdt->S3Pointer), 1);
  Fpdt->S3Pointer.TableAddress = reinterpret_cast<UINTN>(&Block->S3Table);
  SetRecordHeader(&Fpdt->BootPointer.Header, EFI_ACPI_FPDT_BOOT_POINTER_RECORD, sizeof(Fpdt->BootPointer), 1);
  Fpdt->BootPointer.TableAddress = reinterpret_cast<UINTN>(&Block->BootTable);
  RefreshTableChecksum(&Fpdt->Header);
}

static UINT32 BlockAddress(FIRMWARE_PERFORMANCE_BLOCK *Block) {
  return static_cast<UINT32>(reinterpret_cast<UINTN>(Block));
}

// Whether the variable can be read as 4 bytes holding the block's address.
static BOOLEAN VariableNamesBlock(CHAR16 *Name, FIRMWARE_PERFORMANCE_BLOCK *Block) {
  UINT64 Stored = 0;
  UINTN Size = sizeof(UINT32);
  EFI_STATUS Status = gRT->GetVariable(Name, &gFpdtVariableGuid, nullptr, &Size, &Stored);
  return !EFI_ERROR(Status) && Stored == BlockAddress(Block);
}

// The non-volatile copy is rewritten only when it does not already hold this block's address,
// which spares the flash on every boot where the block lands where it did before.
static EFI_STATUS PublishBlockAddress(FIRMWARE_PERFORMANCE_BLOCK *Block) {
  UINT32 Address = BlockAddress(Block);
  gRT->SetVariable(mFpdtVolatileName, &gFpdtVariableGuid, FPDT_VOLATILE_ATTRIBUTES, sizeof(Address), &Address);
  if (VariableNamesBlock(mFpdtNonVolatileName, Block)) {
    return EFI_SUCCESS;
  }
  return gRT->SetVariable(mFpdtNonVolatileName, &gFpdtVariableGuid, FPDT_NV_ATTRIBUTES, sizeof(Address), &Address);
}

EFI_STATUS BuildFpdt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table) {
  (VOID) SpecVersion;
  *Table = nullptr;
  VOID *Memory;
  if (EFI_ERROR(AllocateBelow4G(EfiRuntimeServicesData, sizeof(FIRMWARE_PERFORMANCE_BLOCK), &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Block = static_cast<FIRMWARE_PERFORMANCE_BLOCK *>(Memory);
  ZeroMem(Block, sizeof(*Block));
  EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE *Fpdt;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(*Fpdt), reinterpret_cast<VOID **>(&Fpdt)))) {
    FreeBelow4GOrPool(Block);
    return EFI_OUT_OF_RESOURCES;
  }
  *Table = &Fpdt->Header;
  gPerformanceBlock = Block;
  FillPerformanceTables(Block);
  FillFpdt(Fpdt, Block);
  ReadCpuTimerPeriod(nullptr, nullptr);
  Block->S3TableAddress = Fpdt->S3Pointer.TableAddress;
  Block->BootTableAddress = Fpdt->BootPointer.TableAddress;
  return PublishBlockAddress(Block);
}

VOID EFIAPI ReadCpuTimerPeriod(EFI_EVENT Event, VOID *Context) {
  (VOID) Context;
  EFI_CPU_ARCH_PROTOCOL *Cpu;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiCpuArchProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Cpu)))) {
    // A notification that finds no protocol stays registered; only the direct call registers.
    if (Event == nullptr && mCpuTimerEvent == nullptr) {
      VOID *Registration;
      RegisterProtocolCallback(&gEfiCpuArchProtocolGuid, ReadCpuTimerPeriod, nullptr, &mCpuTimerEvent, &Registration);
    }
    return;
  }
  UINT64 TimerValue;
  UINT64 Period;
  if (EFI_ERROR(Cpu->GetTimerValue(Cpu, 0, &TimerValue, &Period))) {
    return;
  }
  // A period of 0 means the timer has no known rate: the block keeps 0, its "not known" value,
  // and the protocol's answer is final, so the notification ends all the same.
  gPerformanceBlock->TimerPeriod = Period;
  if (Event != nullptr) {
    CancelCpuTimerNotification();
  }
}

VOID CancelCpuTimerNotification(VOID) {
  if (mCpuTimerEvent != nullptr) {
    gBS->CloseEvent(mCpuTimerEvent);
    mCpuTimerEvent = nullptr;
  }
}

// A variable left naming the block would send other firmware's performance records (S3 resume
// reads the non-volatile one) into memory that is no longer the block. One that names another
// address was not written for this block and is left as it is.
VOID ReleasePerformanceBlock(VOID) {
  CancelCpuTimerNotification();
  if (gPerformanceBlock == nullptr) {
    return;
  }
  CHAR16 *const Names[] = {mFpdtVolatileName, mFpdtNonVolatileName};
  for (CHAR16 *Name : Names) {
    if (VariableNamesBlock(Name, gPerformanceBlock)) {
      gRT->SetVariable(Name, &gFpdtVariableGuid, 0, 0, nullptr);
    }
  }
  FreeBelow4GOrPool(gPerformanceBlock);
  gPerformanceBlock = nullptr;
}
}
