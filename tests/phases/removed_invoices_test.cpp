/*
 * Tests the phase that deletes CRM invoices whose source document was removed or moved to another
 * month, the helpers that fix its analysis period, and the deletion of invoices of deleted
 * contractors. The Usuwanie fixture writes CRM invoices with their IMPEKSP pairing rows and source
 * documents, then calls the phase through usun(). The checks cover the invoices left, the run log,
 * the progress messages sent to the host, the errors, and whether the CRM transaction is still
 * open. Failure cases break the CRM with a trigger or cut the source connection partway through.
 */
#include "phases/trade/removed_invoices.h"

#include "engine/run_order.h"
#include "phases/trade_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kerv::phases::testy {
namespace {

// Table-driven test. dzis is fixed at 2026-12-13 so the "up to the current month" case is
// deterministic. For example, 2023.11 to 2026.12 counts (2026-2023)*12 + (12-11) + 1 = 38 months.
TEST(OkresAnalizy, FromTheStartDateToTheLatestDocument) {
  const DateTime dzis = DateTime::encode(2026, 12, 13);
  struct Przypadek {
    const char* nazwa;
    DateTime dataOd, maxData;
    TOkresAnalizy okres;
    std::int32_t miesiecy;
  };
  const Przypadek przypadki[] = {
      {"within a year", DateTime::encode(2024, 3, 1), DateTime::encode(2024, 5, 31), {{2024, 3}, {2024, 5}}, 3},
      {"start month after the end month: up to the current month", DateTime::encode(2023, 11, 1),
       DateTime::encode(2024, 3, 10), {{2023, 11}, {2026, 12}}, 38},
      {"latest document before the start year: its month alone", DateTime::encode(2024, 2, 1),
       DateTime::encode(2023, 7, 4), {{2023, 7}, {2023, 7}}, 1},
      {"no document at all: the zero date's month", DateTime::encode(2025, 12, 1), kZeroDate,
       {{1899, 12}, {1899, 12}}, 1},
      {"a few days back, nothing issued this month yet", DateTime::encode(2026, 12, 6), DateTime::encode(2026, 11, 30),
       {{2026, 12}, {2026, 12}}, 1},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const TOkresAnalizy o = WyznaczOkres(p.dataOd, p.maxData, dzis);
    EXPECT_EQ(o, p.okres);
    EXPECT_EQ(o.LiczbaMiesiecy(), p.miesiecy);
  }
  // The first day of year 1 is not before year 1; one day earlier is, and so is a far negative
  // date.
  EXPECT_FALSE(OkresPrzedRokiemJeden(DateTime::encode(1, 1, 1)));
  EXPECT_TRUE(OkresPrzedRokiemJeden(DateTime::encode(1, 1, 1) + -1.0));
  EXPECT_TRUE(OkresPrzedRokiemJeden(DateTime(-1e9)));
  // Dopelnij pads to the given width with the given character, on the left by default and on the
  // right when the last argument is false; a longer string is returned unchanged.
  EXPECT_EQ(Dopelnij("3", '0', 2), "03");
  EXPECT_EQ(Dopelnij("12", '0', 2), "12");
  EXPECT_EQ(Dopelnij("123", '0', 2), "123");
  EXPECT_EQ(Dopelnij("7", 'x', 3, false), "7xx");
}

class Usuwanie : public FazaFaktur {
 protected:
  // Every test starts from 2024-03-01 unless it sets its own start date.
  Usuwanie() { kontekst().DataOd = DateTime::encode(2024, 3, 1); }

