#include "phases/goods/goods.h"

#include "db/options.h"
#include "phases/goods/stock.h"
#include "phases/goods_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace kerv::phases::testy {
namespace {

using Towary = FazaTowarow;

/// The run log with the timings replaced by "#" and the rate line dropped, so
/// that two runs compare equal.
std::vector<std::string> bezCzasow(const std::vector<std::string>& linie) {
  static const std::regex ms("^( *)[0-9]+ ms$");
  static const std::regex tempo("^ [0-9]+ towar.w/s$");
  std::vector<std::string> out;
  for (const auto& l : linie) {
    if (std::regex_match(l, tempo)) continue;
    out.push_back(std::regex_replace(l, ms, "$1# ms"));
  }
  return out;
}

TEST_F(Towary, PricesComeFromTheNewestListOfEachConfiguredKind) {
  db::WczytajInfoBlob(opcje, "C_CENY_IMPORT_DETAL=1,C_CENY_IMPORT_A=2,C_CENY_IMPORT_B=3");
  ASSERT_EQ(opcje.MaskaCenOpisu, 0b1111) << "retail, always-set bit 1, A and B";
  opcje.ImportTowarow = true;
  towar(1, "A1", "Wiertarka");
  zrodloSql("INSERT INTO GM_GENCEN (ID, NAZWA, DATAZMIANY) VALUES (1, 'stary', '2023-01-01')");
  zrodloSql("INSERT INTO GM_GENCEN (ID, NAZWA, DATAZMIANY) VALUES (2, 'nowy', '2024-01-01')");
  for (const char* v : {"1, 1, 1, 10", "2, 1, 1, 11",  // retail: the newer list wins
                        "1, 1, 2, 20",                  // A: only in the older list
                        "2, 1, 4, 40",                  // C: no key configured
                        "2, 1, 5, 50"})                 // D: no key configured
    zrodloSql(std::string("INSERT INTO GM_GENCENPOZ (ID_GLOWKI, ID_TOWARU, IDCENY, CENA_SPRZ_NETTO_PLN) VALUES (") + v +
              ")");
  EXPECT_EQ(ImportujTowary(kontekst(), -1), -1);
  EXPECT_EQ(crmLiczby("SELECT CENA0, CENA1, CENA2, CENA3, CENA4 FROM TOWAR"), (std::vector<double>{11, 20, 0, 0, 0}));

  // A price whose key is missing is neither sent nor overwritten in the CRM.
  crmSql("UPDATE TOWAR SET CENA1 = 1, CENA3 = 55");
  nowyPrzebieg();
  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(crmLiczby("SELECT CENA0, CENA1, CENA2, CENA3, CENA4 FROM TOWAR"), (std::vector<double>{11, 20, 0, 55, 0}));
  EXPECT_EQ(linie("AKT: "), std::vector<std::string>{"AKT: Wiertarka A1"});
}

TEST_F(Towary, QuantityAndPurchasePriceCountTheSelectedWarehouses) {
  opcje.ImportTowarow = true;
  towar(1, "A1", "Wiertarka");
  partia(1, kM1, "4", "10");
  partia(1, kM1, "1", "9");
  partia(1, kM2, "3", "12");
  partia(1, kM3, "100", "99");  // not selected
  partia(1, 0, "2", "50");      // no warehouse: counts for the quantity only
  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(crmLiczby("SELECT ILOSC, CENAZAKUPU FROM TOWAR"), (std::vector<double>{10, 12}));
}

TEST_F(Towary, TextsReachTheCrmAsTheProcedureTakesThem) {
  opcje.ImportTowarow = true;
  zrodloSql("INSERT INTO GM_TOWARY (ID, SKROT, NAZWA) VALUES (1, 'A1', 'A' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'B' || "
            "ASCII_CHAR(13) || 'C' || ASCII_CHAR(10) || 'D' || ASCII_CHAR(10) || ASCII_CHAR(13) || 'E')");
  towar(2, cp("łódź-2"), "Taczka");
  towar(3, std::string(40, 'k'), cp("Długi skrót"));
  zrodloSql("INSERT INTO GM_MIARY (ID, SKROT) VALUES (1, 'szt.')");
  zrodloSql(cp("INSERT INTO GM_GRUPYT (ID, NAZWA) VALUES (1, 'Elektronarzędzia')"));
  zrodloSql("UPDATE GM_TOWARY SET JEDNOSTKA = 1, GRUPA = 1, KOD_KRESKOWY = '590', PKWIU = '28.24', SKROT2 = 'k2' WHERE ID = 1");
  ImportujTowary(kontekst(), -1);

  struct Przypadek {
    int id;
    std::string nazwa, indeks, skrot;
  };
  const Przypadek przypadki[] = {
      {1, "A B C D  E", "A1", "A1"},  // every break one blank: LF CR are two breaks
      {2, "Taczka", cp("ŁÓDŹ-2"), cp("ŁÓDŹ-2")},
      {3, cp("Długi skrót"), std::string(40, 'K'), std::string(30, 'K')},
  };
  for (const auto& p : przypadki) {
    const std::string gdzie = " FROM TOWAR T JOIN IMPEKSP I ON I.IDLICZ = T.ID WHERE I.IDOUT = '" + std::to_string(p.id) + "'";
    EXPECT_EQ(crmWartosc("SELECT T.NAZWA" + gdzie), p.nazwa) << p.id;
    EXPECT_EQ(crmWartosc("SELECT T.INDEKS" + gdzie), p.indeks) << p.id;
    EXPECT_EQ(crmWartosc("SELECT T.SKROTNAZWY" + gdzie), p.skrot) << p.id;
  }
  EXPECT_EQ(crmKolumna("SELECT JM || '|' || GRUPATOWAROWA || '|' || KOD || '|' || SWW || '|' || KODTOWARU FROM TOWAR "
                       "WHERE INDEKS = 'A1'"),
            std::vector<std::string>{cp("szt.|Elektronarzędzia|590|28.24|k2")});
}

TEST_F(Towary, VatComesFromTheConfigurationDatabaseOnly) {
  opcje.ImportTowarow = true;
  opcje.OPCJEAKTUALIZACJI = 1 << 16;  // TowaryWszystkieDane: an update rewrites the VAT
  const std::pair<const char*, const char*> przypadki[] = {
      {"1", "23%"}, {"2", "8%"}, {"4", "0%"}, {"3", ""} /* no such rate */, {"NULL", ""}};
  int id = 0;
  for (const auto& p : przypadki) {
    ++id;
    towar(id, "T" + std::to_string(id), "Towar", ", STAWKAVAT", std::string(", ") + p.first);
  }

  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(crmKolumna("SELECT VAT FROM TOWAR ORDER BY INDEKS"), std::vector<std::string>(5, ""))
      << "without a configuration database no rate is sent";

  zBazaKonfiguracji();
  nowyPrzebieg();
  ImportujTowary(kontekst(), -1);
  std::vector<std::string> oczekiwane;
  for (const auto& p : przypadki) oczekiwane.push_back(p.second);
  EXPECT_EQ(crmKolumna("SELECT VAT FROM TOWAR ORDER BY INDEKS"), oczekiwane);

  // The rates are read once per phase: the next phase of the same run reads them again.
  {
    db::Transaction t(zrodlo->dbKonfigKervSQL);
    db::Query q(zrodlo->dbKonfigKervSQL, t, "UPDATE STAWKI SET WARTOSC = 7 WHERE ID = 2");
    q.execute();
    t.commit();
  }
  ImportujTowary(kontekst(), -1);
  oczekiwane[1] = "7%";
  EXPECT_EQ(crmKolumna("SELECT VAT FROM TOWAR ORDER BY INDEKS"), oczekiwane);
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Towary, DescriptionGoesWithTheGoodOnlyWhenConfiguredSo) {
  opcje.ImportTowarow = true;
  zrodloSql("INSERT INTO GM_BLOB (ID, TEKST) VALUES (1, 'Opis' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'drugi wiersz')");
  towar(1, "A1", "Wiertarka", ", UWAGI", ", 1");
  towar(2, "A2", "Bez opisu");

  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR WHERE OPIS IS NOT NULL"), 0) << "C_OPIS_TOWARU_DO 1 (default)";

  db::WczytajInfoBlob(opcje, "C_OPIS_TOWARU_DO=0");
  opcje.MaskaCenOpisu |= 1 << 6;  // as loading the configuration derives it
  nowyPrzebieg();
  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(crmKolumna("SELECT INDEKS || ':' || OPIS FROM TOWAR WHERE OPIS IS NOT NULL"),
            std::vector<std::string>{"A1:Opis\r\ndrugi wiersz"});
  EXPECT_EQ(linie("AKT: "), std::vector<std::string>{"AKT: Wiertarka A1"});
}

TEST_F(Towary, OutcomesAreCountedAndLogged) {
  opcje.ImportTowarow = true;
  opcje.OPCJEAKTUALIZACJI = 1 << 16;
  towar(1, "A1", "Wiertarka");
  towar(2, "A2", "Szlifierka");
  towar(3, "A3", cp("Młotek"));
  ImportujTowary(kontekst(), -1);
  const std::vector<std::string> pierwszy = {
      "Before: 0 ",
      cp("Rozpoczynam import towarów..."),
      cp("Import towarów..."),
      "    - otwieranie zapytania",
      "    # ms",
      "    - pobieranie danych",
      "    # ms",
      cp("    rekordów: 3"),
      "    - przetwarzanie danych",
      "Twr_Nazwa/Twr_Kod",
      "DOD: Wiertarka A1",
      "DOD: Szlifierka A2",
      cp("DOD: Młotek A3"),
      "After: 0 ",
      "Nowych: 3, starych: 0, odrzutow: 0, zaktualizowanych: 0",
      "",
  };
  EXPECT_EQ(bezCzasow(kontekst().Log.Linie()), pierwszy);
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_TOWARY", "SP_ON_AFTER_I_TOWARY"}));
  EXPECT_TRUE(kontekst().Cache.Posortowana(0));
  std::int32_t id = 0;
  EXPECT_TRUE(kontekst().Cache.Znajdz(0, 2, id));
  EXPECT_EQ(std::to_string(id), crmWartosc("SELECT IDLICZ FROM IMPEKSP WHERE IDOUT = '2' AND IDTABELI = 42"));
  EXPECT_FALSE(crm->Transaction.active()) << "committed at the end";

  nowyPrzebieg();
  zrodloSql(cp("UPDATE GM_TOWARY SET NAZWA = 'Szlifierka kątowa' WHERE ID = 2"));
  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(linie("STA: "), (std::vector<std::string>{"STA: Wiertarka A1", cp("STA: Młotek A3")}));
  EXPECT_EQ(linie("AKT: "), std::vector<std::string>{cp("AKT: Szlifierka kątowa A2")});
  EXPECT_EQ(linie("Nowych: "), std::vector<std::string>{"Nowych: 0, starych: 2, odrzutow: 0, zaktualizowanych: 1"});
}

TEST_F(Towary, CatalogueIndexOfAnotherSourceGoodIsRejected) {
  opcje.ImportTowarow = true;
  crmSql("INSERT INTO TOWAR (ID, INDEKS, SKROTNAZWY, NAZWA) VALUES (500, 'X1', 'X1', 'Obcy')");
  crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
         "VALUES (42, 500, 42, '999', 10, 0)");
  towar(5, "x1", "Nasz");
  ImportujTowary(kontekst(), -1);
  const std::string odrzut = cp("Towar z Kerv SQL\"Nasz\" o IDKERV:5 z magazynu \"\" ma taki sam indeks katalogowy "
                                "\"x1\"jak towar Velto o id:500 który odpowiada innemu towarowi w Kerv SQL");
  EXPECT_EQ(odrzuty(), std::vector<std::string>{odrzut});
  EXPECT_EQ(linie("ODRZUT: "), std::vector<std::string>{"ODRZUT: " + odrzut});
  EXPECT_EQ(linie("TW ODR: "), std::vector<std::string>{"TW ODR: Nasz x1"});
  EXPECT_EQ(linie("Nowych: "), std::vector<std::string>{"Nowych: 0, starych: 0, odrzutow: 1, zaktualizowanych: 0"});
  std::int32_t id = 0;
  EXPECT_FALSE(kontekst().Cache.Znajdz(0, 5, id));
  EXPECT_EQ(ImportujTowary(kontekst(), 5), -1) << "the single entry gives no id for a rejected good";
}

