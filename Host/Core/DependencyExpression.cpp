/*
 * Runs a dependency expression as a small stack machine over booleans. A push asks Installed about
 * one GUID, the logic opcodes combine the top entries, and END turns the single value left into
 * Satisfied or NotYet. The first bad byte stops the run with Malformed and puts the reason and
 * offset in Error, which is otherwise untouched.
 */
#include <Host/Core/DependencyExpression.h>

#include <Host/Core/Violations.h>
#include <Uefi/FirmwareFile.h>

#include <cstring>

namespace host {
namespace {

// Deeper than any expression a build tool writes; more is taken for a corrupt section.
constexpr size_t kStackDepth = 64;

}  // namespace

Dependency EvaluateDependency(std::span<const uint8_t> Expression, const std::function<bool(const EFI_GUID &)> &Installed,
                              std::string &Error) {
  bool Stack[kStackDepth];
  size_t Depth = 0;
  auto Fail = [&Error](const std::string &Why, size_t At) {
    Error = "dependency expression: " + Why + " at byte " + std::to_string(At);
    return Dependency::Malformed;
  };
  for (size_t At = 0; At < Expression.size();) {
    uint8_t Op = Expression[At];
    switch (Op) {
      case EFI_DEP_PUSH: {
        // A push takes 17 bytes, the opcode and a 16-byte GUID. At is below the size, so the
        // subtraction cannot wrap.
        if (Expression.size() - At < 1 + sizeof(EFI_GUID)) return Fail("a truncated GUID", At);
        if (Depth == kStackDepth) return Fail("too deep", At);
        EFI_GUID Guid;
        std::memcpy(&Guid, Expression.data() + At + 1, sizeof(Guid));
        Stack[Depth++] = Installed(Guid);
        At += 1 + sizeof(EFI_GUID);
        // Skips the At++ below, as At is already past the GUID.
        continue;
      }
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        if (Depth == kStackDepth) return Fail("too deep", At);
        Stack[Depth++] = Op == EFI_DEP_TRUE;
        break;
      case EFI_DEP_NOT:
        if (Depth < 1) return Fail("NOT with an empty stack", At);
        Stack[Depth - 1] = !Stack[Depth - 1];
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR:
        if (Depth < 2) return Fail("AND or OR with fewer than two operands", At);
        Depth--;
        Stack[Depth - 1] = Op == EFI_DEP_AND ? (Stack[Depth - 1] && Stack[Depth]) : (Stack[Depth - 1] || Stack[Depth]);
        break;
      case EFI_DEP_END:
        // TRUE TRUE END leaves two values and is malformed, as is any byte after END.
        if (Depth != 1 || At + 1 != Expression.size()) return Fail("END not leaving exactly one result last", At);
        return Stack[0] ? Dependency::Satisfied : Dependency::NotYet;
      case EFI_DEP_BEFORE:
      case EFI_DEP_AFTER:
      case EFI_DEP_SOR:
        return Fail("BEFORE, AFTER and SOR are not supported", At);
      default:
        return Fail("unknown opcode " + Hex(Op), At);
    }
    At++;
  }
  // An empty expression also ends here, at byte 0.
  return Fail("no END", Expression.size());
}

}  // namespace host
