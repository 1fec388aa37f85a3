#include "phases/trade/invoice_headers.h"

#include "db/error.h"
#include "db/transaction.h"
#include "engine/binder.h"
#include "phases/master/contractors.h"
#include "phases/master/payment_forms.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_kinds.h"
#include "platform/cp1250.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImp.ImportujNaglowkiFaktur";
constexpr std::size_t kLiczbaWejsc = 74;

/// The phase's texts in CP1250.
struct Teksty {
  std::string tytul = utf8ToCp1250("Rozpoczynam pobieranie informacji o rejestrach sprzedaży...");
  std::string sprawdzanie = utf8ToCp1250("Sprawdzanie kontrahenta domyślnego...");
  std::string brakDomyslnego = utf8ToCp1250("Brak kontrahenta dla paragonów (skrót: '");
  std::string rozpoczynam = utf8ToCp1250("Rozpoczynam import nagłówków faktur...");
  std::string sumyWplat = utf8ToCp1250("Sumy wpłat");
  std::string nieobslugiwany = utf8ToCp1250(", nieobsługiwany typ: ");
  std::string tempo = " faktur/s";
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// Lines joined the way a statement's text list joins them.
std::string bezApostrofow(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\''), s.end());
  return s;
}

/// Counters of a page and of the phase.
struct TLiczniki {
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0, brakKontrahenta = 0, nieobslugiwanyTyp = 0;

  void dodaj(const TLiczniki& l) {
    nowe += l.nowe;
    stare += l.stare;
    zaktualizowane += l.zaktualizowane;
    brakKontrahenta += l.brakKontrahenta;
    nieobslugiwanyTyp += l.nieobslugiwanyTyp;  // nothing counts it: the CRM refuses unknown types itself (5)
  }
  std::string tekst() const {
    return "Nowych: " + std::to_string(nowe) + ", starych (bez zmian): " + std::to_string(stare) +
           ", zaktualizowanych: " + std::to_string(zaktualizowane) +
           ", brak kontrahenta: " + std::to_string(brakKontrahenta) + teksty().nieobslugiwany +
           std::to_string(nieobslugiwanyTyp);
  }
};

int bit(bool b) { return b ? 1 : 0; }

/// The phase on the paged frame: the default contractor and the settlement
/// sums before the pages, one header per row.
class FazaNaglowkow {
 public:
  FazaNaglowkow(TKontekstImportu& k, std::int64_t wierszyNaStrone) : k_(k) {
    opis_.etykieta = kEtykieta;
    opis_.hak = engine::HAK_FAKHEAD;
    opis_.zamknijPoPominieciu = true;
    opis_.bledyFazyZglaszaFaza = true;
    opis_.tytul = teksty().tytul;
    opis_.wstep = [this] { wstep(); };
    opis_.poczatek = [this] { sumyWplat(); };
    opis_.poOtwarciu = [this] {
      k_.Log.DodajLogSzczegolowy("NumerStr Kerv/ID Velto");
      kolumny_.emplace(*k_.ZapytanieZrodlowe);
    };
    opis_.podsumowanie = [this](const engine::TWynikFazy& w) {
      k_.Log.DodajLog(faza_.tekst());
      engine::DodajLinieTempa(k_, w.wiersze, w.ms, teksty().tempo);
    };
    opis_.podsumowaniePoHaku = true;
    opis_.listaCache = kListaFaktur;

    strony_.kursor = engine::TKursorStron::ZaOstatnim;
    strony_.rozmiar = wierszyNaStrone;
    strony_.pustaStronaPomijana = true;
    strony_.nowaStrona = [this] { strona_ = TLiczniki{}; };
    strony_.odczytNaprzod = true;
    strony_.przygotuj = [this](db::Query& q, const engine::TStrona& s) {
      q.close();
      q.setSql(TekstZapytaniaNaglowkow(ListaIdMagazynow(k_), znanyDomyslny(), korekty_, s.limit, true));
      q.param("IdDokumentu").setInt(s.kursor);
      q.param("LastImport").setDateTime(k_.DataOd);
    };
    strony_.przygotujGranice = [this](db::Query& q, const engine::TStrona& s) {
      q.setSql(TekstGranicyNaglowkow(ListaIdMagazynow(k_), znanyDomyslny(), s.limit));
      q.param("IdDokumentu").setInt(s.kursor);
      q.param("LastImport").setDateTime(k_.DataOd);
    };
    strony_.podsumowanieStrony = [this](const engine::TWynikStrony&) {
      k_.Log.DodajLog("    " + strona_.tekst());
      faza_.dodaj(strona_);
    };
  }

  void wykonaj() {
    if (!k_.ZapytanieZrodlowe || !k_.ZapytanieRozliczen)
      throw std::logic_error("the source queries have not been created for this run");
    engine::WykonajFazeStronami(k_, *k_.ZapytanieZrodlowe, opis_, strony_,
                                [this](db::Query& q) { return wiersz(q); });
  }

 private:
  bool znanyDomyslny() const { return k_.IdKontrahentaDomyslnego > 0; }

