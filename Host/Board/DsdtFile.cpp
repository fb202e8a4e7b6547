/*
 * Turns the DSDT file a board names into AML bytes. The extension picks the path: .asl and .dsl
 * sources are size-checked and compiled by a child iasl in a temporary directory, and anything
 * else is read as AML. Both paths end in CheckDsdtImage, so compiled and ready-made images meet
 * the same header rule. Failures come back as false with a message in Error.
 */
#include <Host/Board/DsdtFile.h>

#include <Host/Board/InputFile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char **environ;

namespace host {
namespace {

// Collapses runs of blanks to one space, drops leading ones and strips trailing blanks and carets:
// "Error  6126 -  what ^" becomes "Error 6126 - what".
std::string Squeeze(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    bool Space = C == ' ' || C == '\t';
    if (Space && (Out.empty() || Out.back() == ' ')) continue;
    Out += Space ? ' ' : C;
  }
  while (!Out.empty() && (Out.back() == ' ' || Out.back() == '^')) Out.pop_back();
  return Out;
}

// iasl prints the source line ("file   12: text") and then "Error  6126 -  what ^"; the message
// keeps the line number and what.
std::string FirstError(const std::filesystem::path &Log) {
  std::ifstream In(Log);
  std::string Line, Previous;
  while (std::getline(In, Line)) {
    if (Line.rfind("Error", 0) != 0) {
      Previous = Line;
      continue;
    }
    // From "file   12: text" this keeps "file   12", squeezes it to "file 12" and takes what
    // follows the last space, "12". Without a space rfind gives npos, and npos + 1 is 0, so the
    // whole text stays.
    std::string Source = Squeeze(Previous.substr(0, Previous.find(':')));
    std::string Number = Source.substr(Source.rfind(' ') + 1);
    return "line " + Number + ": " + Squeeze(Line);
  }
  return "no AML produced";
}

// Runs iasl without a shell, so that file names are never interpreted.
bool CompileAsl(const std::filesystem::path &Source, std::vector<uint8_t> &Aml, std::string &Error) {
  char Template[] = "/tmp/acpisim-asl-XXXXXX";
  if (mkdtemp(Template) == nullptr) {
    Error = "cannot create a directory for iasl";
    return false;
  }
  std::filesystem::path Dir(Template);
  std::string Prefix = (Dir / "dsdt").string();
  std::string Log = (Dir / "iasl.log").string();
  std::string SourceText = Source.string();
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Runs after the open above, so stderr joins stdout in the log that FirstError reads.
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  const char *Argv[] = {"iasl", "-vs", "-p", Prefix.c_str(), SourceText.c_str(), nullptr};
  pid_t Child = 0;
  int Spawned = posix_spawnp(&Child, "iasl", &Actions, nullptr, const_cast<char **>(Argv), environ);
  posix_spawn_file_actions_destroy(&Actions);
  int Status = 0;
  bool Ran = Spawned == 0 && waitpid(Child, &Status, 0) == Child;
  bool Ok = Ran && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  // The log has to be read here, before remove_all deletes it with the directory.
  if (!Ok) Error = Ran ? "iasl failed on " + SourceText + ": " + FirstError(Log) : "cannot run iasl";
  std::string ReadError;
  if (Ok && !ReadInputFile(Prefix + ".aml", kMaxTableFileSize, Aml, ReadError)) {
    Error = "cannot read what iasl made of " + SourceText + ": " + ReadError;
    Ok = false;
  }
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
  return Ok;
}

}  // namespace

bool CheckDsdtImage(const std::vector<uint8_t> &Aml, std::string &Error) {
  if (Aml.size() < 36) {
    Error = "the DSDT image is shorter than an ACPI table header";
    return false;
  }
  // Length is little-endian at offset 4; the cast keeps a top byte of 0x80 or more from shifting
  // into int's sign bit. Bytes beyond Length are accepted.
  uint32_t Length = Aml[4] | (Aml[5] << 8) | (Aml[6] << 16) | (static_cast<uint32_t>(Aml[7]) << 24);
  if (Length < 36 || Length > Aml.size()) {
    Error = "the DSDT header's Length " + std::to_string(Length) + " does not fit the " +
            std::to_string(Aml.size()) + "-byte image";
    return false;
  }
  return true;
}

bool LoadDsdtFromFile(const std::string &BaseDir, const std::string &Name, std::vector<uint8_t> &Aml,
                      std::string &Error) {
  std::filesystem::path Path(Name);
  if (Path.is_relative()) Path = std::filesystem::path(BaseDir) / Path;
  std::string Extension = Path.extension().string();
  std::string Why;
  if (Extension == ".asl" || Extension == ".dsl") {
    // iasl opens the source itself, so the limit is applied before it starts.
    if (!CheckInputFile(Path.string(), kMaxTableFileSize, Why)) {
      Error = "cannot read " + Path.string() + ": " + Why;
      return false;
    }
    if (!CompileAsl(Path, Aml, Error)) return false;
  } else if (!ReadInputFile(Path.string(), kMaxTableFileSize, Aml, Why)) {
    Error = "cannot read " + Path.string() + ": " + Why;
    return false;
  }
  return CheckDsdtImage(Aml, Error);
}

}  // namespace host
