#include "phases/trade/invoice_headers.h"

#include "db/script.h"
#include "phases/trade_fixture.h"
#include "support/record_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kerv::phases::testy {
namespace {

class Naglowki : public FazaFaktur {
 protected:
  /// A column of the CRM header of a document number, as text.
  std::string wiersz(const std::string& kolumna, const std::string& numer) {
    const auto v = crmKolumna("SELECT " + kolumna + " FROM FAKHEAD WHERE NUMER_STR = '" + numer + "'");
    return v.empty() ? "<brak>" : v.front();
  }
  /// Numeric columns of the CRM header of a document number, each to 1/10000.
  std::vector<double> liczby(const std::string& kolumny, const std::string& numer) {
    std::vector<double> v = crmLiczby("SELECT " + kolumny + " FROM FAKHEAD WHERE NUMER_STR = '" + numer + "'");
    for (double& x : v) x = static_cast<double>(std::llround(x * 10000)) / 10000;
    return v;
  }
};

TEST(ListyRodzajow, ReceiptsOnlyWithTheDefaultContractor) {
  EXPECT_EQ(ListaRodzajowFaktur(false), "( 3, 5, 4, 6 )");
  EXPECT_EQ(ListaRodzajowFaktur(true), "( 3, 5, 4, 6, 7 )");
  EXPECT_EQ(ListaRodzajowSprzedazy(false), "( 4 )");
  EXPECT_EQ(ListaRodzajowSprzedazy(true), "( 4, 7 )");
}

TEST_F(Naglowki, RunLogCacheAndASecondRun) {
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1");
  fz(11, 1, 1, "FZ/1");
  naglowki();
  const auto ids = crmKolumna("SELECT ID FROM FAKHEAD ORDER BY ID");
  ASSERT_EQ(ids.size(), 2u);
  std::vector<std::string> oczekiwane = {"Before: 0 ",
                                         cp("Rozpoczynam pobieranie informacji o rejestrach sprzedaży..."),
                                         cp("Sprawdzanie kontrahenta domyślnego..."),
                                         cp("Brak kontrahenta dla paragonów (skrót: 'DETAL' )"),
                                         cp("Korekty faktur zakupu: najnowsza według daty korekty "
                                            "(GM_KZ.ID_FAKTURY, GM_KZ.DATA_KOREKTY)"),
                                         cp("Rozpoczynam import nagłówków faktur..."),
                                         cp("  Sumy wpłat")};
  for (const auto& l : linieZapytania(0)) oczekiwane.push_back(l);
  for (const auto& l : linieZapytania(2)) oczekiwane.push_back(l);
  for (const std::string& l :
       {std::string("NumerStr Kerv/ID Velto"), "DOD: FV/1 (" + ids[0] + ")", "DOD: FZ/1 (" + ids[1] + ")",
        cp("    Nowych: 2, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0"),
        std::string("After: 0 "),
        cp("Nowych: 2, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0"),
        std::string()})
    oczekiwane.push_back(l);
  EXPECT_EQ(logBezCzasow(), oczekiwane);
  EXPECT_EQ(kontekst().fMaxIdFakHead, 11);
  EXPECT_TRUE(kontekst().Cache.Posortowana(kListaFaktur));
  std::int32_t id = -1;
  EXPECT_TRUE(kontekst().Cache.Znajdz(kListaFaktur, 11, id));
  EXPECT_EQ(std::to_string(id), ids[1]);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 4 AND IDTABELIOUT = 4"), 2);
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_TRUE(bledy().empty());

  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  EXPECT_EQ(linie("STA: "), (std::vector<std::string>{"STA: FV/1 (" + ids[0] + ")", "STA: FZ/1 (" + ids[1] + ")"}));
  EXPECT_EQ(linie("Nowych: "),
            std::vector<std::string>{
                cp("Nowych: 0, starych (bez zmian): 2, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0")});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 2);
}