  /// A CRM invoice dated `data` (yyyy-mm-dd) paired with source id `idOut`
  /// ("N" + idOut as its number) by the system, data version and branch given.
  void crmFaktura(int id, const std::string& data, const std::string& idOut, int oddzial = 1, int wersja = 1,
                  int system = 10, int kontrahent = 0) {
    // The header has type 2 and the number "N"+idOut; a zero contractor is written as NULL.
    crmSql("INSERT INTO FAKHEAD (ID, IDODDZIALU, IDTYPU, NUMER_STR, DATADOKUMENTU, IDKONTRAHENTA) VALUES (" +
           std::to_string(id) + ", " + std::to_string(oddzial) + ", 2, 'N" + idOut + "', '" + data + "', " +
           (kontrahent ? std::to_string(kontrahent) : std::string("NULL")) + ")");
    // With an empty idOut no pairing row is written, so the invoice counts as entered in the CRM
    // and not imported (516, 702).
    if (idOut.empty()) return;
    // Table 4 pairs invoice headers. The system and version given here decide whether the deletion
    // considers the invoice at all (see 512, 513).
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, NUMERDOK, IDSYSTEMOUT, WERSJAZRODLA) VALUES (4, " +
           std::to_string(id) + ", 4, '" + idOut + "', 'N" + idOut + "', " + std::to_string(system) + ", " +
           std::to_string(wersja) + ")");
  }
  /// A line and a payment of a CRM invoice, both paired.
  void crmPozycjaIWplata(int idHead) {
    const std::string h = std::to_string(idHead);
    crmSql("INSERT INTO FAKDETAIL (ID, IDHEAD, IDTOWARU) VALUES (" + h + ", " + h + ", 1)");
    // The line (table 3) and payment (table 5) are paired with system 10 and version 1, matching
    // crmFaktura's defaults, so they follow their header when it is deleted.
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) VALUES (3, " + h +
           ", 3, 'P" + h + "', 10, 1)");
    crmSql("INSERT INTO FAKWPLATY (ID, IDHEAD) VALUES (" + h + ", " + h + ")");
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) VALUES (5, " + h +
           ", 5, 'W" + h + "', 10, 1)");
  }
  /// A source sales invoice (or receipt) issued on `data`.
  void sprzedaz(int ad, const std::string& data, int rodzaj = kRodzajFS, const std::string& kolumny = "",
                const std::string& wartosci = "") {
    // The source document id and its second id are both ad. DATA_WYSTAWIENIA always comes first
    // among the extra columns, so kolumny and wartosci must start with ", ".
    fs(ad, ad, 1, "FV/" + std::to_string(ad), rodzaj, ", DATA_WYSTAWIENIA" + kolumny, ", '" + data + "'" + wartosci);
  }

  std::vector<std::string> faktury() { return crmKolumna("SELECT ID FROM FAKHEAD ORDER BY ID"); }
  // Takes ids by value and removes every occurrence of each listed id, giving the expected list
  // after a deletion.
  std::vector<std::string> bez(std::vector<std::string> ids, std::initializer_list<const char*> usuniete) {
    for (const char* u : usuniete) ids.erase(std::remove(ids.begin(), ids.end(), std::string(u)), ids.end());
    return ids;
  }
  /// A trigger refusing the deletion of one CRM invoice.
  void bladUsuwania(int id) {
    // The trigger fires before delete and raises only for the given id, so exactly one deletion
    // statement fails.
    crmSql("CREATE EXCEPTION E_TEST_USUN 'test: delete refused'");
    crmSql("CREATE TRIGGER T_TEST_USUN FOR FAKHEAD ACTIVE BEFORE DELETE POSITION 10 AS BEGIN IF (OLD.ID = " +
           std::to_string(id) + ") THEN EXCEPTION E_TEST_USUN; END");
  }

  void usun() { UsunFakturySkasowane(kontekst()); }

  /// The run log with its timing lines dropped.
  std::vector<std::string> logBezCzasu() {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.rfind("Czas pracy importu: ", 0) != 0) out.push_back(l);
    return out;
  }
  // Returns the lparam of each progress message of the given kind, in the order the host received
  // them.
  std::vector<std::int64_t> postep(int wparam) {
    std::vector<std::int64_t> out;
    for (const auto& m : host.messages())
      if (m.msg == engine::KOMUNIKAT_POSTEP && m.wparam == wparam) out.push_back(m.lparam);
    return out;
  }
};

