#include "engine/import_context.h"

#include "db/error.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;

TEST(DataOd, FromTheLookBackPeriod) {
  struct Przypadek {
    std::int32_t okres;
    DateTime dzis;
    DateTime oczekiwana;
  };
  const Przypadek przypadki[] = {
      {3, DateTime::encode(2024, 5, 15, 13, 45), DateTime::encode(2024, 2, 1)},
      {-7, DateTime::encode(2024, 5, 15, 13, 45), DateTime::encode(2024, 5, 8)},
      {0, DateTime::encode(2024, 5, 15, 13, 45), DateTime::encode(2024, 5, 1)},
      {5, DateTime::encode(2024, 3, 31), DateTime::encode(2023, 10, 1)},
      {26, DateTime::encode(2024, 1, 2), DateTime::encode(2021, 11, 1)},
      {-1, DateTime::encode(2024, 3, 1, 0, 0, 1), DateTime::encode(2024, 2, 29)},
      {2023 * 12 + 4, DateTime::encode(2024, 5, 15), DateTime::encode(1, 1, 1)},
      {2023 * 12 + 5, DateTime::encode(2024, 5, 15), DateTime::encode(1, 1, 1) + -1.0},
      {2147483647, DateTime::encode(2024, 5, 15), DateTime::encode(1, 1, 1) + -1.0},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.okres);
    EXPECT_EQ(formatDateTime("yyyy-mm-dd hh:nn:ss", WyznaczDataOd(p.okres, p.dzis)),
              formatDateTime("yyyy-mm-dd hh:nn:ss", p.oczekiwana));
  }
}

TEST(Hooks, SuffixesByIndex) {
  EXPECT_EQ(SufiksHaka(HAK_IMPORT), "");
  EXPECT_EQ(SufiksHaka(HAK_TOWARY), "_TOWARY");
  EXPECT_EQ(SufiksHaka(HAK_STANYMAG), "_STANYMAG");
  EXPECT_EQ(SufiksHaka(HAK_KONTRAHENT), "_KONTRAHENT");
  EXPECT_EQ(SufiksHaka(HAK_KONTAKTY), "_KONTAKTY");
  EXPECT_EQ(SufiksHaka(HAK_FAKHEAD), "_FAKHEAD");
  EXPECT_EQ(SufiksHaka(HAK_FAKDETAIL), "_FAKDETAIL");
  EXPECT_EQ(SufiksHaka(HAK_FAKWPLATY), "_FAKWPLATY");
  EXPECT_EQ(SufiksHaka(HAK_MAGHEAD), "_MAGHEAD");
  EXPECT_EQ(SufiksHaka(HAK_MAGDETAIL), "_MAGDETAIL");
  EXPECT_THROW(SufiksHaka(3), std::invalid_argument);
  EXPECT_THROW(SufiksHaka(11), std::invalid_argument);
}

class HookCalls : public ::testing::Test, public Bazy {
 protected:
  void SetUp() override { k.UstawOpcje(opcje); }
  TKontekstImportu k{*crm, *zrodlo, 0};
};

TEST_F(HookCalls, ResultMessageLogLineAndCommit) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_MAGHEAD', 5, 'pomijam')");
  std::string komunikat = "stary";
  EXPECT_EQ(k.PrzedImportem(HAK_MAGHEAD, komunikat), 5);
  EXPECT_EQ(komunikat, "pomijam");
  EXPECT_EQ(k.PoImporcie(HAK_IMPORT, komunikat), 0);
  EXPECT_EQ(komunikat, "");
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(k.Log.Linie(), (std::vector<std::string>{"Before: 5 pomijam", "After: 0 "}));
  EXPECT_EQ(crmKolumna("SELECT NAZWA || '/' || AIDKONFIMPORT FROM TEST_HOOKS_LOG ORDER BY ID"),
            (std::vector<std::string>{"SP_ON_BEFORE_I_MAGHEAD/7", "SP_ON_AFTER_I/7"}));
}

TEST_F(HookCalls, DefaultAnswerAndErrorsReachTheCaller) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_AFTER_I_TOWARY', NULL, NULL)");
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_BEFORE_I_TOWARY', 'awaria', 1)");
  std::string komunikat;
  EXPECT_EQ(k.PoImporcie(HAK_TOWARY, komunikat), 0);
  EXPECT_THROW(k.PrzedImportem(HAK_TOWARY, komunikat), db::DbError);
  EXPECT_EQ(k.Log.Linie(), std::vector<std::string>{"After: 0 "});
}

TEST_F(HookCalls, SourceQueriesFollowTheConfigurationDatabase) {
  k.UtworzZapytania();
  EXPECT_TRUE(k.ZapytanieZrodlowe && k.ZapytanieKontrahentow && k.ZapytanieTowarow && k.ZapytanieRozliczen &&
              k.ZapytaniePracownikow);
  EXPECT_FALSE(k.ZapytanieKonfiguracji) << "no configuration database configured";
  EXPECT_EQ(&k.ZapytanieZrodlowe->transaction(), &zrodlo->KervSQLT);

  db::TOpcjeGImp z = opcje;
  z.MaBazeKonfig = true;
  TKontekstImportu k2(*crm, *zrodlo, 0);
  k2.UstawOpcje(z);
  k2.UtworzZapytania();
  ASSERT_TRUE(k2.ZapytanieKonfiguracji);
  EXPECT_EQ(&k2.ZapytanieKonfiguracji->transaction(), &zrodlo->KonfigKervSQLT);
}

}  // namespace
}  // namespace kerv::engine