TEST_F(Naglowki, ReceiptsWaitForTheContractorThatStandsForThem) {
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1");
  fs(20, 2, 1, "PA/1", kRodzajPA);  // the payer columns of a receipt do not count
  naglowki();
  EXPECT_EQ(kontekst().IdKontrahentaDomyslnego, -1);
  EXPECT_EQ(crmKolumna("SELECT NUMER_STR FROM FAKHEAD"), std::vector<std::string>{"FV/1"});
  EXPECT_NE(kontekst().ZapytanieRozliczen->sql().find("IN ( 3, 5, 4, 6 )"), std::string::npos);
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("IN ( 4 )"), std::string::npos);

  crmKontrahent(900, "DETAL");
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  EXPECT_EQ(kontekst().IdKontrahentaDomyslnego, 900);
  EXPECT_EQ(wiersz("IDKONTRAHENTA", "PA/1"), "900");
  EXPECT_EQ(wiersz("IDKONTRAHENTA", "FV/1"), "501");
  EXPECT_TRUE(linieZ("Brak kontrahenta dla").empty());
  EXPECT_NE(kontekst().ZapytanieRozliczen->sql().find("IN ( 3, 5, 4, 6, 7 )"), std::string::npos);
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("IN ( 4, 7 )"), std::string::npos);
}

TEST_F(Naglowki, DefaultContractorShortNameIsAValueNeverSql) {
  crmKontrahent(900, "O'NEIL");
  crmKontrahent(901, "ARCH", 1, 0);
  crmKontrahent(902, "USUN", 0, 1);
  crmKontrahent(903, "DETAL");
  const std::pair<std::string, std::int32_t> przypadki[] = {
      {"O'NEIL", 900},
      {"DETAL", 903},
      {"detal", -1},
      {"ARCH", -1},                            // archived
      {"USUN", -1},                            // deleted
      {"' or ''='", -1},                       // pasted, it would pick the first contractor
      {"x' or skrotnazwy > '", -1},
      {"DETAL'", -1},                          // pasted, a syntax error
      {std::string(255, 'D'), -1},
  };
  for (const auto& [skrot, id] : przypadki) {
    EXPECT_EQ(ZnajdzKontrahentaDomyslnego(kontekst(), skrot), id) << skrot;
    EXPECT_FALSE(crm->Transaction.active());
    // The settlement sums set ahead of the phase find the same contractor, outside the run's transaction.
    kontekst().Opcje.NAZWASKROTKON = skrot;
    db::Query sumy(zrodlo->dbKervSQL, zrodlo->KervSQLT);
    UstawZapytanieSumWplat(kontekst(), sumy);
    EXPECT_EQ(sumy.sql(), TekstSumWplat(id > 0)) << skrot;
    EXPECT_FALSE(crm->Transaction.active());
  }

  opcje.NAZWASKROTKON = "O'NEIL";
  nowyPrzebieg();
  fs(20, 2, 1, "PA/1", kRodzajPA);
  naglowki();
  EXPECT_TRUE(bledy().empty());
  EXPECT_EQ(wiersz("IDKONTRAHENTA", "PA/1"), "900");
}

TEST_F(Naglowki, AFullPageIsFollowedByAQueryThatMayFindNothing) {
  znanyKontrahent(1, 501);
  for (int i = 1; i <= 3; ++i) fs(10 + i, i, 1, "FV/" + std::to_string(i));
  naglowki(3);
  const auto strony = linieZ("    Nowych: ");
  EXPECT_EQ(strony.size(), 1u) << "the empty second page writes no page line";
  EXPECT_EQ(linieZ("- otwieranie zapytania").size(), 3u) << "settlement sums and two pages";
  EXPECT_EQ(linieZ(cp("rekordów: 0")).size(), 2u);
  EXPECT_EQ(kontekst().Log.Linie().back(), "");
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 3);

  // One more document: a full page, then one of a single row.
  fs(14, 4, 1, "FV/4");
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki(3);
  EXPECT_EQ(linieZ("    Nowych: "),
            (std::vector<std::string>{
                cp("    Nowych: 0, starych (bez zmian): 3, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0"),
                cp("    Nowych: 1, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0")}));
  EXPECT_EQ(kontekst().fMaxIdFakHead, 14);
}

