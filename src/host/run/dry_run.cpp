#include "host/run/dry_run.h"

#include "db/query.h"
#include "db/transaction.h"
#include "platform/cp1250.h"

namespace kerv::host {

namespace {

/// A kind of object with stored source: its table, name and source columns.
struct SourceKind {
  const char* word;
  const char* table;
  const char* name;
  const char* source;
};

// Functions and packages are Firebird 3 metadata: a CRM on an older server has none to check.
constexpr SourceKind kKinds[] = {
    {"procedure", "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", "RDB$PROCEDURE_SOURCE"},
    {"trigger", "RDB$TRIGGERS", "RDB$TRIGGER_NAME", "RDB$TRIGGER_SOURCE"},
    {"function", "RDB$FUNCTIONS", "RDB$FUNCTION_NAME", "RDB$FUNCTION_SOURCE"},
    {"package", "RDB$PACKAGES", "RDB$PACKAGE_NAME", "RDB$PACKAGE_BODY_SOURCE"},
};

std::string joined(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
  return s;
}

}  // namespace

std::vector<std::string> dryRunWarnings(db::Attachment& crm) {
  std::vector<std::string> autonomous;
  long unreadable = 0;
  db::TransactionOptions readOnly;
  readOnly.readOnly = true;
  db::Transaction tr(crm, readOnly);
  for (const SourceKind& k : kKinds) {
    const std::string user = std::string(" from ") + k.table + " where coalesce(RDB$SYSTEM_FLAG, 0) = 0";
    try {
      db::Query q(crm, tr,
                  std::string("select trim(") + k.name + ")" + user + " and " + k.source +
                      " containing 'AUTONOMOUS TRANSACTION'");
      q.open();
      for (; !q.eof(); q.next()) autonomous.push_back(std::string(k.word) + " " + cp1250ToUtf8(q.fieldAt(0).asText()));
      db::Query n(crm, tr, "select count(*)" + user + " and " + k.source + " is null");
      n.open();
      unreadable += n.fieldAt(0).asInt();
    } catch (const std::exception&) {
      // No such metadata on this server.
    }
  }
  // A database trigger of the commit runs at every commit of a real run; a dry run never commits.
  std::vector<std::string> onCommit;
  db::Query commitTriggers(crm, tr,
                           "select trim(RDB$TRIGGER_NAME) from RDB$TRIGGERS where RDB$TRIGGER_TYPE = 8195 "
                           "and coalesce(RDB$TRIGGER_INACTIVE, 0) = 0");
  commitTriggers.open();
  for (; !commitTriggers.eof(); commitTriggers.next()) onCommit.push_back(cp1250ToUtf8(commitTriggers.fieldAt(0).asText()));
  tr.rollback();
  std::vector<std::string> lines;
  if (!autonomous.empty())
    lines.push_back("These objects of the CRM commit on their own (IN AUTONOMOUS TRANSACTION), so what they write "
                    "during the dry run is kept: " + joined(autonomous) + ".");
  if (!onCommit.empty())
    lines.push_back("These database triggers of the CRM run when a transaction commits, which a dry run never does, "
                    "so what they would do is not part of it: " + joined(onCommit) + ".");
  if (unreadable > 0)
    lines.push_back(std::to_string(unreadable) +
                    " procedures, triggers, functions or packages of the CRM have no source text stored: whether "
                    "they write outside the run's transaction cannot be checked.");
  return lines;
}

}  // namespace kerv::host
