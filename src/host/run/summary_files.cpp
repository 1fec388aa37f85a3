#include "host/run/summary_files.h"

#include "host/run/json_reader.h"
#include "platform/safe_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

std::string prefixOf(int configId, bool dryRun = false) {
  return "kerv-import-" + std::to_string(configId) + (dryRun ? "-dry-run-" : "-");
}

/// How many files beyond those asked for are looked into before giving up: names that
/// turn out not to be summaries are passed over, but not without end.
constexpr std::size_t kLookedIntoBeyond = 100;

/// The time stamp part of a file of a run's record ("20240501-120000" or "20240501-120000-2"),
/// or empty when `name` is not one with this prefix and suffix.
std::string stampOf(const std::string& name, const std::string& prefix, const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return {};
  std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const bool numbered = stamp.size() > 16 && stamp[15] == '-';
  if ((stamp.size() != 15 && !numbered) || stamp[8] != '-') return {};
  for (std::size_t i = 0; i < stamp.size(); ++i)
    if (i != 8 && i != 15 && !(stamp[i] >= '0' && stamp[i] <= '9')) return {};
  return stamp;
}

}  // namespace

DateTime parseSummaryTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) == 6) {
    const std::string zone = text.substr(static_cast<std::size_t>(n));
    int zh = 0, zm = 0;
    char sign = 0, tail = 0;
    long offset = 0;
    if (zone == "Z") {
      offset = 0;
    } else if (std::sscanf(zone.c_str(), "%c%2d:%2d%c", &sign, &zh, &zm, &tail) == 3 && (sign == '+' || sign == '-')) {
      offset = (sign == '-' ? -1 : 1) * (zh * 3600L + zm * 60L);
    } else {
      return kZeroDate;
    }
    std::tm utc{};
    utc.tm_year = y - 1900;
    utc.tm_mon = mo - 1;
    utc.tm_mday = d;
    utc.tm_hour = h;
    utc.tm_min = mi;
    utc.tm_sec = s;
    const std::time_t t = ::timegm(&utc) - offset;
    std::tm local{};
    ::localtime_r(&t, &local);
    return DateTime::tryEncode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec)
        .value_or(kZeroDate);
  }
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return {};
  return DateTime::tryEncode(y, mo, d, h, mi, s).value_or(kZeroDate);
}

std::optional<SummaryRecord> readSummary(std::string_view text, const std::string& crmDatabase, int configId) {
  if (text.size() > kMaxSummaryBytes) return std::nullopt;
  try {
    const Json doc = parseJson(text);
    if (doc.type != Json::Type::Object || !doc.has("configId") || !doc.has("crmDatabase") || !doc.has("outcome"))
      return std::nullopt;
    if (doc["configId"].integer() != configId || doc["crmDatabase"].text != crmDatabase) return std::nullopt;
    SummaryRecord r;
    r.outcome = doc["outcome"].text;
    r.exitCode = doc.has("exitCode") ? static_cast<int>(doc["exitCode"].integer()) : 1;
    if (doc.has("startedAt")) r.startedAt = parseSummaryTime(doc["startedAt"].text);
    // A run's time as a person reads it: never negative, infinite or beyond all reason.
    if (doc.has("seconds") && std::isfinite(doc["seconds"].number) && doc["seconds"].number >= 0)
      r.seconds = std::min(doc["seconds"].number, 1e9);
    if (doc.has("endedAt")) r.endedAt = parseSummaryTime(doc["endedAt"].text);
    if (r.endedAt == kZeroDate && r.startedAt != kZeroDate) r.endedAt = r.startedAt + r.seconds / 86400.0;
    if (doc.has("distinctRejections")) r.distinctRejections = doc["distinctRejections"].integer();
    for (auto [key, value] : {std::pair{"rejected", &r.rejected}, std::pair{"skipped", &r.skipped},
                              std::pair{"archived", &r.archived}, std::pair{"deleted", &r.deleted}})
      if (doc.has(key) && doc[key].type == Json::Type::Number) *value = doc[key].integer();
    if (doc.has("rejectionsFile") && doc["rejectionsFile"].type == Json::Type::String)
      r.rejectionsFile = doc["rejectionsFile"].text;
    if (doc.has("errors")) r.errors = doc["errors"].items.size();
    return r;
  } catch (const std::exception&) {
    return std::nullopt;  // not whole, or not ours
  }
}