TEST_F(Usuwanie, DeletesExactlyTheInvoicesWhoseDocumentLeftItsMonth) {
  // The source: documents of four kinds in March to May 2024.
  sprzedaz(10, "2024-03-05");
  sprzedaz(11, "2024-04-10");
  fz(12, 12, 1, "FZ/12", ", DATA_WYSTAWIENIA", ", '2024-05-20'");
  dokument("GM_KS", 13, kRodzajKS, 13, "KS/13", ", DATA_WYSTAWIENIA", ", '2024-04-11'");
  sprzedaz(14, "2024-04-12", kRodzajFS, ", MAGAZYNOWY, MAGNUM", ", 1, 3");  // a warehouse not selected
  sprzedaz(15, "2024-05-02");                                              // was issued in April
  dokument("GM_KZ", 16, kRodzajKZ, 16, "KZ/16", ", DATA_WYSTAWIENIA", ", '2024-03-09'");
  sprzedaz(17, "2024-03-20", kRodzajPA);  // a receipt: this run does not know the contractor of receipts

  crmFaktura(501, "2024-03-05", "10");
  crmFaktura(502, "2024-04-10", "11");
  crmPozycjaIWplata(502);
  crmFaktura(503, "2024-05-20", "12");
  crmFaktura(504, "2024-04-11", "13");
  crmFaktura(505, "2024-04-12", "14");
  crmFaktura(506, "2024-04-15", "15");  // its document moved to May
  crmFaktura(507, "2024-03-09", "16");
  crmFaktura(508, "2024-03-20", "17");
  crmFaktura(509, "2024-03-15", "99");  // deleted in the source, with its line and payment
  crmPozycjaIWplata(509);
  crmFaktura(510, "2024-05-01", "98");  // deleted in the source
  crmFaktura(511, "2024-04-01", "97", 2);          // another branch
  crmFaktura(512, "2024-04-01", "96", 1, 2);       // another data version
  crmFaktura(513, "2024-04-01", "95", 1, 1, 11);   // another source system
  crmFaktura(514, "2024-02-10", "94");             // before the period
  crmFaktura(515, "2024-06-10", "93");             // after the latest document's month
  crmFaktura(516, "2024-04-20", "");               // not imported at all
  // A snapshot taken before the run, so each expectation is written as the ids removed from it.
  const auto przed = faktury();

  ASSERT_EQ(kontekst().IdKontrahentaDomyslnego, -1);
  // Of all the invoices, only three go: 509 and 510 (source ids 99 and 98 no longer exist) and 506
  // (its April invoice's source document is dated in May). The other branch, version and system,
  // the dates outside the period, and the unpaired invoice all survive.
  usun();
  EXPECT_EQ(faktury(), bez(przed, {"506", "509", "510"}));
  // One row is left in each table: 509's line and payment are deleted, 502's stay.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKDETAIL"), 1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP WHERE IDLICZ = 509 OR IDOUT IN ('15', '98')"), 0);
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(kontekst().Zatrzymano());

  // The period runs from March, the start date, to May, the month of the latest source document
  // (2024-05-20). Each DEL line gives month/CRM id/number.
  EXPECT_EQ(logBezCzasu(), (std::vector<std::string>{
                               cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."),
                               "Pobrano dane z Kerv SQL ...",
                               "",
                               "Okres od: 2024.03 do: 2024.05",
                               cp("Rekordów do analizy za 2024.03: 3"),
                               "DEL:  2024.03/509/N99",
                               cp("Rekordów do analizy za 2024.04: 3"),
                               "DEL:  2024.04/506/N15",
                               cp("Rekordów do analizy za 2024.05: 2"),
                               "DEL:  2024.05/510/N98",
                               cp("Usunięto: 3"),
                               "",
                           }));
  const auto doHosta = teksty(host, engine::KOMUNIKAT_LOG);
  EXPECT_EQ(std::count_if(doHosta.begin(), doHosta.end(), [](const std::string& l) { return l.rfind("Rekord", 0) == 0; }), 0)
      << "the month counts go to the run log only";
  // The total is 3, one per month of the period, and the position advances once per month.
  EXPECT_EQ(postep(engine::POSTEP_SUMA), std::vector<std::int64_t>{3});
  EXPECT_EQ(postep(engine::POSTEP_POZYCJA), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("AD.DOC_KIND_ID IN ( 4, 7 )"), std::string::npos);
  // April's and May's source ids were read while the month before them was compared.
  const std::size_t skasowane = static_cast<std::size_t>(engine::TFazaImportu::FakturySkasowane);
  EXPECT_EQ(kontekst().OdczytNaprzod.Wziete(), (std::vector<std::size_t>{skasowane, skasowane}));

  // Nothing more goes in a second pass.
  nowyPrzebieg();
  kontekst().DataOd = DateTime::encode(2024, 3, 1);
  usun();
  EXPECT_EQ(faktury(), bez(przed, {"506", "509", "510"}));
  EXPECT_EQ(linieZ(cp("Usunięto: ")), std::vector<std::string>{cp("Usunięto: 0")});
  EXPECT_TRUE(linie("DEL:").empty());
}

