#pragma once
// What every import phase is made of: the query runner, the progress counter
// for the host's progress bar, and the phase frame. The frame runs a phase's
// before-hook, title, query and one call of the phase's binder per row with
// the stop test, the transaction start, the progress step and a commit every
// 2000 rows; it reports errors, and closes with a commit, the summary, the
// after-hook, the sorted cache list and an empty line. A phase is then its
// query, its binder, its texts and the few options below where its steps
// differ. Document phases read their source in pages (WykonajFazeStronami);
// the single-record imports that later phases call on demand run inside the
// caller's transaction (WykonajPojedynczo).

#include "db/query.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "engine/page_read_ahead.h"
#include "platform/ticks.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kerv::engine {

/// Opens the query (text and parameters already set), fetches every row,
/// writes the timing lines, each after the prefix ("- otwieranie zapytania",
/// open ms, "- pobieranie danych", fetch ms, "rekordów: " n, "- przetwarzanie
/// danych"; a title line first when the title is not empty), and sets the
/// progress total to the row count. The database layer fetches the rows while
/// opening, so the open time includes the fetch. `otwarcie`, when given, opens
/// the query in place of its own open (e.g. takes rows read ahead). Errors
/// reach the caller.
void OtworzZapytanie(TKontekstImportu& k, db::Query& zapytanie, std::string_view prefiks, std::string_view tytul,
                     const std::function<void()>& otwarcie = {});

/// New progress total (sent, waits for the host); nothing when the total is 0.
/// Reports every position for totals below 500, about 500 of them otherwise.
void PostepStart(TKontekstImportu& k, std::int32_t pozycja, std::int32_t suma);
/// Next position; posted when the step is 0, the position is a multiple of the
/// step, or the position equals the total.
void PostepKrok(TKontekstImportu& k);

/// "Wyjątek(n): " + the error's help context (0: our errors carry none) + the
/// separator (" - " unless a phase says otherwise) + message.
std::string TekstWyjatku(int numer, const std::exception& e, std::string_view separator = " - ");
/// The same report with a beginning of the caller's own in place of
/// "Wyjątek(n): " (e.g. "Wyjątek: ", or one naming the month being checked).
std::string TekstWyjatku(std::string_view poczatek, const std::exception& e, std::string_view separator = " - ");
/// An error of an operation outside the frame's rows: sets the stop request and
/// sends the host TekstWyjatku(poczatek, e).
void ZglosWyjatek(TKontekstImportu& k, std::string_view poczatek, const std::exception& e);

/// The rate line of a summary: prefix + rows * 1000 / ms (nearest integer,
/// ties to even) + unit, e.g. " kontrahentów/s"; nothing when ms is 0.
void DodajLinieTempa(TKontekstImportu& k, std::int64_t wiersze, std::uint32_t ms, std::string_view jednostka,
                     std::string_view prefiks = " ");

/// Why a phase takes another way than the one a column would allow, for its
/// run-log line: "TOWAR nie ma kolumny ARC", "TOWAR nie ma kolumn USUNIETY i ARC".
std::string BrakKolumn(std::string_view tabela, const std::vector<std::string>& kolumny);

/// Rows between two commits of a full import.
inline constexpr std::int64_t kWierszyNaCommit = 2000;
/// Rows of one page of the document phases.
inline constexpr std::int64_t kWierszyNaStrone = 10000;

/// How a phase ended.
enum class TStanFazy {
  Pominieta,   ///< its before-hook said skip
  Zakonczona,  ///< every row handled, closing done
  Zatrzymana,  ///< a stop request was seen at the top of a row (or the binder left its row unfinished)
  Przerwana,   ///< its own step after the rows ended it (TOpisFazy::poWierszach returned false)
  Bledna,      ///< an error was reported and the stop request set
};

