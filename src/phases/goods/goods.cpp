#include "phases/goods/goods.h"

#include "db/error.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/goods/stock.h"
#include "phases/master/warehouses.h"
#include "platform/cp1250.h"

#include <exception>
#include <optional>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujTowary";
constexpr std::size_t kLiczbaWejscSP = 50;

/// The phase's texts with Polish letters, in CP1250.
struct Teksty {
  std::string rozpoczynam = utf8ToCp1250("Rozpoczynam import towarów...");
  std::string importTowarow = utf8ToCp1250("Import towarów...");
  std::string tempo = utf8ToCp1250(" towarów/s");
  std::string ktoryOdpowiada = utf8ToCp1250(" który odpowiada innemu towarowi w Kerv SQL");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

int bit(int n, std::int32_t value) { return db::bitUstawiony(n, value) ? 1 : 0; }

/// Replaces the query's text only when it changes (ignoring blanks at both
/// ends), so that a repeated text keeps its prepared statement.
void ustawTekst(db::Query& q, const std::string& tekst) {
  if (trim(q.sql()) != trim(tekst)) q.setSql(tekst);
}

struct Liczniki {
  std::int64_t nowe = 0, stare = 0, odrzucone = 0, zaktualizowane = 0;
};

/// The rate's value + "%" from STAWKI of the configuration database, or empty
/// without that database or for a rate id it does not hold. The rates are few:
/// they are read once per phase (the goods phase, or the phase whose rows
/// import single goods) and looked up for every good.
std::string stawkaVat(TKontekstImportu& k, std::int32_t idStawki) {
  if (!k.Opcje.MaBazeKonfig || !k.ZapytanieKonfiguracji) return {};
  if (k.FazaStawekVat != k.NumerFazy) {
    k.StawkiVat.clear();
    k.FazaStawekVat.reset();
    db::Query& q = *k.ZapytanieKonfiguracji;
    q.close();
    ustawTekst(q, "SELECT * FROM STAWKI ORDER BY ID");
    q.open();
    const int iId = q.fieldIndex("ID"), iWartosc = q.fieldIndex("WARTOSC");
    if (iId >= 0 && iWartosc >= 0)
      for (; !q.eof(); q.next())  // the first row of an id wins, as a search in id order finds it
        k.StawkiVat.emplace(q.fieldAt(static_cast<std::size_t>(iId)).asInt(),
                            q.fieldAt(static_cast<std::size_t>(iWartosc)).asText() + "%");
    q.close();
    k.FazaStawekVat = k.NumerFazy;
  }
  const auto it = k.StawkiVat.find(idStawki);
  return it == k.StawkiVat.end() ? std::string() : it->second;
}

std::string tekstOdrzutu(const TTowar& t, std::int32_t idTowaru) {
  return "Towar z Kerv SQL\"" + t.Nazwa + "\" o IDKERV:" + t.IdZrodlowy + " z magazynu \"" + t.Magazyn +
         "\" ma taki sam indeks katalogowy \"" + t.SkrotNazwy + "\"jak towar Velto o id:" +
         std::to_string(idTowaru) + teksty().ktoryOdpowiada;
}

/// The row steps shared by both entries, for the query's current row: reset,
/// record, VAT, description, procedure, outcome. `indeks` keeps
/// the catalogue index for the error report's detail line.
TWynikTowaru przetworzWiersz(TKontekstImportu& k, const db::Query& q, const TKolumnyTowaru& c, Liczniki& l,
                             std::string& indeks) {
  const db::TOpcjeGImp& o = k.Opcje;
  TTowar t;
  t.Resetuj(o);
  indeks = q.fieldAt(c.skrot).asText();
  WypelnijTowar(t, q, c, o);
  const std::int64_t id = q.fieldAt(c.id).asInt64();
  t.Vat = stawkaVat(k, q.fieldAt(c.stawkaVat).asInt());

  const TWynikTowaru w = ZapiszTowar(k.Crm.IBSPTW, t, o);
  const std::string szczegol = t.Nazwa + " " + t.IndeksKatalogowy;
  switch (w.akcja) {
    case TW_NOWY:
    case TW_BEZ_ZMIAN:
    case TW_ZMIENIONY:
      k.Cache.Dodaj(0, id, w.idTowaru);
      if (w.akcja == TW_NOWY) {
        ++l.nowe;
        k.Log.DodajLogSzczegolowy("DOD: " + szczegol);
      } else if (w.akcja == TW_BEZ_ZMIAN) {
        ++l.stare;
        k.Log.DodajLogSzczegolowy("STA: " + szczegol);
      } else {
        ++l.zaktualizowane;
        k.Log.DodajLogSzczegolowy("AKT: " + szczegol);
      }
      break;
    case TW_ODRZUCONY: {
      ++l.odrzucone;
      k.Log.DodajLogSzczegolowy("TW ODR: " + szczegol);
      const std::string tekst = tekstOdrzutu(t, w.idTowaru);
      k.Log.DodajOdrzut(tekst);
      k.Rekordy.Zglos(engine::TRekord::Odrzucony("same-index")
                          .Zrodlo("GM_TOWARY", t.IdZrodlowy)
                          .Crm(w.idTowaru)
                          .Nazwa(t.Nazwa)
                          .Tekst(tekst));
      break;
    }
    default:
      break;  // the CRM's own codes: nothing to count
  }
  return w;
}

db::Query& zapytanieTowarow(TKontekstImportu& k) {
  if (!k.ZapytanieTowarow) throw db::DbError("the goods query has not been created");
  return *k.ZapytanieTowarow;
}

/// The frame's description shared by both entries: the query, and the
/// catalogue index of the current good as a detail line after an error report.
engine::TOpisFazy opisFazy(TKontekstImportu& k, const std::string& indeks, std::int32_t idTowaru) {
  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  o.przygotuj = [&k, idTowaru](db::Query& q) {
    q.close();
    ustawTekst(q, TekstZapytaniaTowarow(k.Opcje, ListaIdMagazynow(k), idTowaru != -1));
    if (idTowaru != -1) q.param("AID_ARTYKULU").setInt(idTowaru);
  };
  o.poBledzie = [&k, &indeks] { k.Log.DodajLogSzczegolowy(indeks); };
  return o;
}

std::int32_t importujWszystkie(TKontekstImportu& k) {
  if (!k.Opcje.ImportTowarow) return -1;
  Liczniki l;
  std::string indeks;
  std::optional<TKolumnyTowaru> c;
  engine::TOpisFazy o = opisFazy(k, indeks, -1);
  o.hak = engine::HAK_TOWARY;
  o.bledyFazyZglaszaFaza = true;
  o.tytul = teksty().rozpoczynam;
  o.wstep = [&k] { k.Log.DodajLog(teksty().importTowarow); };
  o.prefiks = "    ";
  o.poOtwarciu = [&] {
    k.Log.DodajLogSzczegolowy("Twr_Nazwa/Twr_Kod");
    c.emplace(zapytanieTowarow(k));
  };
  o.podsumowaniePoHaku = true;
  o.podsumowanie = [&k, &l](const engine::TWynikFazy& w) {
    k.Log.DodajLog("Nowych: " + std::to_string(l.nowe) + ", starych: " + std::to_string(l.stare) +
                   ", odrzutow: " + std::to_string(l.odrzucone) +
                   ", zaktualizowanych: " + std::to_string(l.zaktualizowane));
    engine::DodajLinieTempa(k, w.wiersze, w.ms, teksty().tempo);
  };
  o.listaCache = 0;
  engine::WykonajFaze(k, zapytanieTowarow(k), o,
                      [&](const db::Query& q) { przetworzWiersz(k, q, *c, l, indeks); });
  return -1;
}

std::int32_t importujJeden(TKontekstImportu& k, std::int32_t idTowaru) {
  std::int32_t wynik = -1;
  if (k.Cache.Znajdz(0, idTowaru, wynik)) return wynik;
  wynik = -1;
  std::string indeks;
  Liczniki l;
  const engine::TStanFazy stan =
      engine::WykonajPojedynczo(k, zapytanieTowarow(k), opisFazy(k, indeks, idTowaru), [&](const db::Query& q) {
    const TWynikTowaru w = przetworzWiersz(k, q, TKolumnyTowaru(q), l, indeks);
    if (w.akcja == TW_NOWY || w.akcja == TW_BEZ_ZMIAN || w.akcja == TW_ZMIENIONY) {
      // The caller needs the id whether or not stock is imported in this
      // run; the stock of the good follows at once only when no full stock
      // import will bring it.
      wynik = w.idTowaru;
      if (!k.Opcje.ImportStanow) {
        ImportujStanyMagazynowe(k, idTowaru);
        // A failed stock import has rolled the good back with the rest.
        if (k.Zatrzymano()) wynik = -1;
      }
    }
  });
  return stan == engine::TStanFazy::Bledna ? -1 : wynik;
}

}  // namespace

