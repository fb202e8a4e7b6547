// acpisim: boots the ACPI driver on the simulated platform and shows what an OS would find.
#include "AmlCommand.h"
#include "BootCommand.h"
#include "CheckCommand.h"
#include "Options.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << acpisim::kUsage;
    return 2;
  }
  std::string Command = argv[1];
  if (Command == "--help" || Command == "-h" || Command == "help") {
    std::cout << acpisim::kUsage;
    return 0;
  }
  if (Command == "boot") return acpisim::RunBootCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (Command == "check") return acpisim::RunCheckCommand(std::vector<std::string>(argv + 2, argv + argc));
  // The subcommand sees its own name as argv[0], like a program of its own.
  if (Command == "aml") return RunAmlCommand(argc - 1, argv + 1);
  std::cerr << "acpisim: unknown command '" << Command << "' (acpisim --help lists them)\n";
  return 2;
}
