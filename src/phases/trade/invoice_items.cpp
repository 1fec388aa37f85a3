/*
 * Sends the lines of the trade documents to the CRM one by one, reading them a page at a time.
 * FazaPozycji fills a phase description and a page description for engine::WykonajFazeStronami.
 * Per page, the engine calls the hooks that set the page query and the key query; per row, it
 * calls wiersz. wiersz finds the line's CRM invoice among the pairings the headers phase left in
 * the cache, imports its goods when needed, and sends the line through ZapiszPozycjeFaktury. The
 * headers phase must run first in the same run, because this phase reads its pairings and its
 * highest document id (fMaxIdFakHead).
 */
#include "phases/trade/invoice_items.h"

#include "db/error.h"
#include "engine/binder.h"
#include "phases/goods/goods.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_kinds.h"
#include "phases/trade/missing_invoice.h"
#include "platform/cp1250.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujPozycjeFaktur";
// The binder's input count: 22 single inputs, the five group ids, then 11 more, which gives 38.
constexpr std::size_t kLiczbaWejsc = 38;

/// The phase's texts in CP1250.
struct Teksty {
  std::string tytul = utf8ToCp1250("Rozpoczynam import elementów faktur...");
  std::string brakNaglowka = utf8ToCp1250(", brak nagłówka: ");
  std::string tempo = utf8ToCp1250(" dokumentów/s");
};

const Teksty& teksty() {
  // Built on first use, so each text is converted to CP1250 once.
  static const Teksty t;
  return t;
}

/// Counters of a page and of the phase.
struct TLiczniki {
  // The object serves as both the counts of the current page and the running total of the phase.
  // The page hooks reset the first and add it into the second.
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0, brakNaglowka = 0, brakTowaru = 0;

  void dodaj(const TLiczniki& l) {
    nowe += l.nowe;
    stare += l.stare;
    zaktualizowane += l.zaktualizowane;
    brakNaglowka += l.brakNaglowka;
    brakTowaru += l.brakTowaru;
  }
  std::string tekst() const {
    return "Nowych: " + std::to_string(nowe) + ", zaktualizowanych: " + std::to_string(zaktualizowane) +
           ", starych :" + std::to_string(stare) + teksty().brakNaglowka + std::to_string(brakNaglowka) +
           ", brak towaru: " + std::to_string(brakTowaru);
  }
};

/// Replaces the query's text only when it changes (ignoring blanks at both
/// ends), so that the statement is prepared once for all pages.
void ustawTekst(db::Query& q, const std::string& tekst) {
  if (trim(q.sql()) != trim(tekst)) q.setSql(trim(tekst));
}

