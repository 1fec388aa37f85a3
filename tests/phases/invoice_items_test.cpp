/*
 * Tests the invoice-items import phase against source registers of sales, purchase and correction
 * documents, checking the FAKDETAIL rows it writes in the CRM, its page lines and its run log. The
 * Pozycje fixture builds source documents through the FazaFaktur helpers and runs the header phase
 * (naglowki) before the items phase (pozycje). It then finds each written line through IMPEKSP
 * rows with IDTABELI = 3, keyed "register id/line number". FakturyPrzykladowe generates sample
 * source data and runs warehouses, contractors, headers and items in that order, checking the
 * counts against SQL of its own over the source. Its last test drives a whole run through the
 * import thread and its phase registry.
 */
#include "phases/trade/invoice_items.h"

#include "engine/import_thread.h"
#include "engine/run_order.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/goods.h"
#include "phases/master/warehouses.h"
#include "phases/registry.h"
#include "phases/trade_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <regex>
#include <set>

namespace kerv::phases::testy {
namespace {

class Pozycje : public FazaFaktur {
 protected:
  // Makes contractor 1 known with CRM id 501, so headers whose payer is 1 are accepted; tests that
  // start a new run register it again through the cache.
  Pozycje() { znanyKontrahent(1, 501); }

  /// Numeric columns of the CRM line of a line key ("10/1"), each to 1/10000.
  std::vector<double> liczby(const std::string& kolumny, const std::string& klucz) {
    std::vector<double> v = crmLiczby("SELECT " + kolumny +
                                      " FROM FAKDETAIL FD JOIN IMPEKSP I ON I.IDLICZ = FD.ID AND I.IDTABELI = 3 "
                                      "WHERE I.IDOUT = '" + klucz + "'");
    // Rounding to four decimals lets EXPECT_EQ compare the doubles read back with exact literals
    // such as 4.5 or -0.5.
    for (double& x : v) x = static_cast<double>(std::llround(x * 10000)) / 10000;
    return v;
  }
  std::string tekst(const std::string& kolumna, const std::string& klucz) {
    const auto v = crmKolumna("SELECT " + kolumna +
                              " FROM FAKDETAIL FD JOIN IMPEKSP I ON I.IDLICZ = FD.ID AND I.IDTABELI = 3 "
                              "WHERE I.IDOUT = '" + klucz + "'");
    // "<brak>" stands for no CRM line with this key, which is how a test asserts that a line was
    // not written.
    return v.empty() ? "<brak>" : v.front();
  }
  /// Sales documents 1..n (register ids 10 + i) with linie[i-1] lines of good 7 each.
  void dokumenty(const std::vector<int>& linie) {
    towar(7, "T7", "Towar");
    // Document d gets register id 10 + d, payer 1 and number FV/d; for example {2, 2, 3, 1} gives
    // 8 lines over register rows 11 to 14.
    for (std::size_t d = 1; d <= linie.size(); ++d) {
      const int id = static_cast<int>(d);
      fs(10 + id, id, 1, "FV/" + std::to_string(id));
      for (int lp = 1; lp <= linie[d - 1]; ++lp) pozycja("GM_FSPOZ", id, lp, 7, ", CENA_SP_PLN_NETTO", ", 1");
    }
  }
  /// The page lines of the items phase.
  std::vector<std::string> strony() { return linieZ(", przet. w nast. etapie: "); }
  // The text, including the "starych :" spacing, must match the phase's page line character for
  // character; brakNaglowka and brakTowaru default to zero.
  static std::string strona(int nowe, int stare, int odroczone, int brakNaglowka = 0, int brakTowaru = 0) {
    return cp(("    Nowych: " + std::to_string(nowe) + ", zaktualizowanych: 0, starych :" + std::to_string(stare) +
               ", brak nagłówka: " + std::to_string(brakNaglowka) + ", brak towaru: " + std::to_string(brakTowaru) +
               ", przet. w nast. etapie: " + std::to_string(odroczone))
                  .c_str());
  }
};

TEST_F(Pozycje, PricesDifferencesUnitsAndTheRunLog) {
  zrodloSql("INSERT INTO GM_MIARY (ID, SKROT) VALUES (1, 'szt.')");
  zrodloSql(cp("INSERT INTO GM_MIARY (ID, SKROT) VALUES (2, 'łokieć')"));
  towar(7, "T7", "Towar", ", JEDNOSTKA, PKWIU", ", 1, '28.24'");
  towar(8, "T8", "Sukno", ", JEDNOSTKA", ", 2");
  fs(10, 1, 1, "FV/1");
  const std::string f = ", STAWKA, ILOSC, CENA_KATALOGOWA, CENA_SP_PLN_NETTO, UWAGI";
  // The discount is the catalogue price less the sales price: 10 - 9 = 1.
  pozycja("GM_FSPOZ", 1, 1, 7, f, ", 23, 5, 10, 9, 'pilne'");  // a catalogue price: sent with the discount
  pozycja("GM_FSPOZ", 1, 2, 8, f, ", 8, 2, 0, 18, NULL");      // none: the sales price, no discount
  dokument("GM_KS", 20, kRodzajKS, 1, "FK/1", ", ID_FAKTURY, ID_PLATNIKA", ", 1, 1");
  const std::string k = ", STAWKA_PO, ILOSC_PRZED, ILOSC_PO, CENA_KATALOGOWA_PRZED, CENA_KATALOGOWA_PO, "
                        "CENA_SP_PLN_NETTO_PRZED, CENA_SP_PLN_NETTO_PO";
  pozycja("GM_KSPOZ", 1, 1, 7, k, ", 23, 5, 3, 10, 10, 9, 9");   // two pieces back
  // The differences are: quantity 2 - 2 = 0, catalogue price 22 - 20 = 2, sales price 19 - 18 = 1,
  // so the discount difference is 2 - 1 = 1.
  pozycja("GM_KSPOZ", 1, 2, 8, k, ", 8, 2, 2, 20, 22, 18, 19");  // the catalogue price up: a discount again
  fz(30, 1, 1, "FZ/1");
  pozycja("GM_FZPOZ", 1, 1, 7, ", STAWKA_ZAKUPU_PO, ILOSC_PO, CENA_ZAKUPU_NETTO_PO", ", 23, 10, 4.5");
  dokument("GM_KZ", 40, kRodzajKZ, 1, "KZ/1", ", ID_FAKTURY, ID_DOSTAWCY", ", 1, 1");
  pozycja("GM_KZPOZ", 1, 1, 7, ", STAWKA_ZAKUPU_PO, ILOSC_PRZED, ILOSC_PO, CENA_ZAK_NETTO_PRZED, CENA_ZAK_NETTO_PO",
          ", 23, 10, 8, 4.5, 4");
  naglowki();
  // The goods first, so that the phase's own lines come together.
  ImportujTowary(kontekst(), 7);
  ImportujTowary(kontekst(), 8);
  db::CommitTransakcji(crm->Transaction);
  pozycje();

  struct Przypadek {
    const char* klucz;
    std::vector<double> liczby;  // CENANETTO, RABATNETTO, ILOSC, VAT
  };
  // Corrections store differences: 20/1 is quantity 3 - 5 = -2 with unchanged prices, and 40/1 is
  // price 4 - 4.5 = -0.5 with quantity 8 - 10 = -2. Purchase lines carry no discount.
  for (const auto& p : {Przypadek{"10/1", {10, 1, 5, 23}}, Przypadek{"10/2", {18, 0, 2, 8}},
                        Przypadek{"20/1", {0, 0, -2, 23}}, Przypadek{"20/2", {2, 1, 0, 8}},
                        Przypadek{"30/1", {4.5, 0, 10, 23}}, Przypadek{"40/1", {-0.5, 0, -2, 23}}})
    EXPECT_EQ(liczby("CENANETTO, RABATNETTO, ILOSC, VAT", p.klucz), p.liczby) << p.klucz;
  // The rate becomes the VAT name "23 %", the unit is upper-cased, PKWIU goes into SWW and UWAGI
  // into OPIS.
  EXPECT_EQ(tekst("VATNAZWA || '|' || JM || '|' || SWW || '|' || COALESCE(OPIS, '-')", "10/1"), "23 %|SZT.|28.24|pilne");
  // Only ASCII letters are upper-cased. A NULL UWAGI leaves OPIS empty rather than NULL, since
  // COALESCE gives "" and not "-".
  EXPECT_EQ(tekst("JM || '|' || COALESCE(OPIS, '-')", "10/2"), cp("łOKIEć|")) << "ASCII letters only";
  // A correction line hangs under the CRM header of its own correction document, FK/1.
  EXPECT_EQ(tekst("FD.IDHEAD", "20/2"), crmKolumna("SELECT ID FROM FAKHEAD WHERE NUMER_STR = 'FK/1'").at(0));

  // The expected tail of the log is the before-hook line, the start message, the query lines, the
  // column header, one DOD line per line in the order FS, KS, FZ, KZ, the page line, the
  // after-hook line, the summary and an empty line.
  std::vector<std::string> oczekiwane = {"Before: 0 ", cp("Rozpoczynam import elementów faktur...")};
  for (const auto& l : linieZapytania(6)) oczekiwane.push_back(l);
  for (const char* l : {"NrStr Kerv/Lp", "DOD: Poz 1 , pozycja: 1", "DOD: Poz 2 , pozycja: 2",
                        "DOD: Poz 1 , pozycja: 1", "DOD: Poz 2 , pozycja: 2", "DOD: Poz 1 , pozycja: 1",
                        "DOD: Poz 1 , pozycja: 1"})
    oczekiwane.push_back(l);
  oczekiwane.push_back(strona(6, 0, 0));
  oczekiwane.push_back("After: 0 ");
  oczekiwane.push_back(cp("  Nowych: 6, zaktualizowanych: 0, starych :0, brak nagłówka: 0, brak towaru: 0"));
  oczekiwane.push_back("");
  const auto log = logBezCzasow();
  // Only the last oczekiwane.size() log lines are compared, because the goods' lines come earlier.
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(oczekiwane.size()), log.end()),
            oczekiwane);
  EXPECT_EQ(log[log.size() - oczekiwane.size() - 1], "DOD: Sukno T8") << "the goods' lines come before";
  // The phase leaves no CRM transaction open.
  EXPECT_FALSE(crm->Transaction.active());

