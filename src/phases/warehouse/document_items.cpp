/*
 * Imports warehouse document items page by page, after the headers. FazaPozycji configures the
 * paged frame as the headers phase does, and wiersz handles each row of TekstZapytaniaPozycjiWM's
 * union of receipt and issue lines. WypelnijPozycjeWM fills each row: it finds the CRM header id
 * in cache list 12, which the headers phase filled, and computes net, discount and VAT through
 * WartosciPozycjiWM. The row's goods are imported next. Only an item whose header was found goes
 * through ZapiszPozycjeWM. When the headers phase left a positive fMaxIdFakHead, both the page
 * query and the boundary query stop at that document id.
 */
#include "phases/warehouse/document_items.h"

#include "db/error.h"
#include "engine/binder.h"
#include "phases/goods/goods.h"
#include "phases/master/warehouses.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_kinds.h"
#include "phases/warehouse/document_headers.h"
#include "platform/cp1250.h"
#include "platform/formats.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujPozycjeWM";
// Must equal the number of binder calls in ZapiszPozycjeWM (32).
constexpr std::size_t kLiczbaWejsc = 32;

struct Teksty {
  std::string tytul = utf8ToCp1250("Import pozycji dokumentów magazynowych...");
  std::string naglowekSzczegolow = "    Numer dokumentu/Lp (Id w Velto/ Id w Kerv SQL)";
  std::string pominieto = utf8ToCp1250(", pominięto: ");
  std::string brakNaglowka = utf8ToCp1250(", brak nagłówka: ");
  std::string tempo = utf8ToCp1250(" dokumentów/s");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

// brakNaglowka counts items whose document has no CRM id in list 12; pominiete counts the CRM's
// skipped outcome. Both appear in the page and phase summaries.
struct TLiczniki {
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0, pominiete = 0, brakNaglowka = 0;

  void dodaj(const TLiczniki& l) {
    nowe += l.nowe;
    stare += l.stare;
    zaktualizowane += l.zaktualizowane;
    pominiete += l.pominiete;
    brakNaglowka += l.brakNaglowka;
  }
  std::string tekst() const {
    return "Nowych: " + std::to_string(nowe) + ", starych: " + std::to_string(stare) +
           ", zaktualizowanych: " + std::to_string(zaktualizowane) + teksty().pominieto + std::to_string(pominiete) +
           teksty().brakNaglowka + std::to_string(brakNaglowka);
  }
};

/// The phase on the paged frame, one item per row.
class FazaPozycji {
 public:
  // Unlike the headers phase there is no poczatek, so fMaxIdFakHead is read as the headers phase
  // left it.
  FazaPozycji(TKontekstImportu& k, std::int64_t wierszyNaStrone) : k_(k) {
    opis_.etykieta = kEtykieta;
    opis_.hak = engine::HAK_MAGDETAIL;
    opis_.bledyFazyZglaszaFaza = true;
    opis_.tytul = teksty().tytul;
    opis_.tytulPrzedHakiem = true;
    opis_.prefiks = "    ";
    opis_.poOtwarciu = [this] {
      kolumny_.emplace(*k_.ZapytanieZrodlowe);
      k_.Log.DodajLogSzczegolowy(teksty().naglowekSzczegolow);
    };
    opis_.podsumowaniePoHaku = true;
    opis_.podsumowanie = [this](const engine::TWynikFazy& w) {
      k_.Log.DodajLog("  " + faza_.tekst());
      engine::DodajLinieTempa(k_, w.wiersze, w.ms, teksty().tempo, "  ");
    };

    // The last document of a full page goes whole to the next page, the items
    // of a receipt and of an issue that share its id together.
    strony_.kursor = engine::TKursorStron::OdroczOstatni;
    strony_.rozmiar = wierszyNaStrone;
    strony_.nowaStrona = [this] { strona_ = TLiczniki{}; };
    strony_.odczytNaprzod = true;
    // :fMaxIdFakHead is set only under the same > 0 test that adds it to the SQL text, so the two
    // tests must change together. If the headers' largest id was 17, documents above 17 are
    // skipped; with 0 there is no bound.
    strony_.przygotuj = [this](db::Query& q, const engine::TStrona& s) {
      q.close();
      q.setSql(TekstZapytaniaPozycjiWM(ListaIdMagazynow(k_), k_.fMaxIdFakHead, s.limit, true));
      q.param("LastImport").setDateTime(k_.DataOd);
      q.param("IdDokumentu").setInt(s.kursor);
      if (k_.fMaxIdFakHead > 0) q.param("fMaxIdFakHead").setInt(k_.fMaxIdFakHead);
    };
    // Uses the same filters as the page query, including the header bound, so the page's end lies
    // among the rows the page query reads.
    strony_.przygotujGranice = [this](db::Query& q, const engine::TStrona& s) {
      q.setSql(TekstGranicyPozycjiWM(ListaIdMagazynow(k_), k_.fMaxIdFakHead, s.limit));
      q.param("LastImport").setDateTime(k_.DataOd);
      q.param("IdDokumentu").setInt(s.kursor);
      if (k_.fMaxIdFakHead > 0) q.param("fMaxIdFakHead").setInt(k_.fMaxIdFakHead);
    };
    strony_.podsumowanieStrony = [this](const engine::TWynikStrony& s) {
      k_.Log.DodajLog("    " + strona_.tekst());
      engine::DodajLinieTempa(k_, s.przetworzone, s.ms, teksty().tempo, "    ");
      faza_.dodaj(strona_);
    };
    strony_.podsumowanieStronyPrzyBledzie = true;
  }

