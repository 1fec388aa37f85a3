#include "support/test_support.h"

#include "db/error.h"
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
