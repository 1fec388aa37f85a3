// kerv-import: the host program of the import worker. Each command lives in a
// file of its own; this is only the list of them and the dispatcher.
#include "host/cli/commands.h"
#include "host/databases/create_db.h"
#include "platform/version.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using kerv::host::Command;

// Dispatch matches by name, so this order only sets the order of the usage listing.
const Command* const kCommands[] = {
    &kerv::host::kCreateCrmCommand,
    &kerv::host::kCreateSourceCommand,
    &kerv::host::kGenerateCommand,
    &kerv::host::kAddConfigCommand,
    &kerv::host::kConfigCommand,
    &kerv::host::kRunCommand,
    &kerv::host::kScheduleCommand,
    &kerv::host::kStatusCommand,
    &kerv::host::kUnlockCommand,
    &kerv::host::kDemoCommand,
};

void usage(std::ostream& out) {
  out << "Usage: kerv-import COMMAND [arguments]\n"
         "\n"
         "Runs imports of the import worker (kerv-import-worker) and makes databases and\n"
         "sample data to try it on.\n"
         "\n"
         "Commands:\n";
  for (const Command* c : kCommands) out << "  " << c->synopsis << "\n      " << c->summary << "\n";
  out << "\n"
         "Try it:  kerv-import demo\n"
         "Import into your own CRM database:\n"
         "  kerv-import add-config CRM_DB --source SOURCE_DB   (prints the configuration ID)\n"
         "  kerv-import run CRM_DB --config ID [--summary run.json] [--rejections rejected.csv]\n"
         "run exits 0 completed, 1 failed, 3 stopped, 4 another import of the configuration\n"
         "running, 5 could not start, 6 worker died, 7 worker hung (2: wrong command line).\n"
         "Imports by themselves, and how they went:\n"
         "  kerv-import schedule CRM_DB [--once]   (runs what is due; --once from cron)\n"
         "  kerv-import status CRM_DB [--json]\n"
         "Configurations: kerv-import config list|show|set|remove CRM_DB\n"
         "A lock left by a run that has ended is taken over by the next run; otherwise:\n"
         "  kerv-import unlock CRM_DB --config ID [--force]\n"
         "\n"
         "A database is a file path (opened embedded) or host:path on a Firebird server;\n"
         "server logins come from --user/--password-file or KERV_DB_USER/KERV_DB_PASSWORD.\n"
         "'kerv-import COMMAND --help' describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  kerv::host::useProjectFirebirdRoot();
  std::vector<std::string> words(argv + 1, argv + argc);
  // With no words at all, the usage goes to standard error and the exit code is 2, unlike an
  // explicit help request, which prints to standard output and exits 0.
  if (words.empty()) {
    usage(std::cerr);
    return kerv::host::kExitUsage;
  }
  // Only the first word is checked here; "kerv-import run --help" is handled by the per-command
  // check below.
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    usage(std::cout);
    return kerv::host::kExitOk;
  }
  if (words[0] == "--version" || words[0] == "version") {
    std::cout << "kerv-import " << kerv::programVersion().text << "\n";
    return kerv::host::kExitOk;
  }
  for (const Command* c : kCommands) {
    if (words[0] != c->name) continue;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // A "-h" or "--help" anywhere among the command's words prints that command's help before its
    // run is reached, even after "--" or in the place of an option value, e.g. "run DB --user -h".
    for (const auto& w : rest)
      if (w == "--help" || w == "-h") {
        std::cout << "Usage: kerv-import " << c->synopsis << "\n\n" << c->help;
        return kerv::host::kExitOk;
      }
    // The command gets only the words after its name, and its return value becomes the process
    // exit code.
    return c->run(rest, std::cout, std::cerr);
  }
  // An unmatched first word is reported, followed by the full usage on standard error, with exit
  // code 2.
  std::cerr << "kerv-import: unknown command '" << words[0] << "'\n";
  usage(std::cerr);
  return kerv::host::kExitUsage;
}
