// What one process reads from the other. The input is an atom table file (its
// length in the first two bytes) followed by what connections to a window
// carried, one frame per 32 bytes. Every chunk goes through the listener's
// frame check; the frames the worker sends its host then go through the host's
// reading of them (texts from the atoms, phases, counters, progress, the end;
// each rejection text read as a line of the record channel too) and the run's
// live display, summaries and files are written.

#include "engine/host_messages.h"
#include "host/run/run_display.h"
#include "host/run/run_summary.h"
#include "platform/atom_table.h"
#include "platform/cp1250.h"
#include "platform/window_socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using kerv::host::Clock;
using kerv::host::RunRecord;
namespace detail = kerv::platform::detail;
namespace engine = kerv::engine;

std::string atomText(const std::vector<detail::AtomEntry>& table, std::int64_t wparam) {
  const auto atom = static_cast<kerv::platform::Atom>(wparam & 0xFFFF);
  for (const auto& e : table)
    if (e.atom == atom) return kerv::cp1250ToUtf8(e.text);
  return {};
}

// As the host's run applies a report to its record.
void apply(RunRecord& record, const detail::Frame& f, const std::string& text, Clock::time_point at) {
  switch (f.msg) {
    case engine::KOMUNIKAT_ETAP:
      record.phaseCode(static_cast<int>(f.wparam), at);
      break;
    case engine::KOMUNIKAT_LOG:
      for (const std::string& line : kerv::host::splitLines(text)) record.logLine(line, at);
      break;
    case engine::KOMUNIKAT_ODRZUT:
      record.rejection(text);
      if (auto r = kerv::host::parseRecordLine(kerv::utf8ToCp1250(text))) record.addRecords({std::move(*r)});
      break;
    case engine::KOMUNIKAT_BLAD:
      record.error(text);
      break;
    case engine::KOMUNIKAT_POSTEP:
      if (f.wparam == engine::POSTEP_SUMA) record.progressTotal(f.lparam, at);
      if (f.wparam == engine::POSTEP_POZYCJA) record.progressPosition(f.lparam);
      break;
    case engine::KOMUNIKAT_INNY_IMPORT:
      record.otherImport();
      break;
    case engine::KOMUNIKAT_KONIEC:
      record.end(f.wparam == 1, at);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t tableSize = std::min<std::size_t>(size - 2, data[0] | (std::size_t{data[1]} << 8));
  const std::string_view tableBytes(reinterpret_cast<const char*>(data) + 2, tableSize);
  const auto table = detail::parseAtomTable(tableBytes);
  // What a process writes back is what it read.
  if (!table.entries.empty() && detail::parseAtomTable(detail::formatAtomTable(table)) != table) std::abort();

  RunRecord record;
  record.expectRecords();
  Clock::time_point at{};
  const std::uint8_t* p = data + 2 + tableSize;
  std::size_t left = size - 2 - tableSize;
  while (left > 0) {
    const std::size_t n = std::min(left, sizeof(detail::Frame));
    const auto frame = detail::decodeFrame(p, n);
    if (frame && n != sizeof(detail::Frame)) std::abort();
    p += n;
    left -= n;
    at += std::chrono::milliseconds(250);
    if (!frame) continue;
    const bool text = frame->msg == engine::KOMUNIKAT_LOG || frame->msg == engine::KOMUNIKAT_ODRZUT ||
                      frame->msg == engine::KOMUNIKAT_BLAD;
    apply(record, *frame, text ? atomText(table.entries, frame->wparam) : std::string(), at);
    // The live progress line the host redraws after every report.
    if (const auto* phase = record.current()) {
      kerv::host::RunDisplay::progressText(*phase, at, 80);
      kerv::host::RunDisplay::progressText(*phase, at, 80, false);
    }
  }
  if (!record.ended()) record.abandonOpenPhase(at);

  kerv::host::RunReport report;
  report.outcome = record.outcome(false);
  report.seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
  std::ostringstream out;
  kerv::host::writeSummaryTable(out, record, report);
  kerv::host::writeSummaryJson(out, record, report);
  kerv::host::writeRejectionsCsv(out, record);
  kerv::host::writeChangesCsv(out, record);
  const kerv::host::PhaseRows rows(80);
  for (const auto& phase : record.phases()) {
    kerv::host::phaseResultText(phase, 60);
    rows.row(phase, at);
  }
  return 0;
}
