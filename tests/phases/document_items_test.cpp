/*
 * Tests the phase that imports warehouse document items into MAGDETAIL, plus a run of the whole
 * warehouse document chain over generated sample data. In the item tests, headers are imported
 * first (`naglowki`), because items attach to header rows read in the same run, and then `pozycje`
 * runs with an optional page size; results are read back through IMPEKSP rows of table 80. The
 * paging rules are checked case by case: a page never splits a document, items sharing a source id
 * across receipts and issues are deferred together, and an oversized document is read again with a
 * larger page. The sample-data fixture builds a source database, runs the full chain three times
 * with shared options, and compares the counters against figures worked out by separate SQL on the
 * source.
 */
#include "phases/warehouse/document_items.h"

#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/goods.h"
#include "phases/master/contractors.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_headers.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/removed_documents.h"
#include "phases/warehouse_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

namespace kerv::phases::testy {
namespace {

class PozycjeWM : public FazaDokumentowWM {
 protected:
  /// Numeric columns of the CRM item of an external id ("PZP1"), each to 1/10000.
  std::vector<double> liczby(const std::string& kolumny, const std::string& idZew) {
    // Items are found through their IMPEKSP mapping: rows with IDTABELI 80 whose IDOUT is the
    // item's external id.
    std::vector<double> v = crmLiczby("SELECT " + kolumny +
                                      " FROM MAGDETAIL MD JOIN IMPEKSP I ON I.IDLICZ = MD.ID AND I.IDTABELI = 80 "
                                      "WHERE I.IDOUT = '" + idZew + "'");
    // Rounding to 1/10000 lets exact EXPECT_EQ comparisons ignore floating noise from the
    // database, e.g. 7.2500000001 becomes 7.25.
    for (double& x : v) x = static_cast<double>(std::llround(x * 10000)) / 10000;
    return v;
  }
  std::string tekst(const std::string& kolumny, const std::string& idZew) {
    const auto v = crmKolumna("SELECT " + kolumny +
                              " FROM MAGDETAIL MD JOIN IMPEKSP I ON I.IDLICZ = MD.ID AND I.IDTABELI = 80 "
                              "WHERE I.IDOUT = '" + idZew + "'");
    // "<brak>" marks an item with no CRM row, as for a skipped item.
    return v.empty() ? "<brak>" : v.front();
  }
  /// Receipts 1..n with linie[i-1] items of good 7 each.
  void przyjecia(const std::vector<int>& linie) {
    towar(7, "T7", "Towar");
    for (std::size_t d = 1; d <= linie.size(); ++d) {
      const int id = static_cast<int>(d);
      pz(id, "PZ/" + std::to_string(id));
      for (int lp = 1; lp <= linie[d - 1]; ++lp) pozycja("GM_PZPOZ", id, lp, 7);
    }
  }
  /// The page lines of the phase (the headers phase's lines have fewer counters).
  std::vector<std::string> strony() {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.rfind("    Nowych: ", 0) == 0 && l.find(cp("brak nagłówka")) != std::string::npos) out.push_back(l);
    return out;
  }
  // strona(2) expects 2 new and zeros in the other four counters; the fields run new, unchanged,
  // updated (always 0 here), skipped, without header.
  static std::string strona(int nowe, int stare = 0, int pominiete = 0, int brakNaglowka = 0,
                            const char* wciecie = "    ") {
    return std::string(wciecie) +
           cp(("Nowych: " + std::to_string(nowe) + ", starych: " + std::to_string(stare) +
               ", zaktualizowanych: 0, pominięto: " + std::to_string(pominiete) +
               ", brak nagłówka: " + std::to_string(brakNaglowka))
                  .c_str());
  }
  std::int64_t ileWCrm() { return crmLiczba("SELECT COUNT(*) FROM MAGDETAIL"); }
};

TEST_F(PozycjeWM, ValuesUnitsAndTheRunLog) {
  // The unit abbreviations are padded and mixed-case; JM is expected trimmed and upper-cased.
  zrodloSql("INSERT INTO GM_MIARY (ID, SKROT) VALUES (1, ' szt. ')");
  zrodloSql(cp("INSERT INTO GM_MIARY (ID, SKROT) VALUES (2, 'łokieć')"));
  towar(7, "T7", "Towar", ", JEDNOSTKA", ", 1");
  towar(8, "T8", "Sukno", ", JEDNOSTKA", ", 2");
  pz(1, "PZ/1");
  // 3 × 10.5 gives 31.5 net; 23% of that is 7.245, which rounds up to 7.25.
  pozycja("GM_PZPOZ", 1, 1, 7, ", ILOSC_PO, CENA_ZAKUPU_PO, STAWKA_ZAKUPU_PO, UWAGI", ", 3, 10.5, 23, '  uwaga  '");
  wz(2, "WZ/2");
  // Catalogue price 25 EUR at 4, sold at 90 PLN: 10 PLN off each of the two pieces.
  pozycja("GM_WZPOZ", 2, 1, 8,
          ", ILOSC_PO, ILOSC_ZAREZ, CENA_KATALOGOWA, KURS_WALUTY_CENY_KATALOGOWEJ_PO, CENA_SP_PLN_ALT_PO, "
          "STAWKA_SPRZEDAZY_PO",
          ", 2, 1, 25, 4, 90, 8");
  // The goods first, so that the phase's own lines come together.
  ImportujTowary(kontekst(), 7);
  ImportujTowary(kontekst(), 8);
  // The goods are imported and committed before the phases so their log lines come first and the
  // tail comparison below holds.
  db::CommitTransakcji(crm->Transaction);
  naglowki();
  pozycje();

  // Quantity, reserved, price, net value, discount value, VAT value.
  const std::string kolumny = "ILOSC, ILOSCZAREZERWOWANO, CENANETTO, WARTOSCNETTO, WARTOSCRABAT, WARTOSCVAT";
  // Receipt item: nothing reserved, no discount.
  EXPECT_EQ(liczby(kolumny, "PZP1"), (std::vector<double>{3, 0, 10.5, 31.5, 0, 7.25})) << "7.245 rounds up";
  // The catalogue price of 25 at rate 4 is 100; 2 pieces give 200 net, a 20 discount, and 8% of
  // the 180 charged is 14.4.
  EXPECT_EQ(liczby(kolumny, "WZP1"), (std::vector<double>{2, 1, 100, 200, 20, 14.4}))
      << "VAT on the 180 charged, not on the catalogue value";
  EXPECT_EQ(tekst("MD.JM || '|' || MD.LP || '|' || CAST(MD.UWAGI AS VARCHAR(50)) || '|' || COALESCE(MD.IDJM, -1)",
                  "PZP1"),
            "SZT.|1|uwaga|-1");
  // Only ASCII letters are upper-cased, so "łokieć" becomes "łOKIEć".
  EXPECT_EQ(tekst("MD.JM || '|' || COALESCE(CAST(MD.UWAGI AS VARCHAR(50)), '-')", "WZP1"), cp("łOKIEć|"))
      << "ASCII letters only; no remarks: an empty text, not NULL";
  EXPECT_EQ(tekst("MD.IDMAGHEAD", "PZP1"), naglowek("MH.ID", "PZ1"));
  EXPECT_EQ(tekst("MD.IDMAGHEAD", "WZP1"), naglowek("MH.ID", "WZ2"));
  EXPECT_EQ(tekst("MD.IDTOWARU", "WZP1"), crmKolumna("SELECT ID FROM TOWAR WHERE INDEKS = 'T8'").at(0));

  std::vector<std::string> oczekiwane = {cp("Import pozycji dokumentów magazynowych..."), "Before: 0 "};
  for (const auto& l : linieZapytania(2)) oczekiwane.push_back(l);
  for (const char* l : {"    Numer dokumentu/Lp (Id w Velto/ Id w Kerv SQL)", "DOD: PZ/1/1 (1/PZP1)", "DOD: WZ/2/1 (2/WZP1)"})
    oczekiwane.push_back(l);
  oczekiwane.push_back(strona(2));
  oczekiwane.push_back("After: 0 ");
  oczekiwane.push_back(strona(2, 0, 0, 0, "  "));
  oczekiwane.push_back("");
  const auto log = logBezCzasow();
  // Only the tail of the log is compared, because the goods and headers lines come before it.
  ASSERT_GE(log.size(), oczekiwane.size());
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(oczekiwane.size()), log.end()),
            oczekiwane);
  EXPECT_EQ(linieZ(cp(" dokumentów/s")).size(), 4u) << "headers and items: a rate after a page's and the phase's counters";
  EXPECT_FALSE(crm->Transaction.active());

  // A second run changes nothing.
  nowyPrzebieg();
  naglowki();
  pozycje();
  // The second run counts both items as unchanged and adds nothing.
  EXPECT_EQ(strony().back(), strona(0, 2));
  EXPECT_EQ(ileWCrm(), 2);
}

