// The registered phases in whole runs: sample data from the generator imported
// through the run order, then the same configuration run again.
#include "phases/registry.h"

#include "db/options.h"
#include "engine/import_thread.h"
#include "host/create_db.h"
#include "host/generator.h"
#include "host/konfimport.h"
#include "phases_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

namespace kerv::phases {
namespace {

using namespace std::chrono_literals;
using engine::TFazaImportu;
using testy::cp;

TEST(ZarejestrujFazy, RegistersThePhasesThisProgramCarries) {
  engine::TRejestrFaz r;
  ZarejestrujFazy(r);
  EXPECT_TRUE(r.Ma(TFazaImportu::Magazyny));
  EXPECT_TRUE(r.Ma(TFazaImportu::Kontrahenci));
  EXPECT_TRUE(r.Ma(TFazaImportu::NaglowkiFaktur));
  EXPECT_TRUE(r.Ma(TFazaImportu::PozycjeFaktur));
}

/// Counters of the contractor summary line.
struct Podsumowanie {
  std::int64_t nowych = -1, starych = -1, zaktualizowanych = -1, zaDuzo = -1, skrot = -1;
};

class CalyImport : public ::testing::Test, public engine::wspolne::Bazy {
 protected:
  CalyImport() {
    auto zrodloGen = host::openDatabase(dir.file("src.fdb"), 3, {});
    host::GeneratorOptions g;
    g.scale = 1;
    g.seed = 7;
    g.endDate = DateTime::encode(2024, 6, 30);
    host::generateSampleData(*zrodloGen, nullptr, g);
    zrodloGen->disconnect();

    // The warehouses phase runs for the stock option; the stock phase itself is not part of this test.
    opcje.ImportKontrahentow = true;
    opcje.ImportStanow = true;
    opcje.KontrahenciManager = true;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = opcje.KontrahenciLimitKredytu = true;
    opcje.KontrahenciNIPREGON = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    opcje.WERSJAZRODLA = 1;
  }

  /// One whole run; returns the run-log lines the host received.
  std::vector<std::string> przebieg() {
    auto host = engine::wspolne::nowyHost();
    engine::TRejestrFaz rejestr;
    ZarejestrujFazy(rejestr);
    rejestr.Ustaw(TFazaImportu::Stany, [](engine::TKontekstImportu&) {});
    engine::TThImp t(host.handle(), *crm, *zrodlo, std::move(rejestr),
                     [this](std::function<void()> praca) { glowny.wykonaj(std::move(praca)); });
    t.UstawOpcje(opcje);
    std::promise<void> koniec;
    auto f = koniec.get_future();
    t.UstawPoZakonczeniu([&koniec] { koniec.set_value(); });
    t.Wznow();
    EXPECT_EQ(f.wait_for(300s), std::future_status::ready) << "the run did not end";
    EXPECT_EQ(engine::wspolne::wparamy(host, engine::KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});
    EXPECT_TRUE(engine::wspolne::teksty(host, engine::KOMUNIKAT_BLAD).empty());
    return engine::wspolne::teksty(host, engine::KOMUNIKAT_LOG);
  }

  static std::string linia(const std::vector<std::string>& l, const std::string& poczatek) {
    for (const auto& s : l)
      if (s.rfind(poczatek, 0) == 0) return s;
    ADD_FAILURE() << "no line beginning with " << poczatek;
    return {};
  }

  static Podsumowanie podsumowanie(const std::vector<std::string>& l) {
    std::string s = linia(l, "Nowych: ");
    Podsumowanie p;
    std::vector<std::int64_t> liczby;
    std::int64_t n = -1;
    for (char c : s) {
      if (c >= '0' && c <= '9') {
        n = (n < 0 ? 0 : n * 10) + (c - '0');
      } else if (n >= 0) {
        liczby.push_back(n);
        n = -1;
      }
    }
    if (n >= 0) liczby.push_back(n);
    EXPECT_EQ(liczby.size(), 5u) << s;
    if (liczby.size() == 5) p = {liczby[0], liczby[1], liczby[2], liczby[3], liczby[4]};
    return p;
  }

  std::int64_t zrodloLiczba(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    q.open();
    return q.fieldAt(0).asInt64();
  }
  std::int64_t crmLiczba(const std::string& sql) { return std::stoll(crmKolumna(sql).at(0)); }

  engine::wspolne::WatekGlowny glowny;
};

TEST_F(CalyImport, EveryActiveWarehouseAndContractorThenASecondRunChangesNothing) {
  const std::int64_t magazynow = zrodloLiczba("SELECT COUNT(*) FROM GM_MAGAZYNY WHERE ARCHIWALNY = 0");
  const std::int64_t kontrahentow = zrodloLiczba("SELECT COUNT(*) FROM R3_CONTACTS WHERE CONTACT_TYPE = 0");
  // Contractors whose short name, as the CRM keeps it, an earlier contractor already has.
  const std::int64_t powtorzoneSkroty =
      kontrahentow - zrodloLiczba("SELECT COUNT(DISTINCT UPPER(SUBSTRING(SHORT_NAME FROM 1 FOR 30))) "
                                  "FROM R3_CONTACTS WHERE CONTACT_TYPE = 0");
  ASSERT_GT(magazynow, 0);
  ASSERT_GT(kontrahentow, 900);

  const auto pierwszy = przebieg();
  const std::string stany = linia(pierwszy, "Stany: ");
  EXPECT_EQ(stany.rfind("Stany: " + std::to_string(magazynow + 1) + " : ", 0), 0u) << stany;
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM SLOWNIK WHERE IDTYPU = 18"), magazynow);
  const Podsumowanie p1 = podsumowanie(pierwszy);
  EXPECT_EQ(p1.nowych + p1.skrot, kontrahentow) << "every contractor is either new or refused for its short name";
  EXPECT_EQ(p1.skrot, powtorzoneSkroty);
  EXPECT_EQ(p1.starych, 0);
  EXPECT_EQ(p1.zaktualizowanych, 0);
  EXPECT_EQ(p1.zaDuzo, 0);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), p1.nowych);
  EXPECT_EQ(linia(pierwszy, cp("Cały import")), cp("Cały import zakończony pomyślnie!"));

  const std::int64_t slownik = crmLiczba("SELECT COUNT(*) FROM SLOWNIK");
  const std::int64_t kontrahenci = crmLiczba("SELECT COUNT(*) FROM KONTRAHENT");
  const std::int64_t impeksp = crmLiczba("SELECT COUNT(*) FROM IMPEKSP");
  const std::string zmiany = crmKolumna("SELECT COUNT(*) FROM KONTRAHENT WHERE DATAMODYFIKACJI IS NOT NULL").at(0);

  const auto drugi = przebieg();
  EXPECT_EQ(linia(drugi, "Stany: "), stany);
  const Podsumowanie p2 = podsumowanie(drugi);
  EXPECT_EQ(p2.nowych, 0);
  EXPECT_EQ(p2.starych, p1.nowych);
  EXPECT_EQ(p2.zaktualizowanych, 0);
  EXPECT_EQ(p2.zaDuzo, 0);
  EXPECT_EQ(p2.skrot, p1.skrot);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM SLOWNIK"), slownik);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), kontrahenci);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP"), impeksp);
  EXPECT_EQ(crmKolumna("SELECT COUNT(*) FROM KONTRAHENT WHERE DATAMODYFIKACJI IS NOT NULL").at(0), zmiany);
}

}  // namespace
}  // namespace kerv::phases