struct TWynikFazy {
  TStanFazy stan = TStanFazy::Zakonczona;
  std::int64_t wiersze = 0;     ///< rows handed to the binder (over all pages)
  std::uint32_t ms = 0;         ///< time spent on the rows (pages: the pages summed)
  std::uint32_t startWierszy = 0;  ///< tick count when the rows began, for a phase that times more than them
};

/// Where the empty line that ends a phase is written.
enum class TPustaLinia {
  PoNormalnymKoncu,  ///< after the rows and the closing ended normally, even when a stop arrived meanwhile
  ZPodsumowaniem,    ///< with the summary: not when the run is stopping
  Brak,              ///< none: the phase is a step of a larger operation
};

/// What a phase tells the frame besides its query and binder. Texts are CP1250.
/// The defaults are the common frame; every other value names a step of a
/// phase that differs from it.
struct TOpisFazy {
  /// Label passed to the transaction operations, e.g. "TThImp.ImportujKontrahentow".
  std::string etykieta;
  /// Hook index for PrzedImportem / PoImporcie; -1: the phase has no hooks.
  int hak = -1;
  /// A skipping before-hook still runs the closing: commit, after-hook and a
  /// summary of zeros (no rows, so no rate), without the empty line.
  bool zamknijPoPominieciu = false;
  /// Errors outside the rows (hooks, the opening steps, the closing) are the
  /// phase's own: reported as "Wyjątek(2)" with the stop request set, instead
  /// of reaching the run order's handler.
  bool bledyFazyZglaszaFaza = false;
  /// With bledyFazyZglaszaFaza: errors of the closing (its commit, after-hook
  /// and summary, also after a skip or a stop) still reach the caller.
  bool bledyZamknieciaDoWywolujacego = false;

  /// Title line (DodajLog) written after the before-hook; empty: none.
  std::string tytul;
  /// The title precedes the before-hook.
  bool tytulPrzedHakiem = false;
  /// Steps after the title, before the rows' scope: further title lines,
  /// preparations whose errors are errors of the phase (see bledyFazyZglaszaFaza).
  std::function<void()> wstep;
  /// Steps before the first query, among the row errors: a query read once
  /// for the whole phase.
  std::function<void()> poczatek;
  /// WykonajFaze: the opening (poczatek, przygotuj, the query runner,
  /// poOtwarciu) is outside the row errors' scope: its errors are the phase's
  /// own (see bledyFazyZglaszaFaza), not rolled back and not "Wyjątek(1)".
  bool zapytanieWZakresieFazy = false;

  /// Line prefix of the query runner.
  std::string prefiks = "  ";
  /// The query is opened directly instead of through the runner: no runner
  /// lines, no progress total and no progress steps.
  bool zapytanieBezposrednio = false;
  /// Sets the query's text and parameters; called just before it is opened.
  /// (Paged phases set them in TOpisStron::przygotuj instead.)
  std::function<void(db::Query&)> przygotuj;
  /// Called once the query is open (for every page): the detail header line,
  /// the column positions.
  std::function<void()> poOtwarciu;

  /// The frame starts the CRM transaction before each row. Off: the phase
  /// leaves it to the procedure calls (which start it implicitly) and to the
  /// single-record imports.
  bool startujTransakcje = true;
  /// A stop request still commits the rows handled since the last commit.
  bool zatwierdzPrzyZatrzymaniu = false;
  /// Rows between two commits; 0: the rows of the phase (or page) are
  /// committed together at its end.
  std::int64_t wierszyNaCommit = kWierszyNaCommit;
  /// A progress step (PostepKrok) after every row.
  bool krokPostepu = true;
  /// Between the error's context and its message in a row error's report.
  std::string separatorWyjatku = " - ";
  /// The beginning of a row error's report in place of "Wyjątek(1): " (the
  /// error's context, the separator and the message follow); empty: the usual.
  std::string poczatekWyjatku;
  /// A stop request does not end the rows: every row is handled (the closing
  /// still leaves out what it leaves out for a stopping run).
  bool wierszeMimoZatrzymania = false;
  /// A row error is an error of the phase: nothing is rolled back, the closing
  /// comes first (without its empty line), then "Wyjątek(2)" and the stop request.
  bool bladWierszaZamyka = false;
  /// Writes the phase's own lines after a row error has been reported (e.g. a
  /// detail line naming the record).
  std::function<void()> poBledzie;