  void wstep() {
    const Teksty& t = teksty();
    k_.Log.DopiszDoLogu(t.sprawdzanie);
    const std::string& skrot = k_.Opcje.DomyslnySkrotKontrahenta();
    k_.IdKontrahentaDomyslnego = ZnajdzKontrahentaDomyslnego(k_, skrot);
    if (k_.IdKontrahentaDomyslnego == -1) k_.Log.DodajLog(t.brakDomyslnego + skrot + "' )");
    korekty_ = KorektyZakupu(k_.MetadaneZrodla);
    k_.Log.DodajLog(LiniaKorektZakupu(korekty_));
    k_.Log.DodajLog(t.rozpoczynam);
  }

  void sumyWplat() {
    db::Query& q = *k_.ZapytanieRozliczen;
    q.close();
    q.setSql(TekstSumWplat(znanyDomyslny()));
    engine::OtworzZapytanie(k_, q, "  ", teksty().sumyWplat, [&] {
      if (!k_.OdczytNaprzod.Wez(q)) q.open();
    });
    wplaty_ = IndeksWplat(q);
  }

  /// One header; false when a single contractor import stopped the run under it.
  bool wiersz(const db::Query& q) {
    const TKolumnyNaglowka& c = *kolumny_;
    f_.Resetuj(DateTime::now());
    WypelnijNaglowek(f_, q, c, k_.Cache, k_.IdKontrahentaDomyslnego, wplaty_);
    const std::int64_t id = q.fieldAt(c.ID).asInt64();
    if (id > k_.fMaxIdFakHead) k_.fMaxIdFakHead = static_cast<std::int32_t>(id);

    TWynikFaktury w;
    if (f_.IdKontrahenta == -1 && !f_.KontrahentZew.empty()) {
      f_.IdKontrahenta = ImportujKontrahentow(k_, q.fieldAt(c.ID_PLATNIKA).asInt());
      if (k_.Zatrzymano()) return false;
    }
    if (f_.IdKontrahenta == -1 && !f_.KontrahentZew.empty()) {
      w.akcja = FH_BRAK_KONTRAHENTA;
    } else {
      if (f_.IdOdbiorcy == -1 && !f_.OdbiorcaZew.empty()) {
        f_.IdOdbiorcy = ImportujKontrahentow(k_, q.fieldAt(c.ID_ODBIORCY).asInt());
        if (k_.Zatrzymano()) return false;
      }
      w = ZapiszNaglowekFaktury(k_.Crm.IBSPFH, kIdSystemu, k_.Opcje, f_);
    }

    const std::string& numer = f_.NumerStr;
    switch (w.akcja) {
      case FH_DODANA:
      case FH_BEZ_ZMIAN:
      case FH_ZAKTUALIZOWANA: {
        const char* znacznik = w.akcja == FH_DODANA ? "DOD: " : w.akcja == FH_BEZ_ZMIAN ? "STA: " : "AKT: ";
        (w.akcja == FH_DODANA ? strona_.nowe : w.akcja == FH_BEZ_ZMIAN ? strona_.stare : strona_.zaktualizowane) += 1;
        k_.Log.DodajLogSzczegolowy(znacznik + numer + " (" + std::to_string(w.id) + ")");
        k_.Cache.Dodaj(kListaFaktur, id, w.id);
        break;
      }
      case FH_ODRZUCONA:
        k_.Log.DodajLogSzczegolowy("BLD: " + numer);
        k_.Log.DodajOdrzut("fak nag BLD: " + numer);
        // The summary line has no counter for it.
        k_.Rekordy.Zglos(engine::TRekord::Odrzucony("refused")
                             .Zrodlo("R3_ACCOUNT_DOCUMENTS", std::to_string(id))
                             .Nazwa(numer)
                             .Tekst("fak nag BLD: " + numer)
                             .NieLiczony());
        break;
      case FH_BRAK_KONTRAHENTA: {
        ++strona_.brakKontrahenta;
        k_.Log.DodajLogSzczegolowy("BRK: " + numer + " (" + f_.Nazwa + " )");
        std::string tekst = "Brak kontrahenta: " + numer + " (" + f_.Nazwa + "; " +
                            std::to_string(f_.IdKontrahenta) + "; " + trim(f_.KontrahentZew) + " )";
        k_.Log.DodajOdrzut(tekst);
        // Most often the contractor itself was rejected in this run.
        const std::string kontrahent = k_.Rekordy.Odrzucony("R3_CONTACTS", trim(f_.KontrahentZew));
        k_.Rekordy.Zglos(engine::TRekord::Odrzucony("no-contractor")
                             .Przyczyna(kontrahent.empty() ? "" : "contractor=" + kontrahent)
                             .Zrodlo("R3_ACCOUNT_DOCUMENTS", std::to_string(id))
                             .Nazwa(numer)
                             .Tekst(std::move(tekst)));
        break;
      }
      default:  // the CRM's other codes: neither counted nor paired (its lines and payments then find no invoice)
        k_.Rekordy.Zglos(engine::TRekord::Odrzucony("crm-outcome-" + std::to_string(w.akcja))
                             .Zrodlo("R3_ACCOUNT_DOCUMENTS", std::to_string(id))
                             .Nazwa(numer)
                             .NieLiczony());
        break;
    }
    return true;
  }

