// The command line of `acpisim boot`.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace acpisim {

// Bad input: the message is the one line the user sees.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SettingChange {
  std::string Name;
  std::optional<std::string> Value;  // nothing for --unset
};

struct BootOptions {
  std::optional<std::string> BoardFile;
  std::vector<SettingChange> Changes;  // in command-line order
  std::vector<std::string> InstallFiles;
  std::vector<std::string> InstallLateFiles;  // installed after the ReadyToBoot signals
  unsigned ReadyToBootCount = 1;
  std::optional<std::string> OutDir;
  std::optional<std::string> ImageFile;  // the shipped AcpiDriver.efi instead of the host module
  std::optional<std::string> DriverFile;  // the same as a firmware file, dispatched from the volume
};

// `acpisim check`: either boot options or a dump to read.
struct CheckOptions {
  BootOptions Boot;
  std::optional<std::string> DumpFile;    // acpidump text
  std::optional<std::string> LowMemFile;  // the first MiB, with --dump only
  bool Json = false;
};

// More signals than this are taken for a typo rather than run.
inline constexpr unsigned kMaxReadyToBoot = 1000;

// Args are the words after "boot". Throws UsageError.
BootOptions ParseBootOptions(const std::vector<std::string> &Args);

// Args are the words after "check". Throws UsageError.
CheckOptions ParseCheckOptions(const std::vector<std::string> &Args);

extern const char kUsage[];

}  // namespace acpisim
