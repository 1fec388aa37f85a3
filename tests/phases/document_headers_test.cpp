/*
 * Tests the phase that imports warehouse document headers (receipts and issues) into MAGHEAD. Each
 * test seeds source rows and cache entries, runs the phase through `naglowki` (optionally with a
 * page size), then checks the run log, the CRM rows in MAGHEAD and IMPEKSP, the document cache
 * list and the context's stop flag. Tests that run the phase a second time call `nowyPrzebieg`
 * first and then repeat the contractor cache entries the fixture constructor adds.
 */
#include "phases/warehouse/document_headers.h"

#include "phases/warehouse_fixture.h"

#include <gtest/gtest.h>

namespace kerv::phases::testy {
namespace {

class NaglowkiWM : public FazaDokumentowWM {
 protected:
  NaglowkiWM() {
    // Source contractor ids 1 and 2 map to CRM ids 501 and 502, so headers naming them resolve
    // without importing contractors; the expected IDKONTRAHENTA values below are these numbers.
    kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
    kontekst().Cache.Dodaj(kListaKontrahentow, 2, 502);
  }

  /// The page lines of the phase.
  std::vector<std::string> strony() {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.rfind("    Nowych: ", 0) == 0) out.push_back(l);
    return out;
  }
  // Builds an expected counter line, e.g. strona(2, 0) gives "    Nowych: 2, starych: 0,
  // zaktualizowanych: 0"; passing "  " as the indent gives the totals line instead.
  static std::string strona(int nowe, int stare, int zaktualizowane = 0, const char* wciecie = "    ") {
    return std::string(wciecie) + "Nowych: " + std::to_string(nowe) + ", starych: " + std::to_string(stare) +
           ", zaktualizowanych: " + std::to_string(zaktualizowane);
  }
  std::int32_t wLiscie12(const std::string& klucz) {
    // -1 is what the test sees when the lookup leaves `v` unchanged.
    std::int32_t v = -1;
    kontekst().Cache.ZnajdzTekst(kListaDokumentowWM, klucz, v);
    return v;
  }
};

TEST_F(NaglowkiWM, AReceiptAndAnIssueWithTheirRecordsAndTheRunLog) {
  // The remarks are padded with spaces; the checks below expect them stored trimmed as "pilne".
  pz(4, "PZ/4", kM1, ", NR, KOD, ID_DOSTAWCY, WARTOSC_NETTO_ZAKUPU_PO, KWOTA_VAT_ZAKUPU_PO, UWAGI",
     ", 4, 'PZ', 1, 100.5, 23.12, '  pilne  '");
  // The padded number "  WZ/5 " is expected back as "WZ/5" in NUMER_STR and in the detail line.
  wz(5, "  WZ/5 ", kM2, ", NR, KOD, ID_PLATNIKA, PLN_WARTOSC_NETTO, PLN_KWOTA_VAT", ", 5, 'WZ', 2, 50, 11.5");
  naglowki();

  // Expected log order: phase title, Before hook result, query lines, column legend, one DOD line
  // per new document, page counters, After hook result, totals, empty line.
  std::vector<std::string> oczekiwane = {cp("Import nagłówków dokumentów magazynowych..."), "Before: 0 "};
  for (const auto& l : linieZapytania(2)) oczekiwane.push_back(l);
  // Detail fields are source id / external id / contractor / date / net / VAT, with a decimal
  // comma; the contractor field stays empty here.
  for (const char* l : {"    Numer dokumentu (Id w Velto/ Id w Kerv /IdKontrahent w Kerv /Data dokumentu/netto/vat)",
                        "DOD: PZ/4 (1/PZ4//10.05.2024/100,5/23,12)", "DOD: WZ/5 (2/WZ5//10.05.2024/50/11,5)"})
    oczekiwane.push_back(l);
  oczekiwane.push_back(strona(2, 0));
  oczekiwane.push_back("After: 0 ");
  oczekiwane.push_back(strona(2, 0, 0, "  "));
  oczekiwane.push_back("");
  EXPECT_EQ(logBezCzasow(), oczekiwane);
  // The rate line is counted twice: once after the page counters and once after the phase totals.
  EXPECT_EQ(linieZ(cp(" dokumentów/s")).size(), 2u) << "a rate line after the page's and the phase's counters";

  // Type, warehouse, contractor, numbers, suffix; the target warehouse and the invoice none.
  const std::string kolumny =
      "IDTYPU || '|' || IDMAGAZYN || '|' || IDKONTRAHENTA || '|' || NUMER || '|' || NUMER_STR || '|' || SUFIX || '|' "
      "|| COALESCE(IDMAGAZYN_DOCELOWY, -1) || '|' || COALESCE(IDFAKHEAD, -1) || '|' || COALESCE(IDKONFIMPORT, -1)";
  // IDTYPU is 3 for the receipt and 0 for the issue, the same values TypDokumentuWM gives for 10
  // and 8 in the last test.
  EXPECT_EQ(naglowek(kolumny, "PZ4"), "3|101|501|4|PZ/4|PZ|-1|-1|7");
  EXPECT_EQ(naglowek(kolumny, "WZ5"), "0|102|502|5|WZ/5|WZ|-1|-1|7");
  EXPECT_EQ(naglowek("CAST(UWAGI AS VARCHAR(100)) || '|' || EXTRACT(DAY FROM DATA) || '.' || EXTRACT(MONTH FROM DATA)",
                     "PZ4"),
            "pilne|10.5");
  // COALESCE would give '-' for NULL, so the empty result shows UWAGI holds an empty text.
  EXPECT_EQ(naglowek("COALESCE(CAST(UWAGI AS VARCHAR(100)), '-')", "WZ5"), "") << "no remarks: an empty text, not NULL";
  EXPECT_EQ(crmLiczby("SELECT NETTO, VAT FROM MAGHEAD WHERE ID = 1"), (std::vector<double>{100.5, 23.12}));
  // IMPEKSP rows with IDTABELI 79 are the header mappings; NUMERDOK keeps the trimmed source
  // number.
  EXPECT_EQ(crmKolumna("SELECT NUMERDOK FROM IMPEKSP WHERE IDTABELI = 79 ORDER BY IDOUT"),
            (std::vector<std::string>{"PZ/4", "WZ/5"}));

  // The lowercase key "pz4" finds the entry stored for PZ4.
  EXPECT_EQ(wLiscie12("pz4"), 1);
  EXPECT_EQ(wLiscie12("WZ5"), 2);
  EXPECT_TRUE(kontekst().Cache.Posortowana(kListaDokumentowWM));
  // fMaxIdFakHead ends at the highest source id read in this run; the items phase relies on it as
  // its upper bound.
  EXPECT_EQ(kontekst().fMaxIdFakHead, 5);
  // The phase must leave no CRM transaction open after finishing.
  EXPECT_FALSE(crm->Transaction.active());

  // A second run finds both unchanged.
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  kontekst().Cache.Dodaj(kListaKontrahentow, 2, 502);
  naglowki();
  // The second run counts both documents as unchanged and adds no MAGHEAD row.
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 2)});
  EXPECT_EQ(linieZ("STA: ").size(), 2u);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 2);
}

