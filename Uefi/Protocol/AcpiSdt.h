/*
 * Declares the interface for reading and editing installed ACPI tables as a tree of AML objects. A
 * caller enumerates tables by index, opens one by its key or from an AML buffer, then moves
 * through children or a path and reads or changes operands. Handles obtained on the way are given
 * back through Close.
 */
#pragma once

#include <Uefi/Protocol/AcpiSupport.h>

typedef UINT32 EFI_ACPI_DATA_TYPE;
/* Tells a GetOption caller how to interpret the returned data pointer; NONE means that there is no
   operand at that index. */
#define EFI_ACPI_DATA_TYPE_NONE 0
#define EFI_ACPI_DATA_TYPE_OPCODE 1
#define EFI_ACPI_DATA_TYPE_NAME_STRING 2
#define EFI_ACPI_DATA_TYPE_OP 3
#define EFI_ACPI_DATA_TYPE_UINT 4
#define EFI_ACPI_DATA_TYPE_STRING 5
#define EFI_ACPI_DATA_TYPE_CHILD 6

typedef VOID *EFI_ACPI_HANDLE;

typedef EFI_STATUS(EFIAPI *EFI_ACPI_NOTIFICATION_FN)(EFI_ACPI_SDT_HEADER *Table, EFI_ACPI_TABLE_VERSION Version,
                                                     UINTN TableKey);

/* The 2 in the name keeps this type apart from EFI_ACPI_GET_ACPI_TABLE in the included
   AcpiSupport.h, which has other parameters. */
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_ACPI_TABLE2)(UINTN Index, EFI_ACPI_SDT_HEADER **Table,
                                                     EFI_ACPI_TABLE_VERSION *Version, UINTN *TableKey);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_REGISTER_NOTIFY)(BOOLEAN Register, EFI_ACPI_NOTIFICATION_FN Notification);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_OPEN)(VOID *Buffer, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_OPEN_SDT)(UINTN TableKey, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_CLOSE)(EFI_ACPI_HANDLE Handle);
/* Handle is both input and output: start with NULL for the first child, then pass the previous one
   back. */
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_CHILD)(EFI_ACPI_HANDLE ParentHandle, EFI_ACPI_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_OPTION)(EFI_ACPI_HANDLE Handle, UINTN Index, EFI_ACPI_DATA_TYPE *DataType,
                                                CONST VOID **Data, UINTN *DataSize);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_SET_OPTION)(EFI_ACPI_HANDLE Handle, UINTN Index, CONST VOID *Data,
                                                UINTN DataSize);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_FIND_PATH)(EFI_ACPI_HANDLE HandleIn, VOID *AcpiPath,
                                               EFI_ACPI_HANDLE *HandleOut);

typedef struct {
  UINT32 AcpiVersion;
  EFI_ACPI_GET_ACPI_TABLE2 GetAcpiTable;
  EFI_ACPI_REGISTER_NOTIFY RegisterNotify;
  EFI_ACPI_OPEN Open;
  EFI_ACPI_OPEN_SDT OpenSdt;
  EFI_ACPI_CLOSE Close;
  EFI_ACPI_GET_CHILD GetChild;
  EFI_ACPI_GET_OPTION GetOption;
  EFI_ACPI_SET_OPTION SetOption;
  EFI_ACPI_FIND_PATH FindPath;
} EFI_ACPI_SDT_PROTOCOL;
/* AcpiVersion takes 4 bytes and alignment adds 4 more; nine pointers then bring the total to 80. */
static_assert(offsetof(EFI_ACPI_SDT_PROTOCOL, GetAcpiTable) == 8, "GetAcpiTable after AcpiVersion");
static_assert(sizeof(EFI_ACPI_SDT_PROTOCOL) == 80, "ACPI SDT protocol");