  TKontekstImportu& k_;
  engine::TOpisFazy opis_;
  engine::TOpisStron strony_;
  std::optional<TKolumnyNaglowka> kolumny_;
  TWplaty wplaty_;
  TKorektyZakupu korekty_ = TKorektyZakupu::WgDatyKorekty;
  TFakHead f_;
  TLiczniki strona_, faza_;
};

}  // namespace

std::int32_t StronaDokumentu(std::int32_t rodzaj) {
  switch (rodzaj) {
    case kRodzajFZ:
    case kRodzajKZ: return kStronaZakupu;
    case kRodzajFS:
    case kRodzajKS:
    case kRodzajPA: return kStronaSprzedazy;
    default: return -1;
  }
}

void TFakHead::Resetuj(DateTime teraz) {
  *this = TFakHead{};
  DataDokumentu = DataSprzedazy = TerminZaplaty = DataWpisu = teraz;
}

TWplaty IndeksWplat(db::Query& sumy) {
  TWplaty w;
  const std::size_t id = sumy.fieldPosition("ID"), rozliczono = sumy.fieldPosition("ROZLICZONO");
  w.reserve(sumy.rowCount());
  for (sumy.first(); !sumy.eof(); sumy.next()) w.emplace(sumy.fieldAt(id).asInt64(), sumy.fieldAt(rozliczono).asDouble());
  sumy.first();
  return w;
}

std::string TekstSumWplat(bool znanyKontrahentDomyslny) {
  return db::sqlLines({"Select AD.ID, Sum(S.AMOUNT_PLN) NALEZNOSC, ",
                "Sum((Select R.KWOTA_PLN FROM SP_ROZRACHUNEK_ROZLICZENIE_INFO(S.ID) R)) ROZLICZONO ",
                "FROM R3_ACCOUNT_DOCUMENTS AD ", "JOIN R3_SETTLEMENT S ON (AD.ID = S.ACCOUNT_DOC_ID_MAIN) ",
                "WHERE S.IS_CURR_DIFF = 0 AND AD.DOC_KIND_ID IN " + ListaRodzajowFaktur(znanyKontrahentDomyslny),
                "Group BY AD.ID "});
}

namespace {

std::vector<engine::TGalazStrony> galeziNaglowkow(const std::string& m, bool znanyKontrahentDomyslny) {
  auto warunek = [&](const char* d) { return WarunekMagazynowFaktury(d, m); };
  return {
      {"FS",
       {" FROM R3_ACCOUNT_DOCUMENTS AD ",
        " JOIN GM_FS FS ON FS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN " + ListaRodzajowSprzedazy(znanyKontrahentDomyslny),
        " Left JOIN R3_CONTACTS_WORKERS K ON K.ID = FS.ID_AKWIZYTORA "},
       warunek("FS")},
      {"KS",
       {" FROM R3_ACCOUNT_DOCUMENTS AD ",
        " JOIN GM_KS KS ON KS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKS) + ") ",
        " Left JOIN R3_CONTACTS_WORKERS K ON K.ID = KS.ID_AKWIZYTORA "},
       warunek("KS")},
      {"FZ",
       {" FROM R3_ACCOUNT_DOCUMENTS AD ",
        " JOIN GM_FZ FZ ON FZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajFZ) + ") "},
       warunek("Fz")},
      {"KZ",
       {" FROM R3_ACCOUNT_DOCUMENTS AD ",
        " JOIN GM_KZ KZ ON KZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKZ) + ") "},
       warunek("KZ")},
  };
}

}  // namespace

std::string TekstGranicyNaglowkow(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                  std::int64_t limit) {
  std::vector<engine::TGalazKluczy> klucze;
  for (const engine::TGalazStrony& g : galeziNaglowkow(listaMagazynow, znanyKontrahentDomyslny))
    klucze.push_back(
        engine::KluczGalezi(g, "AD.ID", g.dokument + ".DATA_WYSTAWIENIA > :LastImport AND AD.ID > :IdDokumentu"));
  return engine::TekstGranicyStrony(klucze, limit);
}

TKorektyZakupu KorektyZakupu(db::Metadata& zrodlo) {
  if (!zrodlo.hasColumn("GM_KZ", "ID_FAKTURY")) return TKorektyZakupu::Brak;
  if (!zrodlo.hasColumn("GM_KZ", "DATA_KOREKTY")) return TKorektyZakupu::WgDatyWystawienia;
  return TKorektyZakupu::WgDatyKorekty;
}

std::string LiniaKorektZakupu(TKorektyZakupu korekty) {
  switch (korekty) {
    case TKorektyZakupu::WgDatyKorekty:
      return utf8ToCp1250("Korekty faktur zakupu: najnowsza według daty korekty (GM_KZ.ID_FAKTURY, GM_KZ.DATA_KOREKTY)");
    case TKorektyZakupu::WgDatyWystawienia:
      return utf8ToCp1250("Korekty faktur zakupu: najnowsza według daty wystawienia i najwyższego id (") +
             engine::BrakKolumn("GM_KZ", {"DATA_KOREKTY"}) + ")";
    case TKorektyZakupu::Brak:
      break;
  }
  return utf8ToCp1250("Korekty faktur zakupu: nie są wiązane z fakturami (") +
         engine::BrakKolumn("GM_KZ", {"ID_FAKTURY"}) + ")";
}

