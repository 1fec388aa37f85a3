/*
 * Collects the lines of an import run in memory, passes log, rejection and error texts to the host
 * window as global atoms, and saves the lines as a CP1250 file in the log directory. During the
 * run the log is saved under the working name; ZakonczImport saves the final, timestamped log,
 * removes the working one, tells the host and empties the lines. Trace lines go to their own file,
 * opened anew for each line, and only while the trace switch is on.
 */
#include "engine/run_log.h"

#include "engine/host_messages.h"
#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"
#include "platform/process.h"
#include "platform/safe_files.h"
#include "platform/ticks.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace kerv::engine {

namespace {

// Each text is converted to CP1250 once, on first use, and the same string is returned after that.
const std::string& tekstWyjatkuPracy() {
  static const std::string s = utf8ToCp1250("Podczas pracy wystąpił wyjątek: ");
  return s;
}

const std::string& tekstBladZapisu() {
  static const std::string s = utf8ToCp1250("Błąd zapisu pliku \"");
  return s;
}

const std::string& tekstBrakPliku() {
  static const std::string s = utf8ToCp1250("Nie można utworzyć pliku \"");
  return s;
}

const std::string& tekstSladOdrzucony() {
  static const std::string s = utf8ToCp1250("Ślad importu nie jest zapisywany do pliku \"");
  return s;
}

/// Why a file in the log directory is not written, in the run log's words.
std::string powodOdrzucenia(const platform::UnsafeFileError& e) {
  using Powod = platform::UnsafeFileError::Reason;
  // A reason outside this switch falls through to the exception's own text below.
  switch (e.reason()) {
    case Powod::SymbolicLink: return utf8ToCp1250("To dowiązanie symboliczne; nie jest zapisywane.");
    case Powod::NotRegular: return utf8ToCp1250("To nie jest zwykły plik; nie jest zapisywany.");
    case Powod::OtherOwner:
      return utf8ToCp1250("Plik należy do innego użytkownika (uid " + std::to_string(e.owner()) +
                          "); nie jest zapisywany.");
    case Powod::HardLinks: return utf8ToCp1250("Plik ma inne dowiązania twarde; nie jest zapisywany.");
    case Powod::Exists: return utf8ToCp1250("Plik już istnieje.");
  }
  return e.what();
}

std::string dwieCyfry(std::uint32_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// For example, 203 gives "zrodlo203_" and 150 gives "nieznany_".
std::string PrefiksPliku(int typZrodla) {
  switch (typZrodla) {
    case 1:
    case 2:
      return "do_bufora_";
    case 10:
      return "z_bufora_";
    case 100:
      return "fakt_";
    case 208:
      return "KervSQL_";
    default:
      // Other source systems of the family; this worker never runs as one of them.
      if ((typZrodla >= 200 && typZrodla <= 207) || typZrodla == 209)
        return "zrodlo" + std::to_string(typZrodla) + "_";
      return "nieznany_";
  }
}

std::string CzescOddzialu(std::int32_t idOddzialu) {
  return idOddzialu >= 0 ? "ODDZIAL#" + std::to_string(idOddzialu) + "_" : std::string();
}

// Traced for 187045: hours 0, minutes 3, remainder 7045, seconds 7, milliseconds 45, giving
// "00:03:07.45"; the milliseconds are not padded.
std::string CzasPracy(std::uint32_t ms) {
  const std::uint32_t godziny = ms / 3'600'000;
  std::uint32_t reszta = ms % 3'600'000;
  const std::uint32_t minuty = reszta / 60'000;
  reszta %= 60'000;
  const std::uint32_t sekundy = reszta / 1'000;
  return dwieCyfry(godziny) + ":" + dwieCyfry(minuty) + ":" + dwieCyfry(sekundy) + "." +
         std::to_string(reszta % 1'000);
}

std::string NazwaKlasyBledu(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which is freed here by std::free; when it fails
  // (status not 0 or a null result) the raw typeid name is returned.
  std::unique_ptr<char, void (*)(void*)> nazwa(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && nazwa ? std::string(nazwa.get()) : std::string(mangled);
}

std::string TekstWyjatkuPracy(const std::exception& e) {
  return tekstWyjatkuPracy() + "\r\n" + e.what() + "\r\n" + NazwaKlasyBledu(e);
}

TLogImportu::TLogImportu(platform::Handle oknoHosta) : okno_(oknoHosta), start_(tickCount()) {}

std::string TLogImportu::katalogZSeparatorem() const {
  return !katalog_.empty() && katalog_.back() == '/' ? katalog_ : katalog_ + "/";
}

bool TLogImportu::PlikWlaczajacySlad() const { return platform::fileExists(platform::fileSystemName(katalogZSeparatorem() + "debug_import.txt")); }

// With the default type, a dry run, branch 3 and "PRACUJE", the name ends in
// "KervSQL_PROBA_ODDZIAL#3_PRACUJE.log".
std::string TLogImportu::SciezkaLogu(std::string_view czescNazwy) const {
  return katalogZSeparatorem() + PrefiksPliku(typZrodla_) + (proba_ ? "PROBA_" : "") + CzescOddzialu(idOddzialu_) +
         std::string(czescNazwy) + ".log";
}

std::string TLogImportu::SciezkaLoguRoboczego() const { return SciezkaLogu("PRACUJE"); }

std::string TLogImportu::SciezkaSladu() const { return katalogZSeparatorem() + "debug_import.log"; }

void TLogImportu::wyslijTekst(std::uint32_t komunikat, std::string_view tekst) {
  if (okno_ <= 0) return;  // no host: an atom would never be deleted
  // An empty text travels as one blank; LParam carries the length after cutting, which is the
  // length of what the atom holds.
  const std::string niesiony = tekst.empty() ? std::string(" ") : cut(tekst, kMaxTekstKomunikatu);
  platform::Atom atom = 0;
  try {
    atom = platform::globalAddAtom(niesiony);
  } catch (const std::exception&) {
    // The atom table is unusable: the host still gets the message, with atom 0.
  }
  try {
    platform::sendMessage(okno_, komunikat, atom, static_cast<platform::LParam>(niesiony.size()));
  } catch (const std::exception&) {
    // A host that cannot be reached is like a host window that no longer exists.
  }
}

void TLogImportu::DodajLog(std::string_view tekst) {
  linie_.emplace_back(tekst);
  wyslijTekst(KOMUNIKAT_LOG, tekst);
}

void TLogImportu::DopiszDoLogu(std::string_view tekst) { linie_.emplace_back(tekst); }

void TLogImportu::DodajLogSzczegolowy(std::string_view tekst) {
  if (logSzczegolowy_) linie_.emplace_back(tekst);
}

void TLogImportu::DodajOdrzut(std::string_view tekst) {
  linie_.push_back("ODRZUT: " + std::string(tekst));
  // Every occurrence goes into the log lines; only a text new to this run joins the list and
  // reaches the host.
  if (znaneOdrzuty_.emplace(tekst).second) {
    odrzuty_.emplace_back(tekst);
    wyslijTekst(KOMUNIKAT_ODRZUT, tekst);
  }
}

void TLogImportu::ZglosBlad(std::string_view tekst) { wyslijTekst(KOMUNIKAT_BLAD, tekst); }

void TLogImportu::ZapiszSlad(std::string_view tekst) {
  if (!slad_) return;
  const std::string sciezka = SciezkaSladu();
  try {
    const std::string linia = dateTimeToStr(DateTime::now()) + " " + std::string(tekst) + "\r\n";
    const platform::UniqueFd fd = platform::openOwnFile(platform::fileSystemName(sciezka), platform::OpenFor::Append);
    [[maybe_unused]] const ssize_t n = ::write(fd.get(), linia.data(), linia.size());  // one write: lines do not mix
  } catch (const platform::UnsafeFileError& e) {
    // The line is lost, as any trace line that cannot be written; the first refusal is said in the run log.
    if (!sladOdrzucony_) {
      // This flag is not reset by ZakonczImport, so a refusal is said at most once for the life of
      // this object.
      sladOdrzucony_ = true;
      DodajLog(tekstSladOdrzucony() + sciezka + "\". " + powodOdrzucenia(e));
    }
  } catch (const std::exception&) {
    // A trace line that cannot be written is lost.
  }
}

void TLogImportu::zapiszPlik(const std::string& sciezka) const {
  // The whole content is built first; every line, the last included, ends in CRLF.
  std::string tresc;
  for (const std::string& linia : linie_) {
    tresc += linia;
    tresc += "\r\n";
  }
  const std::string nazwa = platform::fileSystemName(sciezka);
  platform::UniqueFd fd;
  try {
    fd = platform::openOwnFile(nazwa, platform::OpenFor::Replace);
  } catch (const platform::UnsafeFileError& e) {
    throw std::runtime_error(tekstBrakPliku() + sciezka + "\". " + powodOdrzucenia(e));
  } catch (const std::system_error& e) {
    throw std::runtime_error(tekstBrakPliku() + sciezka + "\". " + std::strerror(e.code().value()));
  }
  // write may take only part of the buffer, so the loop resumes at the written offset and retries
  // after an interrupting signal.
  std::size_t zapisane = 0;
  while (zapisane < tresc.size()) {
    const ssize_t n = ::write(fd.get(), tresc.data() + zapisane, tresc.size() - zapisane);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(tekstBladZapisu() + sciezka + "\". " + std::strerror(errno));
    }
    zapisane += static_cast<std::size_t>(n);
  }
  // Releasing the descriptor first keeps UniqueFd from closing it again; a failing close, which
  // can carry a delayed write error, is thrown like a write error.
  if (::close(fd.release()) != 0) {
    const int err = errno;
    throw std::runtime_error(tekstBladZapisu() + sciezka + "\". " + std::strerror(err));
  }
}

void TLogImportu::ZapiszLog(bool roboczy) {
  if (roboczy) {
    DodajLog("Czas pracy importu: " + CzasPracy(ticksSince(start_)));
    DodajLog("");
  }
  // The final name is stamped to the minute, so two final saves within one minute replace the same
  // file.
  if (roboczy || logSzczegolowy_)
    zapiszPlik(SciezkaLogu(roboczy ? std::string("PRACUJE") : formatDateTime("yyyy-mm-dd_hh.nn", DateTime::now())));
}

void TLogImportu::ZakonczImport(bool przerwany) {
  try {
    // The trace switch is re-read from debug_import.txt, so the end of the run is traced whenever
    // that file exists now.
    slad_ = PlikWlaczajacySlad();
    ZapiszSlad("Koniec sc 1");
    if (przerwany) {
      DodajLog("");
      DodajLog("IMPORT PRZERWANY!");
      DodajLog("");
    }
    // Saving comes before the working log is removed: if it throws, the removal is skipped and the
    // working log stays.
    ZapiszLog(false);
    ZapiszSlad("Koniec sc 2");
    // A missing file is fine; a link or a file of another owner under its name is not ours to remove.
    if (!przerwany) platform::removeOwnFile(platform::fileSystemName(SciezkaLoguRoboczego()));
    ZapiszSlad("Koniec sc 3");
    platform::sendMessage(okno_, KOMUNIKAT_KONIEC, przerwany ? 1 : 0, 0);
    ZapiszSlad("Koniec sc 4");
    // Emptying the lines and the rejection sets lets a later run start from an empty log.
    linie_.clear();
    odrzuty_.clear();
    znaneOdrzuty_.clear();
    ZapiszSlad("Koniec sc 5");
  } catch (const std::exception& e) {
    // A step that throws ends the report here and skips the later steps, the end message to the
    // host included; the error text goes to the host instead.
    ZglosBlad(TekstWyjatkuPracy(e));
  }
}

}  // namespace kerv::engine