  /// After the last row and its commit, before the summary: a step of the
  /// phase's own (a clean-up, a check). Returning false ends the phase there:
  /// no summary, no after-hook, no empty line (the step reports and stops the
  /// run itself).
  std::function<bool()> poWierszach;
  /// Writes the counters (DodajLog) at the end, unless the run is stopping.
  std::function<void(const TWynikFazy&)> podsumowanie;
  /// The summary follows the after-hook instead of preceding it.
  bool podsumowaniePoHaku = false;
  /// Mapping-cache list switched to sorted at the end; -1: none.
  int listaCache = -1;
  TPustaLinia pustaLinia = TPustaLinia::PoNormalnymKoncu;
};

/// How the next page of a paged phase continues from the previous one.
enum class TKursorStron {
  /// From the last row's document id: the query reads ids above it (or from
  /// it on, reading the last document again).
  ZaOstatnim,
  /// The last document of a full page is left whole to the next page: rows
  /// of a higher id than the page's bound are counted as deferred and not
  /// handed to the binder, and the next page reads ids above the bound.
  OdroczOstatni,
};

/// What the query of one page needs.
struct TStrona {
  std::int64_t kursor = 0;                ///< document id the page continues from; 0 for the first page
  std::int64_t limit = kWierszyNaStrone;  ///< rows to read ("First n")
  int numer = 0;                          ///< 0 for the first page
  /// The key query looks for the page's last row among the ids up to this one
  /// first, and after the cursor to the end only when fewer rows than the
  /// limit are there; 0: to the end at once.
  std::int64_t oknoDo = 0;
};

/// The window of the page after one that went from `strona`'s cursor to
/// `granica`: twice that page's span of ids beyond it (0 when it has none).
std::int64_t OknoNastepnejStrony(const TStrona& strona, std::int64_t granica);

/// Counters of one page.
struct TWynikStrony {
  std::int64_t wiersze = 0;       ///< rows read
  std::int64_t przetworzone = 0;  ///< rows handed to the binder
  std::int64_t odroczone = 0;     ///< rows left to the next page
  std::uint32_t ms = 0;           ///< time spent on the rows
  std::int64_t granica = 0;       ///< highest document id handled in this page
};

/// The paging of a document phase.
struct TOpisStron {
  TKursorStron kursor = TKursorStron::ZaOstatnim;
  /// Column holding the document id that orders the rows.
  std::string kolumnaId = "ID";
  /// Rows per page.
  std::int64_t rozmiar = kWierszyNaStrone;
  /// Sets the page query's text (with the row limit of the page) and parameters.
  std::function<void(db::Query&, const TStrona&)> przygotuj;
  /// Called as every page begins (also a page read again with more rows),
  /// before its query is set: what the phase counts per page starts anew.
  std::function<void()> nowaStrona;
  /// The next page is read on a source attachment of its own while this
  /// page's rows are handled (TOdczytStrony); the rows, their order and the
  /// lines stay the same. przygotuj and przygotujGranice must then do no more
  /// than set a query's text and parameters, from what stays the same for the
  /// whole phase: they are called for the next page, on another query, before
  /// this page's rows.
  bool odczytNaprzod = false;
  /// Sets a narrow query over the keys of the page's rows alone (same cursor,
  /// same filters), whose one column is the id of the page's last row (its
  /// "First 1 Skip <limit - 1>"). When given, it runs before each page and the
  /// page query gets that id as :GornaGranica, so that it reads the rows of its
  /// page only instead of every row after the cursor. No row (fewer rows left
  /// than the limit): :GornaGranica is the highest id there can be.
  std::function<void(db::Query&, const TStrona&)> przygotujGranice;
  /// Page lines, unless the run is stopping.
  std::function<void(const TWynikStrony&)> podsumowanieStrony;
  /// An empty page writes nothing after the query runner's lines.
  bool pustaStronaPomijana = false;
  /// An error while the page is opened or its rows are handled writes the
  /// interrupted page's lines (the counts reached, the time since the page
  /// began) before the rollback.
  bool podsumowanieStronyPrzyBledzie = false;
};