TEST(WartosciPozycjiWM, ValuesAndVatToTwoDecimalsWithHalvesAwayFromZero) {
  struct Przypadek {
    double cena, ilosc, rabat, stawka;
    double netto, rabatWartosc, vat;
  };
  // Net is price × quantity; the discount value is the per-piece discount × quantity; VAT is the
  // rate applied to net minus discount: (200 − 20) × 8% = 14.4 and (200 + 10) × 23% = 48.3.
  const Przypadek przypadki[] = {
      {12.345, 1, 0, 100, 12.345, 0, 12.35},
      {12.345, -1, 0, 100, -12.345, 0, -12.35},
      {0.125, 1, 0, 100, 0.125, 0, 0.13},     // an exact binary half: away from zero, not to even
      {0.125, -1, 0, 100, -0.125, 0, -0.13},
      {1.005, 1, 0, 100, 1.005, 0, 1.01},     // a hair below the half in binary
      {12.344, 1, 0, 100, 12.344, 0, 12.34},
      {10.5, 3, 0, 23, 31.5, 0, 7.25},        // 7.245
      {100, 2, 10, 8, 200, 20, 14.4},         // an issue sold 10 under its catalogue price
      {100, 2, -5, 23, 200, -10, 48.3},       // sold above it
      {50, 1, 0, 0, 50, 0, 0},
  };
  for (const auto& p : przypadki) {
    const TWartosciPozycji w = WartosciPozycjiWM(p.cena, p.ilosc, p.rabat, p.stawka);
    EXPECT_DOUBLE_EQ(w.netto, p.netto) << p.cena << " x " << p.ilosc;
    EXPECT_DOUBLE_EQ(w.rabat, p.rabatWartosc) << p.cena << " x " << p.ilosc;
    EXPECT_DOUBLE_EQ(w.vat, p.vat) << p.cena << " x " << p.ilosc << " at " << p.stawka;
  }
}