TEST_F(NaglowkiWM, OnlyReceiptsAndIssuesOfThePeriodAndTheSelectedWarehouses) {
  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  // Only this line sets a date; PZ/1 falls on DataOd itself and is still not read, so the period
  // starts strictly after DataOd.
  pz(1, "PZ/1", kM1, ", DATA_WYSTAWIENIA", ", '2024-05-01'");  // on the start date
  pz(2, "PZ/2", kM1, ", DATA_WYSTAWIENIA", ", '2024-04-30'");
  pz(3, "PZ/3", kM3);                                            // not selected
  // RW and MM issues are excluded; only WZ issues and receipts are read.
  wz(4, "RW/4", kM1, "", "", "RW");
  wz(5, "MM/5", kM1, "", "", "MM");
  pz(6, "PZ/6", kM2, ", DATA_WYSTAWIENIA", ", '2024-05-02'");
  wz(7, "WZ/7", kM1);
  naglowki();
  // Of seven documents only PZ/6 and WZ/7 pass the date, warehouse and type filters.
  EXPECT_EQ(linieZ(cp("rekordów: ")), std::vector<std::string>{cp("    rekordów: 2")});
  EXPECT_EQ(crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 79 ORDER BY IDOUT"),
            (std::vector<std::string>{"PZ6", "WZ7"}));
  // Ids 1 to 5 were filtered out, yet the maximum is 7 because WZ/7 was read.
  EXPECT_EQ(kontekst().fMaxIdFakHead, 7);
}