  // A second run changes nothing.
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  pozycje();
  // On the second run all six lines are counted as old (starych) and none is added.
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 6, 0)});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 6);
}

TEST_F(Pozycje, APageNeverSplitsADocument) {
  // With pages of 5 the phase writes documents 1 and 2 (4 lines). The row read from document 3 is
  // deferred, and the second page holds documents 3 and 4 (3 + 1 lines).
  dokumenty({2, 2, 3, 1});  // the first page of 5 rows ends inside document 3
  naglowki();
  pozycje(5);
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(4, 0, 1), strona(4, 0, 0)}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 8);
  EXPECT_EQ(linie("DOD: Poz").size(), 8u) << "every line once";
  EXPECT_EQ(linie("  Nowych: 8,").size(), 1u);
}

TEST_F(Pozycje, ADocumentLongerThanAPageIsReadWhole) {
  // Page 1 writes document 1's 2 lines and defers the 3 rows read from document 2. Document 2
  // alone then overflows a page, so it is re-read with the row limit doubled, 5 to 10 to 20. The
  // read with limit 20 returns all 13 remaining rows, which are 12 of document 2 and 1 of document
  // 3.
  dokumenty({2, 12, 1});  // document 2 alone fills two pages of 5 rows
  naglowki();
  pozycje(5);
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(2, 0, 3), strona(13, 0, 0)}));
  EXPECT_EQ(linieZ(cp("rekordów: ")),
            (std::vector<std::string>{cp("  rekordów: 0"), cp("  rekordów: 3"), cp("  rekordów: 5"),
                                      cp("  rekordów: 5"), cp("  rekordów: 10"), cp("  rekordów: 13")}))
      << "headers: sums and a page; items: a page, then document 2 with 5, 10 and 20 rows";
  EXPECT_EQ(kontekst().ZapytanieZrodlowe->sql().rfind("Select First 20 ", 0), 0u) << "the row limit in the text";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 15);
  // Each of the 15 lines has its own key, so no line was written twice across the re-reads.
  EXPECT_EQ(crmLiczba("SELECT COUNT(DISTINCT I.IDOUT) FROM IMPEKSP I WHERE I.IDTABELI = 3"), 15);
}

