/*
 * Tests the stock phase. ImportujStanyMagazynowe copies per-warehouse stock from the source into
 * the CRM table STANYMAG, and UsunNieaktualneStany deletes stale rows. The Stany fixture extends
 * the goods fixture with helpers that read CRM rows, pairings and log lines. Each test fills the
 * source with goods (towar) and batches (partia), runs the phase, and checks the log, the CRM
 * rows, the hooks called and the transaction state. nowyPrzebieg starts a second run over the same
 * data. PrzykladoweDane drives whole engine runs over generated sample data and checks that the
 * counts in the summary lines match counts queried from the source.
 */
#include "phases/goods/stock.h"

#include "engine/import_thread.h"
#include "host/databases/generator.h"
#include "phases/goods/goods.h"
#include "phases/goods_fixture.h"
#include "phases/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

namespace kerv::phases::testy {
namespace {

// Fixture that switches stock import on and adds CRM queries in the pairing form IDTABELI 42 /
// IDSYSTEMOUT 10 that the phase writes.
class Stany : public FazaTowarow {
 protected:
  // Every Stany test starts with the phase enabled; OffOrVetoedMeansNothing turns it off by hand.
  Stany() { opcje.ImportStanow = true; }

  /// CRM goods id paired with a source good.
  std::string idCrm(int idZrodlowy) {
    // Returns the CRM good paired with the source id, or an empty string when the good was never
    // imported.
    return crmWartosc("SELECT IDLICZ FROM IMPEKSP WHERE IDTABELI = 42 AND IDSYSTEMOUT = 10 AND IDOUT = '" +
                      std::to_string(idZrodlowy) + "'");
  }
  /// CRM stock rows as "source good id/warehouse entry/quantity", in that order.
  std::vector<std::string> stanyCrm() {
    // Quantity is scaled by 10 and cast to an integer, so 7.5 prints as 75. An unpaired good or
    // one paired for another source version prints '-', and a missing branch prints 0. Example:
    // "1/101/75/1".
    return crmKolumna(
        "SELECT COALESCE(I.IDOUT, '-') || '/' || S.IDMAGAZYN || '/' || CAST(S.ILOSC * 10 AS INTEGER) || '/' || "
        "COALESCE(S.IDODDZIALU, 0) FROM STANYMAG S LEFT JOIN IMPEKSP I ON I.IDLICZ = S.IDTOWAR AND I.IDTABELI = 42 "
        "AND I.IDSYSTEMOUT = 10 AND I.WERSJAZRODLA = 0 ORDER BY S.IDODDZIALU, I.IDOUT, S.IDMAGAZYN");
  }
  /// A CRM stock row written by hand.
  void stanCrm(const std::string& idTowaru, int idMagazynu, int idOddzialu) {
    // Quantity is always 1, so stanyCrm lists such a row with 10, e.g. "1/9006/10/1".
    crmSql("INSERT INTO STANYMAG (IDTOWAR, IDMAGAZYN, IDODDZIALU, ILOSC) VALUES (" + idTowaru + ", " +
           std::to_string(idMagazynu) + ", " + std::to_string(idOddzialu) + ", 1)");
  }
  // One line per deleted batch, with the count of rows in that batch.
  std::vector<std::string> usuniete() { return linie(cp(" - usunięto ")); }
};

// Makes log lines comparable across runs: elapsed-time lines keep their indent but read "# ms",
// and throughput lines are dropped.
std::vector<std::string> bezCzasow(const std::vector<std::string>& linie) {
  static const std::regex ms("^( *)[0-9]+ ms$");
  static const std::regex tempo("^  [0-9]+ dokument.w/s$");
  std::vector<std::string> out;
  for (const auto& l : linie) {
    // The dot in the pattern accepts any single character in that position of the rate line.
    if (std::regex_match(l, tempo)) continue;
    out.push_back(std::regex_replace(l, ms, "$1# ms"));
  }
  return out;
}

TEST_F(Stany, OneCallPerGoodAndSelectedWarehouse) {
  towar(1, "A1", "Wiertarka", ", STANMIN", ", 2");
  towar(2, "A2", "Szlifierka");
  partia(1, kM1, "4");
  partia(1, kM1, "3.5");
  partia(1, kM2, "3");
  partia(1, kM3, "50");  // not selected
  partia(2, kM3, "9");   // not selected
  partia(2, 0, "9");     // no warehouse
  // Passing -1 runs over every good; in that mode the call returns -1.
  EXPECT_EQ(ImportujStanyMagazynowe(kontekst(), -1), -1);

  const std::string t1 = idCrm(1);
  ASSERT_FALSE(t1.empty()) << "the good was imported on demand";
  const auto idStanu = [this, &t1](int slownik) {
    return crmWartosc("SELECT ID FROM STANYMAG WHERE IDTOWAR = " + t1 + " AND IDMAGAZYN = " + std::to_string(slownik));
  };
  const std::vector<std::string> oczekiwane = {
      "Before: 0 ",
      cp("Rozpoczynam import stanów magazynowowych..."),
      "Stany magazynowe...",
      "  - otwieranie zapytania",
      "  # ms",
      "  - pobieranie danych",
      "  # ms",
      cp("  rekordów: 2"),
      "  - przetwarzanie danych",
      cp("Id towaru R / Skrót R / Magazyn R / Ilość R / Id towaru G / Id stanu G"),
      "DOD: Wiertarka A1",  // the good itself, imported by the first of its rows
      "DOD: 1/A1/M1/7,5/" + t1 + "/" + idStanu(kSlownikM1),
      "DOD: 1/A1/M2/3/" + t1 + "/" + idStanu(kSlownikM2),
      cp("Usuwanie nieaktualnych wpisów dotyczących stanów magazynowowych..."),
      "- przetworzono 2 pozycji w Velto",
      cp("- tylko stany oddziału 1 i towarów tego importu (STANYMAG.IDODDZIALU, STANYMAG.IDTOWAR)"),
      "After: 0 ",
      cp("  Nowych: 2, starych: 0, odrzucono: 0, zaktualizowanych: 0, pominięto: 0"),
      "",
  };
  EXPECT_EQ(bezCzasow(kontekst().Log.Linie()), oczekiwane);
  // 75 is 7.5 × 10 and 30 is 3 × 10, both in branch 1.
  EXPECT_EQ(stanyCrm(), (std::vector<std::string>{"1/101/75/1", "1/102/30/1"}));
  // The extra STANMIN column given to the good reaches the stock row.
  EXPECT_EQ(crmWartosc("SELECT STANMIN FROM STANYMAG WHERE IDMAGAZYN = 101"), "2");
  // The before and after hooks each run once per full run.
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_STANYMAG", "SP_ON_AFTER_I_STANYMAG"}));
  // A full run commits its own transaction before returning.
  EXPECT_FALSE(crm->Transaction.active());

  // In the second run M1 is unchanged and is logged as STA (old). M2 goes from 3 to 5 and is
  // logged as AKT, giving "starych: 1, zaktualizowanych: 1".
  nowyPrzebieg();
  zrodloSql("UPDATE GM_MAGAZYN SET ILOSC = 5 WHERE MAGNUM = 2");
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(linie("STA: 1/"), std::vector<std::string>{"STA: 1/A1/M1/7,5/" + t1 + "/" + idStanu(kSlownikM1)});
  EXPECT_EQ(linie("AKT: 1/"), std::vector<std::string>{"AKT: 1/A1/M2/5/" + t1 + "/" + idStanu(kSlownikM2)});
  EXPECT_EQ(linie("  Nowych"),
            std::vector<std::string>{cp("  Nowych: 0, starych: 1, odrzucono: 0, zaktualizowanych: 1, pominięto: 0")});
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Stany, SkippedAndRejectedRows) {
  // A selected warehouse the CRM does not know: the procedure skips the row.
  zrodloSql("INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA) VALUES (4, 'M4', 'Magazyn 4')");
  // Warehouse 4 is selected in the run's list but absent from the CRM. The stock id comes back as
  // -1 and the row is counted as skipped (POM).
  kontekst().Magazyny->Dodaj("Magazyn 4", 4);
  towar(1, "A1", "Wiertarka");
  partia(1, 4, "2");
  // A short name that belongs to a CRM good paired with another source good.
  crmSql("INSERT INTO TOWAR (ID, INDEKS, SKROTNAZWY, NAZWA) VALUES (500, 'X1', 'X1', 'Obcy')");
  crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
         "VALUES (42, 500, 42, '999', 10, 0)");
  // The trailing space in the short name still matches CRM good 500. That good is paired with
  // source good 999, so this row is rejected (ODR) rather than written under the wrong good.
  towar(5, "X1 ", "Nasz");
  partia(5, kM1, "1");