  void wykonaj() {
    if (!k_.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    engine::WykonajFazeStronami(k_, *k_.ZapytanieZrodlowe, opis_, strony_,
                                [this](db::Query& q) { return wiersz(q); });
  }

 private:
  /// One item; false when a single goods import stopped the run under it.
  bool wiersz(const db::Query& q) {
    const TKolumnyPozycjiWM& c = *kolumny_;
    // Fields WypelnijPozycjeWM never sets (IloscWydano, IdJm, KorektaZew and the trade-item pair)
    // go to the CRM with TMagDetail's defaults.
    d_ = TMagDetail{};
    const std::string numer = trim(q.fieldAt(c.NUMER).asText());
    WypelnijPozycjeWM(d_, q, c, k_.Cache);
    // Goods are imported before the header check, so a headerless item's goods still reach the
    // CRM. A stop during that import ends the phase through the false return.
    d_.IdTowaru = ImportujTowary(k_, static_cast<std::int32_t>(q.fieldAt(c.ID_TOWARU).asInt64()));
    if (k_.Zatrzymano()) return false;

    // An item of a document the headers phase did not pair in this run is only counted.
    if (d_.IdDokumentu <= 0) {
      ++strona_.brakNaglowka;
      // Asks for the reason the header was rejected, under its source table and id ("PZ12" gives
      // GM_PZ and "12"). An empty answer gives an empty reason; otherwise the reason becomes
      // "header=" + the answer.
      const std::string naglowek = k_.Rekordy.Odrzucony(TabelaDokumentuWM(d_.DokumentZew), IdZrodlaWM(d_.DokumentZew));
      odrzut(numer,
             engine::TRekord::Odrzucony("no-header").Przyczyna(naglowek.empty() ? naglowek : "header=" + naglowek));
      return true;
    }

    const TWynikPozycjiWM wynik = ZapiszPozycjeWM(k_.Crm.IBSPMD, kIdSystemu, k_.Opcje, d_);
    const char* przedrostek = nullptr;
    switch (wynik.akcja) {
      case MD_NOWA:
        ++strona_.nowe;
        przedrostek = "DOD: ";
        break;
      case MD_BEZ_ZMIAN:
        ++strona_.stare;
        przedrostek = "STA: ";
        break;
      case MD_ZMIENIONA:
        ++strona_.zaktualizowane;
        przedrostek = "AKT: ";
        break;
      case MD_POMINIETA:
        ++strona_.pominiete;
        przedrostek = "POM: ";
        // Skipped items are both logged with POM and reported with the CRM's item id.
        odrzut(numer, engine::TRekord::Pominiety("crm-skipped").Crm(wynik.idPozycji));
        break;
      default:  // the CRM's other codes: nothing to count
        return true;
    }
    k_.Log.DodajLogSzczegolowy(przedrostek + numer + "/" + std::to_string(d_.Lp) + " (" +
                               std::to_string(wynik.idPozycji) + "/" + d_.PozycjaZew + ")");
    return true;
  }

  /// An item left out, for the record channel: its source item and its document's number and line.
  void odrzut(const std::string& numer, engine::TRekord&& r) {
    // The source is the item's own external id ("WZP7" gives GM_WZPOZ and "7"), and the name is
    // the document number and the line number joined by " / ".
    k_.Rekordy.Zglos(std::move(r)
                         .Zrodlo(TabelaDokumentuWM(d_.PozycjaZew), IdZrodlaWM(d_.PozycjaZew))
                         .Nazwa(numer + " / " + std::to_string(d_.Lp)));
  }

  TKontekstImportu& k_;
  engine::TOpisFazy opis_;
  engine::TOpisStron strony_;
  std::optional<TKolumnyPozycjiWM> kolumny_;
  TMagDetail d_;
  TLiczniki strona_, faza_;
};

}  // namespace

// Example: cena 10, ilosc 3, rabatJednostkowy 1 and stawka 23 give netto 30, rabat 3 and vat =
// roundMoney(23 * 27 / 100) = roundMoney(6.21). Receipts send RABAT 0, so their VAT is the rate's
// share of the full net value.
TWartosciPozycji WartosciPozycjiWM(double cena, double ilosc, double rabatJednostkowy, double stawka) {
  TWartosciPozycji w;
  w.netto = cena * ilosc;
  w.rabat = ilosc * rabatJednostkowy;
  // The discount lowers the value the VAT is due on; an issue's net value is at the catalogue price.
  w.vat = roundMoney(stawka * (w.netto - w.rabat) / 100.0);
  return w;
}

TWynikPozycjiWM ZapiszPozycjeWM(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                const TMagDetail& d) {
  // Positional binding, like the headers: the order follows the procedure's parameters in the
  // trailing comments, and kLiczbaWejsc must match the number of calls.
  engine::TWiazanie b(sp, kLiczbaWejsc);
  b.i(idSystemu);                               // AIDSYSTEM
  b.i(kTabelaDokumentowWM);                     // AIDTABELIDOKUMENTYMAG
  b.i(kTabelaDokumentowWM);                     // AIDTABELIDOKUMENTYMAGZEW
  b.s(cut(d.DokumentZew, 100));                 // AIDDOKUMENTYMAGZEW
  b.i(d.IdDokumentu);                           // AIDDOKUMENTYMAG
  b.s("");                                      // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                          // AWERSJAZRODLA
  b.i(kTabelaPozycjiFaktur);                    // AIDTABELIFAKDETAIL
  b.i(kTabelaPozycjiFaktur);                    // AIDTABELIFAKDETAILZEW
  b.s(cut(d.PozycjaHandlowaZew, 100));          // AFAKDETAILZEW
  b.i(d.IdPozycjiHandlowej);                    // AIDFAKDETAIL
  b.i(kTabelaPozycjiDokumentowWM);              // AIDTABELIMAGDETAIL
  b.i(kTabelaPozycjiDokumentowWM);              // AIDTABELIMAGDETAILZEW
  b.s(cut(d.PozycjaZew, 100));                  // AMAGDETAILZEW
  b.s(cut(d.KorektaZew, 100));                  // AMAGDETAILKOREKTY
  b.i(kTabelaTowarow);                          // AIDTABELITOWARY
  b.i(kTabelaTowarow);                          // AIDTABELITOWARYZEW
  b.s(cut(d.TowarZew, 100));                    // AIDTOWARUZEW
  b.i(d.Lp);                                    // ALP
  b.i(d.IdTowaru);                              // AIDTOWARU
  b.i(d.IdJm);                                  // AIDJM
  // The unit is cut to 80 characters first, then upper-cased in ASCII and then trimmed, so
  // surrounding spaces can make the sent text shorter than 80.
  b.s(trim(upperCaseAscii(cut(d.Jm, 80))));     // AJM
  b.d(d.Ilosc);                                 // AILOSC
  b.d(d.IloscWydano);                           // AILOSCWYDANO
  b.d(d.IloscZarezerwowano);                    // AILOSCZAREZERWOWANO
  b.d(d.CenaNetto);                             // ACENANETTO
  b.d(d.WartoscNetto);                          // AWARTOSCNETTO
  b.d(d.WartoscRabat);                          // AWARTOSCRABAT
  b.d(d.WartoscVat);                            // AWARTOSCVAT
  b.blob(trim(d.Uwagi));                        // AUWAGI
  b.blob(trim(d.Dodatkowe));                    // ADODATKOWE
  b.i(0);                                       // AOPCJE
  sp.execute();
  TWynikPozycjiWM w;
  w.idPozycji = sp.output("OIDMAGDETAIL").asInt();
  w.akcja = sp.output("OAKCJA").asInt();
  return w;
}

void WypelnijPozycjeWM(TMagDetail& d, const db::Query& q, const TKolumnyPozycjiWM& c, const db::TImportCache& cache) {
  const std::string dokument = q.fieldAt(c.IDZEWNAG).asText();
  cache.ZnajdzTekst(kListaDokumentowWM, dokument, d.IdDokumentu);
  d.DokumentZew = trim(dokument);
  d.PozycjaZew = q.fieldAt(c.IDZEW).asText();
  // The source goods id as decimal text, the same id wiersz passes to ImportujTowary.
  d.TowarZew = std::to_string(q.fieldAt(c.ID_TOWARU).asInt64());
  d.Lp = q.fieldAt(c.LP).asInt();
  d.Jm = q.fieldAt(c.SKROT_JEDNOSTKI).asText();
  d.Ilosc = q.fieldAt(c.ILOSC_PO).asDouble();
  d.CenaNetto = q.fieldAt(c.CENA_ZAKUPU_PO).asDouble();
  // For issues, the CENA_ZAKUPU_PO column carries the catalogue price converted to PLN, and
  // STAWKA_ZAKUPU_PO carries the sale rate, because union columns take the first branch's names.
  // RABAT is a per-unit amount.
  const TWartosciPozycji w = WartosciPozycjiWM(d.CenaNetto, d.Ilosc, q.fieldAt(c.RABAT).asDouble(),
                                               q.fieldAt(c.STAWKA_ZAKUPU_PO).asDouble());
  d.WartoscNetto = w.netto;
  d.WartoscRabat = w.rabat;
  d.WartoscVat = w.vat;
  d.IloscZarezerwowano = q.fieldAt(c.ILOSC_ZAREZ).asDouble();
  d.Uwagi = q.fieldAt(c.UWAGI).asText();
}

namespace {

// The FROM clauses of the two branches of the lines' union.
const std::string kZrodloPZ[] = {" FROM GM_PZPOZ PZP ", " JOIN GM_PZ PZ ON PZ.ID = PZP.ID_GLOWKI ",
                                 " JOIN GM_TOWARY T On T.ID  = PZP.ID_TOWARU "};
const std::string kZrodloWZ[] = {" FROM GM_WZPOZ WZP ", " JOIN GM_WZ WZ ON WZ.ID = WZP.ID_GLOWKI ",
                                 " JOIN GM_TOWARY T On T.ID  = WZP.ID_TOWARU "};

}  // namespace

// The condition is ID > :IdDokumentu, strict, where the headers use >=, matching the page query
// below. The WZ type filter and the header bound are repeated so both queries see the same
// documents.
std::string TekstGranicyPozycjiWM(const std::string& listaId, std::int32_t maxIdNaglowka, std::int64_t limit) {
  auto warunek = [&](const std::string& d) {
    std::string w = d + ".DATA_WYSTAWIENIA > :LastImport AND " + d + ".MAGNUM IN (" + listaId + ") AND " + d +
                    ".ID > :IdDokumentu";
    if (maxIdNaglowka > 0) w += " AND " + d + ".ID <= :fMaxIdFakHead";
    return w;
  };
  return engine::TekstGranicyStrony({{"PZ.ID", kZrodloPZ[0] + kZrodloPZ[1] + kZrodloPZ[2], warunek("PZ")},
                                     {"WZ.ID", kZrodloWZ[0] + kZrodloWZ[1] + kZrodloWZ[2],
                                      "WZ.TYP_DOK_MAGAZYNOWEGO = 'WZ' AND " + warunek("WZ")}},
                                    limit);
}

std::string TekstZapytaniaPozycjiWM(const std::string& listaId, std::int32_t maxIdNaglowka, std::int64_t limit,
                                    bool gornaGranica) {
  // The unit abbreviation of the item's goods, read through the goods' JEDNOSTKA.
  const std::string jm =
      "(SELECT GM_MIARY.SKROT FROM GM_MIARY WHERE GM_MIARY.ID=T.JEDNOSTKA) AS SKROT_JEDNOSTKI, ";
  // ID here is the document id, so paging by ZEW.ID moves document by document, while First counts
  // item rows. Issue RABAT is the catalogue price in PLN minus CENA_SP_PLN_ALT_PO, rounded to 4
  // places. Receipts send 0 for both RABAT and ILOSC_ZAREZ.
  std::string s = db::sqlLines({
      " SELECT First " + std::to_string(limit) +
          " *  FROM (Select 'PZ' || PZ.ID IDZEWNAG, PZ.ID, PZ.NUMER, 'PZP' || PZP.ID IDZEW, ",
      " PZP.ID_TOWARU, PZP.LP," + jm,
      " PZP.ILOSC_PO, PZP.CENA_ZAKUPU_PO, PZP.STAWKA_ZAKUPU_PO, 0 RABAT, 0 ILOSC_ZAREZ, PZP.UWAGI, ",
      " PZ.MAGNUM, PZ.DATA_WYSTAWIENIA ",
      kZrodloPZ[0],
      kZrodloPZ[1],
      kZrodloPZ[2],
      " UNION ALL ",
      " Select 'WZ' || WZ.ID IDZEWNAG, WZ.ID, WZ.NUMER, 'WZP' || WZP.ID IDZEW, ",
      " WZP.ID_TOWARU, WZP.LP," + jm,
      " WZP.ILOSC_PO, Round(WZP.KURS_WALUTY_CENY_KATALOGOWEJ_PO*WZP.CENA_KATALOGOWA, 4) CENANETTO, "
      "WZP.STAWKA_SPRZEDAZY_PO, ",
      " Round((WZP.KURS_WALUTY_CENY_KATALOGOWEJ_PO*WZP.CENA_KATALOGOWA)-WZP.CENA_SP_PLN_ALT_PO, 4) RABAT, "
      "WZP.ILOSC_ZAREZ, WZP.UWAGI, ",
      " WZ.MAGNUM, WZ.DATA_WYSTAWIENIA ",
      kZrodloWZ[0],
      kZrodloWZ[1],
      kZrodloWZ[2],
      " WHERE WZ.TYP_DOK_MAGAZYNOWEGO = 'WZ') ZEW ",
      " WHERE ZEW.DATA_WYSTAWIENIA > :LastImport ",
      "AND ZEW.MAGNUM IN (" + listaId + ") ",
      "AND ZEW.ID > :IdDokumentu",
  });
  // The page's end before the headers' limit: the engine bounds its id range
  // by the first upper bound it is given.
  if (gornaGranica) s += "\r\n  AND ZEW.ID <= :GornaGranica";
  if (maxIdNaglowka > 0) s += "\r\n  AND ZEW.ID <= :fMaxIdFakHead";
  // Ordering by document id and then line keeps each document's items together and in line order;
  // a receipt and an issue with the same id interleave by LP.
  return s + "\r\n ORDER BY ZEW.ID, ZEW.LP ";
}

// The names looked up are the first union branch's, which also label the issue rows' values.
TKolumnyPozycjiWM::TKolumnyPozycjiWM(const db::Query& q)
    : IDZEWNAG(q.fieldPosition("IDZEWNAG")), ID(q.fieldPosition("ID")), NUMER(q.fieldPosition("NUMER")), IDZEW(q.fieldPosition("IDZEW")),
      ID_TOWARU(q.fieldPosition("ID_TOWARU")), LP(q.fieldPosition("LP")), SKROT_JEDNOSTKI(q.fieldPosition("SKROT_JEDNOSTKI")),
      ILOSC_PO(q.fieldPosition("ILOSC_PO")), CENA_ZAKUPU_PO(q.fieldPosition("CENA_ZAKUPU_PO")),
      STAWKA_ZAKUPU_PO(q.fieldPosition("STAWKA_ZAKUPU_PO")), RABAT(q.fieldPosition("RABAT")),
      ILOSC_ZAREZ(q.fieldPosition("ILOSC_ZAREZ")), UWAGI(q.fieldPosition("UWAGI")) {}

void ImportujPozycjeWM(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone) {
  // Uses the same option as the headers phase, so both phases run or neither does.
  if (!k.Opcje.ImportDokumentowWM) return;
  FazaPozycji(k, wierszyNaStrone).wykonaj();
}

}  // namespace kerv::phases