TEST_F(Pozycje, LinesOfDocumentsWithoutAHeaderAreOnlyCounted) {
  towar(7, "T7", "Towar");
  // Both lines of this document are counted as having no header.
  fs(10, 1, 999, "FV/1");  // no such payer: the header is refused
  pozycja("GM_FSPOZ", 1, 1, 7);
  pozycja("GM_FSPOZ", 1, 2, 7);
  fs(11, 2, 1, "FV/2");
  pozycja("GM_FSPOZ", 2, 1, 7);
  naglowki();
  fs(12, 3, 1, "FV/3");  // arrived after the headers were read: left to the next run
  pozycja("GM_FSPOZ", 3, 1, 7);
  pozycje();
  EXPECT_EQ(strony(), std::vector<std::string>{strona(1, 0, 0, 2)});
  EXPECT_EQ(linie(cp("  Nowych: 1, zaktualizowanych: 0, starych :0, brak nagłówka: 2, brak towaru: 0")).size(), 1u);
  // Lines without a header are counted but not rejected one by one.
  EXPECT_EQ(odrzuty().size(), 1u) << "only the header's own rejection";
  EXPECT_EQ(linieZ(cp("rekordów: 3")).size(), 1u);
  // The window ends at the highest register id among the headers read (11), which is why FV/3 with
  // id 12 is not read.
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("AND Zew.ID <= 11"), std::string::npos);

  // Without a header read in this run every line of the window is without one.
  nowyPrzebieg();
  // With no header read, the upper bound is left out and the query reads all 4 lines. None of them
  // is written. The check below makes sure the field name does not stay unreplaced in the query
  // text.
  kontekst().fMaxIdFakHead = 0;
  pozycje();
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 0, 0, 4)});
  EXPECT_EQ(kontekst().ZapytanieZrodlowe->sql().find("fMaxIdFakHead"), std::string::npos);
}

