/*
 * Serves one static table of setup variables and the helpers that work on it. A caller finds a
 * schema by name, then a field in it, gets a zero-filled variable from MakeVariable and stores
 * values into its bytes. Both lookups return nullptr for an unknown name.
 */
#include <Host/Board/SetupVariables.h>

#include <Uefi/Guids.h>

namespace host {

const std::vector<VariableSchema> &VariableSchemas() {
  // Built on the first call and kept, so the pointers the lookups return into it outlive the call.
  static const std::vector<VariableSchema> Table = {
      {"Setup", &gSetupVariableGuid, 1024, 0,
       {{"SleepStatesOff", 34, 1}, {"SuspendMode", 35, 2}, {"SioPrsUpdate", 37, 1}, {"HibernateEnable", 38, 1}}},
      {"IntelSetup", &gSetupVariableGuid, 5764, 0, {{"X2ApicMode", 138, 1}}},
      {"SIO_DEV_STATUS_VAR", &gSioDevStatusVarGuid, 2, 2, {}},
      {"IsaIrqMask", &gIsaIrqMaskGuid, 2, 2, {}},
  };
  return Table;
}

const VariableSchema *FindVariableSchema(const std::string &Name) {
  for (const VariableSchema &Schema : VariableSchemas()) {
    if (Name == Schema.Name) return &Schema;
  }
  return nullptr;
}

const VariableField *FindVariableField(const VariableSchema &Schema, const std::string &Name) {
  for (const VariableField &Field : Schema.Fields) {
    if (Name == Field.Name) return &Field;
  }
  return nullptr;
}

std::string KnownVariableNames() {
  std::string Names;
  for (const VariableSchema &Schema : VariableSchemas()) Names += (Names.empty() ? "" : ", ") + std::string(Schema.Name);
  return Names;
}

std::string KnownFieldNames(const VariableSchema &Schema) {
  std::string Names;
  for (const VariableField &Field : Schema.Fields) Names += (Names.empty() ? "" : ", ") + std::string(Field.Name);
  return Names;
}

BoardVariable MakeVariable(const VariableSchema &Schema, size_t Size) {
  BoardVariable Variable;
  Variable.Vendor = *Schema.Vendor;
  Variable.Attributes = SetupVariableAttributes;
  Variable.Data.assign(Size != 0 ? Size : Schema.DefaultSize, 0);
  return Variable;
}

void WriteVariableValue(BoardVariable &Variable, size_t Offset, unsigned Width, uint64_t Value) {
  // Low byte first: 0x1234 with Width 2 at Offset 35 puts 0x34 at 35 and 0x12 at 36.
  for (unsigned I = 0; I < Width; I++) Variable.Data[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
}

// Width 1 gives 0xFF. Width 8 is split off because shifting a 64-bit value by 64 is undefined.
uint64_t MaxFieldValue(unsigned Width) { return Width >= 8 ? ~0ULL : (1ULL << (8 * Width)) - 1; }

}  // namespace host