TEST_F(Naglowki, TenThousandRowsMakeAFullPageAndAnEmptyOne) {
  znanyKontrahent(1, 501);
  db::runScript(zrodlo->dbKervSQL,
                "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 10000) DO BEGIN "
                "INSERT INTO GM_FZ (ID, NUMER, ID_DOSTAWCY, DATA_WYSTAWIENIA) VALUES (:I, 'FZ/' || :I, 1, '2024-05-10'); "
                "INSERT INTO R3_ACCOUNT_DOCUMENTS (ID, DOC_KIND_ID, DOC_ID) VALUES (:I, 3, :I); "
                "I = I + 1; END END^\n");
  naglowki();
  EXPECT_EQ(linieZ("    Nowych: "),
            std::vector<std::string>{cp(
                "    Nowych: 10000, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0")});
  EXPECT_EQ(linieZ(cp("rekordów: ")),
            (std::vector<std::string>{cp("  rekordów: 0"), cp("  rekordów: 10000"), cp("  rekordów: 0")}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 10000);
  EXPECT_EQ(kontekst().fMaxIdFakHead, 10000);
  EXPECT_EQ(kontekst().Log.Linie().back(), "");
}

TEST_F(Naglowki, PayerAndReceiverMissingFromTheCacheAreImportedSingly) {
  kontrahent(5, "PIATY");
  kontrahent(6, "SZOSTY");
  fs(10, 1, 5, "FV/1", kRodzajFS, ", ID_ODBIORCY", ", 6");
  fs(11, 2, 999, "FV/2");  // no such contractor in the source
  fs(12, 3, 5, "FV/3");
  naglowki(2);
  EXPECT_EQ(crmKolumna("SELECT NUMER_STR FROM FAKHEAD ORDER BY ID"), (std::vector<std::string>{"FV/1", "FV/3"}));
  const std::string piaty = crmKolumna("SELECT ID FROM KONTRAHENT WHERE SKROTNAZWY = 'PIATY'").at(0);
  const std::string szosty = crmKolumna("SELECT ID FROM KONTRAHENT WHERE SKROTNAZWY = 'SZOSTY'").at(0);
  EXPECT_EQ(wiersz("IDKONTRAHENTA", "FV/1"), piaty);
  EXPECT_EQ(wiersz("IDODBIORCY", "FV/1"), szosty);
  EXPECT_EQ(wiersz("IDKONTRAHENTA", "FV/3"), piaty);
  EXPECT_EQ(odrzuty(), std::vector<std::string>{"Brak kontrahenta: FV/2 (Firma 999; -1; 999 )"});
  EXPECT_EQ(linie("BRK: "), std::vector<std::string>{"BRK: FV/2 (Firma 999 )"});
  EXPECT_EQ(linieZ("    Nowych: "),
            (std::vector<std::string>{
                cp("    Nowych: 1, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 1, nieobsługiwany typ: 0"),
                cp("    Nowych: 1, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0")}))
      << "the page after the refused document starts after it";
  std::int32_t id = 0;
  EXPECT_FALSE(kontekst().Cache.Znajdz(kListaFaktur, 11, id));
  EXPECT_EQ(kontekst().fMaxIdFakHead, 12);
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Naglowki, AHostThatAsksGetsEveryRefusedHeaderAsARecordWithoutAnyOtherReportChanging) {
  kontrahent(5, "PIATY");
  fs(10, 1, 5, "FV/1");
  fs(11, 2, 999, "FV/2");  // no such contractor in the source
  test::RecordChannel kanal;
  kontekst().Rekordy.UstawKanal(kanal.fd());
  kontekst().Rekordy.UstawFaze("invoice-headers");
  naglowki();
  const auto rekordy = kanal.lines();
  ASSERT_EQ(rekordy.size(), 1u);
  EXPECT_EQ(rekordy[0], (std::vector<std::string>{"1", "invoice-headers", "R", "1", "no-contractor", "",
                                                   "R3_ACCOUNT_DOCUMENTS", "11", "", "FV/2",
                                                   "Brak kontrahenta: FV/2 (Firma 999; -1; 999 )"}));
  EXPECT_EQ(kontekst().Rekordy.Odrzucony("R3_ACCOUNT_DOCUMENTS", "11"), "no-contractor")
      << "the items and payments of FV/2 can name it";
  EXPECT_EQ(odrzuty(), std::vector<std::string>{"Brak kontrahenta: FV/2 (Firma 999; -1; 999 )"}) << "as ever";
}

TEST_F(Naglowki, AmountsDiscountPaidAmountAndPaymentForm) {
  znanyKontrahent(1, 501);
  // With a discount: the catalogue value of the lines (100) is the net, the
  // difference to the invoice's net the discount.
  fs(10, 1, 1, "FV/1", kRodzajFS,
     ", RODZAJ_RABATU, PLN_WARTOSC_NETTO, PLN_KWOTA_VAT, NAZWA_SPOSOBU_PLATNOSCI, NIP_PLATNIKA",
     ", 1, 90, 20.7, ' Przelew 14 dni ', '12''34''5'");
  towar(7, "T7", "Towar");
  pozycja("GM_FSPOZ", 1, 1, 7, ", ILOSC, CENA_KATALOGOWA, CENA_SP_PLN_NETTO", ", 5, 10, 9");
  pozycja("GM_FSPOZ", 1, 2, 7, ", ILOSC, CENA_KATALOGOWA, CENA_SP_PLN_NETTO", ", 2.5, 20, 18");
  fs(11, 2, 1, "FV/2", kRodzajFS, ", PLN_WARTOSC_NETTO, PLN_KWOTA_VAT", ", 50, 11.5");
  fz(12, 1, 1, "FZ/1", ", PLN_WARTOSC_NETTO_PO, PLN_KWOTA_VAT_PO, NAZWA_SPOSOBU_PLATNOSCI", ", 40, 9.2, 'barter'");
  // Document 10: 30 paid; a cancelled payment and a currency difference do not count.
  zrodloSql("INSERT INTO R3_SETTLEMENT (ID, ACCOUNT_DOC_ID_MAIN, AMOUNT_PLN, OPERATION_DATE) VALUES (1, 10, 110.7, '2024-05-10')");
  zrodloSql("INSERT INTO R3_SETTLEMENT (ID, ACCOUNT_DOC_ID_MAIN, AMOUNT_PLN, IS_CURR_DIFF, OPERATION_DATE) "
            "VALUES (2, 10, 3, 1, '2024-05-10')");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT (ID, OPERATION_DATE, AMOUNT_PLN) VALUES (1, '2024-05-11', 30)");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT (ID, OPERATION_DATE, AMOUNT_PLN, CANCELLED) VALUES (2, '2024-05-11', 5, 1)");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT (ID, OPERATION_DATE, AMOUNT_PLN) VALUES (3, '2024-05-11', 3)");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT_LINKS (ID, PAYMENT_ID, SETTLEMENT_ID, AMOUNT_PLN) VALUES (1, 1, 1, 30)");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT_LINKS (ID, PAYMENT_ID, SETTLEMENT_ID, AMOUNT_PLN) VALUES (2, 2, 1, 5)");
  zrodloSql("INSERT INTO R3_SETTLE_PAYMENT_LINKS (ID, PAYMENT_ID, SETTLEMENT_ID, AMOUNT_PLN) VALUES (3, 3, 2, 3)");
  naglowki();

  struct Przypadek {
    const char* numer;
    std::vector<double> kwoty;  // NETTO, VAT, RABATNETTO, ZAOKRAGL, WPLATA, IDPLATNOSCI, IDTYPU
    const char* teksty;         // PLATNOSC|NIP
  };
  for (const auto& p : {Przypadek{"FV/1", {100, 20.7, -10, 0, 30, 3, 2}, "PRZELEW|12345"},
                        Przypadek{"FV/2", {50, 11.5, 0, 0, 0, 0, 2}, "|"},
                        Przypadek{"FZ/1", {40, 9.2, 0, 0, 0, 5, 1}, "BARTER|"}}) {
    EXPECT_EQ(liczby("NETTO, VAT, RABATNETTO, ZAOKRAGL, WPLATA, IDPLATNOSCI, IDTYPU", p.numer), p.kwoty)
        << p.numer;
    EXPECT_EQ(wiersz("PLATNOSC || '|' || NIP", p.numer), p.teksty) << p.numer;
  }
  EXPECT_EQ(kontekst().ZapytanieRozliczen->rowCount(), 1u) << "kept for the payments phase";
}