TEST_F(Pozycje, GoodsComeOnDemandAndARefusedGoodIsRejected) {
  towar(7, "T7", "Towar");
  // Goods are imported on demand when a line needs them; this one is refused, so its line is not
  // written.
  towar(8, "T7", "Podróbka");  // same catalogue index: the CRM refuses it
  fs(10, 1, 1, "FV/1");
  pozycja("GM_FSPOZ", 1, 1, 7);
  pozycja("GM_FSPOZ", 1, 2, 8);
  naglowki();
  pozycje();
  EXPECT_EQ(tekst("FD.IDTOWARU", "10/1"), crmKolumna("SELECT ID FROM TOWAR WHERE INDEKS = 'T7'").at(0));
  EXPECT_EQ(tekst("FD.ID", "10/2"), "<brak>");
  EXPECT_EQ(strony(), std::vector<std::string>{strona(1, 0, 0, 0, 1)});
  // The refused line is logged with BRT, rejected with the "fak poz" prefix, counted under brak
  // towaru, and reported as no error.
  EXPECT_EQ(linie("BRT: "), std::vector<std::string>{"BRT: Poz 2 , pozycja: 2"});
  EXPECT_EQ(odrzuty().back(), "fak poz BRT: Poz 2 , pozycja: 2");
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Pozycje, ErrorsOfLinesGoodsAndHooks) {
  dokumenty({2, 2});
  naglowki();
  // Makes the fourth FAKDETAIL insert fail. With pages of 3 that is the second line of document 2,
  // after page 1 (document 1) has been committed.
  bladPrzyWstawieniu("FAKDETAIL", 4);
  pozycje(3);  // page 1: document 1, committed; page 2 fails at the second line of document 2
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 2);
  ASSERT_EQ(bledy().size(), 1u);
  // The error text starts with its running number, 1 here, and later errors in the same run count
  // on.
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_EQ(strony().size(), 1u) << "the first page's line only";
  // A failed page stops the phase before its summary line.
  EXPECT_TRUE(linie("  Nowych: ").empty());
  EXPECT_FALSE(crm->Transaction.active());

  // A good whose import fails: its own report, no second one, the page rolled back.
  crmSql("DROP TRIGGER T_TEST_WSTAWIENIE");
  crmSql("DELETE FROM FAKDETAIL");
  towar(9, "T9", "Nowy");
  pozycja("GM_FSPOZ", 2, 3, 9);
  crmSql("CREATE TRIGGER T_TEST_TOWAR FOR TOWAR ACTIVE BEFORE INSERT AS BEGIN EXCEPTION E_CRM; END");
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  // The failing good adds exactly one error, and the whole page, document 1 included, is rolled
  // back, so no line remains and no page line is logged.
  pozycje();
  EXPECT_EQ(bledy().size(), 2u);
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 0);
  EXPECT_TRUE(strony().empty());

  crmSql("DROP TRIGGER T_TEST_TOWAR");
  // The before hook now raises an error of its own, the third overall, and the run stops again.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_BEFORE_I_FAKDETAIL', 'awaria', 1)");
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  pozycje();
  ASSERT_EQ(bledy().size(), 3u);
  EXPECT_EQ(bledy()[2].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[2];
  EXPECT_TRUE(kontekst().Zatrzymano());
}

