// The handle services of EFI_ACPI_SDT_PROTOCOL: walking and patching AML in place.
#pragma once

#include <Aml/AmlParse.h>
#include <Library/DriverServices.h>
#include <Uefi/Protocol/AcpiSdt.h>

extern "C" {

#define SDT_ROOT_HANDLE_SIGNATURE ACPI_SIGNATURE_32('E', 'A', 'R', 'H')
#define SDT_TERM_HANDLE_SIGNATURE ACPI_SIGNATURE_32('E', 'A', 'H', 'S')

// What an EFI_ACPI_HANDLE points to: the AML body of a stored table (root handle) or one term
// inside it (term handle). Both point straight into the stored table.
typedef struct {
  UINT32 Signature;
  UINT8 *Buffer;  // root: the byte after the table header; term: the opcode
  UINT64 Size;    // root: the body's size; term: the whole term's size
  const AML_OPCODE_RECORD *Record;  // null for a root handle
  EFI_ACPI_DESCRIPTION_HEADER *Table;
  UINT8 Modified;  // set by SetOption; the checksum is refreshed at Close
  // A term handle's layout, kept from the measure that opened it so that GetChild finds the
  // next child without parsing the term's items again. Trusted only while no SetOption has
  // patched AML since (gSdtAmlGeneration).
  UINT8 LayoutKnown;
  UINT32 LayoutGeneration;
  AML_ITEM_LAYOUT Layout;
} SDT_HANDLE;

// Counts SetOption patches: a remembered parse is stale once it moves.
extern UINT32 gSdtAmlGeneration;

EFI_STATUS EFIAPI SdtOpen(VOID *Buffer, EFI_ACPI_HANDLE *Handle);
EFI_STATUS EFIAPI SdtClose(EFI_ACPI_HANDLE Handle);
EFI_STATUS EFIAPI SdtGetChild(EFI_ACPI_HANDLE ParentHandle, EFI_ACPI_HANDLE *Handle);

// The internal operations share the EFIAPI convention of the services (see Aml/AmlParse.h).

// A root handle on the AML body of Table. EFI_INVALID_PARAMETER when Length does not cover the
// header, EFI_OUT_OF_RESOURCES when pool runs out.
EFI_STATUS EFIAPI SdtOpenRootHandle(EFI_ACPI_DESCRIPTION_HEADER *Table, EFI_ACPI_HANDLE *Handle);
// A term handle on the term at Term, which must fit in BytesLeft; it inherits Parent's table.
// EFI_INVALID_PARAMETER for bytes that are no term, EFI_OUT_OF_RESOURCES when pool runs out.
EFI_STATUS EFIAPI SdtOpenTermHandle(UINT8 *Term, UINT64 BytesLeft, SDT_HANDLE *Parent, SDT_HANDLE **Handle);
// The first term at or after Position, up to the end of Handle's bytes, that is not a bare
// NameString; null at the end.
EFI_STATUS EFIAPI SdtNextObjectInList(SDT_HANDLE *Handle, UINT8 *Position, UINT8 **Object);
// The child of a term handle after Previous (the first for null): its object items, then the
// terms of its term list; null when there are no more.
EFI_STATUS EFIAPI SdtNextChild(SDT_HANDLE *Handle, SDT_HANDLE *Previous, UINT8 **Object);
}
