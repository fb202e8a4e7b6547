// Measuring AML terms: PkgLengths, NameStrings, the fixed items of a term, whole terms, and
// where a term's term list begins. Pure functions over the caller's bytes; every result points
// into them, and nothing is read beyond the byte count the caller gives.
//
// The AML layer's functions use EFIAPI, the convention of the SDT services that call them on
// every term: on the host build a call from an EFIAPI function into the other convention saves
// and restores ten vector registers, more than the measure of a small term costs. (The firmware
// image has only this one convention.)
#pragma once

#include <Aml/AmlOpcodeTable.h>

extern "C" {

// Index for AmlParseTerm: measure the whole term.
#define AML_WHOLE_TERM 0xFFFFFFFFu

// Nesting of object items that a measure follows. Real tables nest a few dozen levels; deeper
// AML is refused as malformed rather than risk the small firmware stack.
#define AML_MAX_NESTING 64

#define AML_ROOT_CHAR 0x5C
#define AML_PARENT_PREFIX_CHAR 0x5E
#define AML_DUAL_NAME_PREFIX 0x2E
#define AML_MULTI_NAME_PREFIX 0x2F
#define AML_NULL_NAME 0x00
#define AML_NAME_SEG_SIZE 4

// Byte count of the PkgLength encoding at Bytes (1 to 4), with the decoded length in *Length;
// 0 when the encoding does not fit in BytesLeft.
UINT32 EFIAPI AmlDecodePkgLength(CONST UINT8 *Bytes, UINT64 BytesLeft, UINT64 *Length);

// The length of the NameString at Name, which must fit in BytesLeft.
EFI_STATUS EFIAPI AmlNameStringLength(CONST UINT8 *Name, UINT64 BytesLeft, UINT64 *Length);

// Measures item Index (1-based) of a term of Record whose bytes start at Item. DataType and Data
// may be null.
EFI_STATUS EFIAPI AmlParseItem(const AML_OPCODE_RECORD *Record, CONST UINT8 *Item, UINT64 BytesLeft, UINT32 Index,
                               EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize);

// Locates option Index (0 the opcode, 1 to ItemCount an item) of the term at Term, or measures it
// whole with AML_WHOLE_TERM (DataType and Data may then be null).
EFI_STATUS EFIAPI AmlParseTerm(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft, UINT32 Index,
                               EFI_ACPI_DATA_TYPE *DataType, CONST UINT8 **Data, UINT64 *DataSize);

// Where the items of a term of Record at Term (within BytesLeft) begin and where they must end,
// as offsets from Term: what AmlParseTerm walks for each item, so that a caller can go through
// the items in one pass with AmlParseItem.
EFI_STATUS EFIAPI AmlItemBounds(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 BytesLeft,
                                UINT64 *FirstItem, UINT64 *End);

// One measured term, as the layers above the parser pass it around: its first byte, its whole
// size and its opcode record.
typedef struct {
  UINT8 *Buffer;
  UINT64 Size;
  const AML_OPCODE_RECORD *Record;
  // The byte after the last fixed item (after the PkgLength when the record has no items), where
  // a term list starts, found by the same measure; null when the term ends before all its items.
  UINT8 *ItemsEnd;
} AML_TERM;

// Where the fixed items of a measured term lie, as offsets from its first byte: what parsing
// its items one by one within the term would find.
typedef struct {
  UINT32 ItemsRead;   // the items inside the term: all of them unless the term ends first
  UINT32 ChildItems;  // bit I set: item I + 1 is a nested term, not a name reference
  UINT64 Offset[AML_MAX_ITEMS + 1];  // item I + 1 starts at Offset[I]; Offset[ItemsRead] is past the last
} AML_ITEM_LAYOUT;

// Measures the term at Term, which must fit in BytesLeft. EFI_INVALID_PARAMETER for bytes that
// are no term, a bare NameString among them.
EFI_STATUS EFIAPI AmlMeasureTerm(UINT8 *Term, UINT64 BytesLeft, AML_TERM *Measured);

// AmlMeasureTerm, also reporting where the term's items lie. The measure that sizes a term
// finds them anyway; the handle services keep them rather than parse the items again.
EFI_STATUS EFIAPI AmlMeasureTermLayout(UINT8 *Term, UINT64 BytesLeft, AML_TERM *Measured, AML_ITEM_LAYOUT *Layout);

// The first byte of the term list of a term of Size bytes whose record has AML_ATTR_CHILDREN.
EFI_STATUS EFIAPI AmlTermListStart(const AML_OPCODE_RECORD *Record, CONST UINT8 *Term, UINT64 Size,
                                   CONST UINT8 **Start);
}