/// The phase on the paged frame, one line per row.
class FazaPozycji {
 public:
  FazaPozycji(TKontekstImportu& k, std::int64_t wierszyNaStrone) : k_(k) {
    opis_.etykieta = kEtykieta;
    opis_.hak = engine::HAK_FAKDETAIL;
    opis_.zamknijPoPominieciu = true;
    opis_.bledyFazyZglaszaFaza = true;
    opis_.tytul = teksty().tytul;
    // Column positions are taken after each page query opens, so they always match the text that
    // was just prepared; emplace replaces the previous page's positions.
    opis_.poOtwarciu = [this] {
      k_.Log.DodajLogSzczegolowy("NrStr Kerv/Lp");
      kolumny_.emplace(*k_.ZapytanieZrodlowe);
    };
    // The procedure calls and the single goods imports start the transaction;
    // the commits of the frame end it.
    opis_.startujTransakcje = false;
    opis_.podsumowanie = [this](const engine::TWynikFazy& w) {
      k_.Log.DodajLog("  " + faza_.tekst());
      engine::DodajLinieTempa(k_, w.wiersze, w.ms, teksty().tempo, "  ");
    };
    opis_.podsumowaniePoHaku = true;

    // Per the items header, the last document of a full page moves whole to the next page, so a
    // document's lines are never split between pages.
    strony_.kursor = engine::TKursorStron::OdroczOstatni;
    strony_.rozmiar = wierszyNaStrone;
    // The page counters start from zero on every page; faza_ keeps the sum.
    strony_.nowaStrona = [this] { strona_ = TLiczniki{}; };
    strony_.odczytNaprzod = true;
    strony_.przygotuj = [this](db::Query& q, const engine::TStrona& s) {
      // The query is closed before its text and parameters change, so the page is opened with the
      // new cursor and limit.
      q.close();
      // The last argument asks for the :GornaGranica bound, which limits the page to the id that
      // the key query returned.
      ustawTekst(q, TekstZapytaniaPozycji(ListaIdMagazynow(k_), k_.IdKontrahentaDomyslnego > 0, k_.fMaxIdFakHead,
                                          s.limit, true));
      q.param("LastImport").setDateTime(k_.DataOd);
      // :fMaxIdFakHead is in the query text only when the headers phase recorded a maximum above
      // zero. Binding it in any other case would name a parameter the query does not have.
      if (k_.fMaxIdFakHead > 0) q.param("fMaxIdFakHead").setInt(k_.fMaxIdFakHead);
      q.param("IdDokumentu").setInt(s.kursor);
    };
    strony_.przygotujGranice = [this](db::Query& q, const engine::TStrona& s) {
      ustawTekst(q, TekstGranicyPozycji(ListaIdMagazynow(k_), k_.IdKontrahentaDomyslnego > 0, k_.fMaxIdFakHead,
                                        s.limit));
      q.param("LastImport").setDateTime(k_.DataOd);
      if (k_.fMaxIdFakHead > 0) q.param("fMaxIdFakHead").setInt(k_.fMaxIdFakHead);
      q.param("IdDokumentu").setInt(s.kursor);
    };
    strony_.podsumowanieStrony = [this](const engine::TWynikStrony& s) {
      // odroczone counts the rows that were left for the next page rather than handled in this
      // one.
      k_.Log.DodajLog("    " + strona_.tekst() + ", przet. w nast. etapie: " + std::to_string(s.odroczone));
      engine::DodajLinieTempa(k_, s.przetworzone, s.ms, teksty().tempo, "    ");
      faza_.dodaj(strona_);
    };
  }