namespace {

/// The IDKOR column of the purchase invoice branch.
std::string korektaZakupu(TKorektyZakupu korekty) {
  // The latest correction of a purchase invoice is a purchase correction
  // (GM_KZ, kind 5), found by the columns the source has.
  const std::string podzapytanie = " (Select First 1 KR.ID FROM R3_ACCOUNT_DOCUMENTS KR JOIN GM_KZ KZ ON KZ.ID = KR.DOC_ID "
                               "AND KR.DOC_KIND_ID = " + std::to_string(kRodzajKZ) + " WHERE KZ.ID_FAKTURY = FZ.ID ";
  switch (korekty) {
    case TKorektyZakupu::WgDatyKorekty: return podzapytanie + "ORDER BY KZ.DATA_KOREKTY DESC) IDKOR, ";
    case TKorektyZakupu::WgDatyWystawienia: return podzapytanie + "ORDER BY KZ.DATA_WYSTAWIENIA DESC, KR.ID DESC) IDKOR, ";
    case TKorektyZakupu::Brak: break;
  }
  return " -1 IDKOR, ";
}

}  // namespace

std::string TekstZapytaniaNaglowkow(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                    TKorektyZakupu korekty, std::int64_t limit, bool gornaGranica) {
  const std::string& m = listaMagazynow;
  const std::vector<engine::TGalazStrony> g = galeziNaglowkow(m, znanyKontrahentDomyslny);
  return db::sqlLines({
      " Select First " + std::to_string(limit) +
          " * From (Select AD.ID, AD.DOC_KIND_ID, FS.ID_PLATNIKA, FS.ID_ODBIORCY, FS.MAGNUM, FS.NUMER, ",
      " (Select First 1 KR.ID FROM R3_ACCOUNT_DOCUMENTS KR JOIN GM_KS KS ON KS.ID = KR.DOC_ID AND KR.DOC_KIND_ID = " +
          std::to_string(kRodzajKS) + " WHERE KS.ID_FAKTURY = FS.ID ORDER BY KS.DATA_KOREKTY DESC) IDKOR, ",
      " K.IMIE_PIERWSZE || ' ' || K.NAZWISKO SPRZEDAWCA, FS.NR, FS.KOD, FS.NAZWA_PELNA_PLATNIKA, ",
      " FS.NIP_PLATNIKA, FS.NAZWA_SKROCONA_PLATNIKA, FS.ULICA_PLATNIKA, FS.NRDOMU_PLATNIKA, FS.NRLOKALU_PLATNIKA, ",
      " FS.KOD_PLATNIKA, FS.MIEJSCOWOSC_PLATNIKA, FS.PANSTWO_PLATNIKA, FS.SYGNATURA, FS.NAZWA_SPOSOBU_PLATNOSCI, ",
      " FS.PLN_WARTOSC_NETTO, FS.PLN_KWOTA_VAT, FS.RODZAJ_RABATU, FS.UWAGI, ",
      " (Select Sum(FSP.CENA_KATALOGOWA * FSP.ILOSC) from GM_FSPOZ FSP WHERE FSP.ID_GLOWKI = FS.ID) WartoscNettoPods, ",
      " FS.DATA_PLATNOSCI, FS.DATA_SPRZEDAZY, FS.DATA_WYSTAWIENIA, FS.DATAREJESTRACJI, ",
      " FS.NAZWA_PELNA_ODBIORCY, FS.ULICA_ODBIORCY || FS.NRDOMU_ODBIORCY || FS.NRLOKALU_ODBIORCY ADRES_ODBIORCY, "
      "FS.MIEJSCOWOSC_ODBIORCY, FS.KOD_ODBIORCY ",
      engine::LinieGalezi(g[0]),
      " UNION ALL ",
      " Select AD.ID, AD.DOC_KIND_ID, KS.ID_PLATNIKA, KS.ID_ODBIORCY, KS.MAGNUM, KS.NUMER, -1 IDKOR, ",
      " K.IMIE_PIERWSZE || ' ' || K.NAZWISKO SPRZEDAWCA, KS.NR, KS.KOD, KS.NAZWA_PELNA_PLATNIKA, ",
      " KS.NIP_PLATNIKA, KS.NAZWA_SKROCONA_PLATNIKA, KS.ULICA_PLATNIKA, KS.NRDOMU_PLATNIKA, KS.NRLOKALU_PLATNIKA, ",
      " KS.KOD_PLATNIKA, KS.MIEJSCOWOSC_PLATNIKA, KS.PANSTWO_PLATNIKA, KS.SYGNATURA, KS.NAZWA_SPOSOBU_PLATNOSCI, ",
      " KS.PLN_WARTOSC_NETTO_PO-KS.PLN_WARTOSC_NETTO_PRZED, KS.PLN_KWOTA_VAT_PO-KS.PLN_KWOTA_VAT_PRZED, "
      "-1 RODZAJ_RABATU, KS.UWAGI, ",
      " 0 WartoscNettoPods, KS.DATA_PLATNOSCI, KS.DATA_KOREKTY, KS.DATA_WYSTAWIENIA, KS.DATAREJESTRACJI, ",
      " KS.NAZWA_PELNA_ODBIORCY, KS.ULICA_ODBIORCY || KS.NRDOMU_ODBIORCY || KS.NRLOKALU_ODBIORCY ADRES_ODBIORCY, "
      "KS.MIEJSCOWOSC_ODBIORCY, KS.KOD_ODBIORCY ",
      engine::LinieGalezi(g[1]),
      " Union ALL ",
      " Select AD.ID, AD.DOC_KIND_ID, FZ.ID_DOSTAWCY, -1, FZ.MAGNUM, FZ.NUMER, ",
      korektaZakupu(korekty),
      " '', FZ.NR, FZ.KOD, FZ.NAZWA_PELNA_DOSTAWCY, ",
      " FZ.NIP_DOSTAWCY, FZ.NAZWA_SKROCONA_DOSTAWCY, FZ.ULICA_DOSTAWCY, FZ.NRDOMU_DOSTAWCY, FZ.NRLOKALU_DOSTAWCY, ",
      " FZ.KOD_DOSTAWCY, FZ.MIEJSCOWOSC_DOSTAWCY, FZ.PANSTWO_DOSTAWCY, FZ.SYGNATURA, FZ.NAZWA_SPOSOBU_PLATNOSCI, ",
      " FZ.PLN_WARTOSC_NETTO_PO, FZ.PLN_KWOTA_VAT_PO, -1 RODZAJ_RABATU, FZ.UWAGI, 0 WartoscNettoPods, ",
      " FZ.DATA_PLATNOSCI, FZ.DATA_OTRZYMANIA_FAKTURY, FZ.DATA_WYSTAWIENIA, FZ.DATAREJESTRACJI, ",
      " '', '', '', '' ",
      engine::LinieGalezi(g[2]),
      " UNION ALL ",
      " Select AD.ID, AD.DOC_KIND_ID, KZ.ID_DOSTAWCY, -1 ID_ODBIORCY, KZ.MAGNUM, KZ.NUMER, -1 IDKOR, ",
      " '' SPRZEDAWCA, KZ.NR, KZ.KOD, KZ.NAZWA_PELNA_DOSTAWCY, ",
      " KZ.NIP_DOSTAWCY, KZ.NAZWA_SKROCONA_DOSTAWCY, KZ.ULICA_DOSTAWCY, KZ.NRDOMU_DOSTAWCY, KZ.NRLOKALU_DOSTAWCY, ",
      " KZ.KOD_DOSTAWCY, KZ.MIEJSCOWOSC_DOSTAWCY, KZ.PANSTWO_DOSTAWCY, KZ.SYGNATURA, KZ.NAZWA_SPOSOBU_PLATNOSCI, ",
      " KZ.PLN_WARTOSC_NETTO_PO-KZ.PLN_WARTOSC_NETTO_PRZED, KZ.PLN_KWOTA_VAT_PO-KZ.PLN_KWOTA_VAT_PRZED, "
      "-1 RODZAJ_RABATU, KZ.UWAGI, 0 WartoscNettoPods, ",
      " KZ.DATA_PLATNOSCI, KZ.DATA_OTRZYMANIA_FAKTURY, KZ.DATA_WYSTAWIENIA, KZ.DATAREJESTRACJI, ",
      " '', '', '', '' ",
      engine::LinieGalezi(g[3], ") ZEW "),
      " Where ZEW.DATA_WYSTAWIENIA > :LastImport ",
      "  AND ID > :IdDokumentu",
      gornaGranica ? "  AND ID <= :GornaGranica\r\n ORDER BY 1 " : " ORDER BY 1 ",
  });
}

