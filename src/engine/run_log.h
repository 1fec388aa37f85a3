#pragma once
// The run log and the reports to the host: every line a run writes (kept in
// memory, shown to the host line by line, saved as a CP1250 file with CRLF
// line ends in the configured log directory), rejections reported once per
// distinct text, error reports, the optional trace file and the end-of-run
// report.
//
// Texts for the host travel as global atoms: at most 255 bytes (longer texts
// are cut to 255, rejection texts included), an empty text as a single blank;
// LParam carries the length of the text the atom holds. The host deletes the
// atoms. Nothing is created or sent while no host window is set.

#include "platform/window.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kerv::engine {

/// The source system type of this worker; selects the file name prefix.
inline constexpr int kTypZrodlaKervSQL = 208;

/// File name prefix of a source system type ("KervSQL_" for 208).
std::string PrefiksPliku(int typZrodla);
/// "ODDZIAL#<id>_" for a branch id of 0 or more, empty for a negative one.
std::string CzescOddzialu(std::int32_t idOddzialu);
/// Elapsed time as "hh:mm:ss.ms": hours, minutes, seconds with at least two
/// digits, milliseconds plain (187045 ms -> "00:03:07.45").
std::string CzasPracy(std::uint32_t ms);
/// Readable class name of an exception ("kerv::db::DbError").
std::string NazwaKlasyBledu(const std::exception& e);
/// "Podczas pracy wystąpił wyjątek: " CRLF message CRLF class name (CP1250).
std::string TekstWyjatkuPracy(const std::exception& e);

/// The run log, the rejection texts and the host reports of one import run.
/// Used by one thread at a time: the import thread during the run, the main
/// thread for ZakonczImport afterwards.
class TLogImportu {
 public:
  explicit TLogImportu(platform::Handle oknoHosta = 0);

  void UstawOknoHosta(platform::Handle okno) { okno_ = okno; }
  platform::Handle OknoHosta() const { return okno_; }
  /// The log directory as configured (KATALOG1); a separator is added when names are formed.
  void UstawKatalog(std::string katalog) { katalog_ = std::move(katalog); }
  const std::string& Katalog() const { return katalog_; }
  void UstawLogSzczegolowy(bool on) { logSzczegolowy_ = on; }
  bool LogSzczegolowy() const { return logSzczegolowy_; }
  void UstawIdOddzialu(std::int32_t id) { idOddzialu_ = id; }
  void UstawTypZrodla(int typ) { typZrodla_ = typ; }
  /// A dry run: "PROBA_" follows the prefix in the names of its files, so that
  /// they are never taken for (nor replace) the files of a real run.
  void UstawProbe(bool on) { proba_ = on; }
  bool Proba() const { return proba_; }
  /// The trace switch: trace lines are written only while it is on.
  void UstawSlad(bool on) { slad_ = on; }
  bool Slad() const { return slad_; }
  /// True when "debug_import.txt" exists in the log directory.
  bool PlikWlaczajacySlad() const;
  /// Base tick of the elapsed-time lines.
  void UstawStart(std::uint32_t tick) { start_ = tick; }

  /// Appends to the run log and reports the line to the host (KOMUNIKAT_LOG).
  void DodajLog(std::string_view tekst);
  /// Appends to the run log only.
  void DopiszDoLogu(std::string_view tekst);
  /// Appends to the run log only, and only with the detailed log on.
  void DodajLogSzczegolowy(std::string_view tekst);
  /// Appends "ODRZUT: " + text to the run log; reports the text to the host
  /// (KOMUNIKAT_ODRZUT) the first time it occurs in the run (exact comparison).
  void DodajOdrzut(std::string_view tekst);
  /// Reports an error text to the host (KOMUNIKAT_BLAD); nothing goes to the run log.
  void ZglosBlad(std::string_view tekst);
  /// Appends a trace line (local date-time, blank, text) to "debug_import.log"
  /// while the trace switch is on. Never fails. A trace file that is refused (a
  /// link, or not a file of this user) is said once in the run log.
  void ZapiszSlad(std::string_view tekst);
  /// Working: writes the elapsed-time line and an empty line, then saves the
  /// working log. Otherwise saves the final log, only with the detailed log on.
  /// Throws when the file cannot be written, or is refused: a run-log name that
  /// is a link, or not a regular file of this user, is never written through.
  void ZapiszLog(bool roboczy);
  /// The end-of-run report, run on the main thread after the run: closing
  /// lines, final log, removal of the working log, KOMUNIKAT_KONIEC. An error
  /// is reported to the host and ends the report.
  void ZakonczImport(bool przerwany);

  const std::vector<std::string>& Linie() const { return linie_; }
  const std::vector<std::string>& Odrzuty() const { return odrzuty_; }

  /// Log directory + prefix + ("PROBA_" in a dry run) + branch part + name part + ".log".
  std::string SciezkaLogu(std::string_view czescNazwy) const;
  /// The working log file ("...PRACUJE.log").
  std::string SciezkaLoguRoboczego() const;
  /// The trace file ("debug_import.log" in the log directory).
  std::string SciezkaSladu() const;

 private:
  std::string katalogZSeparatorem() const;
  void wyslijTekst(std::uint32_t komunikat, std::string_view tekst);
  void zapiszPlik(const std::string& sciezka) const;

  platform::Handle okno_;
  std::string katalog_;
  bool logSzczegolowy_ = false;
  std::int32_t idOddzialu_ = 0;
  int typZrodla_ = kTypZrodlaKervSQL;
  bool proba_ = false;
  bool slad_ = false;
  bool sladOdrzucony_ = false;  ///< a refused trace file has been said in the run log
  std::uint32_t start_;
  std::vector<std::string> linie_;
  std::vector<std::string> odrzuty_;
  std::unordered_set<std::string> znaneOdrzuty_;
};

}  // namespace kerv::engine