TEST_F(Pozycje, ASkippingBeforeHookStillClosesWithZeros) {
  dokumenty({1});
  naglowki();
  // A before hook that returns 1 skips the phase, and the phase still logs the hook lines and an
  // all-zero summary.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_FAKDETAIL', 1)");
  const std::size_t przed = kontekst().Log.Linie().size();
  pozycje();
  const auto& l = kontekst().Log.Linie();
  EXPECT_EQ(std::vector<std::string>(l.begin() + static_cast<std::ptrdiff_t>(przed), l.end()),
            (std::vector<std::string>{"Before: 1 ", "After: 0 ",
                                      cp("  Nowych: 0, zaktualizowanych: 0, starych :0, brak nagłówka: 0, brak towaru: 0")}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 0);
}

}  // namespace
}  // namespace kerv::phases::testy

namespace kerv::phases::testy {
namespace {

// ---- Both phases over generated sample data ----

class FakturyPrzykladowe : public ::testing::Test, public kerv::engine::wspolne::Bazy {
 protected:
  FakturyPrzykladowe() {
    // Sample source data from a fixed seed and end date, so the counts are the same on every run.
    auto zrodloGen = kerv::host::openDatabase(dir.file("src.fdb"), 3, {});
    kerv::host::GeneratorOptions g;
    g.scale = 0.3;
    g.seed = 11;
    g.endDate = DateTime::encode(2024, 6, 30);
    kerv::host::generateSampleData(*zrodloGen, nullptr, g);
    zrodloGen->disconnect();

    opcje.ImportKontrahentow = true;
    opcje.ImportDokumentowHandlowych = true;
    opcje.OPCJEAKTUALIZACJI = kerv::host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = true;
    db::WczytajInfoBlob(opcje, kerv::host::defaultInfoBlob());
    opcje.WERSJAZRODLA = 1;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.NAZWASKROTKON = std::string(kerv::host::kRetailContractorShortName);
    opcje.MAGAZYNDEF = "M1,M2,M3";  // M4 and M6 are left out, M5 is archived
  }

  /// One run of the phases up to the invoice items, the invoice phases with
  /// pages of `strona` rows; returns its run log.
  std::vector<std::string> przebieg(std::int64_t strona) {
    kerv::engine::TKontekstImportu k(*crm, *zrodlo, host.handle());
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    k.DataOd = kDataOd;
    ImportujMagazyny(k);
    ImportujKontrahentow(k, -1);
    ImportujNaglowkiFaktur(k, strona);
    // Headers and items use the same page size.
    ImportujPozycjeFaktur(k, strona);
    EXPECT_FALSE(k.Zatrzymano());
    EXPECT_TRUE(kerv::engine::wspolne::teksty(host, kerv::engine::KOMUNIKAT_BLAD).empty());
    return k.Log.Linie();
  }