TEST_F(PozycjeWM, APageNeverSplitsADocument) {
  // A first page of 5 rows takes 2 + 2 + 1 of receipt 3's three items, so receipt 3 waits for the
  // next page.
  przyjecia({2, 2, 3, 1});  // the first page of 5 rows ends inside receipt 3
  naglowki();
  pozycje(5);
  // The item reads hold 5 rows, then 4 (receipt 3's three plus receipt 4's one).
  EXPECT_EQ(linieZ(cp("rekordów: ")),
            (std::vector<std::string>{cp("    rekordów: 4"), cp("    rekordów: 5"), cp("    rekordów: 4")}))
      << "headers, then two pages of items";
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(4), strona(4)}));
  EXPECT_EQ(linieZ(strona(8, 0, 0, 0, "  ")).size(), 1u);
  // Each item gets exactly one detail line despite the deferral.
  EXPECT_EQ(linieZ("/PZP").size(), 8u) << "every item once";
  EXPECT_EQ(ileWCrm(), 8);
}

TEST_F(PozycjeWM, TheItemsOfAReceiptAndAnIssueSharingAnIdAreDeferredTogether) {
  towar(7, "T7", "Towar");
  pz(1, "PZ/1");
  pozycja("GM_PZPOZ", 1, 1, 7);
  pozycja("GM_PZPOZ", 1, 2, 7);
  pz(2, "PZ/2");
  pozycja("GM_PZPOZ", 2, 1, 7);
  wz(2, "WZ/2");
  pozycja("GM_WZPOZ", 2, 1, 7);
  pozycja("GM_WZPOZ", 2, 2, 7);
  pz(3, "PZ/3");
  pozycja("GM_PZPOZ", 3, 1, 7);
  naglowki();
  pozycje(4);
  // Page 1: receipt 1 and two of the three items of id 2, which wait; page 2: all
  // three with the item of id 3, which waits; page 3: that one.
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(2), strona(3), strona(1)}));
  // Six items and six distinct external ids: nothing is inserted twice.
  EXPECT_EQ(ileWCrm(), 6);
  EXPECT_EQ(crmLiczba("SELECT COUNT(DISTINCT I.IDOUT) FROM IMPEKSP I WHERE I.IDTABELI = 80"), 6);
  EXPECT_EQ(tekst("MD.IDMAGHEAD", "WZP2"), naglowek("MH.ID", "WZ2"));
  // PZP3 is the third receipt item row, the single item of PZ/2.
  EXPECT_EQ(tekst("MD.IDMAGHEAD", "PZP3"), naglowek("MH.ID", "PZ2"));
}