  void wykonaj() {
    if (!k_.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    engine::WykonajFazeStronami(k_, *k_.ZapytanieZrodlowe, opis_, strony_,
                                [this](db::Query& q) { return wiersz(q); });
  }

 private:
  /// One line; false when a single goods import stopped the run under it.
  bool wiersz(const db::Query& q) {
    const TKolumnyPozycji& c = *kolumny_;
    // The record is reset on every row, so no field from an earlier line can carry over into this
    // one.
    d_ = TFakDetail{};
    // A line of a document the headers phase did not pair in this run is
    // counted and passed over without a word.
    if (!k_.Cache.Znajdz(kListaFaktur, q.fieldAt(c.ID).asInt64(), d_.IdHead)) {
      ++strona_.brakNaglowka;
      if (k_.Rekordy.Wlaczony()) {
        std::string przyczyna = przyczyny_.Przyczyna(q.fieldAt(c.ID).asText());
        const bool celowo = TPrzyczynyBrakuFaktur::Celowo(przyczyna);
        // The cause decides how the line is recorded: skipped when the header was left out on
        // purpose, rejected otherwise.
        odrzut(q, (celowo ? engine::TRekord::Pominiety("no-header") : engine::TRekord::Odrzucony("no-header"))
                      .Przyczyna(std::move(przyczyna)));
      }
      return true;
    }
    WypelnijPozycje(d_, q, c);
    // The goods are imported before the call, so the procedure gets the CRM goods id. A failed
    // import shows up as FD_BRAK_TOWARU instead of stopping the row.
    d_.IdTowaru = ImportujTowary(k_, q.fieldAt(c.ID_TOWARU).asInt());
    // Returning false ends the row loop. The line is not sent.
    if (k_.Zatrzymano()) return false;
    const TWynikPozycji w = ZapiszPozycjeFaktury(k_.Crm.IBSPFD, kIdSystemu, k_.Opcje, d_);

    const std::string opis = d_.Nazwa + " , pozycja: " + q.fieldAt(c.LP).asText();
    switch (w.akcja) {
      case FD_DODANA:
        ++strona_.nowe;
        k_.Log.DodajLogSzczegolowy("DOD: " + opis);
        break;
      case FD_BEZ_ZMIAN:
        ++strona_.stare;
        k_.Log.DodajLogSzczegolowy("STA: " + opis);
        break;
      case FD_ZAKTUALIZOWANA:
        ++strona_.zaktualizowane;
        k_.Log.DodajLogSzczegolowy("AKT: " + opis);
        break;
      // The document was paired in the cache, yet the procedure reports the invoice missing. The
      // line is counted under the same "no header" counter as the lines the cache did not pair.
      case FD_BRAK_FAKTURY:
        ++strona_.brakNaglowka;
        k_.Log.DodajLogSzczegolowy("BRK: " + opis);
        k_.Log.DodajOdrzut("fak poz BRK: " + opis);
        odrzut(q, engine::TRekord::Odrzucony("no-invoice").Tekst("fak poz BRK: " + opis));
        break;
      case FD_BRAK_TOWARU:
        ++strona_.brakTowaru;
        k_.Log.DodajLogSzczegolowy("BRT: " + opis);
        k_.Log.DodajOdrzut("fak poz BRT: " + opis);
        odrzut(q, engine::TRekord::Odrzucony("no-goods")
                      .Przyczyna(odrzuconyTowar(q.fieldAt(c.ID_TOWARU).asText()))
                      .Tekst("fak poz BRT: " + opis));
        break;
      default:  // the CRM's other codes: nothing to count
        break;
    }
    return true;
  }

  /// A line left out, for the record channel: its document and number, the goods' name.
  void odrzut(const db::Query& q, engine::TRekord&& r) {
    const TKolumnyPozycji& c = *kolumny_;
    k_.Rekordy.Zglos(
        std::move(r)
            .Zrodlo("R3_ACCOUNT_DOCUMENTS", KluczPozycji(q.fieldAt(c.ID).asText(), q.fieldAt(c.LP).asText()))
            .Nazwa(trim(q.field("NUMER").asText()) + " / " + q.fieldAt(c.NAZWA_ORYGINALNA).asText()));
  }

  /// The cause of a line whose goods the CRM lacks: the good was rejected in this run.
  std::string odrzuconyTowar(const std::string& idTowaru) const {
    const std::string powod = k_.Rekordy.Odrzucony("GM_TOWARY", idTowaru);
    // When the good was not rejected in this run, the empty cause is passed on unchanged. A
    // rejected good's cause gets the "goods=" prefix.
    return powod.empty() ? powod : "goods=" + powod;
  }

  TKontekstImportu& k_;
  engine::TOpisFazy opis_;
  engine::TOpisStron strony_;
  TPrzyczynyBrakuFaktur przyczyny_{k_};
  std::optional<TKolumnyPozycji> kolumny_;
  TFakDetail d_;
  TLiczniki strona_, faza_;
};

}  // namespace

// The key is used both for ANUMERDOKZEW and for the record channel's source key, so a line's
// pairing and its record refer to the same key.
std::string KluczPozycji(const std::string& idDokumentu, const std::string& lp) { return idDokumentu + "/" + lp; }

namespace {

// There is one branch per document kind. Each branch joins the line table to its header, to
// R3_ACCOUNT_DOCUMENTS by document id limited to that kind, and to the goods. It adds a warehouse
// condition on the header alias. The page query and the key query both use these branches, so the
// two read the same rows.
std::vector<engine::TGalazStrony> galeziPozycji(const std::string& m, bool znanyKontrahentDomyslny) {
  auto warunek = [&](const char* d) { return WarunekMagazynowFaktury(d, m); };
  return {
      {"FS",
       {" from GM_FSPOZ FSP ", " JOIN GM_FS FS ON FS.ID = FSP.ID_GLOWKI ",
        " JOIN R3_ACCOUNT_DOCUMENTS AD ON FS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN " +
            ListaRodzajowSprzedazy(znanyKontrahentDomyslny),
        " JOIN GM_TOWARY T ON T.ID = FSP.ID_TOWARU "},
       warunek("FS")},
      {"KS",
       {" from GM_KSPOZ KSP ", " JOIN GM_KS KS ON KS.ID = KSP.ID_GLOWKI ",
        " JOIN R3_ACCOUNT_DOCUMENTS AD ON KS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKS) + ") ",
        " JOIN GM_TOWARY T ON T.ID = KSP.ID_TOWARU "},
       warunek("KS")},
      {"FZ",
       {" from GM_FZPOZ FZP ", " JOIN GM_FZ FZ ON FZ.ID = FZP.ID_GLOWKI ",
        " JOIN R3_ACCOUNT_DOCUMENTS AD ON FZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajFZ) + ") ",
        " JOIN GM_TOWARY T ON T.ID = FZP.ID_TOWARU "},
       warunek("FZ")},
      {"KZ",
       {" from GM_KZPOZ KZP ", " JOIN GM_KZ KZ ON KZ.ID = KZP.ID_GLOWKI ",
        " JOIN R3_ACCOUNT_DOCUMENTS AD ON KZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKZ) + ") ",
        " JOIN GM_TOWARY T ON T.ID = KZP.ID_TOWARU "},
       warunek("KZ")},
  };
}

}  // namespace