TEST_F(Towary, FullImportRunsOnlyWhenSwitchedOnAndNotVetoed) {
  towar(1, "A1", "Wiertarka");
  EXPECT_EQ(ImportujTowary(kontekst(), -1), -1);
  EXPECT_TRUE(kontekst().Log.Linie().empty()) << "ImportTowarow off";
  EXPECT_TRUE(wywolaneHaki().empty());

  opcje.ImportTowarow = true;
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_TOWARY', 3, 'nie teraz')");
  nowyPrzebieg();
  ImportujTowary(kontekst(), -1);
  EXPECT_EQ(kontekst().Log.Linie(), std::vector<std::string>{"Before: 3 nie teraz"});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 0);
}

TEST_F(Towary, CommitFollowsEvery2000thRow) {
  opcje.ImportTowarow = true;
  wieleTowarow(2001, false);
  bladPrzyWstawieniu("TOWAR", 2001);
  EXPECT_EQ(ImportujTowary(kontekst(), -1), -1);

  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 2000) << "the first 2000 rows were committed before row 2001";
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - "), 0), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("test: insert refused"), std::string::npos) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active()) << "rolled back";
  EXPECT_EQ(kontekst().Log.Linie().back(), "G2001") << "the detail line names the good";
  EXPECT_TRUE(linie("Nowych: ").empty());
}