// The source documents point at their invoice by its row in GM_FZ / GM_FS;
// the invoice phase pairs invoices by their register id. Each document must
// reach its own invoice, never the one whose register id equals its row id.
TEST_F(NaglowkiWM, EachDocumentIsLinkedToItsOwnInvoice) {
  faktura("GM_FZ", 1, "FZ/1", 30, 3);
  faktura("GM_FS", 1, "FV/1", 31, 4);
  faktura("GM_FS", 2, "PA/2", 32, 7);  // a receipt
  faktura("GM_FZ", 3, "FZ/3", 0, 0);   // not in the register
  faktura("GM_FS", 4, "FV/4", 34, 4);
  for (const auto& [id, strona] : {std::pair{901, 2}, {903, 1}, {930, 1}, {931, 2}, {932, 2}, {934, 2}})
    crmFaktura(id, "F" + std::to_string(id), strona);
  // Register ids 1 and 3 belong to other documents; 32 was paired by an earlier run only.
  for (const auto& [ad, id] : {std::pair{1, 901}, {3, 903}, {30, 930}, {31, 931}, {34, 934}})
    kontekst().Cache.Dodaj(2, ad, id);
  kontekst().Cache.UstawSortowanie(2, true);
  // Register id 32 is reachable only through this stored pairing, not through list 2.
  powiazanie(4, "32", 932);

  pz(1, "PZ/1", kM1, ", ID_FZ", ", 1");
  wz(2, "WZ/2", kM1, ", ID_FS", ", 1");
  wz(3, "WZ/3", kM1, ", ID_FS", ", 2");
  pz(4, "PZ/4", kM1, ", ID_FZ", ", 3");
  pz(5, "PZ/5", kM1);
  pz(6, "PZ/6", kM1, ", ID_FZ", ", 99");  // no such invoice
  wz(4, "WZ/4", kM1, ", ID_FS", ", 4");   // shares its id with PZ/4
  naglowki();

  const std::string kolumny = "COALESCE(IDFAKHEAD, -1) || '|' || COALESCE(NUMERDOKZEWHANDL, '')";
  EXPECT_EQ(naglowek(kolumny, "PZ1"), "930|FZ/1");
  EXPECT_EQ(naglowek(kolumny, "WZ2"), "931|FV/1");
  // PA/2 is register row 32, which the pairing maps to CRM invoice 932.
  EXPECT_EQ(naglowek(kolumny, "WZ3"), "932|PA/2") << "through the pairing of its register id";
  // NUMERDOKZEWHANDL still carries the invoice number even when no CRM invoice can be linked.
  EXPECT_EQ(naglowek(kolumny, "PZ4"), "-1|FZ/3") << "an invoice without a register row links nowhere";
  // WZ/4 has the same source id as PZ/4 but reads GM_FS, so it gets 934, not the receipt's result.
  EXPECT_EQ(naglowek(kolumny, "WZ4"), "934|FV/4");
  EXPECT_EQ(naglowek(kolumny, "PZ5"), "-1|");
  EXPECT_EQ(naglowek(kolumny, "PZ6"), "-1|");
  // All seven documents are added, including those without any invoice link.
  EXPECT_EQ(linieZ("DOD: ").size(), 7u);
}

TEST_F(NaglowkiWM, AFullPageSendsItsLastDocumentAgainWithTheNextPage) {
  pz(1, "PZ/1");
  pz(2, "PZ/2");
  wz(3, "WZ/3");
  // Page size 3: page one reads PZ/1, PZ/2, WZ/3; the next page starts at the last document and
  // re-reads only WZ/3.
  naglowki(3);
  EXPECT_EQ(linieZ(cp("rekordów: ")), (std::vector<std::string>{cp("    rekordów: 3"), cp("    rekordów: 1")}));
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(3, 0), strona(0, 1)}));
  // The re-read WZ/3 counts as unchanged, so the totals are 3 new and 1 unchanged.
  EXPECT_EQ(linieZ("  Nowych: "), (std::vector<std::string>{strona(3, 0), strona(0, 1), strona(3, 1, 0, "  ")}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 3);
}

