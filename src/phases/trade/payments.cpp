/*
 * Runs the invoice payments phase on the shared phase frame. The description built in FazaWplat's
 * constructor sets the query, reads the settled totals before the first row and the column
 * positions after opening. Each source row is then reset, filled by WypelnijWplate, sent by
 * ZapiszWplateFaktury and counted by the procedure's outcome. A payment whose invoice the CRM
 * lacks is logged, added to the rejects and reported on the record channel as skipped or rejected,
 * as TPrzyczynyBrakuFaktur decides from the invoice's cause.
 */
#include "phases/trade/payments.h"

#include "db/error.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/master/payment_forms.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_kinds.h"
#include "phases/trade/missing_invoice.h"
#include "platform/cp1250.h"
#include "platform/formats.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujWplatyFaktur";
// The binder is given this count; it equals the 30 bindings, AIDSYSTEM to AOPCJE, made in
// ZapiszWplateFaktury, so adding a parameter means changing both.
constexpr std::size_t kLiczbaWejsc = 30;

/// The phase's texts in CP1250.
struct Teksty {
  std::string tytul = utf8ToCp1250("Rozpoczynam import zapisów księgowych do faktur...");
  std::string bezNaglowka = utf8ToCp1250(", bez nagłówka: ");
  std::string wplata = utf8ToCp1250("/wpłata: ");
  std::string tempo = utf8ToCp1250(" wpłat/s");
};

// Converted once, on first use, and shared by every later run of the phase.
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// The counters of the phase.
struct TLiczniki {
  std::int64_t nowe = 0, zaktualizowane = 0, stare = 0, bezNaglowka = 0;

  std::string tekst() const {
    return "Nowych: " + std::to_string(nowe) + ", zaktualizowanych: " + std::to_string(zaktualizowane) +
           ", starych :" + std::to_string(stare) + teksty().bezNaglowka + std::to_string(bezNaglowka);
  }
};

/// The phase on the frame: one query for the whole period, one payment per row.
class FazaWplat {
 public:
  explicit FazaWplat(TKontekstImportu& k) : k_(k) {
    opis_.etykieta = kEtykieta;
    opis_.hak = engine::HAK_FAKWPLATY;
    opis_.zamknijPoPominieciu = true;
    opis_.bledyFazyZglaszaFaza = true;
    opis_.tytul = teksty().tytul;
    // The settled totals are read once per phase run, before any row, from the settlement query
    // the headers phase left open.
    opis_.poczatek = [this] { rozliczone_ = SumyRozliczen(k_); };
    opis_.przygotuj = [this](db::Query& q) {
      q.close();
      // Closing first lets the shared source query take the new text and the :LastImport value.
      UstawZapytanieWplat(k_, q);
    };
    opis_.poOtwarciu = [this] {
      k_.Log.DodajLogSzczegolowy("NrStr Kerv/Kwota Kerv SQL");
      // wiersz dereferences kolumny_, so it relies on the positions being resolved here, before
      // the first row.
      kolumny_.emplace(*k_.ZapytanieZrodlowe);
    };
    // The procedure calls start the transaction; the commits of the frame end it.
    opis_.startujTransakcje = false;
    opis_.podsumowanie = [this](const engine::TWynikFazy& w) {
      k_.Log.DodajLog(liczniki_.tekst());
      engine::DodajLinieTempa(k_, w.wiersze, w.ms, teksty().tempo);
    };
    opis_.podsumowaniePoHaku = true;
  }

