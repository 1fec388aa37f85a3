#include "support/test_support.h"

#include "db/error.h"
#include "db/query.h"
#include "db/script.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kerv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("kerv-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string readSourceFile(const std::string& relative) {
  fs::path p = fs::path(KERV_SOURCE_DIR) / relative;
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<db::Attachment> createDatabase(const std::string& path, unsigned dialect) {
  db::ConnectParams p;
  p.database = path;
  p.dialect = dialect;
  p.user = "SYSDBA";
  auto att = std::make_unique<db::Attachment>(p);
  att->create();
  return att;
}

void runSchema(db::Attachment& db, const std::string& folder) {
  fs::path dir = fs::path(KERV_SOURCE_DIR) / folder;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".sql") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    try {
      db::runScript(db, readSourceFile((fs::path(folder) / f.filename()).string()));
    } catch (db::DbError& e) {
      throw std::runtime_error(f.string() + ": " + e.what() + "\n" + e.sql());
    }
  }
}

std::unique_ptr<db::Attachment> createCrm(const std::string& path) {
  auto db = createDatabase(path, 1);
  runSchema(*db, "schema/crm");
  return db;
}

std::unique_ptr<db::Attachment> createSource(const std::string& path) {
  auto db = createDatabase(path, 3);
  runSchema(*db, "schema/source");
  return db;
}

std::unique_ptr<db::Attachment> createConfig(const std::string& path) {
  auto db = createDatabase(path, 3);
  runSchema(*db, "schema/config");
  return db;
}

std::string procedureSignature(db::Attachment& db, db::Transaction& tr, const std::string& proc) {
  db::Query q(db, tr,
              "SELECT PP.RDB$PARAMETER_TYPE, TRIM(PP.RDB$PARAMETER_NAME), F.RDB$FIELD_TYPE, "
              "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_SUB_TYPE "
              "FROM RDB$PROCEDURE_PARAMETERS PP JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE "
              "WHERE PP.RDB$PROCEDURE_NAME = :P "
              "ORDER BY PP.RDB$PARAMETER_TYPE DESC, PP.RDB$PARAMETER_NUMBER");
  q.param("P").setText(proc);
  q.open();
  std::string out;
  bool inputs = false;
  for (; !q.eof(); q.next()) {
    if (q.fieldAt(0).asInt() == 0 && !inputs) {
      out += out.empty() ? "|" : " |";
      inputs = true;
    }
    if (!out.empty()) out += ' ';
    out += q.fieldAt(1).asText() + ':';
    switch (q.fieldAt(2).asInt()) {
      case 7: out += "S"; break;
      case 8: out += "I"; break;
      case 27: out += "D"; break;
      case 35: out += "TS"; break;
      case 37: out += "V" + std::to_string(q.fieldAt(3).asInt()); break;
      case 261: out += q.fieldAt(4).asInt() == 1 ? "B" : "BB"; break;
      default: out += "?" + std::to_string(q.fieldAt(2).asInt());
    }
  }
  if (!inputs) out += " |";
  return out;
}

ServerLogin loopbackServer() {
  ServerLogin s;
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  const std::string host = env("KERV_TEST_SERVER_HOST"), port = env("KERV_TEST_SERVER_PORT");
  s.sysdbaPassword = env("KERV_TEST_SYSDBA_PASSWORD");
  s.planerPassword = env("KERV_TEST_PLANER_PASSWORD");
  s.dir = env("KERV_TEST_SERVER_DIR");
  if (host.empty() || port.empty() || s.dir.empty() || s.sysdbaPassword.empty() || s.planerPassword.empty()) {
    s.whyNot = "no test Firebird server: KERV_TEST_SERVER_* not set (./run.sh test, or scripts/fbserver.sh run COMMAND, starts one)";
    return s;
  }
  s.server = host + "/" + port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
    for (addrinfo* a = found; a && !s.available; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (fd < 0) continue;
      s.available = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
      ::close(fd);
    }
    ::freeaddrinfo(found);
  }
  if (!s.available) {
    s.whyNot = "the test Firebird server on " + s.server + " does not answer";
  } else if (!fs::is_directory(s.dir)) {
    s.available = false;
    s.whyNot = "the test Firebird server's folder " + s.dir + " is missing";
  }
  return s;
}

}  // namespace kerv::test