TEST_F(Naglowki, WarehousesAndTheStartDateChooseTheDocuments) {
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1", kRodzajFS, ", MAGAZYNOWY, MAGNUM", ", 1, 1");
  fs(11, 2, 1, "FV/2", kRodzajFS, ", MAGAZYNOWY, MAGNUM", ", 1, 3");  // M3 is not selected
  fs(12, 3, 1, "FV/3", kRodzajFS, ", MAGAZYNOWY, MAGNUM", ", 0, 3");  // not bound to its warehouse
  fs(13, 4, 1, "FV/4", kRodzajFS, ", DATA_WYSTAWIENIA", ", '2024-05-01'");
  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  naglowki();
  EXPECT_EQ(crmKolumna("SELECT NUMER_STR || ':' || COALESCE(IDMAGAZYNU, 0) FROM FAKHEAD ORDER BY ID"),
            (std::vector<std::string>{"FV/1:101", "FV/3:103"}));
}

TEST_F(Naglowki, CorrectionsSendTheirDifferencesAndInvoicesTheirLatestCorrection) {
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1");
  fs(11, 2, 1, "FV/2");
  const std::string ks = ", ID_FAKTURY, ID_PLATNIKA, DATA_KOREKTY, PLN_WARTOSC_NETTO_PRZED, PLN_WARTOSC_NETTO_PO, "
                         "PLN_KWOTA_VAT_PRZED, PLN_KWOTA_VAT_PO";
  dokument("GM_KS", 20, kRodzajKS, 1, "FK/1", ks, ", 1, 1, '2024-05-12', 100, 80, 23, 18.4");
  dokument("GM_KS", 21, kRodzajKS, 2, "FK/2", ks, ", 1, 1, '2024-05-15', 80, 70, 18.4, 16.1");
  fz(30, 1, 1, "FZ/1");
  fz(31, 2, 1, "FZ/2");
  const std::string kz = ", ID_FAKTURY, ID_DOSTAWCY, DATA_OTRZYMANIA_FAKTURY, PLN_WARTOSC_NETTO_PRZED, "
                         "PLN_WARTOSC_NETTO_PO, PLN_KWOTA_VAT_PRZED, PLN_KWOTA_VAT_PO";
  dokument("GM_KZ", 40, kRodzajKZ, 5, "KZ/1", kz, ", 1, 1, '2024-05-13', 50, 60, 11.5, 13.8");
  // A sales correction whose own id equals the purchase correction's: joined
  // as a purchase correction, it would tie FZ/2 to KZ/1 and leave FZ/1 without one.
  dokument("GM_KS", 22, kRodzajKS, 5, "FK/3", ks, ", 2, 1, '2024-05-14', 10, 5, 2.3, 1.15");
  naglowki();

  struct Przypadek {
    const char* numer;
    const char* korekta;        // FAKTURYKORZEW
    std::vector<double> kwoty;  // NETTO, VAT, IDTYPU, day of DATASPRZEDAZY (30: no sale date, the zero date)
  };
  for (const auto& p : {Przypadek{"FV/1", "21", {0, 0, 2, 30}}, Przypadek{"FV/2", "22", {0, 0, 2, 30}},
                        Przypadek{"FK/1", "-1", {-20, -4.6, 2, 12}}, Przypadek{"FK/2", "-1", {-10, -2.3, 2, 15}},
                        Przypadek{"FZ/1", "40", {0, 0, 1, 30}}, Przypadek{"FZ/2", "", {0, 0, 1, 30}},
                        Przypadek{"KZ/1", "-1", {10, 2.3, 1, 13}}}) {
    EXPECT_EQ(wiersz("FAKTURYKORZEW", p.numer), p.korekta) << p.numer;
    EXPECT_EQ(liczby("NETTO, VAT, IDTYPU, EXTRACT(DAY FROM DATASPRZEDAZY)", p.numer), p.kwoty) << p.numer;
  }
}

