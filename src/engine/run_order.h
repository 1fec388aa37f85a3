#pragma once
// The order of the phase groups of a run: which groups run for which options,
// the phase code posted to the host before each step, the stop test after it,
// and the working log saved after every phase. The phases themselves live
// above the engine; they reach the run order through a registry that the
// program fills at start, so the engine does not depend on them.

#include "engine/import_context.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kerv::engine {

/// The phases, in the order a run calls them.
enum class TFazaImportu : std::size_t {
  Magazyny,                       ///< ImportujMagazyny
  Pracownicy,                     ///< KojarzPracownikow
  UsunieteTowary,                 ///< OznaczArchiwalneTowary
  Towary,                         ///< ImportujTowary, full import
  ZdjeciaIOpisy,                  ///< pictures and descriptions of goods
  Stany,                          ///< stock levels, full import
  Kontrahenci,                    ///< ImportujKontrahentow, full import
  UsunieciKontrahenci,            ///< OznaczArchiwalnychKontrahentow
  Kontakty,                       ///< ImportujKontakty
  FakturyUsunietychKontrahentow,  ///< UsunFakturyUsunietychKontrahentow
  NaglowkiFaktur,                 ///< ImportujNaglowkiFaktur
  PozycjeFaktur,                  ///< ImportujPozycjeFaktur
  WplatyFaktur,                   ///< ImportujWplatyFaktur
  FakturySkasowane,               ///< UsunFakturySkasowane
  UsunieteDokumentyWM,            ///< UsunUsunieteNaglowki
  NaglowkiDokumentowWM,           ///< warehouse document headers
  PozycjeDokumentowWM,            ///< warehouse document items
};
inline constexpr std::size_t kLiczbaFaz = static_cast<std::size_t>(TFazaImportu::PozycjeDokumentowWM) + 1;

/// Name of a phase for the run log and error reports (CP1250).
std::string NazwaFazy(TFazaImportu faza);
/// The phase's key in the record channel: a fixed identifier such as "invoice-headers".
const char* KluczFazy(TFazaImportu faza);

/// A phase as the run order calls it. It reports and handles its own errors;
/// what escapes it ends the run.
using TFunkcjaFazy = std::function<void(TKontekstImportu&)>;

/// Sets a phase's query (text and parameters) on the query given, exactly as
/// the phase sets it for its rows, from what the run knows at that moment.
using TZapytanieFazy = std::function<void(TKontekstImportu&, db::Query&)>;

/// A phase's query read ahead: how it is set, and the phase whose results it
/// is set from (none: it needs nothing from the phases of the run).
struct TZapytanieNaprzod {
  TZapytanieFazy ustaw;
  std::optional<TFazaImportu> poFazie;
};

/// Which function carries out which phase. A phase without one, called
/// because its option is on, is reported as an error and stops the run. A
/// phase may also name its query, to have it read ahead while the phases
/// before it run.
class TRejestrFaz {
 public:
  void Ustaw(TFazaImportu faza, TFunkcjaFazy funkcja) { fazy_[static_cast<std::size_t>(faza)] = std::move(funkcja); }
  const TFunkcjaFazy& Funkcja(TFazaImportu faza) const { return fazy_[static_cast<std::size_t>(faza)]; }
  bool Ma(TFazaImportu faza) const { return static_cast<bool>(Funkcja(faza)); }
  /// The query of `faza`, set by `ustaw`; with `poFazie`, only once that phase has run in this run.
  void UstawZapytanie(TFazaImportu faza, TZapytanieFazy ustaw, std::optional<TFazaImportu> poFazie = {}) {
    zapytania_[static_cast<std::size_t>(faza)] = {std::move(ustaw), poFazie};
  }
  const TZapytanieNaprzod& Zapytanie(TFazaImportu faza) const { return zapytania_[static_cast<std::size_t>(faza)]; }

 private:
  std::array<TFunkcjaFazy, kLiczbaFaz> fazy_;
  std::array<TZapytanieNaprzod, kLiczbaFaz> zapytania_;
};

/// Calls one phase (its records carry its key); a missing one writes the run-log line and sends the error
/// report "Brak etapu importu: " + its name, and sets the stop request.
void UruchomFaze(TKontekstImportu& k, const TRejestrFaz& rejestr, TFazaImportu faza);

/// Runs the groups whose options are on, in their order: before each step its
/// phase code is posted (KOMUNIKAT_ETAP) and the stop request tested; after
/// each step the working log is saved (ZapiszLog(true)). Before a phase is
/// called, the queries the registry names for the two phases after it start
/// being read ahead (TKontekstImportu::OdczytNaprzod), each once the phase it
/// is set from has run; what is not taken is let go when the run order ends. Returns false when a stop test ended the run,
/// true when every group has been through. Errors of the phases and of saving
/// the log reach the caller.
bool WykonajKolejnosc(TKontekstImportu& k, const TRejestrFaz& rejestr);

}  // namespace kerv::engine
