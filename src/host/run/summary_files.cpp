#include "host/run/summary_files.h"

#include "host/run/json_reader.h"
#include "platform/safe_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

/// "yyyy-mm-dd hh:mm:ss" (local time, as the summaries write it).
DateTime parseLocalTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return {};
  return DateTime::tryEncode(y, mo, d, h, mi, s).value_or(kZeroDate);
}

std::string prefixOf(int configId) { return "kerv-import-" + std::to_string(configId) + "-"; }

/// The time stamp part of a file the schedule wrote ("20240501-120000" or "20240501-120000-2"),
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
    if (doc.has("startedAt")) r.startedAt = parseLocalTime(doc["startedAt"].text);
    // A run's time as a person reads it: never negative, infinite or beyond all reason.
    if (doc.has("seconds") && std::isfinite(doc["seconds"].number) && doc["seconds"].number >= 0)
      r.seconds = std::min(doc["seconds"].number, 1e9);
    if (doc.has("endedAt")) r.endedAt = parseLocalTime(doc["endedAt"].text);
    if (r.endedAt == kZeroDate && r.startedAt != kZeroDate) r.endedAt = r.startedAt + r.seconds / 86400.0;
    if (doc.has("distinctRejections")) r.distinctRejections = doc["distinctRejections"].integer();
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
  // Only the names the schedule gives: the log folder is often shared, and whoever can
  // write it can leave any file there.
  const std::string prefix = prefixOf(configId);
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(logDir, ec)) {
    if (stampOf(entry.path().filename().string(), prefix, ".json").empty()) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    auto t = entry.last_write_time(ec);
    if (!ec) files.emplace_back(t, entry.path());
  }
  // Newest first; the schedule's names order runs of the same second.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.filename() > b.second.filename();
  });
  // Files that turn out not to be summaries are passed over, but not without end.
  if (files.size() > limit + kKeptSummaries) files.resize(limit + kKeptSummaries);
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

ScheduledFiles scheduledFiles(const std::string& logDir, int configId, DateTime at) {
  const fs::path dir(logDir);
  const std::string base = prefixOf(configId) + formatDateTime("yyyymmdd-hhnnss", at);
  std::error_code ec;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    ScheduledFiles f{(dir / (name + ".json")).string(), (dir / (name + "-rejections.csv")).string()};
    // Anything under the name, a link that leads nowhere too, makes it taken.
    if (!fs::exists(fs::symlink_status(f.summary, ec)) && !fs::exists(fs::symlink_status(f.rejections, ec))) return f;
  }
}

void pruneScheduledFiles(const std::string& logDir, int configId, std::size_t keep) noexcept {
  try {
    const std::string prefix = prefixOf(configId);
    std::vector<std::pair<std::string, fs::path>> summaries, rejections;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logDir, ec)) {
      const std::string name = entry.path().filename().string();
      // Only files of ours count: links or files that another user left under such names
      // (dated ahead, say) would otherwise push the schedule's own summaries out.
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      if (std::string s = stampOf(name, prefix, ".json"); !s.empty())
        summaries.emplace_back(s, entry.path());
      else if (std::string r = stampOf(name, prefix, "-rejections.csv"); !r.empty())
        rejections.emplace_back(r, entry.path());
    }
    for (auto* files : {&summaries, &rejections}) {
      if (files->size() <= keep) continue;
      // Newest first: by the second, then by the number added for a run of the same second.
      auto key = [](const std::string& stamp) {
        return std::make_pair(stamp.substr(0, 15), stamp.size() > 16 ? std::atoi(stamp.c_str() + 16) : 1);
      };
      std::sort(files->begin(), files->end(),
                [&](const auto& a, const auto& b) { return key(a.first) > key(b.first); });
      for (std::size_t i = keep; i < files->size(); ++i) fs::remove((*files)[i].second, ec);
    }
  } catch (...) {
    // Old files left behind are no reason to stop the schedule.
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