void TTowar::Resetuj(const db::TOpcjeGImp& o) {
  *this = TTowar{};
  IdFormuly = 0;
  Handlowy = bit(15, o.OPCJEIMPORTU);
  Promocyjny = bit(16, o.OPCJEIMPORTU);
  Serwisowy = bit(17, o.OPCJEIMPORTU);
  Produkcyjny = bit(18, o.OPCJEIMPORTU);
  Produkt = bit(19, o.OPCJEIMPORTU);
  IdFormulyGwar = -1;
  IdGwarancji = -1;
  IdRodzaju = -1;
}

TKolumnyTowaru::TKolumnyTowaru(const db::Query& q)
    : id(idx(q, "ID_TOWARU")), kodKreskowy(idx(q, "KOD_KRESKOWY")), skrot(idx(q, "SKROT")), nazwa(idx(q, "NAZWA")),
      pkwiu(idx(q, "PKWIU")), skrot2(idx(q, "SKROT2")), wagab(idx(q, "WAGAB")), grupa(idx(q, "GRUPATOWAROWA")),
      stawkaVat(idx(q, "STAWKAVAT")), jm(idx(q, "JM")), stanMin(idx(q, "STANMIN")), rabat(idx(q, "RABAT1")),
      tekst(idx(q, "TEKST")), cenaHurt1(idx(q, "CenaHurt1")), cenaHurt2(idx(q, "CenaHurt2")),
      cenaHurt3(idx(q, "CenaHurt3")), cenaHurt4(idx(q, "CenaHurt4")), cenaDetal(idx(q, "CenaDetal")),
      ilosc(idx(q, "Ilosc")), cenaZakupu(idx(q, "CENAZAKUPU")) {}