  /// The numbers of the first line beginning with `poczatek` and holding `zawiera`.
  static std::vector<std::int64_t> liczby(const std::vector<std::string>& log, const std::string& poczatek,
                                          const std::string& zawiera) {
    for (const auto& s : log) {
      // "  Nowych: " does not match the page lines, which start with four spaces, so it picks the
      // items summary.
      if (s.rfind(poczatek, 0) != 0 || s.find(zawiera) == std::string::npos) continue;
      std::vector<std::int64_t> out;
      static const std::regex liczba("[0-9]+");
      for (auto it = std::sregex_iterator(s.begin(), s.end(), liczba); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoll(it->str()));
      return out;
    }
    // With no match the test fails and an empty vector is returned, so a later size assertion
    // fails too.
    ADD_FAILURE() << "no line beginning with " << poczatek;
    return {};
  }

  static std::vector<std::string> linie(const std::vector<std::string>& log, const std::string& zawiera) {
    std::vector<std::string> out;
    for (const auto& s : log)
      if (s.find(zawiera) != std::string::npos) out.push_back(s);
    return out;
  }

  /// Source rows of a select, the first column as integers.
  std::vector<std::int64_t> zrodloKolumna(const std::string& sql) {
    // A transaction of its own on the source database, used only to read.
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    std::vector<std::int64_t> out;
    for (q.open(); !q.eof(); q.next()) out.push_back(q.fieldAt(0).asInt64());
    return out;
  }
  std::int64_t crmLiczba(const std::string& sql) { return std::stoll(crmKolumna(sql).at(0)); }

