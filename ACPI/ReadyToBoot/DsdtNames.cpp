#include <ReadyToBoot/DsdtNames.h>

#include <ReadyToBoot/AmlDeclarations.h>
#include <ReadyToBoot/AmlScanner.h>
#include <Uefi/Acpi/Fadt.h>

namespace {

// Hides the declarations of the withheld sleep states wherever the table makes them, also after
// a reference to the name: an operating system that found any of them would offer the state.
VOID HideWithheldSleepStates(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST READY_TO_BOOT_CONTEXT *Context) {
  CONST CHAR8 *Withheld[3];
  UINTN Count = 0;
  if (Context->S3Enabled == 0) {
    Withheld[Count++] = "_S3";
  }
  if (Context->S1Enabled == 0) {
    Withheld[Count++] = "_S1";
  }
  if (Context->S4Enabled == 0) {
    Withheld[Count++] = "_S4";
  }
  UINTN BodyLength;
  UINT8 *Body = AmlBody(Dsdt, &BodyLength);
  HideAmlDeclarationsOf(Body, BodyLength, Withheld, Count, TRUE);
}

// Stops at the first name that cannot be set; the later ones keep their values. The names are
// found in one walk of the DSDT.
EFI_STATUS SetContextNames(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST READY_TO_BOOT_CONTEXT *Context) {
  CONST CHAR8 *const Names[] = {"TOPM", "IOST", "SS4", "SS3", "SS2", "SS1"};
  const UINT64 Values[] = {Context->TopmValue, Context->SioDeviceStatus, Context->S4Enabled,
                           Context->S3Enabled, Context->S2Enabled,       Context->S1Enabled};
  static_assert(sizeof(Names) / sizeof(Names[0]) == sizeof(Values) / sizeof(Values[0]), "a value per name");
  if (Dsdt->Signature != EFI_ACPI_DSDT_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN BodyLength;
  UINT8 *Body = AmlBody(Dsdt, &BodyLength);
  return SetAmlNameValues(Body, BodyLength, Names, Values, sizeof(Names) / sizeof(Names[0]));
}

EFI_STATUS PatchDsdt(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST READY_TO_BOOT_CONTEXT *Context) {
  HideWithheldSleepStates(Dsdt, Context);
  EFI_STATUS Status = SetContextNames(Dsdt, Context);
  RefreshTableChecksum(Dsdt);
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS SetDsdtNameValue(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST CHAR8 *Name, UINT64 Value) {
  if (Dsdt->Signature != EFI_ACPI_DSDT_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN BodyLength;
  UINT8 *Body = AmlBody(Dsdt, &BodyLength);
  return SetAmlNameValue(Body, BodyLength, Name, Value);
}

EFI_STATUS PatchDsdtNames(READY_TO_BOOT_CONTEXT *Context) {
  EFI_ACPI_DESCRIPTION_HEADER *const Dsdts[] = {Context->Dsdt20, Context->Dsdt10};
  for (EFI_ACPI_DESCRIPTION_HEADER *Dsdt : Dsdts) {
    if (Dsdt == nullptr) {
      continue;
    }
    EFI_STATUS Status = PatchDsdt(Dsdt, Context);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
}