std::string TekstZapytaniaPozycji(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                  std::int32_t maxIdNaglowka, std::int64_t limit, bool gornaGranica) {
  // The unit's short name comes from a subselect on T. The same text goes into all four branches.
  const std::string jm = "(SELECT GM_MIARY.SKROT FROM GM_MIARY WHERE GM_MIARY.ID=T.JEDNOSTKA) AS SKROT_JEDNOSTKI, ";
  const std::vector<engine::TGalazStrony> g = galeziPozycji(listaMagazynow, znanyKontrahentDomyslny);
  // The union takes its column names from the first branch (FS), and TKolumnyPozycji looks columns
  // up by those names. For correction branches, quantity and prices are the after value minus the
  // before value. For example, ILOSC_PO 3 and ILOSC_PRZED 5 give a quantity of -2. Purchase
  // branches send a catalogue price of 0, and sales corrections send -1 as the corrected line.
  std::string s = db::sqlLines({
      "Select First " + std::to_string(limit) +
          " * From (  Select AD.ID, FS.NUMER, FSP.LP, FSP.ID_TOWARU, FSP.NAZWA_ORYGINALNA, ",
      " FS.DATA_WYSTAWIENIA, FSP.STAWKA, " + jm,
      " T.PKWIU, FSP.ILOSC, FSP.CENA_SP_PLN_NETTO, FSP.CENA_KATALOGOWA, FSP.ID_POZYCJI_KOREKTY, FSP.UWAGI ",
      engine::LinieGalezi(g[0]) + "\r\n Union ALL ",
      " Select AD.ID, KS.NUMER, KSP.LP, KSP.ID_TOWARU, KSP.NAZWA_ORYGINALNA, KS.DATA_WYSTAWIENIA, ",
      " KSP.STAWKA_PO, " + jm,
      " T.PKWIU, KSP.ILOSC_PO-KSP.ILOSC_PRZED, KSP.CENA_SP_PLN_NETTO_PO-KSP.CENA_SP_PLN_NETTO_PRZED, ",
      " KSP.CENA_KATALOGOWA_PO-KSP.CENA_KATALOGOWA_PRZED, -1, KSP.UWAGI ",
      engine::LinieGalezi(g[1]) + "\r\n Union All ",
      " Select AD.ID, FZ.NUMER, FZP.LP, FZP.ID_TOWARU, FZP.NAZWA_ORYGINALNA, FZ.DATA_WYSTAWIENIA, ",
      " FZP.STAWKA_ZAKUPU_PO, " + jm,
      " T.PKWIU, FZP.ILOSC_PO, FZP.CENA_ZAKUPU_NETTO_PO, 0 CENA_KATALOGOWA, FZP.ID_POZYCJI_KORYGUJACEJ, FZP.UWAGI ",
      engine::LinieGalezi(g[2]) + "\r\n Union All ",
      " Select AD.ID, KZ.NUMER, KZP.LP, KZP.ID_TOWARU, KZP.NAZWA_ORYGINALNA, KZ.DATA_WYSTAWIENIA, ",
      " KZP.STAWKA_ZAKUPU_PO, " + jm,
      " T.PKWIU, KZP.ILOSC_PO-KZP.ILOSC_PRZED, KZP.CENA_ZAK_NETTO_PO-KZP.CENA_ZAK_NETTO_PRZED, 0 CENA_KATALOGOWA, ",
      " KZP.ID_POZYCJI_KORYGUJACEJ, KZP.UWAGI ",
      engine::LinieGalezi(g[3], ") ZEW "),
      " Where ZEW.DATA_WYSTAWIENIA > :LastImport ",
      "  AND ZEW.ID > :IdDokumentu",
  });
  // The page's end before the headers' limit: the engine bounds its id range
  // by the first upper bound it is given.
  if (gornaGranica) s += "\r\n  AND ZEW.ID <= :GornaGranica";
  if (maxIdNaglowka > 0) {
    // The limit appears both as a literal and as the :fMaxIdFakHead parameter. The hook binds the
    // parameter with the same value.
    s += "\r\n  AND Zew.ID <= " + std::to_string(maxIdNaglowka);
    s += "\r\n  AND ID <= :fMaxIdFakHead";
  }
  // Rows are ordered by document and then line number, so the lines of a document are contiguous
  // and a page boundary falls between documents.
  return s + "\r\n ORDER BY ZEW.ID, ZEW.LP ";
}

