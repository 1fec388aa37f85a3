#include "host/run/worker_records.h"

#include "engine/record_format.h"
#include "host/cli/host_error.h"
#include "platform/cp1250.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kerv::host {

namespace {

constexpr std::size_t kFields = 11;

std::optional<RecordOutcome> outcomeOf(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  switch (static_cast<engine::TLosRekordu>(letter[0])) {
    case engine::TLosRekordu::Odrzucony: return RecordOutcome::Rejected;
    case engine::TLosRekordu::Pominiety: return RecordOutcome::Skipped;
    case engine::TLosRekordu::Zarchiwizowany: return RecordOutcome::Archived;
    case engine::TLosRekordu::Usuniety: return RecordOutcome::Deleted;
  }
  return std::nullopt;
}

/// The value after "name=" in a cause, when the cause has that name.
std::optional<std::string> valueOf(std::string_view cause, std::string_view name) {
  if (cause.size() <= name.size() || !cause.starts_with(name) || cause[name.size()] != '=') return std::nullopt;
  return std::string(cause.substr(name.size() + 1));
}

}  // namespace

const char* outcomeWord(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::Rejected: return "rejected";
    case RecordOutcome::Skipped: return "skipped";
    case RecordOutcome::Archived: return "archived";
    case RecordOutcome::Deleted: return "deleted";
  }
  return "rejected";
}

std::optional<WorkerRecord> parseRecordLine(std::string_view line) {
  const std::vector<std::string> f = engine::PolaRekordu(line);
  if (f.size() < kFields || f[0] != engine::kFormatRekordu) return std::nullopt;
  const auto outcome = outcomeOf(f[2]);
  if (!outcome) return std::nullopt;
  WorkerRecord r;
  r.phase = phaseOfKey(f[1]);
  r.outcome = *outcome;
  r.counted = f[3] != "0";
  r.reason = cp1250ToUtf8(f[4]);
  r.cause = cp1250ToUtf8(f[5]);
  r.table = cp1250ToUtf8(f[6]);
  r.sourceId = cp1250ToUtf8(f[7]);
  r.crmId = cp1250ToUtf8(f[8]);
  r.name = cp1250ToUtf8(f[9]);
  r.text = cp1250ToUtf8(f[10]);
  return r;
}

CauseText causeText(std::string_view cause) {
  if (cause.empty()) return {};
  if (auto w = valueOf(cause, "warehouse"))
    return {true, "its document belongs to warehouse " + *w + ", which the configuration leaves out (MAGAZYNDEF)"};
  if (auto w = valueOf(cause, "inactive-warehouse"))
    return {false, "its document belongs to warehouse " + *w +
                       ", which is inactive (archived) in the source: runs import active warehouses only"};
  if (cause == "period")
    return {true, "its invoice was issued before the look-back period of the run (OKRESANALIZY) and is not in the CRM"};
  if (cause == "receipts")
    return {true, "receipts are left out: the CRM has no contractor with the configuration's short name for them "
                  "(NAZWASKROTKON)"};
  if (auto o = valueOf(cause, "option")) {
    if (*o == "NIEDODAJNOWEGO") return {true, "the configuration adds no new contractors (NIEDODAJNOWEGO)"};
    if (*o == "ImportOpisow")
      return {true, "descriptions are switched off (ImportOpisow, C_OPIS_TOWARU_DO) and the good has no picture"};
    return {true, "the configuration's option " + *o};
  }
  if (auto h = valueOf(cause, "header")) return {false, "its document's header was rejected in this run (" + *h + ")"};
  if (auto c = valueOf(cause, "contractor")) return {false, "its contractor was rejected in this run (" + *c + ")"};
  if (auto g = valueOf(cause, "goods")) return {false, "its good was rejected in this run (" + *g + ")"};
  return {false, std::string(cause)};
}

RecordsChannel::RecordsChannel() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without anonymous files: a named one, removed at once.
    std::string name = dir + "/kerv-import-records-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) throw HostError("cannot make a temporary file in " + dir + ": " + std::strerror(errno));
  // Clear of the standard descriptors, which the worker's start sets up anew.
  if (fd <= STDERR_FILENO) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
    if (fd < 0) throw HostError(std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  fd_.reset(fd);
}

std::vector<WorkerRecord> RecordsChannel::readNew() {
  std::vector<WorkerRecord> out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), buf, sizeof buf, offset_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offset_ += n;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  for (std::size_t eol; (eol = pending_.find('\n', start)) != std::string::npos; start = eol + 1)
    if (auto r = parseRecordLine(std::string_view(pending_).substr(start, eol - start))) out.push_back(std::move(*r));
  pending_.erase(0, start);
  return out;
}

}  // namespace kerv::host
