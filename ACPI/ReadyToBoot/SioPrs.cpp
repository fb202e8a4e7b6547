#include <ReadyToBoot/SioPrs.h>

#include <ReadyToBoot/AmlDeclarations.h>
#include <ReadyToBoot/AmlScanner.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/SuperIo.h>

namespace {

constexpr UINTN AML_DEVICE_OP_SIZE = 2;  // the extended-opcode prefix and the DeviceOp byte

// The bytes of the device's term after its name, cut at the end of the body when the
// PkgLength claims more.
UINTN DeviceBodyLength(CONST UINT8 *Body, UINTN BodyLength, CONST AML_OBJECT_LOCATION *Location) {
  UINTN PkgStart = (UINTN)(Location->TermStart - Body) + AML_DEVICE_OP_SIZE;
  UINTN DataOffset = (UINTN)(Location->DataStart - Body);
  UINTN TermEnd = Location->PkgLength < BodyLength - PkgStart ? PkgStart + (UINTN)Location->PkgLength : BodyLength;
  return TermEnd > DataOffset ? TermEnd - DataOffset : 0;
}

VOID HideDevicePrs(EFI_ACPI_DESCRIPTION_HEADER *Dsdt, CONST CHAR8 *AslName) {
  UINTN BodyLength;
  UINT8 *Body = AmlBody(Dsdt, &BodyLength);
  AML_OBJECT_LOCATION Location;
  if (EFI_ERROR(FindAmlObject(Body, BodyLength, AslName, AML_KIND_DEVICE, &Location))) {
    return;
  }
  // Only the device's own declaration: a child device's _PRS and references inside its methods
  // are left as they are.
  HideAmlDeclarations(Location.DataStart, DeviceBodyLength(Body, BodyLength, &Location), "_PRS", FALSE);
}

VOID PatchSioDevice(READY_TO_BOOT_CONTEXT *Context, EFI_HANDLE Handle) {
  VOID *Interface;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSioProtocolGuid, &Interface))) {
    return;
  }
  // Only an instance the platform's Super I/O driver marked as its own has a record behind it.
  VOID *Marked;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gPlatformSioInstanceProtocolGuid, &Marked)) || Marked != Interface) {
    return;
  }
  CONST CHAR8 *AslName = static_cast<SIO_PROTOCOL_INSTANCE *>(Interface)->Record->Description->AslName;
  if (AslName[0] == '\0') {
    return;
  }
  EFI_ACPI_DESCRIPTION_HEADER *const Dsdts[] = {Context->Dsdt20, Context->Dsdt10};
  for (EFI_ACPI_DESCRIPTION_HEADER *Dsdt : Dsdts) {
    if (Dsdt != nullptr) {
      HideDevicePrs(Dsdt, AslName);
    }
  }
}

}  // namespace

extern "C" VOID PatchSioPrs(READY_TO_BOOT_CONTEXT *Context) {
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSioProtocolGuid, nullptr, &HandleCount, &Handles);
  if (EFI_ERROR(Status) || Handles == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    PatchSioDevice(Context, Handles[Index]);
  }
  if (Context->Dsdt20 != nullptr) {
    RefreshTableChecksum(Context->Dsdt20);
  }
  if (Context->Dsdt10 != nullptr) {
    RefreshTableChecksum(Context->Dsdt10);
  }
  FreePool(Handles);
}