std::size_t TKolumnyTowaru::idx(const db::Query& q, std::string_view nazwa) {
  const int i = q.fieldIndex(nazwa);
  if (i < 0) throw db::DbError("the goods query has no column " + std::string(nazwa));
  return static_cast<std::size_t>(i);
}

void WypelnijTowar(TTowar& t, const db::Query& q, const TKolumnyTowaru& c, const db::TOpcjeGImp& o) {
  t.IdZrodlowy = std::to_string(q.fieldAt(c.id).asInt64());
  t.IndeksKatalogowy = q.fieldAt(c.skrot).asText();
  t.SkrotNazwy = t.IndeksKatalogowy;
  t.Kod = q.fieldAt(c.skrot2).asText();
  t.Nazwa = replaceLineBreaks(q.fieldAt(c.nazwa).asText(), " ");
  t.CenaDetal = q.fieldAt(c.cenaDetal).asDouble();
  t.Cena1 = q.fieldAt(c.cenaHurt1).asDouble();
  t.Cena2 = q.fieldAt(c.cenaHurt2).asDouble();
  t.Cena3 = q.fieldAt(c.cenaHurt3).asDouble();
  t.Cena4 = q.fieldAt(c.cenaHurt4).asDouble();
  t.CenaZakupu = q.fieldAt(c.cenaZakupu).asDouble();
  t.Ilosc = q.fieldAt(c.ilosc).asDouble();
  t.StanMin = q.fieldAt(c.stanMin).asDouble();
  t.Masa = q.fieldAt(c.wagab).asDouble();
  t.MaxRabat = q.fieldAt(c.rabat).asDouble();
  t.Klasyfikacja = q.fieldAt(c.pkwiu).asText();
  t.KodKreskowy = q.fieldAt(c.kodKreskowy).asText();
  t.GrupaTowarowa = q.fieldAt(c.grupa).asText();
  t.Jm = q.fieldAt(c.jm).asText();
  t.IloscDni = 0;
  t.Dlugosc = t.Szerokosc = t.Wysokosc = 0;
  t.IdFormuly = -1;
  t.Wspolczynnik = 0;
  t.IdFormulyGwar = -1;
  t.Produkt = 0;
  t.IdGwarancji = 0;
  t.Podgrupa.clear();
  if (o.C_OPIS_TOWARU_DO == 0) t.Modyfikator = q.fieldAt(c.tekst).asBlob();
}

