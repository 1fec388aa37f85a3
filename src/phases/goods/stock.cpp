#include "phases/goods/stock.h"

#include "db/error.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/goods/goods.h"
#include "phases/master/warehouses.h"
#include "platform/cp1250.h"
#include "platform/formats.h"
#include "platform/ticks.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujStanyMagazynowe";
constexpr std::size_t kLiczbaWejscSP = 15;

/// The phase's texts with Polish letters, in CP1250.
struct Teksty {
  std::string rozpoczynam = utf8ToCp1250("Rozpoczynam import stanów magazynowowych...");
  std::string naglowekSzczegolow =
      utf8ToCp1250("Id towaru R / Skrót R / Magazyn R / Ilość R / Id towaru G / Id stanu G");
  std::string usuwanie = utf8ToCp1250("Usuwanie nieaktualnych wpisów dotyczących stanów magazynowowych...");
  std::string usunieto = utf8ToCp1250(" - usunięto ");
  std::string pominieto = utf8ToCp1250(", pominięto: ");
  std::string ktoryOdpowiada = utf8ToCp1250(" który odpowiada innemu towarowi w Kerv SQL");
  std::string bladUsuwania = utf8ToCp1250("W czasie usuwania wystąpił wyjątek: ");
  std::string zakres = utf8ToCp1250("- tylko stany oddziału ");
  std::string zakresKoniec = utf8ToCp1250(" i towarów tego importu (STANYMAG.IDODDZIALU, STANYMAG.IDTOWAR)");
  std::string bezUsuwania = utf8ToCp1250(
      "Usuwanie nieaktualnych stanów magazynowych pominięte: bez oddziału i towaru stanu usunięte zostałyby stany "
      "innych oddziałów i importów (");
  std::string tempo = utf8ToCp1250(" dokumentów/s");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

struct Liczniki {
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0, pominiete = 0, odrzucone = 0, wiersze = 0;
};

/// The row steps shared by both entries for the query's current row. Returns
/// false when the run is stopping and the row was left unfinished. In the full
/// import `wyprodukowane` collects the CRM stock ids; the single entry passes null.
bool przetworzWiersz(TKontekstImportu& k, const db::Query& q, const TKolumnyStanu& c, Liczniki& l,
                     std::vector<std::int32_t>* wyprodukowane, TWynikStanu& w) {
  ++l.wiersze;
  TStanMag s;
  const std::int32_t idZrodlowy = q.fieldAt(c.idTowaru).asInt();
  s.IdTowaru = ImportujTowary(k, idZrodlowy);
  // A failed import of the good has rolled the CRM transaction back and
  // reported itself; writing its stock now would only start a new one.
  if (k.Zatrzymano()) return false;
  WypelnijStan(s, q, c);
  k.Cache.Znajdz(kListaMagazynow, q.fieldAt(c.magnum).asInt64(), s.IdMagazynu);

  w = ZapiszStan(k.Crm.IBSPSM2, s, k.Opcje);

  if (wyprodukowane && w.idStanu > 0) wyprodukowane->push_back(w.idStanu);
  if (w.idTowaru > 0 && s.IdTowaru == -1 && w.akcja < 3) k.Cache.Dodaj(0, idZrodlowy, w.idTowaru);

  const std::string szczegol = s.IdTowaruZrodlowy + "/" + s.SkrotNazwy + "/" + s.NumerMagazynu + "/" +
                               formatGeneral(s.Ilosc) + "/" + std::to_string(w.idTowaru) + "/" +
                               std::to_string(w.idStanu);
  switch (w.akcja) {
    case SM_NOWY:
      ++l.nowe;
      k.Log.DodajLogSzczegolowy("DOD: " + szczegol);
      break;
    case SM_BEZ_ZMIAN:
      ++l.stare;
      k.Log.DodajLogSzczegolowy("STA: " + szczegol);
      break;
    case SM_ZMIENIONY:
      ++l.zaktualizowane;
      k.Log.DodajLogSzczegolowy("AKT: " + szczegol);
      break;
    case SM_POMINIETY:
      ++l.pominiete;
      k.Log.DodajLogSzczegolowy("SM POM: " + szczegol);
      k.Log.DodajOdrzut("POM: " + szczegol);
      k.Rekordy.Zglos(engine::TRekord::Pominiety("crm-skipped")
                          .Zrodlo("GM_MAGAZYN", s.IdTowaruZrodlowy + "/" + s.NumerMagazynu)
                          .Crm(w.idStanu)
                          .Nazwa(s.NazwaTowaru)
                          .Tekst("POM: " + szczegol));
      break;
    case SM_ODRZUCONY: {
      ++l.odrzucone;
      k.Log.DodajLogSzczegolowy("SM ODR: " + s.NazwaTowaru + " " + s.IndeksKatalogowy);
      const std::string tekst = "Towar \"" + s.NazwaTowaru + "\" z magazynu \"" + s.NumerMagazynu +
                                "\" ma taki sam kod towaru \"" + s.SkrotNazwy + "\"jak towar Velto o id:" +
                                std::to_string(w.idTowaru) + teksty().ktoryOdpowiada;
      k.Log.DodajOdrzut(tekst);
      k.Rekordy.Zglos(engine::TRekord::Odrzucony("same-code")
                          .Zrodlo("GM_MAGAZYN", s.IdTowaruZrodlowy + "/" + s.NumerMagazynu)
                          .Crm(w.idTowaru)
                          .Nazwa(s.NazwaTowaru)
                          .Tekst(tekst));
      break;
    }
    default:
      break;  // the CRM's own codes: nothing to count
  }
  return true;
}

std::int32_t importujWszystkie(TKontekstImportu& k) {
  if (!k.Opcje.ImportStanow) return -1;
  Liczniki l;
  std::vector<std::int32_t> wyprodukowane;
  std::optional<TKolumnyStanu> c;
  TWynikStanu w;
  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  o.hak = engine::HAK_STANYMAG;
  o.bledyFazyZglaszaFaza = true;
  o.tytul = teksty().rozpoczynam;
  o.wstep = [&k] { k.Log.DodajLog("Stany magazynowe..."); };
  o.przygotuj = [&k](db::Query& q) {
    q.close();
    q.setSql(TekstZapytaniaStanow(ListaIdMagazynow(k), false));
  };
  o.poOtwarciu = [&] {
    k.Log.DodajLogSzczegolowy(teksty().naglowekSzczegolow);
    c.emplace(k.Zrodlo.quPytanie);
  };
  // The clean-up of stale stock rows; an empty result deletes nothing: it more
  // likely means a selection or source gone wrong than a stock that has
  // vanished everywhere.
  o.poWierszach = [&] {
    if (wyprodukowane.empty()) return true;
    try {
      UsunNieaktualneStany(k, std::move(wyprodukowane));
    } catch (const std::exception& e) {
      db::RollbackTransakcji(k.Crm.Transaction, kEtykieta);
      k.Log.ZglosBlad(teksty().bladUsuwania + e.what());
      k.Zatrzymaj();
      return false;
    }
    return true;
  };
  o.podsumowaniePoHaku = true;
  o.podsumowanie = [&k, &l](const engine::TWynikFazy& wynik) {
    k.Log.DodajLog("  Nowych: " + std::to_string(l.nowe) + ", starych: " + std::to_string(l.stare) +
                   ", odrzucono: " + std::to_string(l.odrzucone) +
                   ", zaktualizowanych: " + std::to_string(l.zaktualizowane) + teksty().pominieto +
                   std::to_string(l.pominiete));
    // The rate counts the clean-up in.
    engine::DodajLinieTempa(k, l.wiersze, ticksSince(wynik.startWierszy), teksty().tempo, "  ");
  };
  engine::WykonajFaze(k, k.Zrodlo.quPytanie, o,
                      [&](const db::Query& q) { return przetworzWiersz(k, q, *c, l, &wyprodukowane, w); });
  return -1;
}

std::int32_t importujJeden(TKontekstImportu& k, std::int32_t idTowaru) {
  std::int32_t wynik = -1;
  // A query of its own rather than the module's general one: the callers of
  // the single-good import (pictures) may be iterating over that one.
  db::Query q(k.Zrodlo.dbKervSQL, k.Zrodlo.KervSQLT);
  std::optional<TKolumnyStanu> c;
  Liczniki l;
  TWynikStanu w;
  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  o.przygotuj = [&k, idTowaru](db::Query& z) {
    z.setSql(TekstZapytaniaStanow(ListaIdMagazynow(k), true));
    z.param("IDTOWAR").setInt(idTowaru);
  };
  o.poOtwarciu = [&] { c.emplace(q); };
  const engine::TStanFazy stan = engine::WykonajPojedynczo(k, q, o, [&](const db::Query& z) {
    if (!przetworzWiersz(k, z, *c, l, nullptr, w)) return false;
    wynik = w.idTowaru;
    return true;
  });
  return stan == engine::TStanFazy::Bledna ? -1 : wynik;
}

}  // namespace