/// One branch of a page query's union, for its key query: the expression of
/// the document id, the FROM clause with its joins, and the whole condition a
/// row of the page meets in this branch (the branch's own and the page's).
struct TGalazKluczy {
  std::string id;
  std::string zrodlo;
  std::string warunek;
};

/// One branch of a page query's union as the page query writes it: the lines
/// of its FROM clause and its own condition; `dokument` is the alias of its
/// document table.
struct TGalazStrony {
  std::string dokument;
  std::vector<std::string> zrodlo;
  std::string warunek;
};

/// The branch in the page query: its FROM lines, then " WHERE " and its condition, then `koniec`.
std::string LinieGalezi(const TGalazStrony& g, const char* koniec = " ");
/// The branch in the key query: its condition and the page's (`warunekStrony`, on this branch's columns).
TGalazKluczy KluczGalezi(const TGalazStrony& g, std::string id, const std::string& warunekStrony);

/// The key query of a page (TOpisStron::przygotujGranice): the id of the row
/// `limit` in id order among the branches' rows. Each branch gives at most its
/// first `limit` ids, which always hold the `limit` lowest of them all. Each
/// branch also reads only ids up to :GranicaOkna (TStrona::oknoDo), its first
/// upper bound, so that the engine stops walking the ids there: when `limit`
/// rows are found below it, the `limit` lowest of all are among them.
std::string TekstGranicyStrony(const std::vector<TGalazKluczy>& galezie, std::int64_t limit);