TEST_F(NaglowkiWM, AReceiptAndAnIssueSharingAnIdAtAPageBoundaryAreBothImported) {
  pz(1, "PZ/1");
  pz(2, "PZ/2");
  wz(2, "WZ/2");
  pz(3, "PZ/3");
  // Page size 2 makes the second page start at id 2, where PZ/2 and WZ/2 share the id.
  naglowki(2);
  // Page 2 starts at id 2 and holds only its two documents: it is read again with room for more.
  EXPECT_EQ(linieZ(cp("rekordów: ")),
            (std::vector<std::string>{cp("    rekordów: 2"), cp("    rekordów: 2"), cp("    rekordów: 3")}));
  // A page holding only documents of its starting id is read again with double the size: 2 becomes
  // 4.
  EXPECT_EQ(kontekst().ZapytanieZrodlowe->sql().rfind("SELECT First 4 ", 0), 0u);
  // The repeated read of page two writes no page line of its own; only the final read at 4 rows
  // does.
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(2, 0), strona(2, 1)}));
  EXPECT_EQ(crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 79 ORDER BY IDOUT"),
            (std::vector<std::string>{"PZ1", "PZ2", "PZ3", "WZ2"}));
  EXPECT_GT(wLiscie12("PZ2"), 0);
  EXPECT_GT(wLiscie12("WZ2"), 0);
  // PZ/2 and WZ/2 need separate entries in the list despite sharing a source id.
  EXPECT_NE(wLiscie12("PZ2"), wLiscie12("WZ2"));
}

TEST_F(NaglowkiWM, ContractorsComeOnDemandAndADocumentWithoutOneHasNone) {
  // Contractor 3 has no cache entry, so the phase must import it into KONTRAHENT itself.
  zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME) VALUES (3, 0, 'NOWY', 'Firma Nowy')");
  pz(1, "PZ/1", kM1, ", ID_DOSTAWCY", ", 3");
  wz(2, "WZ/2", kM1);
  naglowki();
  const std::string nowy = crmKolumna("SELECT ID FROM KONTRAHENT WHERE SKROTNAZWY = 'NOWY'").at(0);
  EXPECT_EQ(naglowek("IDKONTRAHENTA", "PZ1"), nowy);
  EXPECT_EQ(naglowek("COALESCE(IDKONTRAHENTA, -1)", "WZ2"), "-1");
  // The detail line shows the source contractor id 3, while IDKONTRAHENTA holds the new CRM id.
  EXPECT_EQ(linieZ("DOD: PZ/1 (").at(0), "DOD: PZ/1 (1/PZ1/3/10.05.2024/0/0)");
  EXPECT_EQ(linieZ("DOD: WZ/2 (").at(0), "DOD: WZ/2 (2/WZ2//10.05.2024/0/0)");
  EXPECT_TRUE(bledy().empty());
}

TEST_F(NaglowkiWM, AFailingContractorImportLeavesItsDocumentUnsentAndEndsThePhase) {
  zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME) VALUES (3, 0, 'NOWY', 'Firma Nowy')");
  pz(1, "PZ/1", kM1, ", ID_DOSTAWCY", ", 3");
  // The trigger makes every KONTRAHENT insert raise E_CRM.
  crmSql("CREATE TRIGGER T_TEST_KONTRAHENT FOR KONTRAHENT ACTIVE BEFORE INSERT AS BEGIN EXCEPTION E_CRM; END");
  naglowki();
  // Exactly one error report is expected: the contractor import's own, not a second one from the
  // headers phase.
  ASSERT_EQ(bledy().size(), 1u) << "the contractor import's own report, no second one";
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 0);
  // The phase stops without writing a page line for the interrupted page.
  EXPECT_TRUE(strony().empty()) << "a stop: no page line";
}

TEST_F(NaglowkiWM, AMovedDocumentIsCountedAsUpdatedWithItsOwnPrefix) {
  pz(1, "PZ/1");
  pz(2, "PZ/2");
  pz(3, "PZ/3");
  naglowki();
  // PZ/1 moves to another warehouse and PZ/2 is renumbered between runs.
  zrodloSql("UPDATE GM_PZ SET MAGNUM = 2 WHERE ID = 1");
  zrodloSql("UPDATE GM_PZ SET NUMER = 'PZ/2a' WHERE ID = 2");
  nowyPrzebieg();
  naglowki();
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 1, 2)});
  // A move to another warehouse is logged with the AKT2 prefix, a renumbering with AKT; both count
  // as updated.
  EXPECT_EQ(linieZ("AKT"), (std::vector<std::string>{"AKT2: PZ/1 (1/PZ1//10.05.2024/0/0)",
                                                      "AKT: PZ/2a (2/PZ2//10.05.2024/0/0)"}));
  EXPECT_EQ(naglowek("IDMAGAZYN", "PZ1"), "102");
}