TWynikTowaru ZapiszTowar(db::StoredProc& sp, const TTowar& t, const db::TOpcjeGImp& o) {
  engine::TWiazanie b(sp, kLiczbaWejscSP);
  b.i(kIdSystemu);                                 // AIDSYSTEM
  b.i(o.IDODDZIALU);                               // AIDODDZIALU
  b.i(kTabelaTowarow);                             // AIDTABELITOWARY
  b.i(kTabelaTowarow);                             // AIDTABELITOWARYZEW
  b.s(cut(t.IdZrodlowy, 100));                     // AIDTOWARZEW
  b.s(upperCase(trim(cut(t.IndeksKatalogowy, 50))));  // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                             // AWERSJAZRODLA
  b.s(cut(t.KodKreskowy, 50));                     // AKOD
  b.s(upperCase(cut(t.SkrotNazwy, 30)));           // ASKROTNAZWY
  b.s(cut(t.Nazwa, 250));                          // ANAZWA
  b.i(o.IDOPERATORA);                              // AIDOPERATORA
  b.i(t.IloscDni);                                 // AILOSCDNI
  b.i(t.Archiwalny);                               // AUSUNIETY
  b.i(t.Handlowy);                                 // AHANDLOWY
  b.i(t.Promocyjny);                               // APROMOCYJNY
  b.d(t.CenaDetal);                                // ACENA0
  b.d(t.Cena1);                                    // ACENA1
  b.d(t.Cena2);                                    // ACENA2
  b.d(t.Cena3);                                    // ACENA3
  b.d(t.Cena4);                                    // ACENA4
  b.i(t.Serwisowy);                                // ASERWISOWY
  b.i(0);                                          // AARC
  b.i(0);                                          // AEDIT
  b.s(cut(t.Klasyfikacja, 50));                    // ASWW
  b.d(t.Ilosc);                                    // AILOSC
  b.s(cut(t.Kod, 50));                             // AKODTOWARU
  b.i(t.Produkcyjny);                              // APRODUKCYJNY
  b.d(t.Masa);                                     // AMASA
  b.d(t.Dlugosc);                                  // ADLUGOSC
  b.d(t.Szerokosc);                                // ASZEROKOSC
  b.d(t.Wysokosc);                                 // AWYSOKOSC
  b.i(1);                                          // ASYNC
  b.i(-1);                                         // AEXXID
  b.i(t.IdFormuly);                                // AIDFORMULY
  b.d(t.Wspolczynnik);                             // AWSPOLCZYNNIK
  b.i(t.IdFormulyGwar);                            // AIDFORMULYGWAR
  b.d(t.CenaZakupu);                               // ACENAZAKUPU
  b.i(t.Produkt);                                  // APRODUKT
  b.i(t.IdGwarancji);                              // AIDGWARANCJI
  b.s(cut(t.GrupaTowarowa, 80));                   // AGRUPATOWAROWA
  b.s(cut(t.Podgrupa, 80));                        // APODGRUPA
  b.s(cut(t.Vat, 80));                             // AVAT
  b.s(cut(t.Jm, 80));                              // AJM
  b.i(bit(16, o.OPCJEAKTUALIZACJI));               // AOPCJE_TOWARYWSZYSTKIEDANE
  b.i(o.OPCJEAKTUALIZACJI);                        // AOPCJE_AKTUALIZACJI
  b.d(t.StanMin);                                  // ASTANMIN
  b.i(o.MaskaCenOpisu);                            // ADODATKOWEOPCJE
  b.blob(t.Modyfikator);                           // AMODYFIKATOR
  b.d(t.MaxRabat);                                 // AMAXRABATPROC
  b.i(t.IdRodzaju);                                // AIDRODZAJ
  sp.execute();
  TWynikTowaru w;
  w.idTowaru = sp.output("OIDTOWAR").asInt();
  w.akcja = sp.output("OAKCJA").asInt();
  return w;
}