TKolumnyStanu::TKolumnyStanu(const db::Query& q)
    : idTowaru(idx(q, "ID_TOWAR")), skrot(idx(q, "SKROT")), nazwa(idx(q, "NAZWA")), stanMin(idx(q, "STANMIN")),
      magnum(idx(q, "MAGNUM")), numer(idx(q, "NUMER")), ilosc(idx(q, "ILOSCMAG")) {}

std::size_t TKolumnyStanu::idx(const db::Query& q, std::string_view nazwa) {
  const int i = q.fieldIndex(nazwa);
  if (i < 0) throw db::DbError("the stock query has no column " + std::string(nazwa));
  return static_cast<std::size_t>(i);
}

void WypelnijStan(TStanMag& s, const db::Query& q, const TKolumnyStanu& c) {
  s.SkrotNazwy = trim(q.fieldAt(c.skrot).asText());
  s.IndeksKatalogowy = s.SkrotNazwy;
  s.IdTowaruZrodlowy = std::to_string(q.fieldAt(c.idTowaru).asInt());
  s.Lokalizacja.clear();
  s.Ilosc = q.fieldAt(c.ilosc).asDouble();
  s.StanMin = q.fieldAt(c.stanMin).asDouble();
  s.NumerMagazynu = trim(q.fieldAt(c.numer).asText());
  s.NazwaTowaru = trim(q.fieldAt(c.nazwa).asText());
}

