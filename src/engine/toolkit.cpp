/*
 * Carries the non-template half of the phase frame: the query runner with its timing lines, the
 * progress counter, the error report texts, the rate line and the text of a paged phase's key
 * query. The detail helpers are what WykonajFaze, WykonajFazeStronami and WykonajPojedynczo call:
 * otworzFaze before the rows, bladWiersza or bladFazy on errors, koniecWierszy or wyjscie after
 * them, and kluczStrony and granicaStrony around each page. All of them share the
 * TKontekstImportu: its log, its stop request, its CRM transaction and its Postep counter.
 */
#include "engine/toolkit.h"

#include "engine/host_messages.h"
#include "platform/cp1250.h"
#include "platform/formats.h"
#include "platform/window.h"

#include <limits>
#include <stdexcept>

namespace kerv::engine {

namespace {

// The function-local static converts the text to CP1250 once, on first use, and every later call
// returns the same string.
const std::string& tekstRekordow() {
  static const std::string s = utf8ToCp1250("rekordów: ");
  return s;
}

const std::string& tekstWyjatek() {
  static const std::string s = utf8ToCp1250("Wyjątek(");
  return s;
}

}  // namespace

void OtworzZapytanie(TKontekstImportu& k, db::Query& zapytanie, std::string_view prefiks, std::string_view tytul,
                     const std::function<void()>& otwarcie) {
  const std::string p(prefiks);
  // A total of 1 is set before the open so the host has a bar while the query opens; when the
  // query returns no rows, PostepStart below does nothing and this total of 1 stays.
  PostepStart(k, 0, 1);
  if (!tytul.empty()) k.Log.DodajLog(p + std::string(tytul));
  k.Log.DodajLog(p + "- otwieranie zapytania");
  std::uint32_t t = tickCount();
  if (otwarcie)
    otwarcie();
  else
    zapytanie.open();
  k.Log.DodajLog(p + std::to_string(ticksSince(t)) + " ms");
  k.Log.DodajLog(p + "- pobieranie danych");
  t = tickCount();
  zapytanie.first();
  k.Log.DodajLog(p + std::to_string(ticksSince(t)) + " ms");
  // The row count is narrowed to int32 because the progress messages carry that width.
  const auto wiersze = static_cast<std::int32_t>(zapytanie.rowCount());
  k.Log.DodajLog(p + tekstRekordow() + std::to_string(wiersze));
  PostepStart(k, 0, wiersze);
  k.Log.DodajLog(p + "- przetwarzanie danych");
}

void PostepStart(TKontekstImportu& k, std::int32_t pozycja, std::int32_t suma) {
  if (suma == 0) return;
  k.Postep.pozycja = pozycja;
  k.Postep.suma = suma;
  // With 1200 rows the step is 2, so PostepKrok posts every second position; with 300 rows the
  // step is 0, so it posts every position.
  k.Postep.krok = suma / 500;
  platform::sendMessage(k.OknoHosta(), KOMUNIKAT_POSTEP, POSTEP_SUMA, suma);
}

void PostepKrok(TKontekstImportu& k) {
  TPostep& p = k.Postep;
  ++p.pozycja;
  // The test against the total makes sure the last position is posted. With 1201 rows and a step
  // of 2, position 1201 is odd but is still posted.
  if (p.krok == 0 || p.pozycja % p.krok == 0 || p.pozycja == p.suma)
    platform::postMessageQueued(k.OknoHosta(), KOMUNIKAT_POSTEP, POSTEP_POZYCJA, p.pozycja);
}

std::string BrakKolumn(std::string_view tabela, const std::vector<std::string>& kolumny) {
  std::string s(tabela);
  // With {"USUNIETY","ARC"} this gives "TOWAR nie ma kolumn USUNIETY i ARC". Three columns read
  // "A, B i C": " i " comes before the last one and ", " before the others.
  s += kolumny.size() == 1 ? " nie ma kolumny " : " nie ma kolumn ";
  for (std::size_t i = 0; i < kolumny.size(); ++i) {
    if (i > 0) s += i + 1 == kolumny.size() ? " i " : ", ";
    s += kolumny[i];
  }
  return s;
}

std::string TekstWyjatku(int numer, const std::exception& e, std::string_view separator) {
  return TekstWyjatku(tekstWyjatek() + std::to_string(numer) + "): ", e, separator);
}

std::string TekstWyjatku(std::string_view poczatek, const std::exception& e, std::string_view separator) {
  // Our errors carry no help context, which reads as 0.
  return std::string(poczatek) + "0" + std::string(separator) + e.what();
}

void ZglosWyjatek(TKontekstImportu& k, std::string_view poczatek, const std::exception& e) {
  // The stop request is set before the host hears of the error.
  k.Zatrzymaj();
  k.Log.ZglosBlad(TekstWyjatku(poczatek, e));
}

void DodajLinieTempa(TKontekstImportu& k, std::int64_t wiersze, std::uint32_t ms, std::string_view jednostka,
                     std::string_view prefiks) {
  // A zero ms would divide by zero, so no line is written. 5 rows in 2000 ms give 2.5, which
  // rounds to 2 (ties go to even).
  if (ms == 0) return;
  const double tempo = static_cast<double>(wiersze) * 1000.0 / static_cast<double>(ms);
  k.Log.DodajLog(std::string(prefiks) + std::to_string(roundHalfEven(tempo)) + std::string(jednostka));
}

std::string LinieGalezi(const TGalazStrony& g, const char* koniec) {
  std::string s;
  // Every FROM line ends with CRLF, so the page query keeps its line layout.
  for (const std::string& l : g.zrodlo) s += l + "\r\n";
  return s + " WHERE " + g.warunek + koniec;
}

TGalazKluczy KluczGalezi(const TGalazStrony& g, std::string id, const std::string& warunekStrony) {
  std::string zrodlo;
  // Here the FROM lines are joined with nothing between them. The branch condition is put in
  // parentheses so that an OR inside it cannot bind with the page condition.
  for (const std::string& l : g.zrodlo) zrodlo += l;
  return {std::move(id), std::move(zrodlo), "(" + g.warunek + ") AND " + warunekStrony};
}

std::string TekstGranicyStrony(const std::vector<TGalazKluczy>& galezie, std::int64_t limit) {
  // Skip limit-1 picks the limit-th lowest id: for a limit of 10000 that is Skip 9999. A limit of
  // 0 or less gives Skip 0.
  std::string s = "Select First 1 Skip " + std::to_string(limit > 0 ? limit - 1 : 0) + " G.ID From (";
  for (std::size_t i = 0; i < galezie.size(); ++i) {
    const TGalazKluczy& g = galezie[i];
    if (i > 0) s += "\r\n Union All ";
    s += "\r\n Select ID From (Select First " + std::to_string(limit) + " " + g.id + " ID " + g.zrodlo + " WHERE " +
         g.id + " <= :GranicaOkna AND " + g.warunek + " ORDER BY 1)";
  }
  return s + ") G \r\n ORDER BY 1";
}

std::int64_t OknoNastepnejStrony(const TStrona& strona, std::int64_t granica) {
  // A cursor of 1000 and a bound of 1500 give a span of 500, so the window is 2500. A span of 0 or
  // less, or a window that would pass the int64 maximum, gives 0, which means no window.
  const std::int64_t rozpietosc = granica - strona.kursor;
  constexpr std::int64_t kNajwiecej = std::numeric_limits<std::int64_t>::max();
  if (rozpietosc <= 0 || rozpietosc > (kNajwiecej - granica) / 2) return 0;
  return granica + 2 * rozpietosc;
}

namespace detail {

bool hakPomija(TKontekstImportu& k, const TOpisFazy& opis) {
  // A negative hook index means the phase has no hooks. Otherwise only bit 0 of PrzedImportem's
  // answer means skip, and the message it fills is not used.
  if (opis.hak < 0) return false;
  std::string komunikat;
  return (k.PrzedImportem(opis.hak, komunikat) & 1) != 0;
}

bool otworzFaze(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik) {
  // The phase number is counted even when the hook skips the phase.
  ++k.NumerFazy;
  if (opis.tytulPrzedHakiem && !opis.tytul.empty()) k.Log.DodajLog(opis.tytul);
  if (hakPomija(k, opis)) {
    wynik.stan = TStanFazy::Pominieta;
    // The closing runs with no empty line, and the result keeps 0 rows.
    if (opis.zamknijPoPominieciu) zamknij(k, opis, wynik, false);
    return false;
  }
  if (!opis.tytulPrzedHakiem && !opis.tytul.empty()) k.Log.DodajLog(opis.tytul);
  if (opis.wstep) opis.wstep();
  return true;
}

void bladWiersza(TKontekstImportu& k, const TOpisFazy& opis, const std::exception& e) {
  // The rollback comes first, then the report, then the phase's own lines, so those lines follow
  // the report. The stop request is set last.
  db::RollbackTransakcji(k.Crm.Transaction, opis.etykieta.c_str());
  k.Log.ZglosBlad(opis.poczatekWyjatku.empty() ? TekstWyjatku(1, e, opis.separatorWyjatku)
                                               : TekstWyjatku(opis.poczatekWyjatku, e, opis.separatorWyjatku));
  if (opis.poBledzie) opis.poBledzie();
  k.Zatrzymaj();
}

void bladFazy(TKontekstImportu& k, const std::exception& e) {
  k.Zatrzymaj();
  k.Log.ZglosBlad(TekstWyjatku(2, e));
}

namespace {

/// Runs a step of the closing; with bledyZamknieciaDoWywolujacego its errors
/// are wrapped so that they pass the phase's own error scope.
template <class F>
void krokZamkniecia(const TOpisFazy& opis, F&& krok) {
  // Without the flag, closing errors go straight up. With it, they are wrapped so that
  // wZakresieFazy rethrows the original error instead of reporting it as Wyjątek(2).
  if (!opis.bledyZamknieciaDoWywolujacego) return krok();
  try {
    krok();
  } catch (...) {
    throw TBladZamkniecia{std::current_exception()};
  }
}

void zamknijKroki(TKontekstImportu& k, const TOpisFazy& opis, const TWynikFazy& wynik, bool pustaLinia) {
  // The commit happens even on a stopping run; the summary, the after-hook and the cache sort
  // happen only when the run is not stopping.
  db::CommitTransakcji(k.Crm.Transaction, opis.etykieta.c_str());
  if (!k.Zatrzymano()) {
    if (opis.podsumowanie && !opis.podsumowaniePoHaku) opis.podsumowanie(wynik);
    if (opis.hak >= 0) {
      std::string komunikat;
      k.PoImporcie(opis.hak, komunikat);
    }
    if (opis.podsumowanie && opis.podsumowaniePoHaku) opis.podsumowanie(wynik);
    if (opis.listaCache >= 0) k.Cache.UstawSortowanie(opis.listaCache, true);
    if (pustaLinia && opis.pustaLinia == TPustaLinia::ZPodsumowaniem) k.Log.DodajLog("");
  }
  if (pustaLinia && opis.pustaLinia == TPustaLinia::PoNormalnymKoncu) k.Log.DodajLog("");
}

}  // namespace

void zamknij(TKontekstImportu& k, const TOpisFazy& opis, const TWynikFazy& wynik, bool pustaLinia) {
  krokZamkniecia(opis, [&] { zamknijKroki(k, opis, wynik, pustaLinia); });
}

void koniecWierszy(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik) {
  // When poWierszach returns false the phase is Przerwana, and the closing is left out entirely.
  if (opis.poWierszach && !opis.poWierszach()) {
    wynik.stan = TStanFazy::Przerwana;
    return;
  }
  zamknij(k, opis, wynik, true);
}

void wyjscie(TKontekstImportu& k, const TOpisFazy& opis, TWynikFazy& wynik) {
  // Only a stopped phase can commit here. A failed phase has already rolled back, or has already
  // closed when bladWierszaZamyka is set.
  if (wynik.stan == TStanFazy::Zatrzymana && opis.zatwierdzPrzyZatrzymaniu)
    krokZamkniecia(opis, [&] { db::CommitTransakcji(k.Crm.Transaction, opis.etykieta.c_str()); });
}

int kolumnaId(const db::Query& q, const TOpisStron& strony) {
  const int i = q.fieldIndex(strony.kolumnaId);
  // A std::logic_error is a std::exception, so the row scope reports it as a row error.
  if (i < 0) throw std::logic_error("the page query has no column " + strony.kolumnaId);
  return i;
}

std::optional<std::int64_t> gornaGranica(db::Query& granica, db::Query& zapytanie, const TOpisStron& strony,
                                         const TStrona& strona) {
  strony.przygotujGranice(granica, strona);
  return kluczStrony(granica, zapytanie, strona.oknoDo);
}

std::optional<std::int64_t> kluczStrony(db::Query& granica, db::Query& zapytanie, std::int64_t oknoDo) {
  bool wOknie = false;
  // The window parameter is set to the maximum first. If oknoDo is too large for the column and
  // setInt throws, the query then reads to the end; an oknoDo of 0 also reads to the end.
  if (granica.hasParam("GranicaOkna")) {
    db::ParamRef okno = granica.param("GranicaOkna");
    okno.setIntMax();
    if (oknoDo > 0) {
      try {
        okno.setInt(oknoDo);
        wOknie = true;
      } catch (const std::exception&) {
        // beyond what the id column holds: to the end
      }
    }
  }
  auto szukaj = [&granica] {
    granica.open();
    std::optional<std::int64_t> id;
    if (!granica.eof() && !granica.fieldAt(0).isNull()) id = granica.fieldAt(0).asInt64();
    granica.close();
    return id;
  };
  // With a limit of 10000 and only 7000 rows up to the window's end, the windowed search finds no
  // row at Skip 9999, so it searches again with no window.
  std::optional<std::int64_t> id = szukaj();
  if (!id && wOknie) {
    // Fewer rows than the limit up to the window's end: the page may go further.
    granica.param("GranicaOkna").setIntMax();
    id = szukaj();
  }
  // When no id is found, fewer rows than the limit are left, and the page query reads all of them.
  db::ParamRef p = zapytanie.param("GornaGranica");
  if (id)
    p.setInt(*id);
  else
    p.setIntMax();
  return id;
}

bool granicaStrony(db::Query& q, int kolumna, const TOpisStron& strony, const TStrona& strona, TWynikStrony& s) {
  const std::size_t n = q.rowCount();
  // An empty page keeps its bound at the cursor, so the next cursor does not move.
  if (n == 0) {
    s.granica = strona.kursor;
    return true;
  }
  const auto id = static_cast<std::size_t>(kolumna);
  const std::int64_t pierwszy = q.fieldAt(id).asInt64();
  q.seek(n - 1);
  const std::int64_t ostatni = q.fieldAt(id).asInt64();
  q.first();
  const bool pelna = static_cast<std::int64_t>(n) == strona.limit;
  // A full page whose first and last ids are equal holds a single document; the caller reads it
  // again with twice the limit, for example 20000 rows for a document of 15000.
  if (pelna && pierwszy == ostatni) return false;
  // Under OdroczOstatni a full page with ids up to 200 gets a bound of 199. Its rows with id 200
  // are deferred, and the next page reads ids above 199. q.first() before this puts the query back
  // on its first row for the row loop.
  s.granica = (pelna && strony.kursor == TKursorStron::OdroczOstatni) ? ostatni - 1 : ostatni;
  return true;
}

}  // namespace detail

}  // namespace kerv::engine
