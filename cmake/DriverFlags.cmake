# The driver is freestanding C++ in every build: no exceptions, no RTTI, no hosted library, no
# global constructors. The host build adds only what a shared module needs.
set(ACPI_DRIVER_CXX_FLAGS
  -std=c++17 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-builtin
  -fno-stack-protector -Wall -Wextra)

function(acpi_driver_target target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ACPI_DRIVER_CXX_FLAGS}>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wglobal-constructors -Wexit-time-destructors)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/ACPI)
endfunction()