TEST_F(PozycjeWM, ADocumentLongerThanAPageIsReadWhole) {
  // Receipt 2 has 6 items, more than the page of 3 can hold.
  przyjecia({1, 6, 1});
  naglowki();
  pozycje(3);
  // Pages of 3 and 3 rows hold only receipt 2, so it is read again with 6 rows (still all receipt
  // 2) and then with 12, which returns 7 rows and completes it.
  EXPECT_EQ(linieZ(cp("    rekordów: ")),
            (std::vector<std::string>{cp("    rekordów: 3"), cp("    rekordów: 3"), cp("    rekordów: 3"),
                                      cp("    rekordów: 6"), cp("    rekordów: 7")}))
      << "headers; items: a page, then receipt 2 with 3, 6 and 12 rows";
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(1), strona(7)}));
  EXPECT_EQ(ileWCrm(), 8);
}

TEST_F(PozycjeWM, ItemsWithoutAHeaderOfThisRunAreOnlyCounted) {
  towar(7, "T7", "Towar");
  pz(1, "PZ/1");
  pozycja("GM_PZPOZ", 1, 1, 7);
  pz(3, "PZ/3");
  pozycja("GM_PZPOZ", 3, 1, 7);
  naglowki();
  // PZ/2's header was not read in this run, so its two items count as without header and are not
  // inserted.
  pz(2, "PZ/2");  // arrived after the headers were read
  pozycja("GM_PZPOZ", 2, 1, 7);
  pozycja("GM_PZPOZ", 2, 2, 7);
  // PZ/4 lies above fMaxIdFakHead (3 here), so its item is excluded by the query.
  pz(4, "PZ/4");  // above the highest header read: not read at all
  pozycja("GM_PZPOZ", 4, 1, 7);
  pozycje();
  EXPECT_EQ(strony(), std::vector<std::string>{strona(2, 0, 0, 2)});
  // One read of 4 rows: PZ/1's item, PZ/2's two items and PZ/3's item.
  EXPECT_EQ(linieZ(cp("    rekordów: 4")).size(), 1u);
  // The query bounds the document id by fMaxIdFakHead only when headers were read in the run.
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("\r\n  AND ZEW.ID <= :fMaxIdFakHead\r\n"), std::string::npos);
  EXPECT_EQ(ileWCrm(), 2);
  EXPECT_TRUE(linieZ("PZ/2/").empty()) << "no detail line";

  // Without a header read in this run every item of the window is without one.
  nowyPrzebieg();
  pozycje();
  // With no headers read, the bound is dropped and all five items count as without header.
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 0, 0, 5)});
  EXPECT_EQ(kontekst().ZapytanieZrodlowe->sql().find("fMaxIdFakHead"), std::string::npos);
}