TEST_F(NaglowkiWM, ARowErrorWritesTheInterruptedPageBeforeItsReport) {
  for (int i = 1; i <= 5; ++i) pz(i, "PZ/" + std::to_string(i));
  bladPrzyWstawieniu("MAGHEAD", 4);
  // Each page starts again at the previous page's last document, so the fourth insert is PZ/4 on
  // the third page.
  naglowki(2);  // pages [1 2], [2 3], [3 4]: the fourth insert fails
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  // The third page writes its counters (1 unchanged, 0 new) before the error report.
  EXPECT_EQ(strony(), (std::vector<std::string>{strona(2, 0), strona(1, 1), strona(0, 1)}));
  EXPECT_TRUE(linieZ("  Nowych: ").size() == 3u) << "no totals";
  EXPECT_NE(kontekst().Log.Linie().back(), "") << "no empty line";
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  // Rows of the pages committed before the failure stay in MAGHEAD.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 3) << "the committed pages stay";
  // After the failure the list is no longer marked sorted.
  EXPECT_FALSE(kontekst().Cache.Posortowana(kListaDokumentowWM));
}

TEST_F(NaglowkiWM, AnInvoiceWithTwoRegisterRowsLinksToTheFirstInsteadOfFailingThePage) {
  // A source whose register allows two rows of one invoice and kind (ours does not).
  zrodloSql("DROP INDEX R3_ACCOUNT_DOCUMENTS_DOC");
  faktura("GM_FZ", 1, "FZ/1", 40, 3);
  // FZ/1 now has register rows 40 and 30, which map to CRM invoices 940 and 930.
  zrodloSql("INSERT INTO R3_ACCOUNT_DOCUMENTS (ID, DOC_KIND_ID, DOC_ID) VALUES (30, 3, 1)");
  crmFaktura(930, "F930", 1);
  crmFaktura(940, "F940", 1);
  kontekst().Cache.Dodaj(2, 30, 930);
  kontekst().Cache.Dodaj(2, 40, 940);
  pz(1, "PZ/1", kM1, ", ID_FZ", ", 1");
  naglowki();
  ASSERT_TRUE(bledy().empty()) << bledy().front();
  // The header links to 930, the invoice of register row 30, without any error.
  EXPECT_EQ(naglowek("IDFAKHEAD", "PZ1"), "930");
}

TEST_F(NaglowkiWM, AnErrorOpeningAPageWritesThatPageBeforeItsReport) {
  pz(1, "PZ/1");
  // Without column KOD the page query fails to prepare when the page is opened.
  zrodloSql("ALTER TABLE GM_PZ DROP KOD");  // the page query no longer prepares
  naglowki();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): ")), 0u) << bledy()[0];
  // Even with the page failing to open, a page line with zero counters precedes the error report.
  EXPECT_EQ(strony(), std::vector<std::string>{strona(0, 0)});
  EXPECT_EQ(linieZ("  Nowych: ").size(), 1u) << "the page line only: no totals";
  EXPECT_TRUE(kontekst().Zatrzymano());
}

TEST_F(NaglowkiWM, ASkippingHookEndsThePhaseAndAFailingOneIsThePhasesError) {
  pz(1, "PZ/1");
  // A Before hook result of 1 with a message skips the phase.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_MAGHEAD', 1, 'nie teraz')");
  naglowki();
  EXPECT_EQ(logBezCzasow(), (std::vector<std::string>{cp("Import nagłówków dokumentów magazynowych..."),
                                                      "Before: 1 nie teraz"}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 0);
  // Skipping is not a stop: the context carries on.
  EXPECT_FALSE(kontekst().Zatrzymano());

  // Result 0 with BLAD set makes the hook fail; that is the phase's error.
  crmSql("UPDATE TEST_HOOKS SET WYNIK = 0, BLAD = 1 WHERE NAZWA = 'SP_ON_BEFORE_I_MAGHEAD'");
  nowyPrzebieg();
  naglowki();
  ASSERT_EQ(bledy().size(), 1u);
  // The error number here is 2, unlike the 1 of row and page errors above.
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), 0);
}

TEST(TypDokumentuWM, IssuesAndReceiptsOnly) {
  // Type 8 maps to 0 and 10 to 3; any other value, including 0, gives -1.
  EXPECT_EQ(TypDokumentuWM(8), 0);
  EXPECT_EQ(TypDokumentuWM(10), 3);
  EXPECT_EQ(TypDokumentuWM(9), -1);
  EXPECT_EQ(TypDokumentuWM(0), -1);
}

}  // namespace
}  // namespace kerv::phases::testy
