#include <ReadyToBoot/ReadyToBoot.h>

#include <Core/Publication.h>
#include <Core/TableStore.h>
#include <Library/StatusReport.h>
#include <ReadyToBoot/DsdtNames.h>
#include <ReadyToBoot/SioPrs.h>
#include <Tables/FacsBuilder.h>
#include <Tables/MadtBuilder.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Acpi/Madt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSupport.h>

namespace {

// The bytes of "Setup" this driver reads; the rest belongs to the platform's setup.
#pragma pack(push, 1)
typedef struct {
  UINT8 Other[34];
  UINT8 SleepStatesOff;  // nonzero: S1, S3 and S4 all withheld
  UINT16 SuspendMode;    // 1: S1; 2: S1 and S3; anything else: no suspend state
  UINT8 SioPrsUpdate;    // nonzero: hide the Super I/O devices' _PRS
  UINT8 HibernateEnable;
} SETUP_CHOICES;
#pragma pack(pop)
static_assert(offsetof(SETUP_CHOICES, SleepStatesOff) == 34, "SleepStatesOff");
static_assert(offsetof(SETUP_CHOICES, SuspendMode) == 35, "SuspendMode");
static_assert(offsetof(SETUP_CHOICES, SioPrsUpdate) == 37, "SioPrsUpdate");
static_assert(offsetof(SETUP_CHOICES, HibernateEnable) == 38, "HibernateEnable");
static_assert(sizeof(SETUP_CHOICES) == 39, "Setup bytes read");

constexpr UINT16 SUSPEND_MODE_S1 = 1;
constexpr UINT16 SUSPEND_MODE_S1_S3 = 2;
constexpr UINT16 SIO_LEGACY_DEVICE_BITS = 0x030F;
constexpr UINT16 SIO_KEYBOARD_CONTROLLER_BITS = 0x4C00;

struct STORE_FADTS {
  EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt10;
  EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt20;
};

UINTN MadtSpecVersion(UINT32 Version) {
  switch (Version) {
    case EFI_ACPI_TABLE_VERSION_1_0B:
      return 1;
    case EFI_ACPI_TABLE_VERSION_2_0:
      return 2;
    case EFI_ACPI_TABLE_VERSION_3_0:
      return 3;
    case EFI_ACPI_TABLE_VERSION_4_0:
      return 4;
    default:
      return 0;
  }
}

// Builds the new MADT first, so a failure leaves the item and TotalLength as they were. A MADT
// that fits is rebuilt where it lies; one that does not keeps its first block as its key.
EFI_STATUS RebuildMadt(ACPI_TABLE_ITEM *Item) {
  EFI_ACPI_DESCRIPTION_HEADER *NewTable = nullptr;
  EFI_STATUS Status = BuildMadt(MadtSpecVersion(Item->Version), &NewTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gTableStore.TotalLength -= Item->Table->Length;
  if (NewTable->Length <= Item->Table->Length) {
    CopyMem(Item->Table, NewTable, NewTable->Length);
    FreePool(NewTable);
  } else {
    if (Item->KeyBlock == nullptr) {
      Item->KeyBlock = Item->Table;
    } else {
      FreePool(Item->Table);
    }
    Item->Table = NewTable;
  }
  gTableStore.TotalLength += Item->Table->Length;
  return EFI_SUCCESS;
}

// Later tables of a class replace earlier ones; MADTs are rebuilt as they are met.
EFI_STATUS WalkStore(READY_TO_BOOT_CONTEXT *Context, STORE_FADTS *Fadts) {
  Context->Dsdt10 = nullptr;
  Context->Dsdt20 = nullptr;
  for (UINTN Index = 0; Index < gTableStore.Tables.Count; Index++) {
    ACPI_TABLE_ITEM *Item = StoreItem(Index);
    BOOLEAN Is10 = Item->Version == EFI_ACPI_TABLE_VERSION_1_0B;
    // As in publication, unpublished FADTs and DSDTs are not the ones the operating system reads.
    UINT32 Signature = Item->Version >= EFI_ACPI_TABLE_VERSION_1_0B || Item->Table->Signature == EFI_ACPI_MADT_SIGNATURE
                           ? Item->Table->Signature
                           : 0;
    switch (Signature) {
      case EFI_ACPI_FADT_SIGNATURE: {
        auto *Fadt = reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Item->Table);
        (Is10 ? Fadts->Fadt10 : Fadts->Fadt20) = Fadt;
        break;
      }
      case EFI_ACPI_DSDT_SIGNATURE:
        (Is10 ? Context->Dsdt10 : Context->Dsdt20) = Item->Table;
        break;
      case EFI_ACPI_MADT_SIGNATURE: {
        // A version that maps to no MADT revision leaves the table as its owner stored it.
        if (MadtSpecVersion(Item->Version) == 0) {
          ReportErrorCode(ACPI_MADT_NOT_REBUILT_ERROR_CODE);
          break;
        }
        EFI_STATUS Status = RebuildMadt(Item);
        if (EFI_ERROR(Status)) {
          return Status;
        }
        break;
      }
      default:
        break;
    }
  }
  return EFI_SUCCESS;
}

// A variable shorter than the bytes read leaves the missing fields 0; only the bytes the
// variable holds are looked at. FALSE when it cannot be read.
BOOLEAN ReadSetupChoices(SETUP_CHOICES *Choices) {
  ZeroMem(Choices, sizeof(*Choices));
  UINTN DataSize = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), &gSetupVariableGuid, nullptr, &DataSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  VOID *Data;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, DataSize, &Data))) {
    return FALSE;
  }
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), &gSetupVariableGuid, nullptr, &DataSize, Data);
  if (!EFI_ERROR(Status)) {
    CopyMem(Choices, Data, DataSize < sizeof(*Choices) ? DataSize : sizeof(*Choices));
  }
  FreePool(Data);
  return !EFI_ERROR(Status);
}