  ImportujStanyMagazynowe(kontekst(), -1);
  const std::string pom = "1/A1/M4/2/" + idCrm(1) + "/-1";
  EXPECT_EQ(linie("SM POM: "), std::vector<std::string>{"SM POM: " + pom});
  EXPECT_EQ(linie("SM ODR: "), std::vector<std::string>{"SM ODR: Nasz X1"});
  const std::string odr = cp("Towar \"Nasz\" z magazynu \"M1\" ma taki sam kod towaru \"X1\"jak towar Velto o id:500 "
                             "który odpowiada innemu towarowi w Kerv SQL");
  const auto o = odrzuty();
  EXPECT_NE(std::find(o.begin(), o.end(), "POM: " + pom), o.end());
  EXPECT_NE(std::find(o.begin(), o.end(), odr), o.end());
  EXPECT_EQ(linie("  Nowych"),
            std::vector<std::string>{cp("  Nowych: 0, starych: 0, odrzucono: 1, zaktualizowanych: 0, pominięto: 1")});
  EXPECT_TRUE(stanyCrm().empty());
  EXPECT_TRUE(linie("Usuwanie").empty()) << "no row produced a stock id: nothing is cleaned up";
}

// Cleanup may touch only rows whose branch is 1 and whose good is paired by this system (10) at
// source version 0. Rows for branch 2, an unpaired good, version 5, system 11 and a null branch
// must all survive.
TEST_F(Stany, CleanUpRemovesStaleRowsOfThisConfigurationOnly) {
  towar(1, "A1", "Wiertarka");
  towar(2, "A2", "Szlifierka");
  partia(1, kM1, "1");
  partia(1, kM2, "2");
  partia(2, kM1, "3");
  ImportujStanyMagazynowe(kontekst(), -1);
  ASSERT_EQ(stanyCrm(), (std::vector<std::string>{"1/101/10/1", "1/102/20/1", "2/101/30/1"}));

  const std::string t1 = idCrm(1);
  stanCrm(t1, 9001, 2);  // another branch
  crmSql("INSERT INTO TOWAR (ID, INDEKS, NAZWA) VALUES (600, 'R', 'Recznie')");
  stanCrm("600", 9002, 1);  // a good no source pairs
  crmSql("INSERT INTO TOWAR (ID, INDEKS, NAZWA) VALUES (601, 'V5', 'Inna wersja')");
  crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
         "VALUES (42, 601, 42, '1', 10, 5)");
  stanCrm("601", 9003, 1);  // paired with another data version
  crmSql("INSERT INTO TOWAR (ID, INDEKS, NAZWA) VALUES (602, 'S11', 'Inny system')");
  crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
         "VALUES (42, 602, 42, '1', 11, 0)");
  stanCrm("602", 9004, 1);  // paired with another source system
  crmSql("INSERT INTO STANYMAG (IDTOWAR, IDMAGAZYN, ILOSC) VALUES (" + t1 + ", 9005, 1)");  // no branch
  stanCrm(t1, 9006, 1);  // ours, but no longer in the source

  // Removing good 1's M2 batch makes CRM warehouse 102 stale, alongside the hand-made 9006 row.
  zrodloSql("DELETE FROM GM_MAGAZYN WHERE ID_TOWAR = 1 AND MAGNUM = 2");
  nowyPrzebieg();
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(linie("- przetworzono"), std::vector<std::string>{"- przetworzono 2 pozycji w Velto"});
  // The two deleted rows are 102 and 9006. What remains is the two 101 rows and 9001–9005.
  EXPECT_EQ(usuniete(), std::vector<std::string>{cp(" - usunięto 2")});
  EXPECT_EQ(crmKolumna("SELECT IDMAGAZYN FROM STANYMAG ORDER BY IDMAGAZYN"),
            (std::vector<std::string>{"101", "101", "9001", "9002", "9003", "9004", "9005"}));
  EXPECT_FALSE(crm->Transaction.active());
}

