// kerv-import: the host program of the import worker. Each command lives in a
// file of its own; this is only the list of them and the dispatcher.
#include "host/commands.h"
#include "host/create_db.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using kerv::host::Command;

const Command* const kCommands[] = {
    &kerv::host::kCreateCrmCommand,
    &kerv::host::kCreateSourceCommand,
    &kerv::host::kGenerateCommand,
    &kerv::host::kAddConfigCommand,
};

void usage(std::ostream& out) {
  out << "Usage: kerv-import COMMAND [arguments]\n"
         "\n"
         "Development databases and sample data for the import worker.\n"
         "\n"
         "Commands:\n";
  for (const Command* c : kCommands) out << "  " << c->synopsis << "\n      " << c->summary << "\n";
  out << "\n"
         "A database is a file path (opened embedded) or host:path on a Firebird server;\n"
         "server logins come from --user/--password or KERV_DB_USER/KERV_DB_PASSWORD.\n"
         "'kerv-import COMMAND --help' describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  kerv::host::useProjectFirebirdRoot();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    usage(std::cerr);
    return kerv::host::kExitUsage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    usage(std::cout);
    return kerv::host::kExitOk;
  }
  for (const Command* c : kCommands) {
    if (words[0] != c->name) continue;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    for (const auto& w : rest)
      if (w == "--help" || w == "-h") {
        std::cout << "Usage: kerv-import " << c->synopsis << "\n\n" << c->help;
        return kerv::host::kExitOk;
      }
    return c->run(rest, std::cout, std::cerr);
  }
  std::cerr << "kerv-import: unknown command '" << words[0] << "'\n";
  usage(std::cerr);
  return kerv::host::kExitUsage;
}