  void wykonaj() {
    // Without the run's source query the phase throws rather than running.
    if (!k_.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    engine::WykonajFaze(k_, *k_.ZapytanieZrodlowe, opis_, [this](db::Query& q) { wiersz(q); });
  }

 private:
  void wiersz(const db::Query& q) {
    // Resetting each row keeps the previous payment's values out; the three dates start at now,
    // but WypelnijWplate overwrites all of them.
    w_.Resetuj(DateTime::now());
    WypelnijWplate(w_, q, *kolumny_, k_.Cache, rozliczone_);
    const TWynikWplaty wynik = ZapiszWplateFaktury(k_.Crm.IBSPFW, kIdSystemu, k_.Opcje, w_);

    const std::string kwota = teksty().wplata + formatCurrency(w_.Kwota);
    switch (wynik.akcja) {
      case FW_DODANA:
        ++liczniki_.nowe;
        k_.Log.DodajLogSzczegolowy("DOD: " + w_.NumerDokZew + kwota);
        break;
      case FW_BEZ_ZMIAN:
        ++liczniki_.stare;
        k_.Log.DodajLogSzczegolowy("STA: " + w_.NumerDokZew + kwota);
        break;
      case FW_ZAKTUALIZOWANA:
        ++liczniki_.zaktualizowane;
        k_.Log.DodajLogSzczegolowy("AKT: " + w_.NumerDokZew + kwota);
        break;
      case FW_BRAK_FAKTURY: {
        ++liczniki_.bezNaglowka;
        const std::string ogon = w_.NumerFaktury + "/NumerWplaty: " + w_.NumerDokZew + kwota +
                                 "/IDHead: " + std::to_string(w_.IdHead) + "/IDKerv: " + w_.IdFakturyZew;
        k_.Log.DodajLogSzczegolowy("fak wpl BRK: " + ogon);
        k_.Log.DodajOdrzut("Brak faktury: " + ogon);
        // The cause is looked up by the source invoice id; Przyczyna caches it, so many payments
        // of one invoice cost one source query.
        brakFaktury(przyczyny_.Przyczyna(w_.IdFakturyZew), "Brak faktury: " + ogon);
        break;
      }
      default:  // the CRM's other codes: nothing to count
        break;
    }
  }

  /// A payment whose invoice the CRM lacks: skipped when the invoice is left out on purpose.
  void brakFaktury(std::string przyczyna, std::string tekst) {
    // A cause such as "warehouse=..." or "period" makes the record skipped; an empty cause or
    // "header=..." makes it rejected.
    const bool celowo = TPrzyczynyBrakuFaktur::Celowo(przyczyna);
    k_.Rekordy.Zglos((celowo ? engine::TRekord::Pominiety("no-invoice") : engine::TRekord::Odrzucony("no-invoice"))
                         .Przyczyna(std::move(przyczyna))
                         .Zrodlo("R3_SETTLE_PAYMENT", w_.IdWplatyZew)
                         .Nazwa(w_.NumerFaktury + " / " + w_.NumerDokZew)
                         .Tekst(std::move(tekst)));
  }

  TKontekstImportu& k_;
  engine::TOpisFazy opis_;
  // Declared after k_, so k_ is already bound when przyczyny_ is initialised from it.
  TPrzyczynyBrakuFaktur przyczyny_{k_};
  std::optional<TKolumnyWplat> kolumny_;
  TWplaty rozliczone_;
  TFakWplaty w_;
  TLiczniki liczniki_;
};

}  // namespace

void TFakWplaty::Resetuj(DateTime teraz) {
  *this = TFakWplaty{};
  DataDokumentu = DataWpisu = DataWplaty = teraz;
}

std::string TekstZapytaniaWplat(bool znanyKontrahentDomyslny, std::int32_t maxIdNaglowka) {
  std::string s = db::sqlLines({
      "SELECT",
      "  AD.ID IDFAKTURY, -- ID faktury",
      "  AD.DOC_KIND_ID, -- Typ dokumentu",
      "  AD.DOCUMENT_NUMBER, -- Numer faktury",
      "  AD.DOCUMENT_DATE, -- Data faktury",
      utf8ToCp1250("  AD.ID || '_' || NW.ID IDWPLATY, -- ID wpłaty, sklejamy z numerem faktury, bo przy "
                   "kompensacie jest jeden rekord (o tym samym ID) ale wpłaty u nas dwie powinny być"),
      utf8ToCp1250("  COALESCE(NW.DOC_NUMBER, NW.DESCRIPTION) DOC_NUMBER, -- Numer wpłaty"),
      "  CASE WHEN SP.ID_KOMPENSATY IS NULL THEN",
      "    NW.DESCRIPTION",
      "  ELSE",
      "    KOM.DOC_NUM_FULL",
      utf8ToCp1250("  END DESCRIPTION, -- Opis właty, dla kompensat - numer kompensaty"),
      "  CASE WHEN SP.ID_KOMPENSATY IS NOT NULL THEN",
      "    'Kompensata'",
      "  ELSE",
      "    P.NAZWA_SPOSOBU_ZAPLATY",
      utf8ToCp1250("  END NAZWA_SPOSOBU_ZAPLATY, -- Sposób zapłaty"),
      utf8ToCp1250("  NW.AMOUNT_PLN WPLATA, -- Kwota wpłaty"),
      utf8ToCp1250("  NW.OPERATION_DATE -- Data wpłaty"),
      "FROM R3_ACCOUNT_DOCUMENTS AD",
      "JOIN R3_SETTLEMENT S ON AD.ID = S.ACCOUNT_DOC_ID_MAIN",
      "JOIN R3_SP_PLATNOSCI P ON P.ID_ROZRACHUNKU = S.ID",
      "LEFT JOIN SEL_SETTLE_PAYMENT(S.ID, 'S', 0) NW ON 1=1",
      "LEFT JOIN R3_SETTLE_PAYMENT SP ON SP.ID = NW.ID",
      "LEFT JOIN R3_KOMPENSATY KOM ON KOM.ID = SP.ID_KOMPENSATY",
      "WHERE S.IS_CURR_DIFF = 0",
      "AND AD.DOC_KIND_ID IN " + ListaRodzajowFaktur(znanyKontrahentDomyslny),
      "AND (Select KWOTA_PLN FROM SP_ROZRACHUNEK_ROZLICZENIE_INFO(S.ID)) > 0 ",
      "AND S.OPERATION_DATE > :LastImport",
  });
  // Appended after the WHERE lines, so it narrows that WHERE; e.g. 500 adds "AND AD.ID <= 500",
  // while 0 or less leaves every document in.
  if (maxIdNaglowka > 0) s += "\r\n  AND AD.ID <= " + std::to_string(maxIdNaglowka);
  // Ordering by document id makes each invoice's payments arrive as consecutive rows.
  return s + "\r\n ORDER BY AD.ID";
}

