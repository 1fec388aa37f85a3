// kerv-import create-crm / create-source: new databases from the built-in schemas.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"

#include <filesystem>

namespace kerv::host {

namespace {

int createCrm(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "create-crm", [&] {
    Args args(words, {{"user"}, {"password"}, {"password-file"}});
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& db = args.positional()[0];
    createCrmDatabase(db, loginOption(args));
    out << "Created the CRM database " << db << "\n";
    return kExitOk;
  });
}

int createSource(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "create-source", [&] {
    Args args(words, {{"config-db"}, {"user"}, {"password"}, {"password-file"}, {"contract-only", false}});
    args.expectPositional(1, "the source database (SOURCE_DB)");
    const SourceSchema kind = args.has("contract-only") ? SourceSchema::ContractOnly : SourceSchema::Development;
    const std::string& db = args.positional()[0];
    const std::string config = args.value("config-db");
    DbLogin login = loginOption(args);
    if (!config.empty() && clientDatabaseName(config) == clientDatabaseName(db))
      throw UsageError("the configuration database must be another database than the source");
    // Refused before anything is made, so that a failure leaves neither database.
    if (!config.empty() && !isRemoteDatabase(config) && std::filesystem::exists(std::filesystem::absolute(config)))
      throw HostError("the database file already exists: " + config);
    createSourceDatabase(db, login, kind);
    out << "Created the source database " << db << "\n";
    if (!config.empty()) {
      try {
        createConfigDatabase(config, login, kind);
      } catch (...) {
        auto source = std::make_unique<db::Attachment>(connectParams(db, 3, login));
        discardDatabase(*source, db);
        out << "Removed the source database " << db << " again\n";
        throw;
      }
      out << "Created the configuration database " << config << "\n";
    }
    return kExitOk;
  });
}

}  // namespace

const Command kCreateCrmCommand{
    "create-crm", "create-crm CRM_DB [--user U --password-file F]", "create a CRM database from the built-in schema",
    "Creates the database CRM_DB (SQL dialect 1, character set WIN1250) and builds\n"
    "the development CRM schema in it: configuration, mapping, dictionary, contractor,\n"
    "goods, stock, invoice and warehouse document tables with their import procedures.\n"
    "\n"
    "CRM_DB is a file path (opened embedded) or host:path / host/port:path on a\n"
    "Firebird server. An existing file, a folder that does not exist or cannot be\n"
    "written, and a server that cannot be reached are refused; a failure while\n"
    "building the schema removes the database again.\n"
    "\n"
    "  --user U, --password-file F  login for a server database: the password is F's\n"
    "                           first line, - reads it from standard input (asked for on\n"
    "                           a terminal); default: environment KERV_DB_USER /\n"
    "                           KERV_DB_PASSWORD; none for a file\n",
    createCrm};

const Command kCreateSourceCommand{
    "create-source",
    "create-source SOURCE_DB [--config-db CONFIG_DB] [--contract-only] [--user U --password-file F]",
    "create a source ERP database (and its configuration database)",
    "Creates the database SOURCE_DB (SQL dialect 3, WIN1250) with the development ERP\n"
    "schema, and with --config-db also the ERP's configuration database (VAT rates).\n"
    "Both names may be files or host:path. When the second database cannot be made,\n"
    "the first one is removed again.\n"
    "\n"
    "  --config-db CONFIG_DB    also create the configuration database\n"
    "  --contract-only          only the tables and columns the import's statements name\n"
    "                           (what any ERP database is known to have), not the rest\n"
    "                           of the development schema; generate fills it as usual\n"
    "  --user U, --password-file F  login for server databases (F's first line, - for\n"
    "                           standard input; or KERV_DB_USER / KERV_DB_PASSWORD)\n",
    createSource};

}  // namespace kerv::host