namespace detail {

/// An error of the closing on its way past the phase's own error scope to the
/// caller (TOpisFazy::bledyZamknieciaDoWywolujacego); not a std::exception, so
/// no handler of the frame takes it.
struct TBladZamkniecia {
  std::exception_ptr blad;
};

bool hakPomija(TKontekstImportu& k, const TOpisFazy& opis);
void bladWiersza(TKontekstImportu& k, const TOpisFazy& opis, const std::exception& e);
void bladFazy(TKontekstImportu& k, const std::exception& e);
void zamknij(TKontekstImportu& k, const TOpisFazy& opis, const TWynikFazy& wynik, bool pustaLinia);
/// Title, before-hook and opening steps; false when the phase goes no further.
bool otworzFaze(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik);
/// The page's bound; false when a full page holds a single document and must
/// be read again with more rows.
bool granicaStrony(db::Query& q, int kolumna, const TOpisStron& strony, const TStrona& strona, TWynikStrony& s);
int kolumnaId(const db::Query& q, const TOpisStron& strony);
/// Runs the page's key query and binds its answer as the page query's
/// :GornaGranica; the id it found, none when fewer rows are left than the limit.
std::optional<std::int64_t> gornaGranica(db::Query& granica, db::Query& zapytanie, const TOpisStron& strony,
                                         const TStrona& strona);
/// The same with the key query already set: opens it (within the window up to
/// `oknoDo` first, then to the end when the window holds fewer rows than the
/// limit), binds its answer.
std::optional<std::int64_t> kluczStrony(db::Query& granica, db::Query& zapytanie, std::int64_t oknoDo);
/// Runs the phase body in the scope of the phase's own errors.
template <class F>
void wZakresieFazy(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik, F&& cialo) {
  if (!opis.bledyFazyZglaszaFaza) {
    cialo();
    return;
  }
  try {
    cialo();
  } catch (const TBladZamkniecia& z) {
    std::rethrow_exception(z.blad);
  } catch (const std::exception& e) {
    bladFazy(k, e);
    wynik.stan = TStanFazy::Bledna;
  }
}

/// Calls the binder; false when it says the row was left unfinished.
template <class Binder>
bool wywolaj(Binder& binder, db::Query& q) {
  if constexpr (std::is_same_v<std::invoke_result_t<Binder&, db::Query&>, bool>)
    return binder(q);
  else {
    binder(q);
    return true;
  }
}

/// The row loop, the one place that walks a source result: for each row the
/// stop test, the transaction start, the binder (or the deferral of a row
/// above the page's bound), the next row, the progress step and a commit every
/// 2000 handled rows (as far as the phase's options keep them). Returns false
/// when it left early (stop request, or a row the binder left unfinished).
template <class Binder>
bool wiersze(TKontekstImportu& k, db::Query& q, const TOpisFazy& opis, Binder& binder, int kolumnaOdroczenia,
             TWynikStrony& s) {
  const char* etykieta = opis.etykieta.c_str();
  while (!q.eof()) {
    if (k.Zatrzymano() && !opis.wierszeMimoZatrzymania) return false;
    if (opis.startujTransakcje) db::StartTransakcji(k.Crm.Transaction, etykieta);
    ++s.wiersze;
    bool obsluzony = false;
    if (kolumnaOdroczenia >= 0 && q.fieldAt(static_cast<std::size_t>(kolumnaOdroczenia)).asInt64() > s.granica) {
      ++s.odroczone;
    } else {
      if (!wywolaj(binder, q)) return false;
      ++s.przetworzone;
      obsluzony = true;
    }
    q.next();
    if (opis.krokPostepu && !opis.zapytanieBezposrednio) PostepKrok(k);
    if (obsluzony && opis.wierszyNaCommit > 0 && s.przetworzone % opis.wierszyNaCommit == 0)
      db::CommitTransakcji(k.Crm.Transaction, etykieta);
  }
  return true;
}

/// The row errors' scope: an error rolls back, is reported as "Wyjątek(1)",
/// the phase's own lines follow, the run stops; an error in that handling is
/// reported as "Wyjątek(2)".
template <class F, class PrzedBledem>
void wZakresieWierszy(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik, F&& cialo,
                      PrzedBledem&& przedBledem) {
  try {
    try {
      cialo();
    } catch (const std::exception& e) {
      wynik.stan = TStanFazy::Bledna;
      przedBledem();
      if (opis.bladWierszaZamyka) {
        zamknij(k, opis, wynik, false);
        bladFazy(k, e);
      } else {
        bladWiersza(k, opis, e);
      }
    }
  } catch (const std::exception& e) {
    wynik.stan = TStanFazy::Bledna;
    bladFazy(k, e);
  }
}

/// The end of a phase whose rows all went through: commit, the phase's own
/// step, then the closing.
void koniecWierszy(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik);
/// The end of a phase that left its rows early.
void wyjscie(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik);

}  // namespace detail