  // The start date; the expected documents are those issued strictly after it.
  const DateTime kDataOd = DateTime::encode(2023, 12, 31);
  test::TestHost host = kerv::engine::wspolne::nowyHost();
};

TEST_F(FakturyPrzykladowe, EveryDocumentOfThePeriodWithItsLinesThenASecondRunChangesNothing) {
  // The documents the run should read, worked out another way: each register
  // row with its own document, issued after the start date, not bound to a
  // warehouse or bound to a selected one.
  const std::string dokument =
      " FROM R3_ACCOUNT_DOCUMENTS AD "
      "LEFT JOIN GM_FS FS ON AD.DOC_KIND_ID IN (4, 7) AND FS.ID = AD.DOC_ID "
      "LEFT JOIN GM_KS KS ON AD.DOC_KIND_ID = 6 AND KS.ID = AD.DOC_ID "
      "LEFT JOIN GM_FZ FZ ON AD.DOC_KIND_ID = 3 AND FZ.ID = AD.DOC_ID "
      "LEFT JOIN GM_KZ KZ ON AD.DOC_KIND_ID = 5 AND KZ.ID = AD.DOC_ID "
      "WHERE COALESCE(FS.DATA_WYSTAWIENIA, KS.DATA_WYSTAWIENIA, FZ.DATA_WYSTAWIENIA, KZ.DATA_WYSTAWIENIA) > '2023-12-31' ";
  const std::string wybrane =
      "(SELECT ID FROM GM_MAGAZYNY WHERE NUMER IN ('M1', 'M2', 'M3'))";
  const std::string magazyn = "COALESCE(FS.MAGAZYNOWY, KS.MAGAZYNOWY, FZ.MAGAZYNOWY, KZ.MAGAZYNOWY) <> 1 OR "
                              "COALESCE(FS.MAGNUM, KS.MAGNUM, FZ.MAGNUM, KZ.MAGNUM) IN " + wybrane;
  // Sorted by AD.ID, so std::includes can compare it below with the sorted set of imported ids.
  const auto oczekiwane = zrodloKolumna("SELECT AD.ID" + dokument + "AND (" + magazyn + ") ORDER BY AD.ID");
  // Makes sure the sample holds each document kind, documents of unselected warehouses and
  // corrections with differences, so the counts below cover all of these cases.
  for (int rodzaj : {kRodzajFZ, kRodzajFS, kRodzajKZ, kRodzajKS, kRodzajPA})
    EXPECT_GT(zrodloKolumna("SELECT COUNT(*)" + dokument + "AND (" + magazyn + ") AND AD.DOC_KIND_ID = " +
                            std::to_string(rodzaj))[0],
              0)
        << "the sample holds documents of kind " << rodzaj;
  EXPECT_GT(zrodloKolumna("SELECT COUNT(*)" + dokument + "AND NOT (" + magazyn + ")")[0], 0)
      << "and documents of warehouses that are not selected";
  EXPECT_GT(zrodloKolumna("SELECT COUNT(*) FROM GM_KSPOZ P WHERE P.ILOSC_PO <> P.ILOSC_PRZED OR "
                          "P.CENA_SP_PLN_NETTO_PO <> P.CENA_SP_PLN_NETTO_PRZED")[0],
            0)
      << "and corrections with differences";

  // Small pages in the first run: many documents deferred to the next page.
  const auto pierwszy = przebieg(50);
  // Headers: new, unchanged, updated, no contractor, unsupported type.
  const auto n1 = liczby(pierwszy, "Nowych: ", "(bez zmian)");
  ASSERT_EQ(n1.size(), 5u);
  // Each expected register row is either imported or refused for lack of a contractor.
  EXPECT_EQ(n1[0] + n1[3], static_cast<std::int64_t>(oczekiwane.size())) << "each document new or without a contractor";
  EXPECT_LT(n1[3] * 20, n1[0]) << "few without a contractor (private persons)";
  EXPECT_EQ(n1[1] + n1[2] + n1[4], 0);
  std::set<std::int64_t> zaimportowane;
  // IMPEKSP rows with IDTABELI = 4 hold the register ids of the imported headers.
  for (const auto& id : crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 4")) zaimportowane.insert(std::stoll(id));
  EXPECT_EQ(static_cast<std::int64_t>(zaimportowane.size()), n1[0]);
  EXPECT_TRUE(std::includes(oczekiwane.begin(), oczekiwane.end(), zaimportowane.begin(), zaimportowane.end()));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), n1[0]);

  // Items: new, updated, unchanged, no header, no goods; every line of an imported document.
  std::int64_t linieZaimportowanych = 0, linieBezNaglowka = 0;
  const std::set<std::int64_t> okres(oczekiwane.begin(), oczekiwane.end());
  // Counts each source line by its register row: a line under an imported header is expected to be
  // written, and a line of an expected document that was not imported is expected to count under
  // brak nagłówka. Lines outside the period are ignored.
  for (std::int64_t id : zrodloKolumna(
           "SELECT AD.ID FROM GM_FSPOZ P JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = P.ID_GLOWKI AND AD.DOC_KIND_ID IN (4, 7) "
           "UNION ALL SELECT AD.ID FROM GM_KSPOZ P JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = P.ID_GLOWKI AND AD.DOC_KIND_ID = 6 "
           "UNION ALL SELECT AD.ID FROM GM_FZPOZ P JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = P.ID_GLOWKI AND AD.DOC_KIND_ID = 3 "
           "UNION ALL SELECT AD.ID FROM GM_KZPOZ P JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = P.ID_GLOWKI AND AD.DOC_KIND_ID = 5")) {
    if (zaimportowane.count(id)) ++linieZaimportowanych;
    else if (okres.count(id)) ++linieBezNaglowka;
  }
  const auto p1 = liczby(pierwszy, "  Nowych: ", "brak towaru");
  EXPECT_EQ(p1, (std::vector<std::int64_t>{linieZaimportowanych, 0, 0, linieBezNaglowka, 0}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), linieZaimportowanych);
  // Pages of 50 rows close many pages, each with its own page line.
  EXPECT_GT(linie(pierwszy, ", przet. w nast. etapie: ").size(), 20u);

