// The variable store behind GetVariable, SetVariable, GetNextVariableName and QueryVariableInfo,
// with UEFI's parameter rules, separate non-volatile and volatile storage, and injected failures.
#pragma once

#include <Host/Platform.h>

#include <map>
#include <string>

namespace host {

class VariableStore {
 public:
  EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Vendor);
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 Attributes, UINTN DataSize, const VOID *Data);
  EFI_STATUS QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining, UINT64 *MaximumSize);

  // Host side: no parameter games, no injected failures.
  void Put(const std::u16string &Name, const EFI_GUID &Vendor, UINT32 Attributes, std::vector<uint8_t> Data);
  std::optional<VariableValue> Read(const std::u16string &Name, const EFI_GUID &Vendor) const;
  void Erase(const std::u16string &Name, const EFI_GUID &Vendor);
  void Fail(const std::u16string &Name, EFI_STATUS Status);
  void DropVolatile();

 private:
  struct Key {
    std::u16string Name;
    EFI_GUID Vendor;
    bool operator<(const Key &Other) const;
  };

  std::optional<std::u16string> NameOf(const CHAR16 *Name, size_t MaxChars) const;
  EFI_STATUS InjectedFailure(const std::u16string &Name) const;
  size_t Used(bool NonVolatile) const;
  EFI_STATUS Store(const Key &K, UINT32 Attributes, const uint8_t *Data, size_t Size, bool Append);

  std::map<Key, VariableValue> Values;
  std::map<std::u16string, EFI_STATUS> Failures;
};

}  // namespace host