TEST_F(PozycjeWM, GoodsComeOnDemandAndAnItemOfARefusedGoodIsSkipped) {
  towar(7, "T7", "Towar");
  // Good 8 reuses index T7, so its import is refused by the CRM.
  towar(8, "T7", cp("Podróbka"));  // the same catalogue index: the CRM refuses it
  pz(1, "PZ/1");
  pozycja("GM_PZPOZ", 1, 1, 7);
  pozycja("GM_PZPOZ", 1, 2, 8);
  naglowki();
  pozycje();
  EXPECT_EQ(tekst("MD.IDTOWARU", "PZP1"), crmKolumna("SELECT ID FROM TOWAR WHERE INDEKS = 'T7'").at(0));
  // The item of the refused good has no CRM row.
  EXPECT_EQ(tekst("MD.ID", "PZP2"), "<brak>");
  EXPECT_EQ(strony(), std::vector<std::string>{strona(1, 0, 1)});
  // Skipped items get a POM line with -1 in place of a CRM id, and no error is reported.
  EXPECT_EQ(linieZ("POM: "), std::vector<std::string>{"POM: PZ/1/2 (-1/PZP2)"});
  EXPECT_TRUE(bledy().empty());
}

TEST_F(PozycjeWM, ARowErrorWritesTheInterruptedPageBeforeItsReport) {
  przyjecia({2, 2, 2});
  naglowki();
  bladPrzyWstawieniu("MAGDETAIL", 4);
  // With pages of 3 the fourth MAGDETAIL insert is the second item of receipt 2.
  pozycje(3);  // page 1: receipt 1, committed; page 2 fails at the second item of receipt 2
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  // The interrupted page logs 1 new item before the error report.
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(2), strona(1)}));
  // The items phase writes no After line when a row fails.
  EXPECT_TRUE(linieZ("After: ").size() == 1u) << "the headers' only";
  EXPECT_NE(kontekst().Log.Linie().back(), "");
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  // Only receipt 1's committed items remain.
  EXPECT_EQ(ileWCrm(), 2);
}

TEST_F(PozycjeWM, ASkippingHookEndsThePhaseAndAFailingOneIsThePhasesError) {
  przyjecia({1});
  naglowki();
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_MAGDETAIL', 1, 'nie teraz')");
  const std::size_t przed = kontekst().Log.Linie().size();
  pozycje();
  // Only the phase title and the Before line follow the earlier log lines when the hook skips.
  EXPECT_EQ(std::vector<std::string>(kontekst().Log.Linie().begin() + static_cast<std::ptrdiff_t>(przed),
                                     kontekst().Log.Linie().end()),
            (std::vector<std::string>{cp("Import pozycji dokumentów magazynowych..."), "Before: 1 nie teraz"}));
  EXPECT_EQ(ileWCrm(), 0);

  crmSql("UPDATE TEST_HOOKS SET WYNIK = 0, BLAD = 1 WHERE NAZWA = 'SP_ON_BEFORE_I_MAGDETAIL'");
  // The failing hook is tried without a new run; it still counts as the phase's error and stops
  // it.
  pozycje();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(ileWCrm(), 0);
}

}  // namespace
}  // namespace kerv::phases::testy

namespace kerv::phases::testy {
namespace {

// ---- The three phases over generated sample data ----

class DokumentyWMPrzykladowe : public ::testing::Test, public engine::wspolne::Bazy {
 protected:
  DokumentyWMPrzykladowe() {
    // The generated source database is written and disconnected before the fixture's source
    // connection is used.
    auto zrodloGen = host::openDatabase(dir.file("src.fdb"), 3, {});
    host::GeneratorOptions g;
    // Scale 0.3 and seed 13 keep the sample data repeatable and large enough for the checks below.
    g.scale = 0.3;
    g.seed = 13;
    g.endDate = DateTime::encode(2024, 6, 30);
    host::generateSampleData(*zrodloGen, nullptr, g);
    zrodloGen->disconnect();

    opcje.ImportKontrahentow = true;
    opcje.ImportDokumentowHandlowych = true;
    opcje.NAZWASKROTKON = std::string(host::kRetailContractorShortName);
    opcje.ImportDokumentowWM = true;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    // Branch and operator ids are set to 1 for all runs.
    opcje.WERSJAZRODLA = 1;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.MAGAZYNDEF = "M1,M2,M3";  // M4 and M6 are left out, M5 is archived
  }