void UstawZapytanieWplat(const engine::TKontekstImportu& k, db::Query& q) {
  // Receipts enter the kind list only when the default contractor id is positive; a positive
  // fMaxIdFakHead caps the document ids.
  q.setSql(TekstZapytaniaWplat(k.IdKontrahentaDomyslnego > 0, k.fMaxIdFakHead));
  q.param("LastImport").setDateTime(k.DataOd);
}

// Positions are looked up by name, so reordering the SELECT list does not affect the filler.
TKolumnyWplat::TKolumnyWplat(const db::Query& q)
    : IDFAKTURY(q.fieldPosition("IDFAKTURY")), DOC_KIND_ID(q.fieldPosition("DOC_KIND_ID")),
      DOCUMENT_NUMBER(q.fieldPosition("DOCUMENT_NUMBER")), DOCUMENT_DATE(q.fieldPosition("DOCUMENT_DATE")),
      IDWPLATY(q.fieldPosition("IDWPLATY")), DOC_NUMBER(q.fieldPosition("DOC_NUMBER")), DESCRIPTION(q.fieldPosition("DESCRIPTION")),
      NAZWA_SPOSOBU_ZAPLATY(q.fieldPosition("NAZWA_SPOSOBU_ZAPLATY")), WPLATA(q.fieldPosition("WPLATA")),
      OPERATION_DATE(q.fieldPosition("OPERATION_DATE")) {}

void WypelnijWplate(TFakWplaty& w, const db::Query& q, const TKolumnyWplat& c, const db::TImportCache& cache,
                    const TWplaty& rozliczone) {
  w.IdTypu = StronaDokumentu(q.fieldAt(c.DOC_KIND_ID).asInt());
  w.IdFakturyZew = q.fieldAt(c.IDFAKTURY).asText();
  w.IdWplatyZew = q.fieldAt(c.IDWPLATY).asText();
  w.NumerDokZew = q.fieldAt(c.DOC_NUMBER).asText();
  w.NumerFaktury = q.fieldAt(c.DOCUMENT_NUMBER).asText();
  // IdHead starts at -1 from the reset; the settled-total branch below tests for that value after
  // this lookup.
  cache.ZnajdzTekst(kListaFaktur, w.IdFakturyZew, w.IdHead);
  w.TabelaWplatyZew = kTabelaWplatFaktur;
  w.ExxId = -1;
  w.Kwota = q.fieldAt(c.WPLATA).asDouble();

  // A compensation's method is "Kompensata", which gives its own form (7).
  const std::string sposob = upperCase(trim(q.fieldAt(c.NAZWA_SPOSOBU_ZAPLATY).asText()));
  if (sposob.empty()) {
    w.Forma = 0;
  } else {
    w.Forma = ZnajdzFormePlatnosci(sposob);
    // -1 is the lookup's not-found value; only then is the fallback form used.
    if (w.Forma == -1) w.Forma = 5;  // "Inne"
  }

  w.Sufiks.clear();
  w.Opis = q.fieldAt(c.DESCRIPTION).asText();
  w.Sync = 1;
  w.DataWpisu = DateTime::now();
  w.Usuniety = 0;
  w.Arc = 0;
  w.DataWplaty = q.fieldAt(c.OPERATION_DATE).asDateTime();
  w.DataDokumentu = q.fieldAt(c.DOCUMENT_DATE).asDateTime();
  w.Operator.clear();
  w.NumerStr = w.NumerDokZew;
  w.AktualizujWplate = 0;
  // Both are zeroed here so that only the branch below can set them for this row.
  w.Wplata = 0;

  // An invoice of an earlier run: its settled total goes along, when known.
  if (w.IdHead == -1) {
    // The key is the document id read as a 64-bit number, not the text kept in IdFakturyZew.
    const auto r = rozliczone.find(q.fieldAt(c.IDFAKTURY).asInt64());
    if (r != rozliczone.end()) {
      w.AktualizujWplate = 1;
      w.Wplata = r->second;
    }
  }
}

