#pragma once
// Shared by the test programs: scratch folders and real embedded databases.

#include "db/attachment.h"
#include "db/transaction.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kerv::test {

/// A folder of its own under the system temp folder, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// The text of a file of the source tree, e.g. "schema/crm/01_base.sql".
std::string readSourceFile(const std::string& relative);

/// Creates an empty embedded database (WIN1250) with the given dialect and
/// returns an attachment connected to it.
std::unique_ptr<db::Attachment> createDatabase(const std::string& path, unsigned dialect);

/// Runs every "*.sql" of a folder of the source tree (e.g. "schema/crm") in file-name order.
void runSchema(db::Attachment& db, const std::string& folder);

/// A fresh CRM (dialect 1), source or configuration (dialect 3) database built from schema/.
std::unique_ptr<db::Attachment> createCrm(const std::string& path);
std::unique_ptr<db::Attachment> createSource(const std::string& path);
std::unique_ptr<db::Attachment> createConfig(const std::string& path);

/// A procedure's parameter list as "NAME:type" words, outputs first, then "|"
/// and the inputs, each in declared order. Types: I integer, S smallint,
/// D double, Vn varchar(n), TS timestamp, B text blob, BB binary blob.
std::string procedureSignature(db::Attachment& db, db::Transaction& tr, const std::string& proc);

/// The Firebird server of the test run (scripts/fbserver.sh run starts one and
/// names it in KERV_TEST_SERVER_HOST, KERV_TEST_SERVER_PORT, KERV_TEST_SERVER_DIR,
/// KERV_TEST_SYSDBA_PASSWORD and KERV_TEST_PLANER_PASSWORD). `available` is false
/// when there is none or it does not answer; the test then skips with `whyNot`.
struct ServerLogin {
  bool available = false;
  std::string whyNot;
  std::string server;  ///< "HOST/PORT", the part of a connection string before the colon
  std::string sysdbaPassword;
  std::string planerPassword;
  std::string dir;  ///< a folder the server may create databases in

  /// The connection string of a database file in `dir`: "HOST/PORT:DIR/file".
  std::string database(const std::string& file) const { return server + ":" + dir + "/" + file; }
};
ServerLogin loopbackServer();

}  // namespace kerv::test