  /// One run of the warehouses, contractors, invoice headers and warehouse document phases, the
  /// headers and items with pages of `strona` rows; returns its run log.
  std::vector<std::string> przebieg(std::int64_t strona) {
    // Each run builds a fresh context from the shared options, so changes to `opcje` between runs
    // take effect.
    engine::TKontekstImportu k(*crm, *zrodlo, host.handle());
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    k.DataOd = kDataOd;
    // The chain order matters: warehouses, contractors and invoice headers must exist before
    // documents refer to them, and removed headers go before the new import.
    ImportujMagazyny(k);
    ImportujKontrahentow(k, -1);
    ImportujNaglowkiFaktur(k);
    UsunUsunieteNaglowki(k);
    ImportujNaglowkiWM(k, strona);
    ImportujPozycjeWM(k, strona);
    // Every run must finish unstopped and leave no error messages.
    EXPECT_FALSE(k.Zatrzymano());
    EXPECT_TRUE(engine::wspolne::teksty(host, engine::KOMUNIKAT_BLAD).empty());
    return k.Log.Linie();
  }

  /// The numbers of the first line beginning with `poczatek` and holding `zawiera`.
  static std::vector<std::int64_t> liczby(const std::vector<std::string>& log, const std::string& poczatek,
                                          const std::string& zawiera = "") {
    for (const auto& s : log) {
      // Only the first line with the prefix that also contains `zawiera` is parsed.
      if (s.rfind(poczatek, 0) != 0 || s.find(zawiera) == std::string::npos) continue;
      std::vector<std::int64_t> out;
      static const std::regex liczba("[0-9]+");
      // Every run of digits becomes a number, e.g. "  Nowych: 3, starych: 1, zaktualizowanych: 0"
      // gives {3, 1, 0}.
      for (auto it = std::sregex_iterator(s.begin(), s.end(), liczba); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoll(it->str()));
      return out;
    }
    // A missing line fails the test and returns an empty vector.
    ADD_FAILURE() << "no line beginning with " << poczatek;
    return {};
  }
  static std::size_t ile(const std::vector<std::string>& log, const std::string& poczatek) {
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(poczatek, 0) == 0; }));
  }

  std::vector<std::string> zrodloTeksty(const std::string& sql) {
    // Each read uses its own source transaction, which ends with the function.
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    std::vector<std::string> out;
    for (q.open(); !q.eof(); q.next()) out.push_back(q.fieldAt(0).asText());
    return out;
  }
  std::int64_t crmLiczba(const std::string& sql) { return std::stoll(crmKolumna(sql).at(0)); }
  void zrodloSql(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    q.execute();
    t.commit();
  }

  // The source queries below use DATA_WYSTAWIENIA > '2023-12-31' to match this start date, since
  // the period begins strictly after it.
  const DateTime kDataOd = DateTime::encode(2023, 12, 31);
  test::TestHost host = engine::wspolne::nowyHost();
};

