#include "support/test_support.h"

#include "db/error.h"
#include "db/query.h"
#include "db/script.h"

#include <netinet/in.h>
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
  auto env = [](const char* name, const char* def) {
    const char* v = std::getenv(name);
    return std::string(v && *v ? v : def);
  };
  s.sysdbaPassword = env("KERV_TEST_SYSDBA_PASSWORD", "masterkey");
  s.planerPassword = env("KERV_TEST_PLANER_PASSWORD", "wertyn5038");
  s.dir = env("KERV_TEST_SERVER_DIR", "/tmp/kerv-fbserver");
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3050);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s.available = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
  }
  s.available = s.available && fs::is_directory(s.dir);
  return s;
}

}  // namespace kerv::test