TEST_F(Usuwanie, LookBackBeforeTheYearOneDeletesNothing) {
  sprzedaz(10, "2024-03-05");
  crmFaktura(501, "2024-03-15", "99");
  // This look-back puts the start date before year 1. The phase then only logs the notice, and 501
  // survives even though its source id 99 is missing.
  opcje.OKRESANALIZY = -800000;
  nowyPrzebieg();
  kontekst().DataOd = engine::WyznaczDataOd(opcje.OKRESANALIZY, DateTime::today());
  usun();
  EXPECT_EQ(faktury(), std::vector<std::string>{"501"});
  EXPECT_EQ(logBezCzasu(),
            (std::vector<std::string>{
                cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."), "Pobrano dane z Kerv SQL ...", "",
                cp("Okres analizy (OKRESANALIZY = -800000) zaczyna się przed rokiem 1: faktury nie są usuwane."),
                cp("Usunięto: 0"), ""}));
  EXPECT_TRUE(bledy().empty());
}

// Deleting 603 fails in March, so March is rolled back and 602 comes back. The run stops but still
// visits April and May. 604 goes because April has no source document. 605 (source id 94, not in
// the source) stays because May does have a source document.
TEST_F(Usuwanie, AFailingMonthIsUndoneAndTheLaterOnesDeleteOnlyWhereTheSourceHasNothing) {
  sprzedaz(10, "2024-03-05");
  sprzedaz(12, "2024-05-20");
  crmFaktura(601, "2024-03-05", "10");
  crmFaktura(602, "2024-03-10", "91");
  crmFaktura(603, "2024-03-11", "92");
  crmFaktura(604, "2024-04-10", "93");  // April has no source document
  crmFaktura(605, "2024-05-10", "94");
  bladUsuwania(603);
  usun();
  EXPECT_EQ(faktury(), (std::vector<std::string>{"601", "602", "603", "605"}));
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2) 2024.03: 0 - ")), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("test: delete refused"), std::string::npos);
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  ASSERT_FALSE(linie("DEL:").empty());
  EXPECT_EQ(linie("DEL:").back(), "DEL:  2024.04/604/N93") << "March's deletions are undone (602 is back), April's stay";
  EXPECT_EQ(postep(engine::POSTEP_POZYCJA), (std::vector<std::int64_t>{1, 2, 3})) << "every month visited";
  EXPECT_EQ(logBezCzasu().back(), "") << "no count while stopping, the empty line of a normal end";
  EXPECT_TRUE(linieZ(cp("Usunięto")).empty());
  // A month's count line is still logged after the run has stopped.
  EXPECT_EQ(linieZ(cp("Rekordów do analizy za 2024.05: 1")).size(), 1u);
}

