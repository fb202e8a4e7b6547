/*
 * Resolves an ASCII ACPI path to a new handle on the AML term that declares the object. The path
 * is first turned into a NameString; a term handle then searches its own bytes once, while a root
 * handle tries its top-level terms in order until one yields a match. Success with a null handle
 * means that nothing declares the path. A returned handle is separate from the one searched, and
 * the caller closes both.
 */
#include <Sdt/SdtFindPath.h>

#include <Aml/AmlNamespace.h>
#include <Aml/AmlParse.h>
#include <Aml/AmlPath.h>

namespace {

// Failures other than running out of pool are the caller's malformed AML.
EFI_STATUS EFIAPI AsFindPathStatus(EFI_STATUS Status) {
  return Status == EFI_OUT_OF_RESOURCES || !EFI_ERROR(Status) ? Status : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI CopyRootHandle(SDT_HANDLE *RootHandle, SDT_HANDLE **Handle) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, sizeof(SDT_HANDLE), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Buffer, RootHandle, sizeof(SDT_HANDLE));
  *Handle = static_cast<SDT_HANDLE *>(Buffer);
  return EFI_SUCCESS;
}

// A handle on the term at Object, a term declared inside Term.
EFI_STATUS EFIAPI OpenDeclaringTerm(SDT_HANDLE *Term, UINT8 *Object, SDT_HANDLE **Found) {
  // The length runs from Object to the end of Term, so an object at offset 30 of a 100-byte term
  // may measure at most 70 bytes.
  return SdtOpenTermHandle(Object, static_cast<UINT64>(Term->Buffer + Term->Size - Object), Term, Found);
}

// The term a term handle stands for, as the namespace view takes it.
AML_TERM EFIAPI TermOf(CONST SDT_HANDLE *Handle) { return AML_TERM{Handle->Buffer, Handle->Size, Handle->Record, nullptr}; }

EFI_STATUS EFIAPI FindPathBelowTerm(SDT_HANDLE *Term, CONST UINT8 *NameString, SDT_HANDLE **Found) {
  UINT8 *Object;
  AML_TERM Searched = TermOf(Term);
  EFI_STATUS Status = AmlSearchPath(&Searched, NameString, &Object, FALSE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Found = nullptr;
  return Object == nullptr ? EFI_SUCCESS : OpenDeclaringTerm(Term, Object, Found);
}

// The next top-level term after *Term, closing *Term; null after the last.
EFI_STATUS EFIAPI NextTopLevelTerm(SDT_HANDLE *RootHandle, EFI_ACPI_HANDLE *Term) {
  EFI_ACPI_HANDLE Next = *Term;
  EFI_STATUS Status = SdtGetChild(RootHandle, &Next);
  // Closed only after SdtGetChild has used the old term's Buffer and Size to find its successor.
  // On failure Next still holds that closed handle, so *Term is set to null to prevent a second
  // close.
  if (*Term != nullptr) {
    SdtClose(*Term);
  }
  *Term = EFI_ERROR(Status) ? nullptr : Next;
  return Status;
}

EFI_STATUS EFIAPI FindInTopLevelTerm(SDT_HANDLE *Term, CONST UINT8 *NameString, SDT_HANDLE **Found) {
  UINT8 *Object;
  AML_TERM Searched = TermOf(Term);
  EFI_STATUS Status = AmlSearchPath(&Searched, NameString, &Object, TRUE);
  if (EFI_ERROR(Status) || Object == nullptr) {
    // With no match, *Found keeps the null the caller put there, which lets its loop go on.
    return Status;
  }
  Status = OpenDeclaringTerm(Term, Object, Found);
  // A declaration that cannot be opened on its own leaves the search to the next term.
  return Status == EFI_INVALID_PARAMETER ? EFI_SUCCESS : Status;
}

}  // namespace

extern "C" {

EFI_STATUS EFIAPI SdtFindPath(EFI_ACPI_HANDLE HandleIn, VOID *AcpiPath, EFI_ACPI_HANDLE *HandleOut) {
  if (HandleIn == nullptr || AcpiPath == nullptr || HandleOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *NameString;
  EFI_STATUS Status = AmlAsciiPathToNameString(static_cast<CONST CHAR8 *>(AcpiPath), &NameString);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SDT_HANDLE *Handle = static_cast<SDT_HANDLE *>(HandleIn);
  SDT_HANDLE *Found = nullptr;
  if (Handle->Signature == SDT_ROOT_HANDLE_SIGNATURE) {
    Status = SdtFindPathFromRoot(Handle, NameString, &Found);
  } else if (Handle->Signature == SDT_TERM_HANDLE_SIGNATURE) {
    Status = AsFindPathStatus(FindPathBelowTerm(Handle, NameString, &Found));
  } else {
    Status = EFI_INVALID_PARAMETER;
  }
  FreePool(NameString);
  // On failure *HandleOut keeps its old value.
  if (!EFI_ERROR(Status)) {
    *HandleOut = Found;
  }
  return Status;
}

EFI_STATUS EFIAPI SdtFindPathFromRoot(SDT_HANDLE *RootHandle, CONST UINT8 *NameString, SDT_HANDLE **Handle) {
  // The bare root path names no declared term, so it yields a copy of the root handle.
  if (NameString[0] == AML_ROOT_CHAR && NameString[1] == 0) {
    return CopyRootHandle(RootHandle, Handle);
  }
  EFI_ACPI_HANDLE Term = nullptr;
  SDT_HANDLE *Found = nullptr;
  EFI_STATUS Status;
  do {
    Status = NextTopLevelTerm(RootHandle, &Term);
    if (EFI_ERROR(Status) || Term == nullptr) {
      break;
    }
    Status = FindInTopLevelTerm(static_cast<SDT_HANDLE *>(Term), NameString, &Found);
  } while (!EFI_ERROR(Status) && Found == nullptr);
  // Term is still open when a match or a failed search ended the loop. Closing it leaves Found
  // valid, since that handle holds its own pointers into the table.
  if (Term != nullptr) {
    SdtClose(Term);
  }
  if (EFI_ERROR(Status)) {
    return AsFindPathStatus(Status);
  }
  *Handle = Found;
  return EFI_SUCCESS;
}
}
