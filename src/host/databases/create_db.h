#pragma once
// Creating the development databases from the built-in schemas, and opening
// databases given on the command line. A database is an embedded file (a plain
// path) or "host:path" / "host/port:path" on a Firebird server.

#include "db/attachment.h"
#include "host/databases/schema_scripts.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kerv::host {

/// Login for a server database; an embedded file needs none.
struct DbLogin {
  std::string user;
  std::string password;
};

/// Options first, then the environment (KERV_DB_USER, KERV_DB_PASSWORD).
DbLogin resolveLogin(const std::string& userOption, const std::string& passwordOption);

/// True for "host:path" and "host/port:path" (and inet:// names); false for a file path.
using db::isRemoteDatabase;

/// The database name as the client gets it: a local path made absolute.
std::string clientDatabaseName(const std::string& database);

/// Connection settings: WIN1250, the dialect, the login (SYSDBA for an embedded file without one).
db::ConnectParams connectParams(const std::string& database, unsigned dialect, const DbLogin& login);

/// Connects to an existing database; a failure is a HostError saying what went wrong.
std::unique_ptr<db::Attachment> openDatabase(const std::string& database, unsigned dialect, const DbLogin& login);

/// Creates the database and runs the scripts in it (`folder` names them in messages). An existing file, an
/// unwritable or missing folder and an unreachable server are refused with a
/// HostError; a failure after the database was made drops it again, so no half-made
/// database is left behind.
/// `afterScripts`, when given, finishes the schema (its failure drops the database as well).
void createDatabase(const std::string& database, unsigned dialect, const DbLogin& login,
                    const std::vector<schema::Script>& scripts, std::string_view folder,
                    const std::function<void(db::Attachment&)>& afterScripts = {});
void createCrmDatabase(const std::string& database, const DbLogin& login = {});

/// Which source schema: the development one, or only what the import's statements name.
enum class SourceSchema { Development, ContractOnly };
void createSourceDatabase(const std::string& database, const DbLogin& login = {},
                          SourceSchema kind = SourceSchema::Development);
void createConfigDatabase(const std::string& database, const DbLogin& login = {},
                          SourceSchema kind = SourceSchema::Development);

/// Drops a database this program has just made (after a later step failed);
/// never throws, removes the file when dropping fails.
void discardDatabase(db::Attachment& db, const std::string& database) noexcept;

/// Switches a database to asynchronous page writes through the service manager:
/// fitting for a development copy, and several times faster to bulk-load. False,
/// with the reason in `error`, when the server or the database refuses.
bool setAsyncWrites(const std::string& database, const DbLogin& login, std::string* error = nullptr);

/// Points the client at the build's own Firebird root (several processes may then
/// share an embedded database) unless the environment names one already.
void useProjectFirebirdRoot();

}  // namespace kerv::host
