// Files the build compiles into the library (see Board.cmake).
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::embedded {

extern const uint8_t DefaultBoardJson[];
extern const size_t DefaultBoardJsonSize;
extern const uint8_t DefaultDsdtAml[];
extern const size_t DefaultDsdtAmlSize;

}  // namespace host::embedded
