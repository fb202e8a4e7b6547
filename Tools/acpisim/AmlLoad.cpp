/*
 * Writes the DSDT and the SSDTs with good checksums to a temporary directory, has acpiexec load
 * them in one command, and turns the error lines of its output into findings. FindOnPath locates
 * the program, Run captures its text and IsError judges each line. No findings does not prove a
 * good load: the result is also empty when acpiexec, a DSDT with a valid checksum or the directory
 * is lacking, or when the pipe cannot be opened.
 */
#include "AmlLoad.h"

#include <OsView/Layouts.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace acpisim {
namespace {

namespace fs = std::filesystem;

// The first match in PATH order wins, and empty entries are passed over.
std::optional<fs::path> FindOnPath(const std::string &Program) {
  const char *Path = std::getenv("PATH");
  std::string Dirs = Path != nullptr ? Path : "/usr/bin:/bin";
  for (size_t Start = 0; Start <= Dirs.size();) {
    size_t End = Dirs.find(':', Start);
    if (End == std::string::npos) End = Dirs.size();
    fs::path Candidate = fs::path(Dirs.substr(Start, End - Start)) / Program;
    if (End > Start && access(Candidate.c_str(), X_OK) == 0) return Candidate;
    Start = End + 1;
  }
  return std::nullopt;
}

// Both output streams share the pipe, so errors are captured wherever they are printed. With
// /dev/null as input the program cannot wait for a user.
std::string Run(const std::string &Command) {
  std::string Output;
  FILE *Pipe = popen((Command + " </dev/null 2>&1").c_str(), "r");
  if (Pipe == nullptr) return Output;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Got);
  pclose(Pipe);
  return Output;
}

// acpiexec reports through its text alone: its exit status is always 0.
bool IsError(const std::string &Line) {
  return Line.find("AE_") != std::string::npos || Line.find("Error") != std::string::npos ||
         Line.find("Failure creating named object") != std::string::npos;
}

}  // namespace

osview::Findings LoadDefinitionBlocks(const osview::AcpiTables &View) {
  osview::Findings Out;
  auto Acpiexec = FindOnPath("acpiexec");
  if (!Acpiexec) return Out;
  // acpiexec refuses two DSDTs and crashes on one with a bad checksum: give it one good one.
  const osview::Table *Dsdt = View.Find("DSDT");
  if (Dsdt == nullptr || osview::ByteSum(Dsdt->Bytes) != 0) return Out;
  char Template[] = "/tmp/acpisim-check-XXXXXX";
  if (mkdtemp(Template) == nullptr) return Out;
  fs::path Dir = Template;
  std::string Command = Acpiexec->string() + " -dt -l";
  size_t Index = 0;
  for (const osview::Table &Item : View.Tables) {
    bool Ssdt = Item.Signature == "SSDT" && osview::ByteSum(Item.Bytes) == 0;
    if (&Item != Dsdt && !Ssdt) continue;
    // The running index keeps names apart: a DSDT and two SSDTs in that order become DSDT0.aml,
    // SSDT1.aml and SSDT2.aml.
    fs::path File = Dir / (Item.Signature + std::to_string(Index++) + ".aml");
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Item.Bytes.data()),
                                                static_cast<std::streamsize>(Item.Bytes.size()));
    Command += " '" + File.string() + "'";
  }
  std::string Output = Run(Command);
  std::error_code Ignored;
  // Removal must wait until Run returns, as acpiexec reads these files.
  fs::remove_all(Dir, Ignored);
  for (size_t Start = 0; Start < Output.size();) {
    size_t End = Output.find('\n', Start);
    if (End == std::string::npos) End = Output.size();
    std::string Line = Output.substr(Start, End - Start);
    if (IsError(Line)) osview::AddError(Out, "AMLLoadFailure", "DSDT", "acpiexec: " + Line);
    Start = End + 1;
  }
  return Out;
}

}  // namespace acpisim
