# Cross build of the driver into a PE32+ EFI boot-service driver with clang and lld-link.
# Pass this file by absolute path (the firmware preset does); keep the firmware build in a tree
# of its own.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

find_program(ACPI_FW_CLANG NAMES clang clang-14 REQUIRED)
find_program(ACPI_FW_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(ACPI_FW_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_C_COMPILER ${ACPI_FW_CLANG})
set(CMAKE_CXX_COMPILER ${ACPI_FW_CLANGXX})
set(CMAKE_ASM_COMPILER ${ACPI_FW_CLANG})
set(CMAKE_LINKER ${ACPI_FW_LLD_LINK})

# Clang's x86_64-unknown-uefi triple still emits ELF objects; the Windows triple gives COFF
# objects with the Microsoft x64 convention that UEFI uses. CMAKE_<LANG>_COMPILER_TARGET is not
# honoured for a Generic system, so the target is part of the initial flags.
set(CMAKE_C_FLAGS_INIT "--target=x86_64-unknown-windows")
set(CMAKE_CXX_FLAGS_INIT "--target=x86_64-unknown-windows")
set(CMAKE_ASM_FLAGS_INIT "--target=x86_64-unknown-windows")

# Nothing can be linked before the runtime exists, so compiler checks stop at a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_EXECUTABLE_SUFFIX .efi)
set(CMAKE_EXECUTABLE_SUFFIX_C .efi)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .efi)

# Base relocations stay in (so no -fixed) and no -dll (lld would write a stray import library);
# -timestamp:0 makes two links of the same objects byte-identical.
set(ACPI_FW_LINK_FLAGS
    "-nologo -nodefaultlib -subsystem:efi_boot_service_driver -entry:_ModuleEntryPoint -opt:ref -debug:none -timestamp:0")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> ${ACPI_FW_LINK_FLAGS} <LINK_FLAGS> <OBJECTS> -out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_C_LINK_EXECUTABLE "<CMAKE_LINKER> ${ACPI_FW_LINK_FLAGS} <LINK_FLAGS> <OBJECTS> -out:<TARGET> <LINK_LIBRARIES>")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
