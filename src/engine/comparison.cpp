#include "engine/comparison.h"

#include "db/error.h"
#include "db/transaction.h"
#include "platform/cp1250.h"
#include "platform/ticks.h"

#include <algorithm>
#include <exception>

namespace kerv::engine {

namespace {

struct Teksty {
  std::string sortowanie = utf8ToCp1250("  Sortowanie wyników");
  std::string rekordow = utf8ToCp1250("    rekordów: ");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

void czas(TKontekstImportu& k, const char* prefiks, std::uint32_t start) {
  k.Log.DodajLog(prefiks + std::to_string(ticksSince(start)) + " ms");
}

int kolumna(const db::Query& q, const char* nazwa) {
  const int i = q.fieldIndex(nazwa);
  if (i < 0) throw db::DbError(std::string("the pairings query has no column ") + nazwa);
  return i;
}

/// The source ids, read through the query runner and sorted.
std::vector<std::string> idZrodla(TKontekstImportu& k, db::Query& q, const TOpisPorownania& opis) {
  q.close();
  if (opis.przygotujZrodlo) opis.przygotujZrodlo(q);
  OtworzZapytanie(k, q, "    ", "");
  std::vector<std::string> ids;
  ids.reserve(q.rowCount());
  for (q.first(); !q.eof(); q.next()) ids.push_back(q.fieldAt(0).asText());
  if (opis.kazdePowiazanieOsobno) {
    std::sort(ids.begin(), ids.end());
  } else {
    k.Log.DodajLog(teksty().sortowanie);
    const std::uint32_t t = tickCount();
    std::sort(ids.begin(), ids.end());
    czas(k, "  ", t);
  }
  q.close();
  return ids;
}

/// The CRM's pairings, sorted by source id, read in a transaction of their own.
std::vector<TPowiazanie> powiazania(TKontekstImportu& k, db::Query& q, const TOpisPorownania& opis) {
  const char* etykieta = opis.etykieta.c_str();
  db::StartTransakcji(k.Crm.Transaction, etykieta);
  k.Log.DodajLog(opis.pobieranieCrm);
  q.close();
  if (opis.przygotujCrm) opis.przygotujCrm(q);
  k.Log.DodajLog("    - otwieranie zapytania");
  std::uint32_t t = tickCount();
  q.open();  // fetches every row
  czas(k, "    ", t);
  k.Log.DodajLog("    - pobieranie danych");
  t = tickCount();
  q.first();
  czas(k, "    ", t);
  const auto n = static_cast<std::int32_t>(q.rowCount());
  k.Log.DodajLog(teksty().rekordow + std::to_string(n));
  PostepStart(k, 0, n);
  k.Log.DodajLog("  Przetwarzanie danych ...");
  const auto id = static_cast<std::size_t>(kolumna(q, "ID"));
  const auto idOut = static_cast<std::size_t>(kolumna(q, "IDOUT"));
  std::vector<TPowiazanie> p;
  p.reserve(q.rowCount());
  for (; !q.eof(); q.next()) p.push_back({q.fieldAt(idOut).asText(), q.fieldAt(id).asInt()});
  if (!opis.kazdePowiazanieOsobno) {
    k.Log.DodajLog(teksty().sortowanie);
    t = tickCount();
    std::stable_sort(p.begin(), p.end(),
                     [](const TPowiazanie& a, const TPowiazanie& b) { return a.idZrodla < b.idZrodla; });
    czas(k, "  ", t);
  }
  q.close();
  db::CommitTransakcji(k.Crm.Transaction, etykieta);
  return p;
}

}  // namespace

TWynikPorownania WykonajPorownanie(TKontekstImportu& k, db::Query& zrodlo, db::Query& crm,
                                   const TOpisPorownania& opis) {
  TWynikPorownania w;
  const char* etykieta = opis.etykieta.c_str();
  auto blad = [&](int numer, const std::exception& e) {
    w.stan = TStanFazy::Bledna;
    k.Zatrzymaj();
    try {
      db::RollbackTransakcji(k.Crm.Transaction, etykieta);
    } catch (const std::exception&) {
      // The connection is gone; the report of the error itself says more.
    }
    k.Log.ZglosBlad(TekstWyjatku(numer, e));
  };

  try {
    for (const auto& linia : opis.tytul) k.Log.DodajLog(linia);
    const std::vector<std::string> zrodla = idZrodla(k, zrodlo, opis);

    std::vector<TPowiazanie> crmowe;
    try {
      crmowe = powiazania(k, crm, opis);
    } catch (const std::exception& e) {
      blad(1, e);
      return w;
    }

    // The CRM records with a pairing still present in the source (none when
    // each pairing is judged on its own).
    std::vector<std::int32_t> wspolne;
    if (!opis.kazdePowiazanieOsobno) {
      k.Log.DodajLog(opis.budowanieWspolnych);
      std::uint32_t t = tickCount();
      for (const auto& p : crmowe)
        if (std::binary_search(zrodla.begin(), zrodla.end(), p.idZrodla)) wspolne.push_back(p.idCrm);
      czas(k, "  ", t);
      k.Log.DodajLog(teksty().sortowanie);
      t = tickCount();
      std::sort(wspolne.begin(), wspolne.end());
      czas(k, "  ", t);
    }
    auto zostaje = [&](const TPowiazanie& p) {
      return opis.kazdePowiazanieOsobno ? std::binary_search(zrodla.begin(), zrodla.end(), p.idZrodla)
                                        : std::binary_search(wspolne.begin(), wspolne.end(), p.idCrm);
    };

    k.Log.DodajLog(opis.budowanieDoArchiwizacji);
    if (opis.przedArchiwizacja) opis.przedArchiwizacja();
    const std::uint32_t t = tickCount();
    for (const auto& p : crmowe) {
      if (zostaje(p)) continue;
      db::StartTransakcji(k.Crm.Transaction, etykieta);
      if (opis.archiwizuj) opis.archiwizuj(p);
      ++w.zarchiwizowane;
    }
    if (opis.poArchiwizacji) opis.poArchiwizacji(w.zarchiwizowane);
    if (opis.zatwierdzPrzedPodsumowaniem) db::CommitTransakcji(k.Crm.Transaction, etykieta);
    czas(k, "  ", t);
    k.Log.DodajLog(opis.podsumowanie + std::to_string(w.zarchiwizowane) + opis.podsumowanieJednostka);
    if (!opis.zatwierdzPrzedPodsumowaniem) db::CommitTransakcji(k.Crm.Transaction, etykieta);
  } catch (const std::exception& e) {
    blad(2, e);
  }
  return w;
}

}  // namespace kerv::engine