std::vector<SummaryRecord> findSummaries(const std::string& logDir, const std::string& crmDatabase, int configId,
                                         std::size_t limit) {
  std::vector<SummaryRecord> out;
  std::error_code ec;
  if (logDir.empty() || limit == 0 || !fs::is_directory(logDir, ec)) return out;
  // Only the names runs give their records: the log folder is often shared, and whoever
  // can write it can leave any file there.
  const std::string prefix = prefixOf(configId);
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(logDir, ec)) {
    if (stampOf(entry.path().filename().string(), prefix, ".json").empty()) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    auto t = entry.last_write_time(ec);
    if (!ec) files.emplace_back(t, entry.path());
  }
  // Newest first; the names order runs of the same second.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.filename() > b.second.filename();
  });
  if (files.size() > limit + kLookedIntoBeyond) files.resize(limit + kLookedIntoBeyond);
  for (const auto& [time, path] : files) {
    if (out.size() >= limit) break;
    const std::optional<std::string> text = platform::readRegularFile(path.string(), kMaxSummaryBytes);
    if (!text) continue;
    if (auto r = readSummary(*text, crmDatabase, configId)) {
      r->file = path.string();
      out.push_back(std::move(*r));
    }
  }
  return out;
}

namespace {

/// The endings of the files of one run's record.
constexpr std::string_view kRunFileEndings[] = {".json", "-rejections.csv", "-changes.csv", ".log"};

}  // namespace

RunFiles runFiles(const std::string& logDir, int configId, DateTime at, bool dryRun) {
  const fs::path dir(logDir);
  const std::string base = prefixOf(configId, dryRun) + formatDateTime("yyyymmdd-hhnnss", at);
  // Anything under the name, a link that leads nowhere too, makes it taken.
  const auto taken = [](const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  };
  for (int n = 1;; ++n) {
    const std::string name = (dir / (n == 1 ? base : base + "-" + std::to_string(n))).string();
    RunFiles f{name + ".json", name + "-rejections.csv", name + "-changes.csv", name + ".log"};
    if (!taken(f.summary) && !taken(f.rejections) && !taken(f.changes) && !taken(f.log)) return f;
  }
}

bool writeLogFolderFile(const std::string& path, std::string_view content, std::string* error) {
  try {
    platform::UniqueFd fd = platform::openOwnFile(path, platform::OpenFor::CreateNew);
    platform::writeAll(fd.get(), content, path);
    if (::close(fd.release()) != 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
    return true;
  } catch (const platform::UnsafeFileError& e) {
    if (error) *error = platform::reasonText(e.reason(), e.owner());
  } catch (const std::system_error& e) {
    if (error) *error = e.code().message();
  }
  return false;
}

void pruneRunFiles(const std::string& logDir, int configId, const Retention& keep, DateTime now,
                   bool dryRun) noexcept {
  try {
    const std::string prefix = prefixOf(configId, dryRun);
    std::map<std::string, std::vector<fs::path>> runs;  // by stamp
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logDir, ec)) {
      const std::string name = entry.path().filename().string();
      // Only files of ours count: links or files that another user left under such names
      // (dated ahead, say) would otherwise push the runs' own records out.
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      for (std::string_view ending : kRunFileEndings)
        if (std::string s = stampOf(name, prefix, std::string(ending)); !s.empty()) {
          runs[s].push_back(entry.path());
          break;
        }
    }
    // Newest first: by the second, then by the number added for a run of the same second.
    auto key = [](const std::string& stamp) {
      return std::make_pair(stamp.substr(0, 15), stamp.size() > 16 ? std::atoi(stamp.c_str() + 16) : 1);
    };
    std::vector<std::string> stamps;
    for (const auto& [stamp, files] : runs) stamps.push_back(stamp);
    std::sort(stamps.begin(), stamps.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
    const DateTime oldest = now + -static_cast<double>(keep.days);
    for (std::size_t i = keep.atLeast; i < stamps.size(); ++i) {
      const std::string& s = stamps[i];
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
      const bool dated = std::sscanf(s.c_str(), "%4d%2d%2d-%2d%2d%2d", &y, &mo, &d, &h, &mi, &se) == 6;
      const auto at = dated ? DateTime::tryEncode(y, mo, d, h, mi, se) : std::nullopt;
      if (i < keep.atMost && (keep.days <= 0 || !at || !(*at < oldest))) continue;
      for (const fs::path& f : runs[s]) platform::removeOwnFile(f.string());
    }
  } catch (...) {
    // Old files left behind are no reason to fail a run.
  }
}

std::string logFolderProblem(const std::string& logDir) {
  if (logDir.empty()) return "is not set";
  std::error_code ec;
  const fs::file_status st = fs::status(logDir, ec);
  if (!fs::exists(st)) return "does not exist";
  if (!fs::is_directory(st)) return "is not a folder";
  if (::access(logDir.c_str(), W_OK | X_OK) != 0) return "cannot be written";
  return {};
}

}  // namespace kerv::host
