// The AML opcodes the driver understands: for each, the fixed items that follow it and the kind
// of term it starts.
#pragma once

#include <Uefi/Protocol/AcpiSdt.h>

extern "C" {

// Format of one fixed item of a term.
typedef UINT32 AML_ITEM_FORMAT;
#define AML_ITEM_NONE 0
#define AML_ITEM_OPCODE 1
#define AML_ITEM_UINT8 2
#define AML_ITEM_UINT16 3
#define AML_ITEM_UINT32 4
#define AML_ITEM_UINT64 5
#define AML_ITEM_NAME 6
#define AML_ITEM_STRING 7
#define AML_ITEM_OBJECT 8

#define AML_ATTR_PKG_LENGTH 0x00001
#define AML_ATTR_NAME_CHAR 0x00002
#define AML_ATTR_CHILDREN 0x00004
#define AML_ATTR_NAMESPACE 0x00008

// The byte values of the opcodes that code outside the table names.
#define AML_ZERO_OP 0x00
#define AML_ONE_OP 0x01
#define AML_ALIAS_OP 0x06
#define AML_NAME_OP 0x08
#define AML_BYTE_PREFIX 0x0A
#define AML_WORD_PREFIX 0x0B
#define AML_DWORD_PREFIX 0x0C
#define AML_QWORD_PREFIX 0x0E
#define AML_SCOPE_OP 0x10
#define AML_METHOD_OP 0x14
#define AML_EXT_OP_PREFIX 0x5B
// Second bytes after AML_EXT_OP_PREFIX.
#define AML_EXT_REGION_OP 0x80
#define AML_EXT_DEVICE_OP 0x82
#define AML_EXT_PROCESSOR_OP 0x83
#define AML_EXT_POWER_RES_OP 0x84
#define AML_EXT_THERMAL_ZONE_OP 0x85

#define AML_MAX_ITEMS 6
#define AML_OPCODE_RECORD_COUNT 144

// Bytes, not words: the table is a good part of the firmware image's read-only data.
typedef struct {
  UINT8 Opcode;
  UINT8 SubOpcode;  // second byte after AML_EXT_OP_PREFIX, else 0
  UINT8 ItemCount;
  UINT8 ItemFormat[AML_MAX_ITEMS];  // AML_ITEM_FORMAT values
  UINT16 Attributes;
} AML_OPCODE_RECORD;

// In ascending order of (Opcode, SubOpcode), no pair twice.
extern const AML_OPCODE_RECORD gAmlOpcodeTable[AML_OPCODE_RECORD_COUNT];

// The data type each item format reports, indexed by format (AML_ITEM_OBJECT as a nested term).
#define AML_ITEM_FORMAT_COUNT 9
extern const EFI_ACPI_DATA_TYPE gAmlItemDataType[AML_ITEM_FORMAT_COUNT];

// Record lookup is on every step of every walk, so the table is indexed by its first byte (and
// by the second after ExtOpPrefix); an entry holds the record's position plus one, 0 for none.
// FixedSize: for a first byte whose record has no PkgLength and no items or one integer item,
// the whole size of its term (a constant, a local or an argument), else 0.
typedef struct {
  UINT8 Primary[256];
  UINT8 Extended[256];
  UINT8 FixedSize[256];
} AML_OPCODE_INDEX;
extern const AML_OPCODE_INDEX gAmlOpcodeIndex;

// The record of the term at Term, or null. BytesLeft bounds the look at an extended opcode's
// second byte: an ExtOpPrefix in the last byte has no record.
const AML_OPCODE_RECORD *EFIAPI AmlFindOpcodeRecord(CONST UINT8 *Term, UINT64 BytesLeft);

// AmlFindOpcodeRecord for the walks' inner loops, without a call.
inline const AML_OPCODE_RECORD *EFIAPI AmlLookupOpcodeRecord(CONST UINT8 *Term, UINT64 BytesLeft) {
  if (BytesLeft == 0) {
    return nullptr;
  }
  UINT8 Slot;
  if (Term[0] == AML_EXT_OP_PREFIX) {
    if (BytesLeft < 2) {
      return nullptr;
    }
    Slot = gAmlOpcodeIndex.Extended[Term[1]];
  } else {
    Slot = gAmlOpcodeIndex.Primary[Term[0]];
  }
  return Slot == 0 ? nullptr : &gAmlOpcodeTable[Slot - 1];
}
}