TKolumnyNaglowka::TKolumnyNaglowka(const db::Query& q)
    : ID(q.fieldPosition("ID")), DOC_KIND_ID(q.fieldPosition("DOC_KIND_ID")), ID_PLATNIKA(q.fieldPosition("ID_PLATNIKA")),
      ID_ODBIORCY(q.fieldPosition("ID_ODBIORCY")), MAGNUM(q.fieldPosition("MAGNUM")), NUMER(q.fieldPosition("NUMER")),
      IDKOR(q.fieldPosition("IDKOR")), SPRZEDAWCA(q.fieldPosition("SPRZEDAWCA")), NR(q.fieldPosition("NR")), KOD(q.fieldPosition("KOD")),
      NAZWA_PELNA_PLATNIKA(q.fieldPosition("NAZWA_PELNA_PLATNIKA")), NIP_PLATNIKA(q.fieldPosition("NIP_PLATNIKA")),
      ULICA_PLATNIKA(q.fieldPosition("ULICA_PLATNIKA")), NRDOMU_PLATNIKA(q.fieldPosition("NRDOMU_PLATNIKA")),
      NRLOKALU_PLATNIKA(q.fieldPosition("NRLOKALU_PLATNIKA")), KOD_PLATNIKA(q.fieldPosition("KOD_PLATNIKA")),
      MIEJSCOWOSC_PLATNIKA(q.fieldPosition("MIEJSCOWOSC_PLATNIKA")), PANSTWO_PLATNIKA(q.fieldPosition("PANSTWO_PLATNIKA")),
      SYGNATURA(q.fieldPosition("SYGNATURA")), NAZWA_SPOSOBU_PLATNOSCI(q.fieldPosition("NAZWA_SPOSOBU_PLATNOSCI")),
      PLN_WARTOSC_NETTO(q.fieldPosition("PLN_WARTOSC_NETTO")), PLN_KWOTA_VAT(q.fieldPosition("PLN_KWOTA_VAT")),
      RODZAJ_RABATU(q.fieldPosition("RODZAJ_RABATU")), UWAGI(q.fieldPosition("UWAGI")),
      WartoscNettoPods(q.fieldPosition("WartoscNettoPods")), DATA_PLATNOSCI(q.fieldPosition("DATA_PLATNOSCI")),
      DATA_SPRZEDAZY(q.fieldPosition("DATA_SPRZEDAZY")), DATA_WYSTAWIENIA(q.fieldPosition("DATA_WYSTAWIENIA")),
      DATAREJESTRACJI(q.fieldPosition("DATAREJESTRACJI")), NAZWA_PELNA_ODBIORCY(q.fieldPosition("NAZWA_PELNA_ODBIORCY")),
      ADRES_ODBIORCY(q.fieldPosition("ADRES_ODBIORCY")), MIEJSCOWOSC_ODBIORCY(q.fieldPosition("MIEJSCOWOSC_ODBIORCY")),
      KOD_ODBIORCY(q.fieldPosition("KOD_ODBIORCY")) {}

