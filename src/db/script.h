#pragma once
// Runs a script of SQL statements in the form isql reads: statements end with
// the current terminator (";" unless "SET TERM" changes it), comments are
// skipped, "COMMIT" commits. Each statement runs in its own transaction, so
// that tables made by one statement can be used by the next.

#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

class Attachment;

/// The statements of a script, without comments, "SET TERM" and terminators.
std::vector<std::string> splitScript(std::string_view script);

/// Runs every statement of the script; the first failure throws a DbError
/// naming the statement.
void runScript(Attachment& db, std::string_view script);

}  // namespace kerv::db