VOID ApplySleepChoices(READY_TO_BOOT_CONTEXT *Context, BOOLEAN SetupRead, CONST SETUP_CHOICES *Choices) {
  Context->S1Enabled = 0;
  Context->S2Enabled = 0;
  Context->S3Enabled = 0;
  Context->S4Enabled = 0;
  if (!SetupRead || Choices->SleepStatesOff != 0) {
    return;
  }
  Context->S4Enabled = Choices->HibernateEnable;
  Context->S1Enabled = Choices->SuspendMode == SUSPEND_MODE_S1 || Choices->SuspendMode == SUSPEND_MODE_S1_S3;
  Context->S3Enabled = Choices->SuspendMode == SUSPEND_MODE_S1_S3;
}

UINT16 ReadSioDeviceStatus(VOID) {
  UINT16 DeviceStatus = 0;
  UINTN DataSize = sizeof(DeviceStatus);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(u"SIO_DEV_STATUS_VAR"), &gSioDevStatusVarGuid, nullptr,
                                       &DataSize, &DeviceStatus);
  return EFI_ERROR(Status) ? 0 : DeviceStatus;
}

// Clears LEGACY_DEVICES and 8042 when the Super I/O reports no such device; never sets them.
UINT16 BootArchMask(UINT16 SioDeviceStatus) {
  UINT16 Mask = 0xFFFC;
  if ((SioDeviceStatus & SIO_LEGACY_DEVICE_BITS) != 0) {
    Mask |= EFI_ACPI_LEGACY_DEVICES;
  }
  if ((SioDeviceStatus & SIO_KEYBOARD_CONTROLLER_BITS) != 0) {
    Mask |= EFI_ACPI_8042;
  }
  return Mask;
}

// A table too short to hold IAPC_BOOT_ARCH is left alone rather than written past its end.
VOID NarrowBootArch(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt, UINT16 Mask) {
  if (Fadt->Header.Length < offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, IaPcBootArch) + sizeof(UINT16)) {
    return;
  }
  Fadt->IaPcBootArch &= Mask;
  RefreshTableChecksum(&Fadt->Header);
}

// A Revision-1 FADT has no IAPC_BOOT_ARCH field.
VOID NarrowFadts(CONST STORE_FADTS *Fadts, UINT16 Mask) {
  if (Fadts->Fadt20 != nullptr) {
    NarrowBootArch(Fadts->Fadt20, Mask);
  }
  if (Fadts->Fadt10 != nullptr && Fadts->Fadt10 != Fadts->Fadt20 && Fadts->Fadt10->Header.Revision > 1) {
    NarrowBootArch(Fadts->Fadt10, Mask);
  }
}

// The operating system compares the Hardware Signature across hibernation to notice a changed
// platform, so each FACS carries the checksum of the DSDT its FADT names, once every patch of
// this run is made: the same whatever the number of runs.
VOID SetHardwareSignatures(CONST READY_TO_BOOT_CONTEXT *Context) {
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt10 = Context->Dsdt10 != nullptr ? Context->Dsdt10 : Context->Dsdt20;
  EFI_ACPI_DESCRIPTION_HEADER *Dsdt20 = Context->Dsdt20 != nullptr ? Context->Dsdt20 : Context->Dsdt10;
  if (gFacs10 != nullptr && Dsdt10 != nullptr) {
    gFacs10->HardwareSignature = Dsdt10->Checksum;
  }
  if (gFacs20 != nullptr && Dsdt20 != nullptr) {
    gFacs20->HardwareSignature = Dsdt20->Checksum;
  }
}

}  // namespace

extern "C" VOID EFIAPI AcpiReadyToBootHandler(EFI_EVENT, VOID *Context) {
  auto *ReadyToBoot = static_cast<READY_TO_BOOT_CONTEXT *>(Context);
  STORE_FADTS Fadts = {nullptr, nullptr};
  if (EFI_ERROR(WalkStore(ReadyToBoot, &Fadts))) {
    return;
  }
  SETUP_CHOICES Choices;
  BOOLEAN SetupRead = ReadSetupChoices(&Choices);
  ApplySleepChoices(ReadyToBoot, SetupRead, &Choices);
  ReadyToBoot->SioDeviceStatus = ReadSioDeviceStatus();
  NarrowFadts(&Fadts, BootArchMask(ReadyToBoot->SioDeviceStatus));
  PatchDsdtNames(ReadyToBoot);
  if (SetupRead && Choices.SioPrsUpdate != 0) {
    PatchSioPrs(ReadyToBoot);
  }
  SetHardwareSignatures(ReadyToBoot);
  // The operating system would otherwise boot on the block from before this run, unheard of;
  // the next signal or change publishes again.
  gBootPublicationRequested = TRUE;
  if (EFI_ERROR(PublishBothRootTables())) {
    ReportErrorCode(ACPI_PUBLICATION_ERROR_CODE);
  }
}