  const std::int64_t impeksp = crmLiczba("SELECT COUNT(*) FROM IMPEKSP");
  // The second run uses the default page size, and it must find every header unchanged and every
  // line old.
  const auto drugi = przebieg(kerv::engine::kWierszyNaStrone);
  EXPECT_EQ(liczby(drugi, "Nowych: ", "(bez zmian)"), (std::vector<std::int64_t>{0, n1[0], 0, n1[3], 0}));
  EXPECT_EQ(liczby(drugi, "  Nowych: ", "brak towaru"),
            (std::vector<std::int64_t>{0, 0, linieZaimportowanych, linieBezNaglowka, 0}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), n1[0]);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), linieZaimportowanych);
  // Nothing is added to IMPEKSP, so no key is written again.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP"), impeksp) << "nothing added";
}

TEST_F(FakturyPrzykladowe, TheRunOrderCallsBothPhasesInTheirPlace) {
  // The group's other phases are stand-ins here (trade_run_test.cpp runs the whole group).
  kerv::engine::TRejestrFaz rejestr;
  // Real phases are registered; three of them are then replaced with recorders of their names.
  ZarejestrujFazy(rejestr);
  std::vector<std::string> wywolane;
  using F = kerv::engine::TFazaImportu;
  for (F f : {F::FakturyUsunietychKontrahentow, F::WplatyFaktur, F::FakturySkasowane})
    rejestr.Ustaw(f, [&wywolane, f](kerv::engine::TKontekstImportu&) { wywolane.push_back(kerv::engine::NazwaFazy(f)); });
  // The start date a run works out from the look-back period: the sample's first half of 2024.
  const DateTimeParts dzis = DateTime::today().decode();
  // The look-back in months from the current month back to January 2024; for example in March 2025
  // it is 2025*12+3 - (2024*12+1) = 14. This keeps the start date at 2024-01-01 whenever the test
  // runs.
  opcje.OKRESANALIZY = (dzis.year * 12 + dzis.month) - (2024 * 12 + 1);
  ASSERT_EQ(kerv::engine::WyznaczDataOd(opcje.OKRESANALIZY, DateTime::today()).value, DateTime::encode(2024, 1, 1).value);

  kerv::engine::wspolne::WatekGlowny glowny;
  // The thread hands work back through this callback, and glowny carries it out.
  kerv::engine::TThImp t(host.handle(), *crm, *zrodlo, std::move(rejestr),
                         [&glowny](std::function<void()> praca) { glowny.wykonaj(std::move(praca)); });
  t.UstawOpcje(opcje);
  std::promise<void> koniec;
  auto f = koniec.get_future();
  // The completion callback fulfils the promise that the test waits on below, for at most 300
  // seconds.
  t.UstawPoZakonczeniu([&koniec] { koniec.set_value(); });
  t.Wznow();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "the run did not end";
  EXPECT_EQ(kerv::engine::wspolne::wparamy(host, kerv::engine::KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});
  EXPECT_TRUE(kerv::engine::wspolne::teksty(host, kerv::engine::KOMUNIKAT_BLAD).empty());
  // The stage messages must arrive in exactly this order.
  EXPECT_EQ(kerv::engine::wspolne::wparamy(host, kerv::engine::KOMUNIKAT_ETAP),
            (std::vector<std::int64_t>{502, 503, 516, 516, 517, 530, 0}));
  // The three recorders are called three times in all.
  EXPECT_EQ(wywolane.size(), 3u);
  const auto log = kerv::engine::wspolne::teksty(host, kerv::engine::KOMUNIKAT_LOG);
  const auto n = liczby(log, "Nowych: ", "(bez zmian)");
  ASSERT_EQ(n.size(), 5u);
  EXPECT_GT(n[0], 0);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), n[0]);
  const auto p = liczby(log, "  Nowych: ", "brak towaru");
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), p[0]);
  // The run's log ends with the message of a fully successful import.
  EXPECT_EQ(std::find(log.begin(), log.end(), cp("Cały import zakończony pomyślnie!")) != log.end(), true);
}

}  // namespace
}  // namespace kerv::phases::testy