TWynikStanu ZapiszStan(db::StoredProc& sp, const TStanMag& s, const db::TOpcjeGImp& o) {
  engine::TWiazanie b(sp, kLiczbaWejscSP);
  b.i(kIdSystemu);                                 // AIDSYSTEM
  b.i(o.IDODDZIALU);                               // AIDODDZIALU
  b.i(kTabelaTowarow);                             // AIDTABELITOWARY
  b.i(kTabelaTowarow);                             // AIDTABELITOWARYZEW
  b.s(cut(s.IdTowaruZrodlowy, 100));               // AIDTOWARZEW
  b.s(upperCase(cut(s.IndeksKatalogowy, 50)));     // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                             // AWERSJAZRODLA
  b.s(upperCase(cut(s.SkrotNazwy, 30)));           // ASKROTNAZWY
  b.i(s.IdTowaru);                                 // AIDTOWAR
  b.i(s.IdMagazynu);                               // AIDMAGAZYN
  b.d(s.Ilosc);                                    // AILOSC
  b.d(s.StanMin);                                  // ASTANMIN
  b.s(cut(s.Lokalizacja, 100));                    // ALOKALIZACJA
  b.i(o.OPCJEIMPORTU);                             // AOPCJE_IMPORTU
  b.i(o.OPCJEAKTUALIZACJI);                        // AOPCJE_AKTUALIZACJI
  sp.execute();
  TWynikStanu w;
  w.akcja = sp.output("OAKCJA").asInt();
  w.idTowaru = sp.output("OIDTOWAR").asInt();
  w.idStanu = sp.output("OIDSTANU").asInt();
  return w;
}

std::string TekstZapytaniaStanow(const std::string& listaId, bool jedenTowar) {
  // The good is chosen by T.ID, not by M.ID_TOWAR: a filter on the right side
  // of the LEFT JOIN cannot pick the good through its key, so every good would
  // be read for one. The rows are the same, since the warehouse filter keeps
  // only goods with stock rows, whose M.ID_TOWAR is T.ID.
  if (jedenTowar)
    return "  SELECT T.ID ID_TOWAR, T.SKROT, T.NAZWA, T.STANMIN, M.MAGNUM, MG.NUMER, SUM(M.ILOSC) ILOSCMAG \r\n"
           "  FROM GM_TOWARY T \r\n"
           "  LEFT JOIN GM_MAGAZYN M ON T.ID = M.ID_TOWAR \r\n"
           "  LEFT JOIN GM_MAGAZYNY MG ON MG.ID = M.MAGNUM \r\n"
           "  WHERE T.ID = :IDTOWAR \r\n"
           "  AND M.MAGNUM IN (" +
           listaId +
           ") \r\n"
           "  GROUP BY T.ID, T.SKROT, T.NAZWA, T.STANMIN, M.MAGNUM, MG.NUMER";
  // "M.MAGNUM + 0": each good's stock rows come through the first column of
  // the (ID_TOWAR, MAGNUM) key in one probe, not in one probe per warehouse.
  return "SELECT\n"
         "  T.ID ID_TOWAR, T.SKROT, T.NAZWA, T.STANMIN, M.MAGNUM, MG.NUMER, SUM(M.ILOSC) ILOSCMAG \n"
         "FROM GM_TOWARY T \n"
         "LEFT JOIN GM_MAGAZYN M ON T.ID = M.ID_TOWAR \n"
         "LEFT JOIN GM_MAGAZYNY MG ON MG.ID = M.MAGNUM \n"
         "WHERE M.MAGNUM + 0 IN (" +
         listaId +
         ") \n"
         "GROUP BY T.ID, T.SKROT, T.NAZWA, T.STANMIN, M.MAGNUM, MG.NUMER\n"
         "ORDER BY M.MAGNUM ";
}