void WypelnijNaglowek(TFakHead& f, const db::Query& q, const TKolumnyNaglowka& c, const db::TImportCache& cache,
                      std::int32_t idKontrahentaDomyslnego, const TWplaty& wplaty) {
  auto tekst = [&q](std::size_t i) { return trim(q.fieldAt(i).asText()); };
  auto surowy = [&q](std::size_t i) { return q.fieldAt(i).asText(); };
  const std::int32_t rodzaj = q.fieldAt(c.DOC_KIND_ID).asInt();

  // Contractor: a receipt's is the one standing for receipts, whatever its payer columns say.
  if (rodzaj == kRodzajPA) {
    f.IdKontrahenta = idKontrahentaDomyslnego;
    f.KontrahentZew.clear();
  } else if (!cache.Znajdz(kListaKontrahentow, q.fieldAt(c.ID_PLATNIKA).asInt(), f.IdKontrahenta)) {
    f.KontrahentZew = tekst(c.ID_PLATNIKA);
  }
  cache.Znajdz(kListaMagazynow, q.fieldAt(c.MAGNUM).asInt(), f.IdMagazynu);

  f.IdOdbiorcy = -1;
  f.OdbiorcaZew.clear();
  if (q.fieldAt(c.ID_ODBIORCY).asInt() > 0 &&
      !cache.Znajdz(kListaKontrahentow, q.fieldAt(c.ID_ODBIORCY).asInt(), f.IdOdbiorcy))
    f.OdbiorcaZew = tekst(c.ID_ODBIORCY);

  f.IdFakturyZew = tekst(c.ID);
  f.NumerDokZew = tekst(c.NUMER);
  f.IdFakturyKorZew = tekst(c.IDKOR);
  f.Sprzedawca = upperCase(tekst(c.SPRZEDAWCA));
  f.Numer = q.fieldAt(c.NR).asInt();
  f.Sufiks = tekst(c.KOD);
  f.Nazwa = tekst(c.NAZWA_PELNA_PLATNIKA);
  f.Nip = bezApostrofow(tekst(c.NIP_PLATNIKA));
  f.Kod = tekst(c.KOD_PLATNIKA);
  f.NumerStr = f.NumerDokZew;
  f.PodUlica = tekst(c.ULICA_PLATNIKA);
  f.PodNrDomu = tekst(c.NRDOMU_PLATNIKA);
  f.PodNrLokalu = tekst(c.NRLOKALU_PLATNIKA);
  f.Adres = f.PodUlica;
  f.Miasto = tekst(c.MIEJSCOWOSC_PLATNIKA);
  f.Panstwo = tekst(c.PANSTWO_PLATNIKA);
  f.Dokument = tekst(c.SYGNATURA);
  f.FakturaOpis = surowy(c.UWAGI);
  f.OdbiorcaNazwa = surowy(c.NAZWA_PELNA_ODBIORCY);
  f.OdbiorcaAdres = surowy(c.ADRES_ODBIORCY);
  f.OdbiorcaKod = surowy(c.KOD_ODBIORCY);
  f.OdbiorcaMiasto = surowy(c.MIEJSCOWOSC_ODBIORCY);
  f.DataDokumentu = q.fieldAt(c.DATA_WYSTAWIENIA).asDateTime();
  f.DataSprzedazy = q.fieldAt(c.DATA_SPRZEDAZY).asDateTime();
  f.TerminZaplaty = q.fieldAt(c.DATA_PLATNOSCI).asDateTime();
  f.DataWpisu = q.fieldAt(c.DATAREJESTRACJI).asDateTime();
  f.IdTypu = StronaDokumentu(rodzaj);

  f.Platnosc = upperCase(tekst(c.NAZWA_SPOSOBU_PLATNOSCI));
  if (f.Platnosc.empty()) {
    f.IdPlatnosci = 0;
  } else {
    std::string nazwa;
    f.IdPlatnosci = ZnajdzFormePlatnosci(f.Platnosc, nazwa);
    f.Platnosc = nazwa;
    if (f.IdPlatnosci == -1) f.IdPlatnosci = 5;  // "Inne"
  }

  // Amounts: a sales document with a discount sends the catalogue value of
  // its items as the net and the difference as the discount.
  const double netto = q.fieldAt(c.PLN_WARTOSC_NETTO).asDouble();
  f.Netto = netto;
  f.Vat = q.fieldAt(c.PLN_KWOTA_VAT).asDouble();
  f.RabatNetto = 0;
  if (f.IdTypu == kStronaSprzedazy && q.fieldAt(c.RODZAJ_RABATU).asInt() > 0) {
    const double katalogowa = q.fieldAt(c.WartoscNettoPods).asDouble();
    f.RabatNetto = netto - katalogowa;
    f.Netto = katalogowa;
  }
  f.Zaokraglenie = netto - (f.Netto + f.RabatNetto);
  const auto w = wplaty.find(q.fieldAt(c.ID).asInt64());
  f.Wplata = w == wplaty.end() ? 0 : w->second;
}

