// The setup variables a board can carry, their vendor GUIDs, sizes and named fields. The board
// loader and the --set/--unset settings both go through this one table.
#pragma once

#include <Host/Board/Board.h>

#include <string>
#include <vector>

namespace host {

struct VariableField {
  const char *Name;
  size_t Offset;
  unsigned Width;  // bytes
};

struct VariableSchema {
  const char *Name;
  const EFI_GUID *Vendor;
  size_t DefaultSize;
  unsigned ScalarWidth;  // nonzero: the whole variable is one little-endian value of this width
  std::vector<VariableField> Fields;
};

const std::vector<VariableSchema> &VariableSchemas();
const VariableSchema *FindVariableSchema(const std::string &Name);
const VariableField *FindVariableField(const VariableSchema &Schema, const std::string &Name);
std::string KnownVariableNames();      // "Setup, IntelSetup, ..." for messages
std::string KnownFieldNames(const VariableSchema &Schema);

// Non-volatile, boot-service and runtime access, as setup writes them.
constexpr uint32_t SetupVariableAttributes = 0x7;

// A zero-filled variable of its default size.
BoardVariable MakeVariable(const VariableSchema &Schema, size_t Size = 0);
// The field must lie inside Data.
void WriteVariableValue(BoardVariable &Variable, size_t Offset, unsigned Width, uint64_t Value);
uint64_t MaxFieldValue(unsigned Width);

}  // namespace host