TEST_F(Usuwanie, SourceErrorsDeleteNothing) {
  sprzedaz(10, "2024-03-05");
  sprzedaz(12, "2024-05-20");
  crmFaktura(601, "2024-03-10", "91");

  // The source lost while the period is logged: every month's list fails.
  test::TestHost h({engine::KOMUNIKAT_LOG, engine::KOMUNIKAT_ODRZUT, engine::KOMUNIKAT_BLAD},
                   [this](const test::HostMessage& m) {
                     if (m.msg == engine::KOMUNIKAT_LOG && m.text.rfind("Okres od: ", 0) == 0)
                       zrodlo->dbKervSQL.disconnect();
                   });
  {
    // A separate context on host h, so that h's callback sees this run's log messages.
    engine::TKontekstImportu k(*crm, *zrodlo, h.handle());
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    k.DataOd = DateTime::encode(2024, 3, 1);
    UsunFakturySkasowane(k);
    EXPECT_TRUE(k.Zatrzymano());
    EXPECT_EQ(k.Log.Linie().back(), "");
  }
  const auto b = teksty(h, engine::KOMUNIKAT_BLAD);
  // One error per month, each tagged with stage 1 and its month, and no invoice is deleted.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].rfind(cp("Wyjątek(1) 2024.03 : 0 - ")), 0u) << b[0];
  EXPECT_EQ(b[1].rfind(cp("Wyjątek(1) 2024.04 : 0 - ")), 0u) << b[1];
  EXPECT_EQ(b[2].rfind(cp("Wyjątek(1) 2024.05 : 0 - ")), 0u) << b[2];
  EXPECT_EQ(faktury(), std::vector<std::string>{"601"});

  // The source already gone: the latest date cannot be read.
  usun();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(0): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(kontekst().Log.Linie().back(), cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."))
      << "the closing writes nothing";
  EXPECT_EQ(faktury(), std::vector<std::string>{"601"});
}

TEST_F(Usuwanie, InvoicesOfDeletedContractorsGoWithTheNextCommit) {
  crmKontrahent(700, "USUNIETY", 0, 1);
  crmKontrahent(710, "ZYWY");
  crmFaktura(701, "2024-03-05", "10", 1, 1, 10, 700);
  crmFaktura(702, "2024-03-06", "", 1, 1, 10, 700);  // entered in the CRM, not imported
  crmFaktura(703, "2024-03-07", "11", 1, 1, 10, 710);
  // Only 701 counts: 702 belongs to the deleted contractor but is not imported, and 703 belongs to
  // a live one.
  EXPECT_EQ(UsunFakturyUsunietychKontrahentow(kontekst()), 1);
  EXPECT_EQ(kontekst().Log.Linie(),
            (std::vector<std::string>{cp("Rozpoczynam usuwanie faktur dla usuniętych kontrahentów"),
                                      cp("Usuwanie zakończone, usunięto: 1 faktur")}));
  // The deletion stays uncommitted in the open CRM transaction until the caller commits it.
  EXPECT_TRUE(crm->Transaction.active()) << "left to the commit that follows";
  db::CommitTransakcji(crm->Transaction);
  EXPECT_EQ(faktury(), (std::vector<std::string>{"702", "703"}));

  crmFaktura(704, "2024-03-08", "12", 1, 1, 10, 700);
  bladUsuwania(704);
  // The refused delete makes the call return 0, report two errors and stop the run. The rollback
  // then brings 704 back.
  EXPECT_EQ(UsunFakturyUsunietychKontrahentow(kontekst()), 0);
  EXPECT_EQ(bledy().size(), 2u);
  EXPECT_EQ(bledy().at(0), cp("Wystąpił błąd w czasie usuwania faktur usuniętych kontrahentów!"));
  EXPECT_EQ(bledy().at(1).rfind(cp("Wyjątek: 0 - ")), 0u) << bledy().at(1);
  EXPECT_TRUE(kontekst().Zatrzymano());
  db::RollbackTransakcji(crm->Transaction);
  EXPECT_EQ(faktury(), (std::vector<std::string>{"702", "703", "704"}));
}

}  // namespace
}  // namespace kerv::phases::testy
