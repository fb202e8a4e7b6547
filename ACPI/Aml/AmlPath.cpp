/*
 * Converts an ASCII path to AML NameString bytes in two passes over the same text. ReadPath
 * validates the path and records its prefix and segment count in an ASCII_PATH, from which
 * NameStringSize derives the exact buffer size. WriteNameString then fills that buffer with no
 * checks of its own, so it relies on both earlier steps. The record points into the caller's
 * string, which must stay unchanged until the writing is done.
 */
#include <Aml/AmlPath.h>

#include <Aml/AmlParse.h>

namespace {

BOOLEAN EFIAPI IsAsciiLead(CHAR8 Char) {
  return Char == '_' || (Char >= 'A' && Char <= 'Z') || (Char >= 'a' && Char <= 'z');
}

BOOLEAN EFIAPI IsAsciiNameChar(CHAR8 Char) { return IsAsciiLead(Char) || (Char >= '0' && Char <= '9'); }

UINT8 ToUpper(CHAR8 Char) { return static_cast<UINT8>(Char >= 'a' && Char <= 'z' ? Char - 'a' + 'A' : Char); }

struct ASCII_PATH {
  BOOLEAN FromRoot;
  UINT64 Carets;
  CONST CHAR8 *Segments;  // the first segment, after the prefix
  UINT32 SegmentCount;
};

// Empty text succeeds with a count of 0, so a path that is only a prefix, such as "\" or "^", is
// accepted.
EFI_STATUS EFIAPI CountSegments(CONST CHAR8 *Cursor, UINT32 *Count) {
  *Count = 0;
  while (*Cursor != '\0') {
    UINT32 Length = AmlAsciiSegmentLength(Cursor);
    // The limit keeps the count within the single byte that WriteNameString stores after the
    // multi-name prefix.
    if (Length == 0 || *Count == AML_MAX_PATH_SEGMENTS) {
      return EFI_INVALID_PARAMETER;
    }
    *Count += 1;
    Cursor += Length;
    if (*Cursor == '\0') {
      break;
    }
    Cursor++;  // the '.'; one right before the NUL is ignored
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadPath(CONST CHAR8 *Path, ASCII_PATH *Parsed) {
  Parsed->FromRoot = *Path == '\\';
  Parsed->Carets = 0;
  if (Parsed->FromRoot) {
    Path++;
  } else {
    while (*Path == '^') {
      Parsed->Carets++;
      Path++;
    }
  }
  Parsed->Segments = Path;
  return CountSegments(Path, &Parsed->SegmentCount);
}

UINT64 EFIAPI NameStringSize(const ASCII_PATH *Parsed) {
  // "\_SB.PCI0" takes 1 for the root, 1 for the dual prefix, 8 for two segments and 1 for the
  // final zero: 11 bytes. Without segments, that zero is itself the NullName.
  UINT64 Prefix = Parsed->SegmentCount > 2 ? 2 : (Parsed->SegmentCount == 2 ? 1 : 0);
  return (Parsed->FromRoot ? 1 : 0) + Parsed->Carets + Prefix + AML_NAME_SEG_SIZE * Parsed->SegmentCount + 1;
}

UINT8 *EFIAPI WriteSegments(CONST CHAR8 *Cursor, UINT32 Count, UINT8 *Out) {
  for (UINT32 Seg = 0; Seg < Count; Seg++) {
    UINT32 Length = AmlAsciiSegmentLength(Cursor);
    // Short segments are padded to four characters, so "foo" becomes "FOO_".
    for (UINT32 Char = 0; Char < AML_NAME_SEG_SIZE; Char++) {
      *Out++ = Char < Length ? ToUpper(Cursor[Char]) : '_';
    }
    Cursor += Length + 1;  // past the segment and its '.' (or the NUL after the last)
  }
  return Out;
}

VOID EFIAPI WriteNameString(const ASCII_PATH *Parsed, UINT8 *Out) {
  if (Parsed->FromRoot) {
    *Out++ = AML_ROOT_CHAR;
  }
  for (UINT64 Caret = 0; Caret < Parsed->Carets; Caret++) {
    *Out++ = AML_PARENT_PREFIX_CHAR;
  }
  if (Parsed->SegmentCount > 2) {
    *Out++ = AML_MULTI_NAME_PREFIX;
    *Out++ = static_cast<UINT8>(Parsed->SegmentCount);
  } else if (Parsed->SegmentCount == 2) {
    *Out++ = AML_DUAL_NAME_PREFIX;
  }
  Out = WriteSegments(Parsed->Segments, Parsed->SegmentCount, Out);
  *Out = 0;
}

}  // namespace

extern "C" {

UINT32 EFIAPI AmlAsciiSegmentLength(CONST CHAR8 *Segment) {
  if (!IsAsciiLead(Segment[0])) {
    return 0;
  }
  UINT32 Count = 1;
  while (Count < AML_NAME_SEG_SIZE && IsAsciiNameChar(Segment[Count])) {
    Count++;
  }
  // A fifth name character is refused here, not cut off: "ABCDE" stops at 'E' and gives 0.
  return Segment[Count] == '\0' || Segment[Count] == '.' ? Count : 0;
}

EFI_STATUS EFIAPI AmlAsciiPathToNameString(CONST CHAR8 *Path, UINT8 **NameString) {
  ASCII_PATH Parsed;
  if (EFI_ERROR(ReadPath(Path, &Parsed))) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, NameStringSize(&Parsed), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteNameString(&Parsed, static_cast<UINT8 *>(Buffer));
  *NameString = static_cast<UINT8 *>(Buffer);
  return EFI_SUCCESS;
}
}