/// Runs one phase: binder(query) is called once per source row, the row being
/// the query's current one; it stores the record through the CRM, counts,
/// writes detail and rejection lines and fills the cache. A binder that
/// returns bool may return false to leave the phase as on a stop request (the
/// row was left unfinished because the run is stopping). An error from the
/// title, the query or a row rolls the CRM transaction back, is reported as
/// "Wyjątek(1): ...", sets the stop request and ends the phase; an error in
/// that handling is reported as "Wyjątek(2): ...". Errors of the hooks and of
/// the closing reach the caller unless bledyFazyZglaszaFaza.
template <class Binder>
TWynikFazy WykonajFaze(TKontekstImportu& k, db::Query& zapytanie, const TOpisFazy& opis, Binder&& binder) {
  TWynikFazy wynik;
  detail::wZakresieFazy(k, opis, wynik, [&] {
    if (!detail::otworzFaze(k, opis, wynik)) return;
    auto otworz = [&] {
      if (opis.poczatek) opis.poczatek();
      if (opis.przygotuj) opis.przygotuj(zapytanie);
      if (opis.zapytanieBezposrednio)
        zapytanie.open();
      else
        OtworzZapytanie(k, zapytanie, opis.prefiks, {}, [&] {
          if (!k.OdczytNaprzod.Wez(zapytanie)) zapytanie.open();
        });
      if (opis.poOtwarciu) opis.poOtwarciu();
    };
    if (opis.zapytanieWZakresieFazy) otworz();
    bool calosc = false;
    detail::wZakresieWierszy(
        k, opis, wynik,
        [&] {
          if (!opis.zapytanieWZakresieFazy) otworz();
          wynik.startWierszy = tickCount();
          TWynikStrony s;
          calosc = detail::wiersze(k, zapytanie, opis, binder, -1, s);
          wynik.wiersze = s.przetworzone;
          wynik.ms = ticksSince(wynik.startWierszy);
          if (calosc) db::CommitTransakcji(k.Crm.Transaction, opis.etykieta.c_str());
        },
        [] {});
    if (wynik.stan == TStanFazy::Bledna) return detail::wyjscie(k, opis, wynik);
    if (!calosc) {
      wynik.stan = TStanFazy::Zatrzymana;
      return detail::wyjscie(k, opis, wynik);
    }
    detail::koniecWierszy(k, opis, wynik);
  });
  return wynik;
}

/// Runs a document phase page by page: each page's query is set by
/// strony.przygotuj with the cursor and row limit, opened through the query
/// runner, and its rows go through the same row loop as WykonajFaze; a commit
/// and the page lines end each page, and pages follow while the last one was
/// full. A full page whose rows all belong to one document is read again with
/// twice the row limit, so that no document is ever split or read forever.
template <class Binder>
TWynikFazy WykonajFazeStronami(TKontekstImportu& k, db::Query& zapytanie, const TOpisFazy& opis,
                               const TOpisStron& strony, Binder&& binder) {
  TWynikFazy wynik;
  detail::wZakresieFazy(k, opis, wynik, [&] {
    if (!detail::otworzFaze(k, opis, wynik)) return;
    bool calosc = true;
    TWynikStrony s;
    bool stronaTrwa = false;  // the rows of a page are being handled
    std::uint32_t startStrony = 0;
    detail::wZakresieWierszy(
        k, opis, wynik,
        [&] {
          if (opis.poczatek) opis.poczatek();
          TStrona strona;
          strona.limit = strony.rozmiar;
          bool pelna = true;
          std::optional<db::Query> granica;
          if (strony.przygotujGranice)
            granica.emplace(zapytanie.transaction().attachment(), zapytanie.transaction());
          std::optional<TOdczytStrony> naprzod;
          if (strony.odczytNaprzod) naprzod.emplace(zapytanie, strony);
          while (pelna && calosc) {
            s = TWynikStrony{};
            startStrony = tickCount();
            stronaTrwa = true;
            if (strony.nowaStrona) strony.nowaStrona();
            std::optional<std::int64_t> klucz;  // the page's last id, as its key query found it
            if (strony.przygotuj) strony.przygotuj(zapytanie, strona);
            OtworzZapytanie(k, zapytanie, opis.prefiks, {}, [&] {
              if (naprzod && naprzod->wez(strona, klucz)) return;
              if (granica) klucz = detail::gornaGranica(*granica, zapytanie, strony, strona);
              zapytanie.open();
            });
            const int kolumna = detail::kolumnaId(zapytanie, strony);
            if (zapytanie.rowCount() == 0 && strony.pustaStronaPomijana && !klucz) break;
            if (!detail::granicaStrony(zapytanie, kolumna, strony, strona, s)) {
              strona.limit *= 2;
              continue;
            }
            pelna = static_cast<std::int64_t>(zapytanie.rowCount()) == strona.limit;
            if (!pelna && klucz) {
              // Rows up to the key went from the source between the two
              // queries: the page holds every row left up to it, and the
              // documents after it are still to come.
              s.granica = *klucz;
              pelna = true;
            }
            if (naprzod && pelna && !k.Zatrzymano()) {
              TStrona nastepna;
              nastepna.kursor = s.granica;
              nastepna.limit = strony.rozmiar;
              nastepna.numer = strona.numer + 1;
              nastepna.oknoDo = OknoNastepnejStrony(strona, s.granica);
              naprzod->zacznij(nastepna);
            }
            if (opis.poOtwarciu) opis.poOtwarciu();
            startStrony = tickCount();
            if (strona.numer == 0) wynik.startWierszy = startStrony;
            calosc = detail::wiersze(k, zapytanie, opis, binder,
                                     strony.kursor == TKursorStron::OdroczOstatni ? kolumna : -1, s);
            s.ms = ticksSince(startStrony);
            if (!calosc) break;
            db::CommitTransakcji(k.Crm.Transaction, opis.etykieta.c_str());
            stronaTrwa = false;
            if (!k.Zatrzymano()) {
              if (strony.podsumowanieStrony) strony.podsumowanieStrony(s);
              wynik.wiersze += s.przetworzone;
              wynik.ms += s.ms;
            }
            strona.oknoDo = OknoNastepnejStrony(strona, s.granica);
            strona.kursor = s.granica;
            strona.limit = strony.rozmiar;
            ++strona.numer;
          }
        },
        [&] {
          if (stronaTrwa && strony.podsumowanieStronyPrzyBledzie && strony.podsumowanieStrony) {
            s.ms = ticksSince(startStrony);
            strony.podsumowanieStrony(s);
          }
        });
    if (wynik.stan == TStanFazy::Bledna) return detail::wyjscie(k, opis, wynik);
    if (!calosc) {
      wynik.stan = TStanFazy::Zatrzymana;
      return detail::wyjscie(k, opis, wynik);
    }
    detail::koniecWierszy(k, opis, wynik);
  });
  return wynik;
}