TWynikWplaty ZapiszWplateFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                 const TFakWplaty& w) {
  // Every call below binds the next input in order, so the sequence must follow the procedure's
  // declaration.
  engine::TWiazanie b(sp, kLiczbaWejsc);
  b.i(idSystemu);                          // AIDSYSTEM
  b.i(o.IDODDZIALU);                       // AIDODDZIALU
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURY
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURYZEW
  // Texts are cut to the parameter widths, e.g. an id of 120 characters keeps its first 100.
  b.s(cut(w.IdFakturyZew, 100));           // AIDFAKTURYZEW
  b.i(kTabelaWplatFaktur);                 // AIDTABELIFAKTURYWPLATY
  b.i(w.TabelaWplatyZew);                  // AIDTABELIFAKTURYWPLATYZEW
  b.s(cut(w.IdWplatyZew, 100));            // AIDFAKTURYWPLATYZEW
  b.s(cut(w.NumerDokZew, 50));             // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                     // AWERSJAZRODLA
  b.i(w.IdHead);                           // AIDHEAD
  b.dt(w.DataDokumentu);                   // ADATADOKUMENTU
  b.i(w.ExxId);                            // AEXXID
  b.d(w.Kwota);                            // AKWOTA
  b.i(w.Forma);                            // AFORMA
  // WypelnijWplate never sets Numer, so its reset value 0 is bound; NumerDokFakturyZew likewise
  // stays empty.
  b.i(w.Numer);                            // ANUMER
  b.s(cut(w.Sufiks, 10));                  // ASUFIX
  b.s(cut(w.Opis, 250));                   // AOPIS
  b.i(w.Sync);                             // ASYNC
  b.dt(w.DataWpisu);                       // ADATAWPISU
  b.i(w.Usuniety);                         // AUSUNIETY
  b.i(w.Arc);                              // AARC
  b.i(w.IdTypu);                           // AIDTYPU
  b.dt(w.DataWplaty);                      // ADATAWPLATY
  b.s(cut(w.Operator, 121));               // AOPERATOR
  b.s(cut(w.NumerStr, 30));                // ANUMER_STR
  b.s(cut(w.NumerDokFakturyZew, 50));      // ANUMERDOKFAKTURYZEW
  b.d(w.Wplata);                           // AWPLATA
  b.i(w.AktualizujWplate);                 // AAKTUALIZUJWPLATE
  b.i(0);                                  // AOPCJE
  sp.execute();
  TWynikWplaty wynik;
  // Only the low byte selects the outcome; e.g. 0x106 gives 6, FW_BRAK_FAKTURY.
  wynik.akcja = sp.output("OAKCJA").asInt() & 0xFF;
  wynik.id = sp.output("OID").asInt();
  return wynik;
}

TWplaty SumyRozliczen(engine::TKontekstImportu& k) {
  // An unset or closed settlement query gives an empty map, so no payment carries a settled total.
  if (!k.ZapytanieRozliczen || !k.ZapytanieRozliczen->isOpen()) return {};
  return IndeksWplat(*k.ZapytanieRozliczen);
}

void ImportujWplatyFaktur(engine::TKontekstImportu& k) {
  // The option gates the whole phase: when it is off, no query runs and no counters are logged.
  if (!k.Opcje.ImportDokumentowHandlowych) return;
  FazaWplat(k).wykonaj();
}

}  // namespace kerv::phases
