// The processor objects a definition block declares, found the way a reader of AML bytes can
// without running them: Processor terms, and Device terms whose _HID is "ACPI0007" with a _UID
// given as a constant. A _UID computed by a method is reported as unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace osview {

struct ProcessorObject {
  std::string Name;             // the last NameSeg of the declaration
  std::optional<uint32_t> Uid;  // Processor: its ProcessorID; Device: its constant _UID
  bool Device = false;
};

// Aml is a whole DSDT or SSDT, header included.
std::vector<ProcessorObject> FindProcessorObjects(std::span<const uint8_t> Aml);

}  // namespace osview
