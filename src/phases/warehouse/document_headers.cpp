/*
 * Imports warehouse document headers page by page. FazaNaglowkow fills a phase description and a
 * page description for the engine's paged frame, and the frame calls wiersz for each row of the
 * union query built by TekstZapytaniaNaglowkowWM. Each row is reset and then filled by
 * WypelnijNaglowekWM. If the cache lacks the row's contractor, the contractor is imported on the
 * spot, and the header is then sent through ZapiszNaglowekWM. An accepted header leaves its
 * external-id pair in cache list 12, and the largest source id seen goes to the context's
 * fMaxIdFakHead. The items phase in document_items.cpp reads both of these later.
 */
#include "phases/warehouse/document_headers.h"

#include "db/error.h"
#include "engine/binder.h"
#include "phases/master/contractors.h"
#include "phases/master/warehouses.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_kinds.h"
#include "platform/cp1250.h"
#include "platform/formats.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujNaglowkiWM";
// Must equal the number of binder calls in ZapiszNaglowekWM (33, one per input of
// SP_IMPORTUJMAGHEAD); TWiazanie is given it together with the procedure.
constexpr std::size_t kLiczbaWejsc = 33;
/// Source system whose binder sends the alternative number as ANUMER_STR.
constexpr std::int32_t kSystemZNumeremAlternatywnym = 5;

// The log texts are built once, on the first call of teksty() (a function-local static). The
// Polish ones are converted from UTF-8 to CP1250; the detail header is plain ASCII and goes
// unconverted.
struct Teksty {
  std::string tytul = utf8ToCp1250("Import nagłówków dokumentów magazynowych...");
  std::string naglowekSzczegolow =
      "    Numer dokumentu (Id w Velto/ Id w Kerv /IdKontrahent w Kerv /Data dokumentu/netto/vat)";
  std::string tempo = utf8ToCp1250(" dokumentów/s");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

// strona_ holds one page's outcome counts and is zeroed by nowaStrona. faza_ sums the pages
// through dodaj in podsumowanieStrony, so the phase total covers only pages whose summary ran.
struct TLiczniki {
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0;

  void dodaj(const TLiczniki& l) {
    nowe += l.nowe;
    stare += l.stare;
    zaktualizowane += l.zaktualizowane;
  }
  std::string tekst() const {
    return "Nowych: " + std::to_string(nowe) + ", starych: " + std::to_string(stare) +
           ", zaktualizowanych: " + std::to_string(zaktualizowane);
  }
};

/// The phase on the paged frame, one header per row.
class FazaNaglowkow {
 public:
  // Only fills the two descriptions; nothing touches the database until wykonaj. Every callback
  // captures this, so it is valid only while the object lives, which holds because the frame runs
  // inside wykonaj.
  FazaNaglowkow(TKontekstImportu& k, std::int64_t wierszyNaStrone) : k_(k) {
    opis_.etykieta = kEtykieta;
    opis_.hak = engine::HAK_MAGHEAD;
    opis_.bledyFazyZglaszaFaza = true;
    opis_.tytul = teksty().tytul;
    opis_.tytulPrzedHakiem = true;
    // Zeroes the maximum when the phase starts, so a previous run's value cannot bound this run's
    // items.
    opis_.poczatek = [this] { k_.fMaxIdFakHead = 0; };
    opis_.prefiks = "    ";
    opis_.poOtwarciu = [this] {
      // Positions are looked up again after each open because przygotuj closes the query and sets
      // new SQL text for every page.
      kolumny_.emplace(*k_.ZapytanieZrodlowe);
      k_.Log.DodajLogSzczegolowy(teksty().naglowekSzczegolow);
    };
    opis_.podsumowaniePoHaku = true;
    opis_.podsumowanie = [this](const engine::TWynikFazy& w) {
      k_.Log.DodajLog("  " + faza_.tekst());
      engine::DodajLinieTempa(k_, w.wiersze, w.ms, teksty().tempo, "  ");
    };
    opis_.listaCache = kListaDokumentowWM;

    // The next page reads from the last document on: the documents of both
    // kinds that share that id are never lost at a page boundary.
    strony_.kursor = engine::TKursorStron::ZaOstatnim;
    strony_.rozmiar = wierszyNaStrone;
    strony_.nowaStrona = [this] { strona_ = TLiczniki{}; };
    strony_.odczytNaprzod = true;
    // The SQL is rebuilt for each page because the warehouse id list and the row limit are written
    // into its text. The cursor goes in :IdDokumentu, and the run's start date goes in
    // :LastImport, which the query compares with a strict >.
    strony_.przygotuj = [this](db::Query& q, const engine::TStrona& s) {
      q.close();
      q.setSql(TekstZapytaniaNaglowkowWM(ListaIdMagazynow(k_), s.limit, true));
      q.param("IdDokumentu").setInt(s.kursor);
      q.param("LastImport").setDateTime(k_.DataOd);
    };
    // Uses the same warehouse list and parameters as the page query, so the id it yields bounds
    // exactly the rows that query would read.
    strony_.przygotujGranice = [this](db::Query& q, const engine::TStrona& s) {
      q.setSql(TekstGranicyNaglowkowWM(ListaIdMagazynow(k_), s.limit));
      q.param("IdDokumentu").setInt(s.kursor);
      q.param("LastImport").setDateTime(k_.DataOd);
    };
    strony_.podsumowanieStrony = [this](const engine::TWynikStrony& s) {
      k_.Log.DodajLog("    " + strona_.tekst());
      engine::DodajLinieTempa(k_, s.przetworzone, s.ms, teksty().tempo, "    ");
      faza_.dodaj(strona_);
    };
    strony_.podsumowanieStronyPrzyBledzie = true;
  }