TWynikFaktury ZapiszNaglowekFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                    const TFakHead& f) {
  engine::TWiazanie b(sp, kLiczbaWejsc);
  b.i(idSystemu);                          // AIDSYSTEM
  b.i(o.IDOPERATORA);                      // AIDOPERATORA
  b.i(o.IDODDZIALU);                       // AIDODDZIALU
  b.i(kTabelaKontrahentow);                // AIDTABELIKONTRAHENT
  b.i(f.TabelaKontrahentaZew);             // AIDTABELIKONTRAHENTZEW
  b.s(cut(f.KontrahentZew, 100));          // AIDKONTRAHENTZEW
  b.i(f.IdKontrahenta);                    // AIDKONTRAHENTA
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURY
  b.i(kTabelaFaktur);                      // AIDTABELIFAKTURYZEW
  b.s(cut(f.IdFakturyZew, 100));           // AIDFAKTURYZEW
  b.s(cut(f.NumerDokZew, 50));             // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                     // AWERSJAZRODLA
  b.s(cut(f.IdFakturyKorZew, 100));        // AIDFAKTURYKORZEW
  b.i(0);                                  // AIDRODZAJ
  b.s(cut(f.Sprzedawca, 121));             // ASPRZEDAWCA
  b.s(cut(f.OdbiorcaZew, 100));            // AIDODBIORCYZEW
  b.i(f.IdOdbiorcy);                       // AIDODBIORCY
  b.s(upperCase(cut(f.Odbiorca, 80)));     // AODBIORCA
  b.i(f.IdTypu);                           // AIDTYPU
  b.i(f.Numer);                            // ANUMER
  b.i(f.IdSufiksu);                        // AIDSUFIX
  b.i(f.IdEtapu);                          // AIDETAPU
  b.i(f.IdPlatnosci);                      // AIDPLATNOSCI
  b.i(0);                                  // AANULOWANY
  b.s(cut(f.Sufiks, 10));                  // ASUFIX
  b.s(cut(f.Nazwa, 50));                   // ANAZWA
  b.s(cut(f.Nip, 20));                     // ANIP
  b.s(cut(f.Kod, 10));                     // AKOD
  b.s(cut(f.NumerStr, 30));                // ANUMER_STR
  b.s(cut(f.PodUlica, 250));               // APODULICA
  b.s(cut(f.PodNrDomu, 10));               // APODNRDOMU
  b.s(cut(f.PodNrLokalu, 10));             // APODNRLOKALU
  b.s(upperCase(cut(f.Adres, 250)));       // AADRES
  b.s(cut(f.Miasto, 80));                  // AMIASTO
  b.s(cut(f.Panstwo, 80));                 // APANSTWO
  b.s(cut(f.Platnosc, 80));                // APLATNOSC
  b.s(cut(f.Dokument, 80));                // ADOKUMENT
  b.d(f.Netto);                            // ANETTO
  b.d(f.Vat);                              // AVAT
  b.d(f.Wplata);                           // AWPLATA
  b.d(f.Zaokraglenie);                     // AZAOKRAGL
  b.dt(f.DataDokumentu);                   // ADATADOKUMENTU
  b.dt(f.DataSprzedazy);                   // ADATASPRZEDAZY
  b.dt(f.TerminZaplaty);                   // ATERMINZAPLATY
  b.dt(f.DataWpisu);                       // ADATAWPISU
  b.d(f.RabatNetto);                       // ARABATNETTO
  b.d(f.RabatVat);                         // ARABATVAT
  b.s(cut(f.RabatOpis, 250));              // ARABATOPIS
  b.i(f.ExxId);                            // AEXXID
  b.s(cut(f.ExxLogin, 30));                // AEXXLOGIN
  b.i(f.Status);                           // ASTATUS
  b.i(f.Sync);                             // ASYNC
  b.s(cut(f.FakturaOpis, 250));            // AFAKTURAOPIS
  b.s(upperCase(cut(f.OdbiorcaNazwa, 250)));  // AODBIORCANAZWA
  b.s(upperCase(cut(f.OdbiorcaAdres, 250)));  // AODBIORCAADRES
  b.s(cut(f.OdbiorcaKod, 10));             // AODBIORCAKOD
  b.s(cut(f.OdbiorcaMiasto, 80));          // AODBIORCAMIASTO
  b.i(bit(o.KontrahenciWszystkieDane));    // AOPCJE_KONTRAHENCIWSZYSTKIEDANE
  b.i(bit(o.KontrahenciDaneTeleAdresowe)); // AOPCJE_KONTRAHENCIDANETELEADR
  b.i(bit(o.KontrahenciLimitKredytu));     // AOPCJE_KONTRAHENCILIMITKREDYTU
  b.i(bit(o.KontrahenciManager));          // AOPCJE_KONTRAHENCIMANAGER
  b.i(bit(o.KontrahenciNIPREGON));         // AOPCJE_KONTRAHENCINIPREGON
  b.i(0);                                  // AOPCJE_KONTRAHENCIODDZIALY: never from the options
  b.i(o.SZUKACNIPSKROT);                   // AOPCJE_SZUKACNIPSKROT
  b.i(o.SZUKACNIP);                        // AOPCJE_SZUKACNIP
  b.i(o.SZUKACSKROT);                      // AOPCJE_SZUKACSKROT
  b.i(o.SZUKACNAZWA);                      // AOPCJE_SZUKACNAZWA
  b.i(bit(o.FakturyOperatorNazwa));        // AOPCJE_FAKTURYOPERATORNAZWA
  b.d(0);                                  // AWARTOPAKWYD
  b.d(0);                                  // AWARTOPAKZWR
  b.i(o.IdKonfImport);                     // AIDKONFIMPORT
  b.i(f.IdMagazynu);                       // AIDMAGAZYNU
  b.i(f.IdFakturyKor);                     // AIDFAKTURYKOR
  b.s(cut(f.NumerStrKor, 30));             // ANUMERSTRKOR
  sp.execute();
  TWynikFaktury w;
  w.id = sp.output("OID").asInt();
  w.akcja = sp.output("OAKCJA").asInt() & 0xFF;
  return w;
}

