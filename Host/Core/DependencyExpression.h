// A DXE dependency expression, evaluated against the protocols installed now. BEFORE, AFTER and
// SOR order drivers against one another or hold them for a request; this platform dispatches
// only drivers from their own files and takes no requests, so an expression using them is
// refused rather than guessed at.
#pragma once

#include <Uefi/Base.h>

#include <functional>
#include <span>
#include <string>

namespace host {

enum class Dependency { Satisfied, NotYet, Malformed };

Dependency EvaluateDependency(std::span<const uint8_t> Expression, const std::function<bool(const EFI_GUID &)> &Installed,
                              std::string &Error);

}  // namespace host
