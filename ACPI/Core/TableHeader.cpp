#include <Core/TableHeader.h>

#include <Core/OemIdentity.h>

#include <Uefi/Acpi/Fadt.h>

extern "C" {

CONST UINT8 DefaultOemId[ACPI_OEM_ID_SIZE] = {'Q', 'U', 'O', 'K', 'K', 'A'};
CONST UINT8 DefaultOemTableId[ACPI_OEM_TABLE_ID_SIZE] = {'Z', ' ', 'O', ' ', 'V', ' ', 0, 0};

#define SIGNATURE_APIC ACPI_SIGNATURE_32('A', 'P', 'I', 'C')
#define SIGNATURE_SPCR ACPI_SIGNATURE_32('S', 'P', 'C', 'R')
#define SIGNATURE_ECDT ACPI_SIGNATURE_32('E', 'C', 'D', 'T')
#define SIGNATURE_SBST ACPI_SIGNATURE_32('S', 'B', 'S', 'T')
#define SIGNATURE_RSDT ACPI_SIGNATURE_32('R', 'S', 'D', 'T')
#define SIGNATURE_XSDT ACPI_SIGNATURE_32('X', 'S', 'D', 'T')

// Revision by signature; 0 keeps the revision the table already has.
static UINT8 RevisionFor(UINT32 Signature, UINTN SpecVersion) {
  switch (Signature) {
    case SIGNATURE_APIC:
      return SpecVersion <= 2 ? 1 : (SpecVersion == 3 ? 2 : 3);
    case EFI_ACPI_FADT_SIGNATURE:
      return SpecVersion <= 2 ? 3 : 4;
    case SIGNATURE_SPCR:
    case SIGNATURE_ECDT:
    case SIGNATURE_SBST:
    case SIGNATURE_RSDT:
    case SIGNATURE_XSDT:
      return 1;
    default:
      return 0;
  }
}

static VOID FillCreatorFields(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header) {
  Header->CreatorId = Signature == SIGNATURE_RSDT ? ROOT_TABLE_CREATOR_ID : DEFAULT_CREATOR_ID;
  Header->CreatorRevision = DEFAULT_CREATOR_REVISION;
  Header->OemRevision = DEFAULT_OEM_REVISION;
}

static VOID FillOemFields(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  if (!EFI_ERROR(RunOemIdHooks(Header))) {
    return;
  }
  CopyMem(Header->OemId, DefaultOemId, ACPI_OEM_ID_SIZE);
  CopyMem(&Header->OemTableId, DefaultOemTableId, ACPI_OEM_TABLE_ID_SIZE);
}

VOID FillTableHeader(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header, UINTN SpecVersion) {
  if (Header == nullptr) {
    return;
  }
  Header->Signature = Signature;
  // A DSDT keeps the revision and creator of the image it was loaded from.
  if (Signature != EFI_ACPI_DSDT_SIGNATURE) {
    UINT8 Revision = RevisionFor(Signature, SpecVersion);
    if (Revision != 0) {
      Header->Revision = Revision;
    }
    FillCreatorFields(Signature, Header);
  }
  FillOemFields(Header);
}

VOID FillTableHeaderV1(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header) {
  if (Header == nullptr) {
    return;
  }
  Header->Signature = Signature;
  Header->Revision = 1;
  FillCreatorFields(Signature, Header);
  FillOemFields(Header);
}
}