/// A CRM whose stock rows lack the branch or the good of the row.
class StanyBezKolumn : public Stany, public ::testing::WithParamInterface<std::vector<std::string>> {};

// Each parameter removes one or both filter columns. Without them the delete cannot be limited to
// this branch and import, so the clean-up only writes a log line.
TEST_P(StanyBezKolumn, TheCleanUpIsLeftOutRatherThanDeletingOtherBranchesStock) {
  crmSql("INSERT INTO TOWAR (ID, INDEKS, NAZWA) VALUES (600, 'R', 'Recznie')");
  // Rows 9001 and 9002 belong to branch 2 and row 9003 to branch 1, all for the unpaired good 600.
  for (int magazyn : {9001, 9002, 9003}) stanCrm("600", magazyn, magazyn == 9003 ? 1 : 2);
  crmBezKolumn("STANYMAG", GetParam());
  // Called directly, with no import run before it.
  UsunNieaktualneStany(kontekst(), {1});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM STANYMAG"), 3);
  // The expected message names the single missing column, or uses the plural phrase when both are
  // missing.
  std::string brak = GetParam().size() == 1 ? "kolumny " + GetParam()[0] : "kolumn IDODDZIALU i IDTOWAR";
  EXPECT_EQ(kontekst().Log.Linie(),
            std::vector<std::string>{cp(("Usuwanie nieaktualnych stanów magazynowych pominięte: bez oddziału i towaru "
                                         "stanu usunięte zostałyby stany innych oddziałów i importów (STANYMAG nie ma " +
                                         brak + ")").c_str())});
  EXPECT_TRUE(bledy().empty());
}