namespace {

/// The default contractor's id by `q` (in q's transaction), -1 when there is none.
std::int32_t szukajKontrahentaDomyslnego(db::Query& q, const std::string& skrot) {
  q.close();
  // The short name goes as a parameter, so that no configured name (one with a
  // quote included) can change the statement; the cast takes every name the
  // configuration can hold.
  q.setSql(
      "select first 1 id from KONTRAHENT\r\n"
      "where skrotnazwy=cast(:SKROT as varchar(255))\r\n"
      "and arc=0 and usuniety=0");
  q.param("SKROT").setText(skrot);
  q.open();
  const std::int32_t id = q.eof() ? -1 : q.fieldAt(0).asInt();
  q.close();
  return id;
}

}  // namespace

std::int32_t ZnajdzKontrahentaDomyslnego(engine::TKontekstImportu& k, const std::string& skrot) {
  db::Query& q = k.Crm.QueryW;
  db::StartTransakcji(k.Crm.Transaction, kEtykieta);
  try {
    const std::int32_t id = szukajKontrahentaDomyslnego(q, skrot);
    db::CommitTransakcji(k.Crm.Transaction, kEtykieta);
    return id;
  } catch (...) {
    db::RollbackTransakcji(k.Crm.Transaction, kEtykieta);
    throw;
  }
}

void UstawZapytanieSumWplat(engine::TKontekstImportu& k, db::Query& q) {
  db::TransactionOptions tylkoOdczyt;
  tylkoOdczyt.readOnly = true;
  db::Transaction t(k.Crm.BazaDanych, tylkoOdczyt);
  db::Query szukaj(k.Crm.BazaDanych, t);
  const bool znany = szukajKontrahentaDomyslnego(szukaj, k.Opcje.DomyslnySkrotKontrahenta()) > 0;
  if (t.active()) t.commit();
  q.setSql(TekstSumWplat(znany));
}

void ImportujNaglowkiFaktur(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone) {
  if (!k.Opcje.ImportDokumentowHandlowych) return;
  k.fMaxIdFakHead = 0;
  FazaNaglowkow(k, wierszyNaStrone).wykonaj();
}

}  // namespace kerv::phases
