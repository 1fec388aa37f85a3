#pragma once
// What every import phase is made of: the query runner, the progress counter
// for the host's progress bar, and the phase frame (before-hook, title, query,
// one call of the phase's binder per row with stop test, transaction start,
// progress step and a commit every 2000 rows, error reports, closing with
// commit, summary, after-hook, sorted cache list and an empty line). A phase
// is then its query, its binder and its texts.

#include "db/query.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "platform/ticks.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kerv::engine {

/// Opens the query (text and parameters already set), fetches every row,
/// writes the timing lines, each after the prefix ("- otwieranie zapytania",
/// open ms, "- pobieranie danych", fetch ms, "rekordów: " n, "- przetwarzanie
/// danych"; a title line first when the title is not empty), and sets the
/// progress total to the row count. The database layer fetches the rows while
/// opening, so the open time includes the fetch. Errors reach the caller.
void OtworzZapytanie(TKontekstImportu& k, db::Query& zapytanie, std::string_view prefiks, std::string_view tytul);

/// New progress total (sent, waits for the host); nothing when the total is 0.
/// Reports every position for totals below 500, about 500 of them otherwise.
void PostepStart(TKontekstImportu& k, std::int32_t pozycja, std::int32_t suma);
/// Next position; posted when the step is 0, the position is a multiple of the
/// step, or the position equals the total.
void PostepKrok(TKontekstImportu& k);

/// "Wyjątek(n): " + the error's help context (0: our errors carry none) + " - " + message.
std::string TekstWyjatku(int numer, const std::exception& e);

/// The rate line of a summary: " " + rows * 1000 / ms (nearest integer, ties
/// to even) + unit, e.g. " kontrahentów/s"; nothing when ms is 0.
void DodajLinieTempa(TKontekstImportu& k, std::int64_t wiersze, std::uint32_t ms, std::string_view jednostka);

/// Rows between two commits of a full import.
inline constexpr std::int64_t kWierszyNaCommit = 2000;

/// How a phase ended.
enum class TStanFazy {
  Pominieta,   ///< its before-hook said skip
  Zakonczona,  ///< every row handled, closing done
  Zatrzymana,  ///< a stop request was seen at the top of a row
  Bledna,      ///< an error was reported and the stop request set
};

struct TWynikFazy {
  TStanFazy stan = TStanFazy::Zakonczona;
  std::int64_t wiersze = 0;  ///< rows handled (binder returned)
  std::uint32_t ms = 0;      ///< from the end of the query runner to the last row
};

/// What a phase tells the frame besides its query and binder. Texts are CP1250.
struct TOpisFazy {
  /// Label passed to the transaction operations, e.g. "TThImp.ImportujKontrahentow".
  std::string etykieta;
  /// Hook index for PrzedImportem / PoImporcie; -1: the phase has no hooks.
  int hak = -1;
  /// Title line (DodajLog) written before the query; empty: none.
  std::string tytul;
  /// Line prefix and title of the query runner.
  std::string prefiks = "  ";
  std::string tytulZapytania;
  /// Sets the query's text and parameters; called just before it is opened.
  std::function<void(db::Query&)> przygotuj;
  /// Writes the counters (DodajLog) at the normal end.
  std::function<void(const TWynikFazy&)> podsumowanie;
  /// Writes the phase's own lines after a row error has been reported (e.g. a
  /// detail line naming the record).
  std::function<void()> poBledzie;
  /// Mapping-cache list switched to sorted at the normal end; -1: none.
  int listaCache = -1;
  /// The summary follows the after-hook instead of preceding it.
  bool podsumowaniePoHaku = false;
  /// A stop request still commits the rows handled since the last commit.
  bool zatwierdzPrzyZatrzymaniu = false;
};

namespace detail {
bool hakPomija(TKontekstImportu& k, const TOpisFazy& opis);
void bladWiersza(TKontekstImportu& k, const TOpisFazy& opis, const std::exception& e);
void bladFazy(TKontekstImportu& k, const std::exception& e);
void zamknij(TKontekstImportu& k, const TOpisFazy& opis, const TWynikFazy& wynik);
}  // namespace detail

/// Runs one phase: binder(query) is called once per source row, the row being
/// the query's current one; it stores the record through the CRM, counts,
/// writes detail and rejection lines and fills the cache. An error from the
/// title, the query or a row rolls the CRM transaction back, is reported as
/// "Wyjątek(1): ...", sets the stop request and ends the phase; an error in
/// that handling is reported as "Wyjątek(2): ...". Errors of the hooks and of
/// the closing reach the caller (the run order's handler).
template <class Binder>
TWynikFazy WykonajFaze(TKontekstImportu& k, db::Query& zapytanie, const TOpisFazy& opis, Binder&& binder) {
  TWynikFazy wynik;
  if (detail::hakPomija(k, opis)) {
    wynik.stan = TStanFazy::Pominieta;
    return wynik;
  }
  const char* etykieta = opis.etykieta.c_str();
  std::uint32_t start = 0;
  try {
    try {
      if (!opis.tytul.empty()) k.Log.DodajLog(opis.tytul);
      if (opis.przygotuj) opis.przygotuj(zapytanie);
      OtworzZapytanie(k, zapytanie, opis.prefiks, opis.tytulZapytania);
      start = tickCount();
      while (!zapytanie.eof()) {
        if (k.Zatrzymano()) {
          wynik.stan = TStanFazy::Zatrzymana;
          break;
        }
        db::StartTransakcji(k.Crm.Transaction, etykieta);
        binder(zapytanie);
        ++wynik.wiersze;
        zapytanie.next();
        PostepKrok(k);
        if (wynik.wiersze % kWierszyNaCommit == 0) db::CommitTransakcji(k.Crm.Transaction, etykieta);
      }
    } catch (const std::exception& e) {
      detail::bladWiersza(k, opis, e);
      wynik.stan = TStanFazy::Bledna;
      return wynik;
    }
  } catch (const std::exception& e) {
    detail::bladFazy(k, e);
    wynik.stan = TStanFazy::Bledna;
    return wynik;
  }
  wynik.ms = ticksSince(start);
  if (wynik.stan == TStanFazy::Zatrzymana) {
    if (opis.zatwierdzPrzyZatrzymaniu) db::CommitTransakcji(k.Crm.Transaction, etykieta);
    return wynik;
  }
  detail::zamknij(k, opis, wynik);
  return wynik;
}

}  // namespace kerv::engine