// Test names join the removed columns: IDODDZIALU, IDTOWAR and IDODDZIALUIDTOWAR.
INSTANTIATE_TEST_SUITE_P(Kolumny, StanyBezKolumn,
                         ::testing::Values(std::vector<std::string>{"IDODDZIALU"}, std::vector<std::string>{"IDTOWAR"},
                                           std::vector<std::string>{"IDODDZIALU", "IDTOWAR"}),
                         [](const auto& p) {
                           // Builds a readable suffix from the parameter, since vector parameters
                           // have no default printable name.
                           std::string n;
                           for (const auto& c : p.param) n += c;
                           return n;
                         });

// 10001 to 12500 inserts 2500 stale rows for good 1. They are deleted as 1000 + 1000 + 500, and
// only the live 101 row remains.
TEST_F(Stany, StaleRowsGoInBatchesOfAThousand) {
  towar(1, "A1", "Wiertarka");
  partia(1, kM1, "1");
  ImportujStanyMagazynowe(kontekst(), -1);
  seria(crm->BazaDanych, "INSERT INTO STANYMAG (IDTOWAR, IDMAGAZYN, IDODDZIALU) VALUES (" + idCrm(1) + ", ?, 1)",
        10001, 12500);
  nowyPrzebieg();
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(usuniete(), (std::vector<std::string>{cp(" - usunięto 1000"), cp(" - usunięto 1000"),
                                                  cp(" - usunięto 500")}));
  EXPECT_EQ(stanyCrm(), std::vector<std::string>{"1/101/10/1"});
}

