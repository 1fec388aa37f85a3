/*
 * Creates databases from schema scripts and opens existing ones, turning client errors into
 * HostErrors that say what went wrong. createDatabase first checks a local target, then creates
 * the database and runs each script and the optional afterScripts step; on any failure it drops
 * the database again through discardDatabase. createCrmDatabase, createSourceDatabase and
 * createConfigDatabase fix the dialect, the scripts and the folder name used in messages. Every
 * connection goes through connectParams, which passes the name through clientDatabaseName and sets
 * the charset and a default user. setAsyncWrites talks to the service manager directly with a
 * hand-built request buffer.
 */
#include "host/databases/create_db.h"

#include "db/client.h"
#include "db/error.h"
#include "db/script.h"
#include "host/cli/host_error.h"
#include "host/databases/schema_scripts.h"
#include "host/databases/source_contract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ibase.h>
#include <iberror.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

// An unset variable reads as empty, so callers cannot tell unset from empty.
std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

/// The client's message on one line.
std::string oneLine(std::string_view text) {
  // terminalText is applied first, then every newline becomes "; ", so a multi-line client message
  // fits on one line: "a\nb" becomes "a; b".
  std::string out = terminalText(text);
  for (std::size_t i = 0; (i = out.find('\n', i)) != std::string::npos;) out.replace(i, 1, "; ");
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Picks a message by the client's error code and, for I/O errors, by text found in the message.
// Anything not matched falls to the generic create or open message at the end, with the client's
// text appended. `creating` chooses the wording, and only a create reports an existing file.
[[noreturn]] void throwDescribed(const db::DbError& e, const std::string& database, bool creating) {
  std::string msg = oneLine(e.what());
  switch (e.code()) {
    case isc_network_error:
      throw HostError("cannot reach the database server for " + database + ": " + msg);
    case isc_login:
      throw HostError("the server refused the login for " + database +
                      " (give --user and --password-file, or set KERV_DB_USER and KERV_DB_PASSWORD)");
    case isc_io_error:
      if (creating && contains(msg, "File exists")) throw HostError("the database already exists: " + database);
      if (contains(msg, "Permission denied"))
        throw HostError("no permission to " + std::string(creating ? "create " : "open ") + database + ": " + msg);
      if (contains(msg, "No such file or directory"))
        throw HostError(creating ? "the folder of " + database + " does not exist on the server: " + msg
                                 : "the database does not exist: " + database);
      // An I/O error with none of these texts falls through to the generic message.
      break;
    default:
      break;
  }
  throw HostError((creating ? "cannot create the database " : "cannot open the database ") + database + ": " + msg);
}

/// What the client would only say in a roundabout way, said up front for a local file.
void checkLocalTarget(const std::string& database) {
  // Made absolute so that the parent folder is real even for a bare name: "x.fdb" gives the
  // current directory as its folder.
  fs::path p = fs::absolute(database);
  std::error_code ec;
  // symlink_status also counts a dangling symbolic link as existing; the error_code overloads keep
  // a failed stat from throwing.
  if (fs::exists(fs::symlink_status(p, ec))) throw HostError("the database file already exists: " + database);
  fs::path folder = p.parent_path();
  if (!fs::exists(folder, ec)) throw HostError("the folder does not exist: " + folder.string());
  if (!fs::is_directory(folder, ec)) throw HostError("not a folder: " + folder.string());
  // Permission bits do not tell (a privileged user, a read-only file system): try it.
  fs::path probe = folder / (".kerv-probe-" + std::to_string(::getpid()));
  // O_EXCL makes the open fail rather than reuse an existing file of that name; the probe is
  // closed and removed right away, since it serves only as the test.
  int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // errno is saved before the message is built, because the string operations could change it.
    int err = errno;
    throw HostError("cannot create files in the folder " + folder.string() + ": " + std::strerror(err));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

}  // namespace

void createDatabase(const std::string& database, unsigned dialect, const DbLogin& login,
                    const std::vector<schema::Script>& scripts, std::string_view folder,
                    const std::function<void(db::Attachment&)>& afterScripts) {
  if (database.empty()) throw HostError("no database name given");
  bool remote = isRemoteDatabase(database);
  // Only a local path can be checked from here; a server path is left to the create call and
  // throwDescribed.
  if (!remote) checkLocalTarget(database);
  // This same attachment is later handed to discardDatabase if a step fails.
  db::Attachment att(connectParams(database, dialect, login));
  try {
    att.create();
  } catch (const db::DbError& e) {
    // throwDescribed never returns, so nothing below runs after a failed create.
    throwDescribed(e, database, true);
  }
  // A database holds customer data: its owner's alone (the engine makes it 0660, less the umask).
  if (!remote) ::chmod(clientDatabaseName(database).c_str(), 0600);
  // The first failure is collected instead of thrown, so the database is dropped in one place
  // below.
  std::string failure;
  try {
    // Scripts run in the order given; the first failing one stops the rest.
    for (const auto& s : scripts) {
      try {
        db::runScript(att, s.text);
      } catch (const db::DbError& e) {
        failure = "schema script " + std::string(folder) + "/" + std::string(s.name) + " failed: " + oneLine(e.what());
        break;
      }
    }
    // afterScripts runs only when one was given and every script succeeded.
    if (failure.empty() && afterScripts) {
      try {
        afterScripts(att);
      } catch (const db::DbError& e) {
        failure = "narrowing the " + std::string(folder) + " schema failed: " + oneLine(e.what());
      }
    }
  } catch (const std::exception& e) {
    // Any other exception from the scripts or from afterScripts, not only a DbError, also leads to
    // the drop.
    failure = std::string("creating the schema failed: ") + e.what();
  }
  if (!failure.empty()) {
    // discardDatabase does not throw, so the HostError below is the one the caller sees.
    discardDatabase(att, database);
    throw HostError(failure + " (the database " + database + " was not kept)");
  }
  att.disconnect();
}

// An empty option counts as not given: --user "" falls back to KERV_DB_USER.
DbLogin resolveLogin(const std::string& userOption, const std::string& passwordOption) {
  DbLogin l;
  l.user = userOption.empty() ? envText("KERV_DB_USER") : userOption;
  l.password = passwordOption.empty() ? envText("KERV_DB_PASSWORD") : passwordOption;
  return l;
}

// A remote name passes unchanged; a local one is made absolute and normalised, so "./a/../b.fdb"
// run in /tmp gives "/tmp/b.fdb".
std::string clientDatabaseName(const std::string& database) {
  if (database.empty() || isRemoteDatabase(database)) return database;
  return fs::absolute(database).lexically_normal().string();
}

db::ConnectParams connectParams(const std::string& database, unsigned dialect, const DbLogin& login) {
  db::ConnectParams p;
  p.database = clientDatabaseName(database);
  p.dialect = dialect;
  p.user = login.user;
  p.password = login.password;
  // Only a local file gets SYSDBA by default; a server name without a user is passed on with none.
  if (p.user.empty() && !isRemoteDatabase(database)) p.user = "SYSDBA";
  p.charset = "WIN1250";
  return p;
}

std::unique_ptr<db::Attachment> openDatabase(const std::string& database, unsigned dialect, const DbLogin& login) {
  if (database.empty()) throw HostError("no database name given");
  // Checked before connecting, so a missing local file gets a plain message instead of the
  // client's I/O error.
  if (!isRemoteDatabase(database) && !fs::exists(fs::absolute(database)))
    throw HostError("the database does not exist: " + database);
  auto att = std::make_unique<db::Attachment>(connectParams(database, dialect, login));
  try {
    att->connect();
  } catch (const db::DbError& e) {
    throwDescribed(e, database, false);
  }
  return att;
}

void createCrmDatabase(const std::string& database, const DbLogin& login) {
  // Dialect 1 for the CRM, with no afterScripts step.
  createDatabase(database, 1, login, schema::crmScripts(), "crm");
}

void createSourceDatabase(const std::string& database, const DbLogin& login, SourceSchema kind) {
  // Dialect 3. With ContractOnly the schema is narrowed to sourceContract() after the scripts;
  // otherwise the empty function skips that step.
  createDatabase(database, 3, login, schema::sourceScripts(), "source",
                 kind == SourceSchema::ContractOnly
                     ? [](db::Attachment& att) { narrowToContract(att, sourceContract()); }
                     : std::function<void(db::Attachment&)>{});
}

void createConfigDatabase(const std::string& database, const DbLogin& login, SourceSchema kind) {
  createDatabase(database, 3, login, schema::configScripts(), "config",
                 kind == SourceSchema::ContractOnly
                     ? [](db::Attachment& att) { narrowToContract(att, configContract()); }
                     : std::function<void(db::Attachment&)>{});
}

// First tries a real drop, reconnecting if needed. Any failure there is swallowed, and a local
// file is then removed by path instead; a server database that cannot be dropped is only
// disconnected.
void discardDatabase(db::Attachment& db, const std::string& database) noexcept {
  try {
    if (!db.connected()) db.connect();
    db.drop();
    return;
  } catch (...) {
  }
  db.disconnect();
  if (!isRemoteDatabase(database)) {
    std::error_code ec;
    // The error_code overloads keep both calls from throwing inside a noexcept function.
    fs::remove(fs::absolute(database, ec), ec);
  }
}

// A local file uses the local service manager and its absolute path. A server name is split at its
// first colon: "srv/3051:/data/a.fdb" gives the service "srv/3051:service_mgr" and the file
// "/data/a.fdb". Names with "://" or without a colon return false.
bool setAsyncWrites(const std::string& database, const DbLogin& login, std::string* error) {
  std::string service = "service_mgr", file = clientDatabaseName(database);
  if (isRemoteDatabase(database)) {
    std::size_t colon = database.find(':');
    if (database.find("://") != std::string::npos || colon == std::string::npos) {
      if (error) *error = "not for this form of database name";
      return false;
    }
    service = database.substr(0, colon) + ":service_mgr";
    file = database.substr(colon + 1);
  }
  db::Status st;
  // The builder is made before the try, so both exits below can dispose of it; st.check() inside
  // the try turns a builder failure into a DbError.
  Firebird::IXpbBuilder* spb = db::util()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
  Firebird::IService* svc = nullptr;
  Firebird::IProvider* prov = db::master()->getDispatcher();
  try {
    st.check();
    // The same SYSDBA default that connectParams applies.
    std::string user = login.user.empty() && !isRemoteDatabase(database) ? "SYSDBA" : login.user;
    if (!user.empty()) spb->insertString(st.get(), isc_spb_user_name, user.c_str());
    if (!login.password.empty()) spb->insertString(st.get(), isc_spb_password, login.password.c_str());
    st.check();
    svc = prov->attachServiceManager(st.get(), service.c_str(), spb->getBufferLength(st.get()), spb->getBuffer(st.get()));
    st.check();
    // isc_action_svc_properties, the database name (2-byte length) and the write mode (one byte).
    std::string start(1, static_cast<char>(isc_action_svc_properties));
    start.push_back(static_cast<char>(isc_spb_dbname));
    // The length is written low byte first: a 300-byte path gives 0x2C, then 0x01.
    start.push_back(static_cast<char>(file.size() & 0xFF));
    start.push_back(static_cast<char>((file.size() >> 8) & 0xFF));
    start += file;
    start.push_back(static_cast<char>(isc_spb_prp_write_mode));
    start.push_back(static_cast<char>(isc_spb_prp_wm_async));
    svc->start(st.get(), static_cast<unsigned>(start.size()), reinterpret_cast<const unsigned char*>(start.data()));
    st.check();
    // The action runs in the service; it is over when it has no more output.
    const unsigned char items[] = {isc_info_svc_line};
    // Polls at most 1000 times. The loop stops when a reply is not a line item or its two-byte
    // length is zero, meaning the service has no more output.
    for (int i = 0; i < 1000; ++i) {
      unsigned char buf[1024] = {};
      svc->query(st.get(), 0, nullptr, sizeof items, items, sizeof buf, buf);
      st.check();
      if (buf[0] != isc_info_svc_line || (buf[1] == 0 && buf[2] == 0)) break;
    }
    svc->detach(st.get());
    st.check();
    // Cleared only after detach succeeded; a failed detach leaves svc set, so the catch releases
    // it.
    svc = nullptr;
  } catch (const db::DbError& e) {
    // Only a DbError is caught here; the reason goes to `error` when a pointer was given.
    if (error) *error = oneLine(e.what());
    if (svc) svc->release();
    spb->dispose();
    prov->release();
    return false;
  }
  spb->dispose();
  prov->release();
  return true;
}

// Does anything only when the build defines KERV_FIREBIRD_ROOT. The getenv check and the final 0
// passed to setenv both keep an existing FIREBIRD, and a root without firebird.conf is skipped.
void useProjectFirebirdRoot() {
#ifdef KERV_FIREBIRD_ROOT
  std::error_code ec;
  if (!std::getenv("FIREBIRD") && fs::exists(fs::path(KERV_FIREBIRD_ROOT) / "firebird.conf", ec))
    ::setenv("FIREBIRD", KERV_FIREBIRD_ROOT, 0);
#endif
}

}  // namespace kerv::host
