#pragma once
// Passwords for kerv-import's commands. A password is never an argument: every
// local user can read the command lines of running programs (ps, /proc). It comes
// from a file (--password-file FILE, "-" for standard input, asked for without echo
// on a terminal) or from the environment.

#include "host/cli/cli.h"
#include "host/databases/create_db.h"

#include <string>

namespace kerv::host {

/// --user and --password-file, else KERV_DB_USER and KERV_DB_PASSWORD. UsageError for
/// --password (its value is never repeated), or a password file that cannot be read.
/// A command that logs in takes the options "user", "password-file" and "password",
/// the last only to refuse it with a hint.
DbLogin loginOption(const Args& args);

/// The password in `file`: its first line without the line break. "-" reads it from
/// standard input, asking for it (`prompt`, without echo) when that is a terminal.
/// UsageError (naming `option`) when the file cannot be read.
std::string readPasswordFile(const std::string& file, const std::string& option, const std::string& prompt);

/// UsageError for a password option given on the command line, pointing to `safe`.
void refusePasswordOption(const Args& args, const std::string& option, const std::string& safe);

}  // namespace kerv::host