/// A single-record import inside the caller's CRM transaction: the query
/// (set by opis.przygotuj) is opened directly (or its rows read ahead taken,
/// when it is the query read ahead), without the runner's lines,
/// hooks or titles; each of its rows (stop test, transaction start, binder)
/// goes as in WykonajFaze, but without progress steps and without any commit.
/// Errors are reported and stop the run as row errors; the rollback then also
/// discards the caller's uncommitted work. The records it rejects are not in
/// the counts of the phase that called it.
template <class Binder>
TStanFazy WykonajPojedynczo(TKontekstImportu& k, db::Query& zapytanie, const TOpisFazy& opis, Binder&& binder) {
  TRaportRekordow::TNaZadanie naZadanie(k.Rekordy);
  TWynikFazy wynik;
  detail::wZakresieWierszy(
      k, opis, wynik,
      [&] {
        if (opis.przygotuj) opis.przygotuj(zapytanie);
        if (!k.OdczytNaprzod.Wez(zapytanie)) zapytanie.open();
        if (opis.poOtwarciu) opis.poOtwarciu();
        for (; !zapytanie.eof(); zapytanie.next()) {
          if (k.Zatrzymano()) {
            wynik.stan = TStanFazy::Zatrzymana;
            return;
          }
          if (opis.startujTransakcje) db::StartTransakcji(k.Crm.Transaction, opis.etykieta.c_str());
          if (!detail::wywolaj(binder, zapytanie)) {
            wynik.stan = TStanFazy::Zatrzymana;
            return;
          }
          ++wynik.wiersze;
        }
      },
      [] {});
  return wynik.stan;
}

}  // namespace kerv::engine