std::string TekstZapytaniaStanowKonfiguracji() {
  // "+ 0" keeps the optimizer off the pairing key (system, version, table, id):
  // that key matches every good of the configuration, so probing it for each
  // stock row costs as much as the whole clean-up should. The pairing's
  // CRM-side index finds the few rows of one good instead.
  return "SELECT S.ID FROM STANYMAG S\n"
         "WHERE S.IDODDZIALU = :IDODDZIALU\n"
         "AND EXISTS (SELECT 1 FROM IMPEKSP IE\n"
         "  WHERE IE.IDLICZ = S.IDTOWAR AND IE.IDTABELI = " +
         std::to_string(kTabelaTowarow) + " AND IE.IDTABELIOUT = " + std::to_string(kTabelaTowarow) +
         "\n  AND IE.IDSYSTEMOUT + 0 = " + std::to_string(kIdSystemu) + " AND IE.WERSJAZRODLA = :WERSJAZRODLA)";
}

void UsunNieaktualneStany(engine::TKontekstImportu& k, std::vector<std::int32_t> wyprodukowane) {
  // The clean-up keeps to this configuration's rows by the branch and the good
  // of a stock row, which not every CRM is known to have. Without them it
  // could not tell other branches' and other imports' rows from stale ones of
  // this import: it is left out rather than deleting those.
  const std::vector<std::string> brak = k.MetadaneCrm.missingColumns("STANYMAG", {"IDODDZIALU", "IDTOWAR"});
  if (!brak.empty()) {
    k.Log.DodajLog(teksty().bezUsuwania + engine::BrakKolumn("STANYMAG", brak) + ")");
    return;
  }
  k.Log.DodajLog(teksty().usuwanie);
  k.Log.DodajLog("- przetworzono " + std::to_string(wyprodukowane.size()) + " pozycji w Velto");
  k.Log.DodajLog(teksty().zakres + std::to_string(k.Opcje.IDODDZIALU) + teksty().zakresKoniec);
  std::sort(wyprodukowane.begin(), wyprodukowane.end());
  db::StartTransakcji(k.Crm.Transaction);

  // Only the rows of this configuration: other branches and other imports
  // keep theirs, whatever this run produced.
  db::Query& stany = k.Crm.QueryW;
  stany.close();
  stany.setSql(TekstZapytaniaStanowKonfiguracji());
  stany.param("IDODDZIALU").setInt(k.Opcje.IDODDZIALU);
  stany.param("WERSJAZRODLA").setInt(k.Opcje.WERSJAZRODLA);
  stany.open();

  std::vector<std::int32_t> doUsuniecia;
  auto usun = [&k, &doUsuniecia] {
    std::string sql = "DELETE FROM STANYMAG WHERE ID IN (";
    for (std::size_t i = 0; i < doUsuniecia.size(); ++i) {
      if (i) sql += ",";
      sql += std::to_string(doUsuniecia[i]);
    }
    sql += ")";
    db::Query& q = k.Crm.Query;
    q.close();
    q.setSql(std::move(sql));
    q.execute();
    k.Log.DodajLog(teksty().usunieto + std::to_string(doUsuniecia.size()));
    doUsuniecia.clear();
  };
  for (; !stany.eof(); stany.next()) {
    const std::int32_t id = stany.fieldAt(0).asInt();
    if (std::binary_search(wyprodukowane.begin(), wyprodukowane.end(), id)) continue;
    doUsuniecia.push_back(id);
    if (doUsuniecia.size() >= kPartiaUsuwania) usun();
  }
  stany.close();
  if (!doUsuniecia.empty()) usun();
  db::CommitTransakcji(k.Crm.Transaction);
}

std::int32_t ImportujStanyMagazynowe(engine::TKontekstImportu& k, std::int32_t AIdTowaru) {
  return AIdTowaru == -1 ? importujWszystkie(k) : importujJeden(k, AIdTowaru);
}

}  // namespace kerv::phases