std::string TekstGranicyPozycji(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                std::int32_t maxIdNaglowka, std::int64_t limit) {
  // The condition starts with a dot so that each branch can put its header alias in front of it.
  // For example, the FS branch gets "FS.DATA_WYSTAWIENIA > :LastImport AND AD.ID > :IdDokumentu".
  std::string strony = ".DATA_WYSTAWIENIA > :LastImport AND AD.ID > :IdDokumentu";
  if (maxIdNaglowka > 0) strony += " AND AD.ID <= " + std::to_string(maxIdNaglowka) + " AND AD.ID <= :fMaxIdFakHead";
  std::vector<engine::TGalazKluczy> klucze;
  for (const engine::TGalazStrony& g : galeziPozycji(listaMagazynow, znanyKontrahentDomyslny))
    klucze.push_back(engine::KluczGalezi(g, "AD.ID", g.dokument + strony));
  return engine::TekstGranicyStrony(klucze, limit);
}

// The positions are read from the opened query's fields, under the names of the union's first
// branch.
TKolumnyPozycji::TKolumnyPozycji(const db::Query& q)
    : ID(q.fieldPosition("ID")), LP(q.fieldPosition("LP")), ID_TOWARU(q.fieldPosition("ID_TOWARU")),
      NAZWA_ORYGINALNA(q.fieldPosition("NAZWA_ORYGINALNA")), STAWKA(q.fieldPosition("STAWKA")),
      SKROT_JEDNOSTKI(q.fieldPosition("SKROT_JEDNOSTKI")), PKWIU(q.fieldPosition("PKWIU")), ILOSC(q.fieldPosition("ILOSC")),
      CENA_SP_PLN_NETTO(q.fieldPosition("CENA_SP_PLN_NETTO")), CENA_KATALOGOWA(q.fieldPosition("CENA_KATALOGOWA")),
      UWAGI(q.fieldPosition("UWAGI")) {}

void WypelnijPozycje(TFakDetail& d, const db::Query& q, const TKolumnyPozycji& c) {
  d.KluczPozycji = KluczPozycji(q.fieldAt(c.ID).asText(), q.fieldAt(c.LP).asText());
  d.TowarZew = q.fieldAt(c.ID_TOWARU).asText();
  d.Lp = q.fieldAt(c.LP).asInt();
  d.Nazwa = q.fieldAt(c.NAZWA_ORYGINALNA).asText();
  // The rate is used twice: as text with " %" appended (for example "23" becomes "23 %") and as a
  // whole number.
  d.VatNazwa = q.fieldAt(c.STAWKA).asText() + " %";
  d.Vat = q.fieldAt(c.STAWKA).asInt();
  d.Sww = q.fieldAt(c.PKWIU).asText();
  d.Jm = q.fieldAt(c.SKROT_JEDNOSTKI).asText();
  d.Opis = q.fieldAt(c.UWAGI).asText();
  d.Ilosc = q.fieldAt(c.ILOSC).asDouble();
  const double cenaSprzedazy = q.fieldAt(c.CENA_SP_PLN_NETTO).asDouble();
  // The catalogue price is tested as a whole number. In the else case go the purchase rows, which
  // carry 0, and the correction rows whose catalogue difference is 0 or negative. Example:
  // catalogue 120 and sales 100 give CenaNetto 120 and RabatNetto 20.
  if (q.fieldAt(c.CENA_KATALOGOWA).asInt() > 0) {
    const double katalogowa = q.fieldAt(c.CENA_KATALOGOWA).asDouble();
    d.CenaNetto = katalogowa;
    d.RabatNetto = katalogowa - cenaSprzedazy;
  } else {
    d.CenaNetto = cenaSprzedazy;
    d.RabatNetto = 0;
  }
  // Own cost and purchase net are always sent as 0 from here.
  d.WlasnaNetto = 0;
  d.ZakupNetto = 0;
}