std::string TekstZapytaniaTowarow(const db::TOpcjeGImp& o, const std::string& listaId, bool jedenTowar) {
  std::string sql =
      "Select T.ID_TOWARU, T.KOD_KRESKOWY, T.SKROT, T.NAZWA, \r\n"
      "T.ARCHIWALNY, T.PKWIU, T.SKROT2, T.WAGAB, GT.NAZWA AS GRUPATOWAROWA, \r\n"
      "T.STAWKAVAT, M.SKROT JM, T.STANMIN, R.RABAT1, O.TEKST, \r\n";
  const std::pair<const char*, std::int32_t> ceny[] = {{"CenaHurt1", o.C_CENY_IMPORT_A},
                                                       {"CenaHurt2", o.C_CENY_IMPORT_B},
                                                       {"CenaHurt3", o.C_CENY_IMPORT_C},
                                                       {"CenaHurt4", o.C_CENY_IMPORT_D},
                                                       {"CenaDetal", o.C_CENY_IMPORT_DETAL}};
  for (const auto& [kolumna, idCeny] : ceny) {
    sql +=
        "(SELECT FIRST 1 CP.CENA_SPRZ_NETTO_PLN FROM GM_GENCENPOZ CP JOIN GM_GENCEN GC On GC.ID = CP.ID_GLOWKI  "
        "WHERE CP.ID_TOWARU = T.ID_TOWARU AND CP.IDCENY = ";
    sql += std::to_string(idCeny);
    sql += "\r\n  Order by GC.DATAZMIANY DESC ) as ";
    sql += kolumna;
    sql += ", \r\n";
  }
  // "M.MAGNUM + 0": the stock rows of a good are found through the first
  // column of its (ID_TOWAR, MAGNUM) key in one pass and then filtered; the
  // warehouse list on the key's second column would probe it once per
  // warehouse, for every good. The sums are the same.
  sql += "(SELECT coalesce(SUM(M.ILOSC), 0) FROM  GM_MAGAZYN M WHERE M.ID_TOWAR = T.ID_TOWARU\r\n  and (M.MAGNUM + 0 IN (";
  sql += listaId;
  sql += ") or M.MAGNUM is NULL)\r\n    ) as Ilosc, \r\n";
  sql += "(SELECT Max(M.CENA_ZAKUPU) FROM  GM_MAGAZYN M WHERE M.ID_TOWAR = T.ID_TOWARU\r\n  and M.MAGNUM + 0 IN (";
  sql += listaId;
  sql += ")\r\n    ) as CENAZAKUPU\r\n";
  sql +=
      "FROM GM_TOWARY T \r\n"
      "LEFT JOIN GM_GRUPYT GT ON GT.ID = T.GRUPA \r\n"
      "LEFT JOIN GM_MIARY M ON M.ID = T.JEDNOSTKA \r\n"
      "LEFT JOIN GM_RABATY R ON R.ID = T.RABAT AND R.TYP = 1 \r\n"
      "LEFT JOIN GM_BLOB O ON O.ID = T.UWAGI \r\n";
  sql += jedenTowar ? "WHERE T.ID_TOWARU = :AID_ARTYKULU \r\n" : "order by ID_TOWARU ";
  return sql;
}

std::int32_t ImportujTowary(engine::TKontekstImportu& k, std::int32_t AIdTowaru) {
  return AIdTowaru == -1 ? importujWszystkie(k) : importujJeden(k, AIdTowaru);
}

}  // namespace kerv::phases