/// A source whose purchase corrections lack the columns a purchase invoice's
/// latest correction is found by: none missing, the correction date, the link.
class KorektyZakupuZrodla : public Naglowki, public ::testing::WithParamInterface<const char*> {};

TEST_P(KorektyZakupuZrodla, APurchaseInvoiceGetsTheLatestCorrectionTheSourceCanTell) {
  znanyKontrahent(1, 501);
  fz(30, 1, 1, "FZ/1");
  const std::string kz = ", ID_FAKTURY, ID_DOSTAWCY, DATA_WYSTAWIENIA, DATA_KOREKTY";
  dokument("GM_KZ", 41, kRodzajKZ, 5, "KZ/1", kz, ", 1, 1, '2024-05-13', '2024-05-20'");
  dokument("GM_KZ", 40, kRodzajKZ, 6, "KZ/2", kz, ", 1, 1, '2024-05-14', '2024-05-16'");
  dokument("GM_KZ", 42, kRodzajKZ, 7, "KZ/3", kz, ", 1, 1, '2024-05-14', '2024-05-15'");
  const std::string brak = GetParam();
  if (brak == "ID_FAKTURY") db::runScript(zrodlo->dbKervSQL, "DROP INDEX GM_KZ_FAKTURA;\n");
  if (!brak.empty()) db::runScript(zrodlo->dbKervSQL, "ALTER TABLE GM_KZ DROP " + brak + ";\n");
  naglowki();

  ASSERT_TRUE(bledy().empty()) << bledy().front();
  const std::string korekta = brak.empty() ? "41" : brak == "DATA_KOREKTY" ? "42" : "-1";
  EXPECT_EQ(wiersz("FAKTURYKORZEW", "FZ/1"), korekta) << "latest correction date, else issue date and id, else none";
  for (const char* numer : {"KZ/1", "KZ/2", "KZ/3"}) EXPECT_EQ(wiersz("FAKTURYKORZEW", numer), "-1") << numer;
  const std::string linia = brak.empty() ? "najnowsza według daty korekty (GM_KZ.ID_FAKTURY, GM_KZ.DATA_KOREKTY)"
                            : brak == "DATA_KOREKTY"
                                ? "najnowsza według daty wystawienia i najwyższego id (GM_KZ nie ma kolumny DATA_KOREKTY)"
                                : "nie są wiązane z fakturami (GM_KZ nie ma kolumny ID_FAKTURY)";
  EXPECT_EQ(linie("Korekty faktur zakupu: "), std::vector<std::string>{cp(("Korekty faktur zakupu: " + linia).c_str())});
}