TWynikPozycji ZapiszPozycjeFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                   const TFakDetail& d) {
  // The inputs are bound by position in the procedure's declared order, so each call below must
  // stay in that order.
  engine::TWiazanie b(sp, kLiczbaWejsc);
  b.i(idSystemu);                          // AIDSYSTEM
  b.i(o.IDODDZIALU);                       // AIDODDZIALU
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURY
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURYZEW
  b.s(cut(d.FakturaZew, 100));             // AIDFAKTURYZEW
  b.s(cut(d.KluczPozycji, 50));            // ANUMERDOKZEW
  b.i(kTabelaTowarow);                     // AIDTABELITOWARY
  b.i(kTabelaTowarow);                     // AIDTABELITOWARYZEW
  b.s(cut(d.TowarZew, 100));               // AIDTOWARUZEW
  b.i(o.WERSJAZRODLA);                     // AWERSJAZRODLA
  b.i(o.IDOPERATORA);                      // AIDOPERATORA
  b.i(d.IdHead);                           // AIDHEAD
  b.i(d.Lp);                               // ALP
  b.s(cut(d.Nazwa, 250));                  // ANAZWA
  b.i(d.Vat);                              // AVAT
  b.s(cut(d.VatNazwa, 80));                // AVATNAZWA
  b.s(cut(d.Sww, 50));                     // ASWW
  b.d(d.CenaNetto);                        // ACENANETTO
  b.d(d.WlasnaNetto);                      // AWLASNANETTO
  b.d(d.RabatNetto);                       // ARABATNETTO
  b.d(d.ZakupNetto);                       // AZAKUPNETTO
  b.i(d.IdEtapu);                          // AIDETAPU
  // This writes the five group ids in array order into five consecutive inputs.
  for (std::int32_t g : d.IdGrupy) b.i(g);  // AIDGRUPY1 .. AIDGRUPY5
  b.i(d.Arc);                              // AARC
  b.d(d.Ilosc);                            // AILOSC
  b.i(d.ExxId);                            // AEXXID
  b.i(d.Sync);                             // ASYNC
  b.i(d.Usuniety);                         // AUSUNIETY
  // The unit is upper-cased (ASCII only) before being cut to 80 characters.
  b.s(cut(upperCaseAscii(d.Jm), 80));      // AJM
  b.i(d.IdTowaru);                         // AIDTOWARU
  // The remark goes in twice: whole as a blob, and cut to 500 characters as text.
  b.blob(d.Opis);                          // AOPIS
  b.s(cut(d.Opis, 500));                   // AOPIS_STR
  b.i(o.CenaZakupu ? 1 : 0);               // AOPCCENAZAKUPU
  b.i(d.IdMagazynu);                       // AIDMAGAZYNU
  sp.execute();
  TWynikPozycji w;
  // Only the low byte of OAKCJA is the outcome compared with the FD_ codes.
  w.akcja = sp.output("OAKCJA").asInt() & 0xFF;
  w.id = sp.output("OID").asInt();
  return w;
}

void ImportujPozycjeFaktur(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone) {
  // When the option is off, the phase returns without touching the source query or the CRM.
  if (!k.Opcje.ImportDokumentowHandlowych) return;
  FazaPozycji(k, wierszyNaStrone).wykonaj();
}

}  // namespace kerv::phases
