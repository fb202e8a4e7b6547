// Schema checks over a parsed board file that report the file and line of what is wrong.
#pragma once

#include <Host/Board/Board.h>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The line of every key and array element, by JSON pointer ("/processors/list/3/apicId").
class JsonLines {
 public:
  JsonLines(const std::string &Text, const std::string &FileName);
  int LineOf(const std::string &Pointer) const;  // the nearest enclosing value that has a line


 private:
  std::vector<int> Lines;                                      // by entry, the root first
  std::map<std::pair<size_t, std::string>, size_t> Children;  // (parent, key or index) -> entry
};

class JsonNode {
 public:
  JsonNode(const nlohmann::json &Value, std::string Pointer, std::shared_ptr<const JsonLines> Lines,
           std::string FileName);

  [[noreturn]] void Fail(const std::string &What) const;
  const std::string &Pointer() const { return Ptr; }
  const nlohmann::json &Json() const { return Value; }

  // An object whose keys are all in Allowed.
  void ExpectKeys(std::initializer_list<const char *> Allowed) const;
  bool Has(const char *Key) const;
  bool IsNull() const { return Value.is_null(); }
  JsonNode operator[](const char *Key) const;  // required member
  std::vector<JsonNode> Items() const;         // array elements
  std::vector<std::pair<std::string, JsonNode>> Members() const;

  // A JSON number, or a string of decimal digits or 0x hex digits, at most Max.
  uint64_t Uint(uint64_t Max) const;
  bool Bool() const;
  std::string String() const;
  EFI_GUID Guid() const;  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"

  template <typename T>
  T Uint(const char *Key, T Default) const {
    return Has(Key) ? static_cast<T>((*this)[Key].Uint(static_cast<T>(~T(0)))) : Default;
  }

 private:
  const nlohmann::json &Value;
  std::string Ptr;
  std::shared_ptr<const JsonLines> Lines;
  std::string File;
};

// Parses Text, turning a syntax error into a BoardError with the line.
nlohmann::json ParseJsonText(const std::string &Text, const std::string &FileName);

// Decimal or 0x hex, the whole string; false when it is neither or exceeds Max.
bool ParseUnsigned(const std::string &Text, uint64_t Max, uint64_t &Value);

}  // namespace host