// A run that yields no stock rows has no stock ids to keep. The cleanup is then skipped entirely
// instead of deleting every old row.
TEST_F(Stany, NothingProducedNothingDeleted) {
  towar(1, "A1", "Wiertarka");
  partia(1, kM1, "1");
  ImportujStanyMagazynowe(kontekst(), -1);
  zrodloSql("DELETE FROM GM_MAGAZYN");
  nowyPrzebieg();
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(linie(cp("  rekordów: ")), std::vector<std::string>{cp("  rekordów: 0")});
  EXPECT_TRUE(linie("Usuwanie").empty());
  EXPECT_EQ(stanyCrm(), std::vector<std::string>{"1/101/10/1"});
  EXPECT_EQ(linie("  Nowych"),
            std::vector<std::string>{cp("  Nowych: 0, starych: 0, odrzucono: 0, zaktualizowanych: 0, pominięto: 0")});
}

// With the option off the call returns -1 and writes no log at all.
TEST_F(Stany, OffOrVetoedMeansNothing) {
  towar(1, "A1", "Wiertarka");
  partia(1, kM1, "1");
  opcje.ImportStanow = false;
  EXPECT_EQ(ImportujStanyMagazynowe(kontekst(), -1), -1);
  EXPECT_TRUE(kontekst().Log.Linie().empty());

  opcje.ImportStanow = true;
  // This row makes the before hook return 1, which stops the phase right after the "Before" line,
  // before any stock is written.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_STANYMAG', 1)");
  nowyPrzebieg();
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(kontekst().Log.Linie(), std::vector<std::string>{"Before: 1 "});
  EXPECT_TRUE(stanyCrm().empty());
}

// Called for one source good, the phase returns that good's CRM id, or -1 when no selected stock
// exists. It leaves the transaction open, skips the start banner and the cleanup, and restores the
// shared source query.
TEST_F(Stany, SingleGoodNeitherCommitsNorCleansUpNorDisturbsTheGeneralQuery) {
  towar(1, "A1", "Wiertarka");
  towar(2, "A2", "Szlifierka");
  partia(1, kM1, "1");
  partia(1, kM2, "2");
  partia(2, kM3, "3");
  towar(3, "A3", "Pilarka");  // no stock row at all
  ImportujStanyMagazynowe(kontekst(), -1);
  const std::string t1 = idCrm(1);
  stanCrm(t1, 9006, 1);  // stale
  // Both of good 1's rows change from 1 and 2 to 7, so the single-good call logs two AKT lines.
  zrodloSql("UPDATE GM_MAGAZYN SET ILOSC = 7 WHERE ID_TOWAR = 1");

  nowyPrzebieg();
  db::Query& ogolne = zrodlo->quPytanie;  // as a caller iterating over it would leave it
  ogolne.close();
  ogolne.setSql("SELECT ID FROM GM_MAGAZYNY ORDER BY ID");
  ogolne.open();
  // After one next() the query sits on the row whose index is checked at the end.
  ogolne.next();

  EXPECT_EQ(std::to_string(ImportujStanyMagazynowe(kontekst(), 1)), t1);
  // Good 2 only has stock in the unselected warehouse M3.
  EXPECT_EQ(ImportujStanyMagazynowe(kontekst(), 2), -1) << "no stock in the selected warehouses";
  EXPECT_EQ(ImportujStanyMagazynowe(kontekst(), 3), -1) << "no stock row";
  EXPECT_TRUE(crm->Transaction.active()) << "the caller commits";
  EXPECT_EQ(linie("AKT: 1/").size(), 2u);
  EXPECT_TRUE(linie("Usuwanie").empty());
  EXPECT_TRUE(linie("Rozpoczynam").empty());
  EXPECT_EQ(ogolne.sql(), "SELECT ID FROM GM_MAGAZYNY ORDER BY ID");
  EXPECT_TRUE(ogolne.isOpen());
  EXPECT_EQ(ogolne.rowIndex(), 1u);

  nowyPrzebieg();  // rolls back what was not committed
  // The rollback restores the first run's values (10 and 20) and keeps the stale 9006 row, because
  // no cleanup ran.
  EXPECT_EQ(stanyCrm(), (std::vector<std::string>{"1/101/10/1", "1/102/20/1", "1/9006/10/1"}));
}

