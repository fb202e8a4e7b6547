// The firmware library services every subsystem uses: the recorded service tables, pool
// allocation, memory copy and fill, protocol notifications and the checksum helper.
#pragma once

#include <Uefi/SystemTable.h>
#include <Uefi/Acpi/AcpiHeader.h>

extern "C" {

// Recorded once at entry (the first record wins) and read everywhere else.
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

VOID RecordServiceTables(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Pool from boot services; *Buffer is null on failure.
EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
EFI_STATUS AllocateZeroPool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
VOID FreePool(VOID *Buffer);

VOID CopyMem(VOID *Destination, CONST VOID *Source, UINTN Length);
VOID SetMem(VOID *Buffer, UINTN Size, UINT8 Value);
VOID ZeroMem(VOID *Buffer, UINTN Size);
BOOLEAN MemEqual(CONST VOID *A, CONST VOID *B, UINTN Length);

// Eight bytes from any address, for the scans that go a word at a time: tables run to
// megabytes, and an unaligned word load is as cheap as an aligned one on x86-64.
inline UINT64 LoadWord(CONST UINT8 *Bytes) {
  UINT64 Word;
  __builtin_memcpy(&Word, Bytes, sizeof(Word));
  return Word;
}

// A word with Byte in each of its eight bytes.
inline UINT64 EveryByte(UINT8 Byte) { return 0x0101010101010101ull * Byte; }

// Nonzero when some byte of Word is zero: how those scans find a byte value B in a word, as a
// zero byte of Word ^ EveryByte(B).
inline UINT64 ZeroBytes(UINT64 Word) { return (Word - EveryByte(0x01)) & ~Word & EveryByte(0x80); }

// A notification event for installations of ProtocolGuid, registered with boot services; on
// failure no event is left (*Event null).
EFI_STATUS RegisterProtocolCallback(EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction, VOID *Context,
                                    EFI_EVENT *Event, VOID **Registration);

// Byte sum modulo 256 of Length bytes.
UINT8 CalculateSum8(CONST VOID *Buffer, UINTN Length);
// Sets the table's Checksum so that its Length bytes sum to zero.
VOID RefreshTableChecksum(EFI_ACPI_DESCRIPTION_HEADER *Table);
}
