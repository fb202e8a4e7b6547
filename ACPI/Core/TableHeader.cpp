/*
 * Stamps a table header with its signature, revision, creator and OEM fields. Both entry points
 * write the signature first and the OEM fields last, so the OEM hooks receive a header whose other
 * identity fields are already settled. A checksum has to be computed afterwards, because these
 * writes change the bytes it covers.
 */
#include <Core/TableHeader.h>

#include <Core/OemIdentity.h>

#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Acpi/Madt.h>

extern "C" {

CONST UINT8 gDefaultOemId[ACPI_OEM_ID_SIZE] = {'Q', 'U', 'O', 'K', 'K', 'A'};
CONST UINT8 gDefaultOemTableId[ACPI_OEM_TABLE_ID_SIZE] = {'Z', ' ', 'O', ' ', 'V', ' ', 0, 0};

// Revision by signature; 0 keeps the revision the table already has.
static UINT8 RevisionFor(UINT32 Signature, UINTN SpecVersion) {
  switch (Signature) {
    case EFI_ACPI_MADT_SIGNATURE:
      // SpecVersion 2 gives revision 1, 3 gives 2, and 4 or more gives 3.
      return SpecVersion <= 2 ? 1 : (SpecVersion == 3 ? 2 : 3);
    case EFI_ACPI_FADT_SIGNATURE:
      return SpecVersion <= 2 ? 3 : 4;
    case EFI_ACPI_SPCR_SIGNATURE:
    case EFI_ACPI_ECDT_SIGNATURE:
    case EFI_ACPI_SBST_SIGNATURE:
    case EFI_ACPI_RSDT_SIGNATURE:
    case EFI_ACPI_XSDT_SIGNATURE:
      return 1;
    default:
      return 0;
  }
}

static VOID FillCreatorFields(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header) {
  Header->CreatorId = Signature == EFI_ACPI_RSDT_SIGNATURE ? ROOT_TABLE_CREATOR_ID : DEFAULT_CREATOR_ID;
  Header->CreatorRevision = DEFAULT_CREATOR_REVISION;
  Header->OemRevision = DEFAULT_OEM_REVISION;
}

static VOID FillOemFields(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  // The built-in IDs are a fallback, written only when the hooks return an error.
  if (!EFI_ERROR(RunOemIdHooks(Header))) {
    return;
  }
  CopyMem(Header->OemId, gDefaultOemId, ACPI_OEM_ID_SIZE);
  CopyMem(&Header->OemTableId, gDefaultOemTableId, ACPI_OEM_TABLE_ID_SIZE);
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

// Revision is 1 whatever the signature, so an FADT gets 1 here but 3 from FillTableHeader with
// SpecVersion 2. A DSDT has no exemption: its revision and creator are overwritten.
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