// The 2001st stock insert fails. The commit after row 2000 keeps those rows and the goods imported
// for them. The failure is reported once, the run stops, and neither the cleanup nor the summary
// runs.
TEST_F(Stany, CommitFollowsEvery2000thRow) {
  wieleTowarow(2001, true);
  bladPrzyWstawieniu("STANYMAG", 2001);
  ImportujStanyMagazynowe(kontekst(), -1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM STANYMAG"), 2000);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 2000) << "the goods imported on demand went with their rows";
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - "), 0), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_TRUE(linie("Usuwanie").empty());
  EXPECT_TRUE(linie("  Nowych").empty());
}

// Good 2's import fails while the phase is fetching it. The phase stops without opening a new
// transaction, so good 1's uncommitted stock row also disappears at rollback.
TEST_F(Stany, FailedImportOfAGoodEndsThePhase) {
  towar(1, "A1", "Wiertarka");
  towar(2, "A2", "Szlifierka");
  partia(1, kM1, "1");
  partia(2, kM1, "1");
  bladPrzyWstawieniu("TOWAR", 2);
  ImportujStanyMagazynowe(kontekst(), -1);
  ASSERT_EQ(bledy().size(), 1u) << "reported once, by the goods import";
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - "), 0), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active()) << "no stock written into a new transaction after the rollback";
  EXPECT_TRUE(linie("DOD: 2/").empty());
  EXPECT_TRUE(linie("  Nowych").empty());
  nowyPrzebieg();
  EXPECT_TRUE(stanyCrm().empty());
}

TEST_F(Stany, CleanUpFailureIsReportedAndStops) {
  towar(1, "A1", "Wiertarka");
  partia(1, kM1, "1");
  ImportujStanyMagazynowe(kontekst(), -1);
  stanCrm(idCrm(1), 9006, 1);
  // The trigger raises E_CRM on every delete from STANYMAG, so the stale 9006 row cannot be
  // removed.
  crmSql("CREATE TRIGGER T_TEST_USUWANIE FOR STANYMAG ACTIVE BEFORE DELETE POSITION 10 AS BEGIN EXCEPTION E_CRM; END");
  nowyPrzebieg();
  ImportujStanyMagazynowe(kontekst(), -1);
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("W czasie usuwania wystąpił wyjątek: "), 0), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_TRUE(linie("  Nowych").empty());
  // Two rows remain: the live 101 row and the stale 9006 row.
  EXPECT_EQ(stanyCrm().size(), 2u) << "the stale row stays";
}

/// Whole runs with goods and stock switched on, against generated sample data.
class PrzykladoweDane : public ::testing::Test, public Bazy {
 protected:
  // Generates sample data at scale 0.2 with a fixed seed, so every run sees the same source
  // counts. It then reconnects the source through the config file and enables goods and stock
  // import for branch 1.
  PrzykladoweDane() {
    auto cfg = test::createConfig(dir.file("cfg.fdb"));
    host::GeneratorOptions g;
    g.scale = 0.2;
    g.seed = 8;
    g.endDate = DateTime::encode(2024, 6, 30);
    host::generateSampleData(zrodlo->dbKervSQL, cfg.get(), g);
    // The generator's config connection is closed before PolaczZrodlo opens the same file through
    // opcje.SCIEZKA.
    cfg->disconnect();
    opcje.SCIEZKA = dir.file("cfg.fdb");
    opcje.MaBazeKonfig = true;
    zrodlo->PolaczZrodlo(opcje);
    opcje.ImportTowarow = opcje.ImportStanow = true;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.OPCJEAKTUALIZACJI = 1 << 16;
    // Price-kind settings read into the options from the same text form a stored blob uses.
    db::WczytajInfoBlob(opcje, "C_CENY_IMPORT_DETAL=1,C_CENY_IMPORT_A=2,C_CENY_IMPORT_B=3,C_CENY_IMPORT_C=4,"
                               "C_CENY_IMPORT_D=5");
  }