  void wykonaj() {
    // Fails before any CRM call when the run has no source query.
    if (!k_.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    engine::WykonajFazeStronami(k_, *k_.ZapytanieZrodlowe, opis_, strony_,
                                [this](db::Query& q) { return wiersz(q); });
  }

 private:
  /// One header; false when a single contractor import stopped the run under it.
  bool wiersz(const db::Query& q) {
    // kolumny_ is filled by poOtwarciu, so rows can only be read after the frame has opened the
    // query.
    const TKolumnyNaglowkaWM& c = *kolumny_;
    // Every field goes back to its default so nothing leaks from the previous row; the date set
    // here is overwritten from DATA_WYSTAWIENIA by WypelnijNaglowekWM.
    h_.Resetuj(DateTime::now());

    WypelnijNaglowekWM(h_, q, c, k_.Cache);
    const std::int64_t id = q.fieldAt(c.ID).asInt64();
    // Running maximum over all pages of the phase, narrowed to 32 bits; for source ids 5, 17 and 9
    // it ends at 17.
    if (id > k_.fMaxIdFakHead) k_.fMaxIdFakHead = static_cast<std::int32_t>(id);

    // Imports only when the cache lookup failed for a non-null ID_DOSTAWCY. A null contractor
    // leaves KontrahentZew empty, and the header goes to the CRM with -1. If the import stops the
    // run, the header is not sent.
    if (h_.IdKontrahenta == -1 && !h_.KontrahentZew.empty()) {
      h_.IdKontrahenta = ImportujKontrahentow(k_, static_cast<std::int32_t>(q.fieldAt(c.ID_DOSTAWCY).asInt64()));
      if (k_.Zatrzymano()) return false;
    }

    // OAKCJA picks the branch below. Only the four known codes count the row and pair it in list
    // 12.
    const TWynikNaglowkaWM w = ZapiszNaglowekWM(k_.Crm.IBSPMH, kIdSystemu, k_.Opcje, h_);
    const char* przedrostek = nullptr;
    switch (w.akcja) {
      case MH_NOWY:
        ++strona_.nowe;
        przedrostek = "DOD: ";
        break;
      case MH_BEZ_ZMIAN:
        ++strona_.stare;
        przedrostek = "STA: ";
        break;
      case MH_ZMIENIONY:
        ++strona_.zaktualizowane;
        przedrostek = "AKT: ";
        break;
      case MH_ZMIENIONY2:
        ++strona_.zaktualizowane;
        przedrostek = "AKT2: ";
        break;
      default:  // the CRM's other codes: nothing more for the row (its items then find no header)
        // The record names the source from the external id: "WZ41" gives table GM_WZ and id "41".
        k_.Rekordy.Zglos(engine::TRekord::Odrzucony("crm-outcome-" + std::to_string(w.akcja))
                             .Zrodlo(TabelaDokumentuWM(h_.DokumentZew), IdZrodlaWM(h_.DokumentZew))
                             .Nazwa(h_.Numer)
                             .NieLiczony());
        return true;
    }
    // Maps for example "PZ12" to the CRM document id just returned; WypelnijPozycjeWM looks an
    // item's document up by that text.
    k_.Cache.DodajTekst(kListaDokumentowWM, h_.DokumentZew, w.idDokumentu);
    k_.Log.DodajLogSzczegolowy(przedrostek + h_.Numer + " (" + std::to_string(w.idDokumentu) + "/" + h_.DokumentZew +
                               "/" + h_.KontrahentZew + "/" + dateToStr(h_.Data) + "/" + formatGeneral(h_.Netto) +
                               "/" + formatGeneral(h_.Vat) + ")");
    return true;
  }

  TKontekstImportu& k_;
  engine::TOpisFazy opis_;
  engine::TOpisStron strony_;
  std::optional<TKolumnyNaglowkaWM> kolumny_;
  TMagHead h_;
  TLiczniki strona_, faza_;
};

}  // namespace

std::string TabelaDokumentuWM(std::string_view zew) {
  // Three-letter prefixes are tried before their two-letter heads, so "PZP7" is not read as a
  // header. "PZP7" gives "GM_" + "PZ" + "POZ" = "GM_PZPOZ", and "WZ41" gives "GM_WZ".
  for (const char* przedrostek : {"PZP", "WZP", "PZ", "WZ"})
    if (zew.starts_with(przedrostek))
      return "GM_" + std::string(przedrostek, 2) + (std::string_view(przedrostek).size() == 3 ? "POZ" : "");
  return {};
}

std::string IdZrodlaWM(std::string_view zew) {
  // Skips the leading non-digits and returns the rest: "WZP7" gives "7", and a text with no digit
  // gives an empty string.
  std::size_t i = 0;
  while (i < zew.size() && (zew[i] < '0' || zew[i] > '9')) ++i;
  return std::string(zew.substr(i));
}

void TMagHead::Resetuj(DateTime teraz) {
  *this = TMagHead{};
  Data = teraz;
}

std::int32_t TypDokumentuWM(std::int32_t typZrodla) {
  switch (typZrodla) {
    case kTypZrodlaWZ: return kTypWydania;
    case kTypZrodlaPZ: return kTypPrzyjecia;
    default: return -1;
  }
}

// When a cache lookup succeeds, the CRM id is kept and the external text stays empty. Otherwise
// the trimmed source id is left in the text for the CRM to resolve, and the same holds for the
// invoice below.
void WypelnijNaglowekWM(TMagHead& h, const db::Query& q, const TKolumnyNaglowkaWM& c, const db::TImportCache& cache) {
  const auto kontrahent = q.fieldAt(c.ID_DOSTAWCY);
  if (!kontrahent.isNull() && !cache.Znajdz(kListaKontrahentow, kontrahent.asInt64(), h.IdKontrahenta))
    h.KontrahentZew = trim(kontrahent.asText());

  h.DokumentZew = trim(q.fieldAt(c.IDZEW).asText());
  h.Numer = trim(q.fieldAt(c.NUMER).asText());
  h.NumerHandlowy = trim(q.fieldAt(c.NRHANDL).asText());
  cache.Znajdz(kListaMagazynow, q.fieldAt(c.MAGNUM).asInt64(), h.IdMagazynu);
  cache.Znajdz(kListaMagazynow, q.fieldAt(c.MAGDOC).asInt64(), h.IdMagazynuDocelowego);
  // TYPDOC is the constant each union branch sets (10 for receipts, 8 for issues), so this gives 3
  // or 0.
  h.IdTypu = TypDokumentuWM(q.fieldAt(c.TYPDOC).asInt());
  h.Nr = q.fieldAt(c.NR).asInt();

  // The invoice by its account-document id, the key of the invoice phase's pairs.
  const auto faktura = q.fieldAt(c.ID_FZ);
  if (!faktura.isNull() && !cache.Znajdz(kListaFaktur, faktura.asInt64(), h.IdFaktury))
    h.FakturaZew = trim(faktura.asText());

  h.Data = q.fieldAt(c.DATA_WYSTAWIENIA).asDateTime();
  h.Netto = q.fieldAt(c.WARTOSC_NETTO_ZAKUPU_PO).asDouble();
  h.Vat = q.fieldAt(c.KWOTA_VAT_ZAKUPU_PO).asDouble();
  h.Uwagi = trim(q.fieldAt(c.UWAGI).asText());
  h.Sufiks = q.fieldAt(c.KOD).asText();
}

TWynikNaglowkaWM ZapiszNaglowekWM(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                  const TMagHead& h) {
  // Binding is by position. The order must follow the procedure's parameters named in the trailing
  // comments: inserting, removing or swapping a line shifts every later parameter, and
  // kLiczbaWejsc must change with it.
  engine::TWiazanie b(sp, kLiczbaWejsc);
  b.i(idSystemu);                          // AIDSYSTEM
  b.i(kTabelaKontrahentow);                // AIDTABELIKONTRAHENT
  b.i(kTabelaKontrahentow);                // AIDTABELIKONTRAHENTZEW
  b.s(cut(h.KontrahentZew, 100));          // AIDKONTRAHENTZEW
  b.i(h.IdKontrahenta);                    // AIDKONTRAHENTA
  b.i(kTabelaDokumentowWM);                // AIDTABELIDOKUMENTYMAG
  b.i(kTabelaDokumentowWM);                // AIDTABELIDOKUMENTYMAGZEW
  b.s(cut(h.DokumentZew, 100));            // AIDDOKUMENTYMAGZEW
  b.s(cut(h.KorektaZew, 100));             // AIDKOREKTYZWEW
  b.s(cut(h.Numer, 50));                   // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                     // AWERSJAZRODLA
  b.i(h.IdMagazynu);                       // AIDMAGAZYN
  b.i(h.IdMagazynuDocelowego);             // AIDMAGAZYN_DOCELOWY
  b.i(h.IdTypu);                           // AIDTYPU
  b.i(kTabelaFaktur);                      // AIDTABELIFAKHEAD
  b.i(kTabelaFaktur);                      // AIDTABELIFAKHEADZEW
  b.s(cut(h.FakturaZew, 100));             // AFAKHEADZEW
  b.i(h.IdFaktury);                        // AIDFAKHEAD
  b.i(h.Nr);                               // ANUMER
  // The document number appears twice: cut to 50 in ANUMERDOKZEW and to 30 here unless system 5
  // supplies the alternative number.
  b.s(cut(idSystemu == kSystemZNumeremAlternatywnym ? h.NumerAlternatywny : h.Numer, 30));  // ANUMER_STR
  b.dt(h.Data);                            // ADATADOKUMENTU
  b.i(h.IdOperatora);                      // AIDOPERATORA
  b.i(h.IdPracownika);                     // AIDPRACOWNIKA
  b.d(h.Netto);                            // ANETTO
  b.d(h.Vat);                              // AVAT
  b.blob(h.Uwagi);                         // AUWAGI
  b.blob(h.Dodatkowe);                     // ADODATKOWE
  b.i(o.IdKonfImport);                     // AIDKONFIMPORT
  b.i(0);                                  // AOPCJE
  b.s(cut(h.Sufiks, 10));                  // ASUFIX
  b.i(h.IdEtapu);                          // AIDETAPU
  b.s(cut(h.Opis, 250));                   // ADOKUMENTMOPIS
  b.s(cut(h.NumerHandlowy, 30));           // ANUMERDOKZEWHANDL
  sp.execute();
  TWynikNaglowkaWM w;
  w.idDokumentu = sp.output("OIDDOKUMENTUMAG").asInt();
  w.akcja = sp.output("OAKCJA").asInt();
  return w;
}

namespace {

// The FROM clauses of the two branches of the documents' union.
const std::string kZrodloPZ[] = {"FROM GM_PZ PZ ", "Left JOIN GM_FZ FZ ON FZ.ID = PZ.ID_FZ "};
const std::string kZrodloWZ[] = {"FROM GM_WZ WZ ", "Left JOIN GM_FS FS ON FS.ID = WZ.ID_FS "};

}  // namespace

std::string TekstGranicyNaglowkowWM(const std::string& listaId, std::int64_t limit) {
  auto warunek = [&](const std::string& d) {
    return d + ".DATA_WYSTAWIENIA > :LastImport AND " + d + ".MAGNUM IN (" + listaId + ") AND " + d +
           ".ID >= :IdDokumentu";
  };
  // One entry per union branch (key column, FROM clause, condition). The WZ type filter is
  // repeated so the boundary sees the same documents as the page query, and ID >= keeps the
  // cursor's own document, as the page query does.
  return engine::TekstGranicyStrony({{"PZ.ID", kZrodloPZ[0] + kZrodloPZ[1], warunek("PZ")},
                                     {"WZ.ID", kZrodloWZ[0] + kZrodloWZ[1],
                                      "WZ.TYP_DOK_MAGAZYNOWEGO = 'WZ' AND " + warunek("WZ")}},
                                    limit);
}

std::string TekstZapytaniaNaglowkowWM(const std::string& listaId, std::int64_t limit, bool gornaGranica) {
  // A receipt's purchase invoice is its first register row by id. "AD.ID + 0"
  // sorts the invoice's few register rows instead of walking the register's
  // primary key from its start for every receipt, which made each page slower
  // than the one before.
  return db::sqlLines({
      "SELECT First " + std::to_string(limit) +
          " * FROM (SELECT 'PZ' || PZ.ID IDZEW, PZ.ID, PZ.ID_DOSTAWCY, PZ.NUMER, PZ.MAGNUM, -1 MAGDOC, 10 TYPDOC, ",
      "PZ.NR, (SELECT FIRST 1 AD.ID FROM R3_ACCOUNT_DOCUMENTS AD WHERE AD.DOC_ID = PZ.ID_FZ AND AD.DOC_KIND_ID = " +
          std::to_string(kRodzajFZ) + " ORDER BY AD.ID + 0) ID_FZ, "
      "PZ.DATA_WYSTAWIENIA, PZ.WARTOSC_NETTO_ZAKUPU_PO, PZ.KWOTA_VAT_ZAKUPU_PO, ",
      "PZ.UWAGI, PZ.KOD, FZ.NUMER NRHANDL ",
      kZrodloPZ[0],
      kZrodloPZ[1],
      "UNION ALL ",
      "SELECT 'WZ' || WZ.ID IDZEW, WZ.ID, WZ.ID_PLATNIKA, WZ.NUMER, WZ.MAGNUM, -1 MAGDOC, 8 TYPDOC, ",
      "WZ.NR, (SELECT FIRST 1 AD.ID FROM R3_ACCOUNT_DOCUMENTS AD WHERE AD.DOC_ID = WZ.ID_FS AND AD.DOC_KIND_ID IN (" +
          std::to_string(kRodzajFS) + ", " + std::to_string(kRodzajPA) +
          ") ORDER BY AD.DOC_KIND_ID), WZ.DATA_WYSTAWIENIA, WZ.PLN_WARTOSC_NETTO, WZ.PLN_KWOTA_VAT, ",
      "WZ.UWAGI, WZ.KOD, FS.NUMER NRHANDL ",
      kZrodloWZ[0],
      kZrodloWZ[1],
      "WHERE WZ.TYP_DOK_MAGAZYNOWEGO = 'WZ') ZEW ",
      "WHERE ZEW.DATA_WYSTAWIENIA > :LastImport ",
      "AND ZEW.MAGNUM IN (" + listaId + ") ",
      "  AND ZEW.ID >= :IdDokumentu",
      gornaGranica ? "  AND ZEW.ID <= :GornaGranica\r\nORDER BY ZEW.ID" : "ORDER BY ZEW.ID",
  });
}

// Positions are looked up by the first union branch's column names.
TKolumnyNaglowkaWM::TKolumnyNaglowkaWM(const db::Query& q)
    : IDZEW(q.fieldPosition("IDZEW")), ID(q.fieldPosition("ID")), ID_DOSTAWCY(q.fieldPosition("ID_DOSTAWCY")),
      NUMER(q.fieldPosition("NUMER")), MAGNUM(q.fieldPosition("MAGNUM")), MAGDOC(q.fieldPosition("MAGDOC")),
      TYPDOC(q.fieldPosition("TYPDOC")), NR(q.fieldPosition("NR")), ID_FZ(q.fieldPosition("ID_FZ")),
      DATA_WYSTAWIENIA(q.fieldPosition("DATA_WYSTAWIENIA")), WARTOSC_NETTO_ZAKUPU_PO(q.fieldPosition("WARTOSC_NETTO_ZAKUPU_PO")),
      KWOTA_VAT_ZAKUPU_PO(q.fieldPosition("KWOTA_VAT_ZAKUPU_PO")), UWAGI(q.fieldPosition("UWAGI")), KOD(q.fieldPosition("KOD")),
      NRHANDL(q.fieldPosition("NRHANDL")) {}

void ImportujNaglowkiWM(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone) {
  // With the option off nothing runs, and fMaxIdFakHead keeps whatever value it had.
  if (!k.Opcje.ImportDokumentowWM) return;
  FazaNaglowkow(k, wierszyNaStrone).wykonaj();
}

}  // namespace kerv::phases