TEST_F(Towary, SingleGoodFromTheCacheOrNotAtAll) {
  kontekst().Cache.Dodaj(0, 42, 777);
  EXPECT_EQ(ImportujTowary(kontekst(), 42), 777) << "from the cache, ImportTowarow off";
  EXPECT_TRUE(kontekst().ZapytanieTowarow->sql().empty()) << "no source query";

  EXPECT_EQ(ImportujTowary(kontekst(), 43), -1) << "not in the source";
  EXPECT_TRUE(kontekst().Log.Linie().empty());
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(kontekst().Zatrzymano());
}

TEST_F(Towary, SingleGoodImportsItsStockOnlyWhenNoStockPhaseFollows) {
  towar(1, "A1", "Wiertarka");
  towar(2, "A2", "Szlifierka");
  for (int id : {1, 2}) {
    partia(id, kM1, "4");
    partia(id, kM2, "3");
    partia(id, kM3, "9");
  }
  auto stany = [this](const std::string& idout) {
    db::Query q(crm->BazaDanych, crm->Transaction,
                "SELECT COUNT(*) FROM STANYMAG S JOIN IMPEKSP I ON I.IDLICZ = S.IDTOWAR AND I.IDTABELI = 42 "
                "WHERE I.IDOUT = '" + idout + "'");
    q.open();
    return q.fieldAt(0).asInt();
  };

  for (bool importStanow : {false, true}) {
    SCOPED_TRACE(importStanow ? "ImportStanow on" : "ImportStanow off");
    opcje.ImportStanow = importStanow;
    nowyPrzebieg();
    const std::int32_t id = ImportujTowary(kontekst(), 1);
    ASSERT_GT(id, 0) << "the id of the imported good, whatever the stock option";
    EXPECT_TRUE(crm->Transaction.active()) << "written in the caller's transaction, not committed";
    EXPECT_EQ(stany("1"), importStanow ? 0 : 2) << "stock of M1 and M2 with the good, unless a stock phase follows";
    EXPECT_EQ(ImportujTowary(kontekst(), 1), id) << "the second call answers from the cache";

    // The query text is kept (and so stays prepared) while only blanks around it differ.
    db::Query& q = *kontekst().ZapytanieTowarow;
    q.setSql(q.sql() + "   ");
    EXPECT_GT(ImportujTowary(kontekst(), 2), 0);
    EXPECT_EQ(q.sql().substr(q.sql().size() - 3), "   ");
    EXPECT_TRUE(q.prepared());
  }
  nowyPrzebieg();
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 0) << "nothing was committed";
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Towary, SingleGoodFailureRollsBackAndStops) {
  towar(1, "A1", "Wiertarka");
  bladPrzyWstawieniu("TOWAR", 2);  // the caller's insert is the first
  kontekst();
  {
    db::Query q(crm->BazaDanych, crm->Transaction, "INSERT INTO TOWAR (ID, INDEKS, NAZWA) VALUES (901, 'W', 'W')");
    q.execute();  // the caller's uncommitted work
  }
  EXPECT_EQ(ImportujTowary(kontekst(), 1), -1);
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - "), 0), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 0) << "the caller's work went with the rollback";
}

}  // namespace
}  // namespace kerv::phases::testy