  /// One whole run through the run order (warehouses, goods, stock); returns the log lines the host received.
  std::vector<std::string> przebieg() {
    // Runs the engine thread with freshly registered phases. Work the thread hands back is
    // executed through glowny.
    auto host = nowyHost();
    engine::TRejestrFaz rejestr;
    ZarejestrujFazy(rejestr);
    engine::TThImp t(host.handle(), *crm, *zrodlo, std::move(rejestr),
                     [this](std::function<void()> praca) { glowny.wykonaj(std::move(praca)); });
    t.UstawOpcje(opcje);
    std::promise<void> koniec;
    auto f = koniec.get_future();
    // The completion callback is installed before Wznow starts the thread.
    t.UstawPoZakonczeniu([&koniec] { koniec.set_value(); });
    t.Wznow();
    // A run passes only if it ends within 300 s, reports end code 0 and sends no error messages.
    EXPECT_EQ(f.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "the run did not end";
    EXPECT_EQ(wparamy(host, engine::KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});
    EXPECT_TRUE(teksty(host, engine::KOMUNIKAT_BLAD).empty());
    EXPECT_EQ(t.Kontekst().OdczytNaprzod.Wziete(),
              std::vector<std::size_t>{static_cast<std::size_t>(engine::TFazaImportu::Stany)})
        << "the stock query, read during the goods";
    return teksty(host, engine::KOMUNIKAT_LOG);
  }
  // Returns the first log line with the given prefix. "(none)" lets a test assert that no such
  // line exists.
  static std::string linia(const std::vector<std::string>& log, const std::string& przedrostek) {
    for (const auto& l : log)
      if (l.rfind(przedrostek, 0) == 0) return l;
    return "(none)";
  }
  // Reads the first column of the first row as an integer inside a transaction of its own.
  int zrodloLiczba(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    q.open();
    return q.fieldAt(0).asInt();
  }
  int crmLiczba(const std::string& sql) { return std::stoi(crmKolumna(sql).front()); }

  WatekGlowny glowny;
  // The sample data holds a few goods whose catalogue index repeats an
  // earlier good's: the CRM refuses those (and their stock rows), and reports them.
  static constexpr const char* kPowtorzony =
      "EXISTS (SELECT 1 FROM GM_TOWARY U WHERE UPPER(TRIM(U.SKROT)) = UPPER(TRIM(T.SKROT)) AND U.ID < T.ID)";
  /// Source (good, warehouse) pairs over the active warehouses, which an empty MAGAZYNDEF selects.
  std::string parySql(bool powtorzone) const {
    // Counts distinct (good, warehouse) pairs, because several batches of one pair form a single
    // stock row. The flag selects goods whose short name repeats an earlier one, or all the
    // others.
    return std::string("SELECT COUNT(*) FROM (SELECT DISTINCT L.ID_TOWAR, L.MAGNUM FROM GM_MAGAZYN L "
                       "JOIN GM_MAGAZYNY W ON W.ID = L.MAGNUM AND W.ARCHIWALNY = 0 "
                       "JOIN GM_TOWARY T ON T.ID = L.ID_TOWAR WHERE ") +
           (powtorzone ? "" : "NOT ") + kPowtorzony + ")";
  }
};

// Expected counts come from the source itself. Goods with a repeated short name are rejected
// together with their stock pairs. Goods without a VAT rate in 1–8 are imported with an empty VAT.
TEST_F(PrzykladoweDane, EveryGoodAndStockRowThenNothingChanges) {
  const int towary = zrodloLiczba("SELECT COUNT(*) FROM GM_TOWARY");
  const int powtorzone = zrodloLiczba(std::string("SELECT COUNT(*) FROM GM_TOWARY T WHERE ") + kPowtorzony);
  const int bezStawki = zrodloLiczba(std::string("SELECT COUNT(*) FROM GM_TOWARY T WHERE NOT ") + kPowtorzony +
                                     " AND (T.STAWKAVAT IS NULL OR T.STAWKAVAT NOT BETWEEN 1 AND 8)");
  const int pary = zrodloLiczba(parySql(false)), paryPowtorzonych = zrodloLiczba(parySql(true));
  ASSERT_GT(pary, 0);

  auto log = przebieg();
  // n is the number of goods expected as new and r the number expected as rejected; p and rp are
  // the same for stock pairs.
  const std::string n = std::to_string(towary - powtorzone), r = std::to_string(powtorzone);
  const std::string p = std::to_string(pary), rp = std::to_string(paryPowtorzonych);
  EXPECT_EQ(linia(log, "Nowych: "), "Nowych: " + n + ", starych: 0, odrzutow: " + r + ", zaktualizowanych: 0");
  EXPECT_EQ(linia(log, "  Nowych: "),
            "  Nowych: " + p + ", starych: 0, odrzucono: " + rp + cp(", zaktualizowanych: 0, pominięto: 0"));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), towary - powtorzone);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM STANYMAG"), pary);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR WHERE VAT = ''"), bezStawki);

  // A second run over unchanged data reports everything as old and deletes nothing.
  log = przebieg();
  EXPECT_EQ(linia(log, "Nowych: "), "Nowych: 0, starych: " + n + ", odrzutow: " + r + ", zaktualizowanych: 0");
  EXPECT_EQ(linia(log, "  Nowych: "),
            "  Nowych: 0, starych: " + p + ", odrzucono: " + rp + cp(", zaktualizowanych: 0, pominięto: 0"));
  EXPECT_EQ(linia(log, cp(" - usunięto")), "(none)");

  // A stock row gone from the source goes from the CRM; another branch's rows stay.
  db::Transaction t(zrodlo->dbKervSQL);
  // Picks the lowest (good, warehouse) pair in an active warehouse, so exactly one CRM row becomes
  // stale.
  db::Query q(zrodlo->dbKervSQL, t,
              "SELECT FIRST 1 L.ID_TOWAR, L.MAGNUM FROM GM_MAGAZYN L JOIN GM_MAGAZYNY W ON W.ID = L.MAGNUM "
              "AND W.ARCHIWALNY = 0 ORDER BY L.ID_TOWAR, L.MAGNUM");
  q.open();
  const std::string towar = q.fieldAt(0).asText(), magazyn = q.fieldAt(1).asText();
  db::Query d(zrodlo->dbKervSQL, t, "DELETE FROM GM_MAGAZYN WHERE ID_TOWAR = " + towar + " AND MAGNUM = " + magazyn);
  d.execute();
  t.commit();
  // Copies three CRM rows into branch 2 under shifted warehouse ids; the next run must leave them
  // alone.
  crmSql("INSERT INTO STANYMAG (IDTOWAR, IDMAGAZYN, IDODDZIALU) SELECT FIRST 3 IDTOWAR, IDMAGAZYN + 100000, 2 "
         "FROM STANYMAG");

  log = przebieg();
  // Only the row removed from the source is deleted, leaving pary - 1 rows for branch 1.
  EXPECT_EQ(linia(log, cp(" - usunięto")), cp(" - usunięto 1"));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM STANYMAG WHERE IDODDZIALU = 1"), pary - 1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM STANYMAG WHERE IDODDZIALU = 2"), 3);
}

}  // namespace
}  // namespace kerv::phases::testy
