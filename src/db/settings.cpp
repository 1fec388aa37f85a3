#include "db/settings.h"

#include "platform/cp1250.h"
#include "platform/runtime_dir.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace kerv::db {

namespace {

std::map<std::string, std::string> readSettingsFile() {
  std::map<std::string, std::string> out;
  const char* path = std::getenv("KERV_WORKER_SETTINGS");
  if (!path || !*path) return out;
  std::optional<std::string> bytes;
  try {
    bytes = platform::readFileBytes(path);  // close-on-exec, unlike a stream's file
  } catch (const std::exception&) {
  }
  std::istringstream in(bytes.value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    out[trim(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace

WorkerSettings WorkerSettings::load() {
  auto file = readSettingsFile();
  auto get = [&file](const char* name, const char* def) {
    if (const char* v = std::getenv(name); v && *v) return std::string(v);
    if (auto it = file.find(name); it != file.end()) return it->second;
    return std::string(def);
  };
  WorkerSettings s;
  s.ownerLookupUser = get("KERV_OWNER_LOOKUP_USER", "planer");
  s.ownerLookupPassword = get("KERV_OWNER_LOOKUP_PASSWORD", "wertyn5038");
  s.ownerFallbackPassword = get("KERV_OWNER_FALLBACK_PASSWORD", "tunderbol");
  s.sourceUser = get("KERV_SOURCE_USER", "sysdba");
  s.sourcePassword = get("KERV_SOURCE_PASSWORD", "tunderbol");
  return s;
}

const WorkerSettings& WorkerSettings::current() {
  static const WorkerSettings s = load();
  return s;
}

}  // namespace kerv::db