INSTANTIATE_TEST_SUITE_P(Kolumny, KorektyZakupuZrodla, ::testing::Values("", "DATA_KOREKTY", "ID_FAKTURY"),
                         [](const auto& p) { return std::string(*p.param ? p.param : "Wszystkie"); });

TEST_F(Naglowki, AFailingContractorImportLeavesItsDocumentUnsentAndEndsThePhase) {
  kontrahent(5, "PIATY");
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1");
  fs(11, 2, 5, "FV/2");
  crmSql("CREATE TRIGGER T_TEST_KONTRAHENT FOR KONTRAHENT ACTIVE BEFORE INSERT AS BEGIN EXCEPTION E_CRM; END");
  naglowki();
  ASSERT_EQ(bledy().size(), 1u) << "the contractor import's own report, no second one";
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 0) << "rolled back with the contractor; FV/2 not sent";
  EXPECT_TRUE(linie("BRK: ").empty());
  EXPECT_FALSE(crm->Transaction.active());
}

TEST_F(Naglowki, ErrorsOfRowsAndOfHooks) {
  znanyKontrahent(1, 501);
  for (int i = 1; i <= 3; ++i) fs(10 + i, i, 1, "FV/" + std::to_string(i));
  bladPrzyWstawieniu("FAKHEAD", 3);
  naglowki(2);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 2) << "the first page was committed";
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_TRUE(linie("Nowych: ").empty());
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_FAKHEAD"});

  crmSql("DROP TRIGGER T_TEST_WSTAWIENIE");
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_AFTER_I_FAKHEAD', 'awaria', 1)");
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  ASSERT_EQ(bledy().size(), 2u);
  EXPECT_EQ(bledy()[1].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[1];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 3) << "committed before the after-hook";
}

TEST_F(Naglowki, ASkippingBeforeHookStillClosesWithZeros) {
  znanyKontrahent(1, 501);
  fs(10, 1, 1, "FV/1");
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_FAKHEAD', 1)");
  naglowki();
  EXPECT_EQ(logBezCzasow(),
            (std::vector<std::string>{
                "Before: 1 ", "After: 0 ",
                cp("Nowych: 0, starych (bez zmian): 0, zaktualizowanych: 0, brak kontrahenta: 0, nieobsługiwany typ: 0")}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 0);
}

TEST_F(Naglowki, OffOrAlreadyStopping) {
  opcje.ImportDokumentowHandlowych = false;
  kontekst().fMaxIdFakHead = 5;
  naglowki();
  EXPECT_TRUE(kontekst().Log.Linie().empty());
  EXPECT_EQ(kontekst().fMaxIdFakHead, 5) << "the phase did not run";

  // A run stopped before the phase: the hook, the checks and the first page
  // still run; an empty page ends the phase with its empty line, without totals.
  opcje.ImportDokumentowHandlowych = true;
  nowyPrzebieg();
  kontekst().Zatrzymaj();
  naglowki();
  EXPECT_EQ(linieZ(cp("rekordów: ")).size(), 2u);
  EXPECT_TRUE(linie("Nowych: ").empty());
  EXPECT_EQ(kontekst().Log.Linie().back(), "");

  // With a document the phase leaves at its first row.
  kontrahent(1, "PIERWSZY");
  fs(10, 1, 1, "FV/1");
  nowyPrzebieg();
  kontekst().Zatrzymaj();
  naglowki();
  EXPECT_EQ(kontekst().Log.Linie().back(), "NumerStr Kerv/ID Velto");
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), 0);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0) << "nothing imported for the row";
}

}  // namespace
}  // namespace kerv::phases::testy