TEST_F(DokumentyWMPrzykladowe, EveryReceiptAndIssueWithItsItemsThenNothingChangesThenTheVanishedGo) {
  // What the run should read, worked out another way.
  const std::string wybrane = "(SELECT ID FROM GM_MAGAZYNY WHERE NUMER IN ('M1', 'M2', 'M3'))";
  const std::string okres = " DATA_WYSTAWIENIA > '2023-12-31' AND MAGNUM IN " + wybrane;
  // External ids are "PZ" or "WZ" plus the source id, sorted to match the CRM's ORDER BY IDOUT.
  auto naglowkiZrodla = zrodloTeksty("SELECT 'PZ' || ID FROM GM_PZ WHERE" + okres +
                                     " UNION ALL SELECT 'WZ' || ID FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO = 'WZ' AND" +
                                     okres);
  std::sort(naglowkiZrodla.begin(), naglowkiZrodla.end());
  const auto n = static_cast<std::int64_t>(naglowkiZrodla.size());
  const std::int64_t pozycji =
      std::stoll(zrodloTeksty("SELECT (SELECT COUNT(*) FROM GM_PZPOZ P JOIN GM_PZ D ON D.ID = P.ID_GLOWKI WHERE" +
                              std::string(" D.DATA_WYSTAWIENIA > '2023-12-31' AND D.MAGNUM IN ") + wybrane +
                              ") + (SELECT COUNT(*) FROM GM_WZPOZ P JOIN GM_WZ D ON D.ID = P.ID_GLOWKI "
                              "WHERE D.TYP_DOK_MAGAZYNOWEGO = 'WZ' AND D.DATA_WYSTAWIENIA > '2023-12-31' AND "
                              "D.MAGNUM IN " + wybrane + ") FROM RDB$DATABASE")
                     .at(0));
  // These preconditions make sure the data covers the hard cases: shared ids, non-WZ issues, and
  // unselected warehouses.
  ASSERT_GT(n, 200);
  EXPECT_FALSE(zrodloTeksty("SELECT P.ID FROM GM_PZ P JOIN GM_WZ W ON W.ID = P.ID").empty())
      << "receipts and issues share ids";
  EXPECT_FALSE(zrodloTeksty("SELECT ID FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO <> 'WZ'").empty());
  EXPECT_FALSE(zrodloTeksty("SELECT ID FROM GM_PZ WHERE NOT MAGNUM IN " + wybrane).empty());

  // Small pages in the first run: many pages, documents read twice or deferred.
  const auto pierwszy = przebieg(40);
  EXPECT_EQ(liczby(pierwszy, cp("  Usunięto: ")), std::vector<std::int64_t>{0});
  // Headers: new, unchanged (the documents read again at the start of a page), updated.
  const auto naglowkiRun1 = liczby(pierwszy, "  Nowych: ", ", starych: ");
  ASSERT_EQ(naglowkiRun1.size(), 3u);
  EXPECT_EQ(naglowkiRun1[0], n);
  // Every page after the first starts by re-reading the previous page's last document, counted as
  // unchanged.
  EXPECT_GT(naglowkiRun1[1], 5) << "pages ended on a document read again";
  EXPECT_EQ(naglowkiRun1[2], 0);
  EXPECT_EQ(crmKolumna("SELECT I.IDOUT FROM IMPEKSP I JOIN MAGHEAD MH ON MH.ID = I.IDLICZ WHERE I.IDTABELI = 79 "
                       "ORDER BY I.IDOUT"),
            naglowkiZrodla);
  // Contractors from the contractors phase or imported on demand; none for a document without one (and
  // for the few whose contractor the CRM refused).
  const std::int64_t bezKontrahenta =
      std::stoll(zrodloTeksty("SELECT COUNT(*) FROM GM_PZ WHERE ID_DOSTAWCY IS NULL AND" + okres).at(0)) +
      std::stoll(zrodloTeksty("SELECT COUNT(*) FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO = 'WZ' AND ID_PLATNIKA IS NULL AND" +
                              okres)
                     .at(0));
  const std::int64_t bezKontrahentaWCrm = crmLiczba("SELECT COUNT(*) FROM MAGHEAD WHERE IDKONTRAHENTA IS NULL");
  EXPECT_GE(bezKontrahentaWCrm, bezKontrahenta);
  // Extra documents without a contractor (refused by the CRM) must stay under 1 in 50.
  EXPECT_LT((bezKontrahentaWCrm - bezKontrahenta) * 50, n);

  // Each document is linked to its own invoice: the CRM invoice paired with the
  // register id of the invoice the source document names.
  std::map<std::string, std::string> faktury;  // register id -> CRM invoice
  // IMPEKSP rows with IDTABELI 4 map invoice register ids to CRM invoice ids.
  for (const auto& w : crmKolumna("SELECT IDOUT || '=' || IDLICZ FROM IMPEKSP WHERE IDTABELI = 4"))
    faktury[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
  std::map<std::string, std::string> oczekiwane;  // document -> CRM invoice
  // Receipts reach their register row through kind 3, issues through kinds 4 and 7; documents
  // whose register id was not imported have no expected link.
  for (const auto& w : zrodloTeksty(
           "SELECT 'PZ' || D.ID || '=' || AD.ID FROM GM_PZ D JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = D.ID_FZ "
           "AND AD.DOC_KIND_ID = 3 WHERE D." + okres.substr(1) +
           " UNION ALL SELECT 'WZ' || D.ID || '=' || AD.ID FROM GM_WZ D JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.DOC_ID = "
           "D.ID_FS AND AD.DOC_KIND_ID IN (4, 7) WHERE D.TYP_DOK_MAGAZYNOWEGO = 'WZ' AND D." + okres.substr(1))) {
    const auto f = faktury.find(w.substr(w.find('=') + 1));
    if (f != faktury.end()) oczekiwane[w.substr(0, w.find('='))] = f->second;
  }
  std::map<std::string, std::string> powiazane;
  for (const auto& w : crmKolumna("SELECT I.IDOUT || '=' || MH.IDFAKHEAD FROM MAGHEAD MH JOIN IMPEKSP I ON "
                                  "I.IDLICZ = MH.ID AND I.IDTABELI = 79 WHERE MH.IDFAKHEAD IS NOT NULL"))
    powiazane[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
  EXPECT_GT(oczekiwane.size(), static_cast<std::size_t>(n / 3));
  EXPECT_TRUE(powiazane == oczekiwane) << powiazane.size() << " linked, " << oczekiwane.size() << " expected";
  // Counts receipts whose invoice row id is also a register id; pairing by row id would have
  // linked these wrongly.
  const std::int64_t wspolneId = std::stoll(
      zrodloTeksty("SELECT COUNT(*) FROM GM_PZ D JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.ID = D.ID_FZ").at(0));
  EXPECT_GT(wspolneId, 0) << "invoice row ids that are also register ids of other documents";

  // Items: new, unchanged, updated, skipped, without header; every item once.
  const auto p1 = liczby(pierwszy, "  Nowych: ", cp("brak nagłówka"));
  ASSERT_EQ(p1.size(), 5u);
  // The counters are new, unchanged, updated, skipped, without header; new plus skipped must cover
  // every item.
  EXPECT_EQ(p1[0] + p1[3], pozycji);
  EXPECT_EQ(p1[1] + p1[2] + p1[4], 0);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGDETAIL"), p1[0]);
  EXPECT_GT(ile(pierwszy, "    Nowych: ") , 20u);

  const std::int64_t impeksp = crmLiczba("SELECT COUNT(*) FROM IMPEKSP");
  // The second run uses the default page size and must find everything unchanged.
  const auto drugi = przebieg(engine::kWierszyNaStrone);
  EXPECT_EQ(liczby(drugi, "  Nowych: ", ", starych: "), (std::vector<std::int64_t>{0, n, 0}));
  EXPECT_EQ(liczby(drugi, "  Nowych: ", cp("brak nagłówka")), (std::vector<std::int64_t>{0, p1[0], 0, p1[3], 0}));
  EXPECT_EQ(liczby(drugi, cp("  Usunięto: ")), std::vector<std::int64_t>{0});
  // An unchanged run must not add any IMPEKSP mapping.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP"), impeksp) << "nothing added";

  // Documents deleted in the source and a warehouse taken out of the selection leave the CRM.
  const auto wM3 = std::stoll(zrodloTeksty("SELECT (SELECT COUNT(*) FROM GM_PZ WHERE" + okres +
                                           " AND MAGNUM = (SELECT ID FROM GM_MAGAZYNY WHERE NUMER = 'M3')) + "
                                           "(SELECT COUNT(*) FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO = 'WZ' AND" + okres +
                                           " AND MAGNUM = (SELECT ID FROM GM_MAGAZYNY WHERE NUMER = 'M3')) "
                                           "FROM RDB$DATABASE")
                                  .at(0));
  ASSERT_GT(wM3, 0);
  // The three newest M1 receipts in the period are deleted from the source.
  zrodloSql("DELETE FROM GM_PZ WHERE ID IN (SELECT FIRST 3 ID FROM GM_PZ WHERE" + okres +
            " AND MAGNUM = (SELECT ID FROM GM_MAGAZYNY WHERE NUMER = 'M1') ORDER BY ID DESC)");
  // Removing M3 from the selection must make its documents leave the CRM too.
  opcje.MAGAZYNDEF = "M1,M2";
  const auto trzeci = przebieg(engine::kWierszyNaStrone);
  // Removed count: the 3 deleted receipts plus all documents of M3.
  EXPECT_EQ(liczby(trzeci, cp("  Usunięto: ")), std::vector<std::int64_t>{3 + wM3});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), n - 3 - wM3);
  EXPECT_EQ(liczby(trzeci, "  Nowych: ", ", starych: "), (std::vector<std::int64_t>{0, n - 3 - wM3, 0}));
}

}  // namespace
}  // namespace kerv::phases::testy
