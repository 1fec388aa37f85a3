#include "phases/goods/goods_archive.h"

#include "phases_fixture.h"

#include <gtest/gtest.h>

namespace kerv::phases::testy {
namespace {

class UsunieteTowary : public NaBazach {
 protected:
  UsunieteTowary() {
    opcje.ArchiwizacjaTowarow = true;
    opcje.WERSJAZRODLA = 3;
  }
  void towarZrodla(int id) {
    zrodloSql("INSERT INTO GM_TOWARY (ID, SKROT, NAZWA) VALUES (" + std::to_string(id) + ", 'T" + std::to_string(id) +
              "', 'Towar')");
  }
  /// A CRM good with its pairings (source id texts); system 10 and version 3 unless given.
  void towarCrm(int id, std::initializer_list<const char*> idOut, int system = 10, int wersja = 3, int arc = 0) {
    crmSql("INSERT INTO TOWAR (ID, INDEKS, SKROTNAZWY, NAZWA, ARC) VALUES (" + std::to_string(id) + ", 'C" +
           std::to_string(id) + "', 'C" + std::to_string(id) + "', 'Towar CRM', " + std::to_string(arc) + ")");
    for (const char* out : idOut)
      crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) VALUES (42, " +
             std::to_string(id) + ", 42, '" + out + "', " + std::to_string(system) + ", " + std::to_string(wersja) + ")");
  }
  std::vector<std::string> zarchiwizowane() { return crm1("SELECT ID FROM TOWAR WHERE ARC = 1 ORDER BY ID"); }
  std::vector<std::string> linieOd(const std::string& przedrostek) {
    std::vector<std::string> out;
    for (const auto& l : linie())
      if (l.rfind(przedrostek, 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(UsunieteTowary, ArchivesEveryLiveGoodOfThisConfigurationWhoseSourceGoodsAreAllGone) {
  towarZrodla(1);
  towarZrodla(2);
  towarCrm(21, {"1", "5"});     // one source good still there: stays
  towarCrm(22, {"6"});          // gone
  towarCrm(23, {"7"}, 11);      // another source system
  towarCrm(24, {"8"}, 10, 2);   // another data version
  towarCrm(25, {"9"}, 10, 3, 1);  // archived already
  towarCrm(26, {"10", "11"});   // both gone: one call for each
  towarCrm(27, {"02"});         // the text differs from the source's "2"

  OznaczArchiwalneTowary(nowyKontekst());
  EXPECT_TRUE(bledy().empty());
  EXPECT_EQ(zarchiwizowane(), (std::vector<std::string>{"22", "25", "26", "27"}));
  EXPECT_FALSE(crm->Transaction.active()) << "committed";
  EXPECT_EQ(linie().at(0), cp("Analiza usuniętych towarów ..."));
  EXPECT_EQ(linie().at(1), cp("  Pomijane towary usunięte lub zarchiwizowane w Velto (TOWAR.USUNIETY, TOWAR.ARC)"));
  EXPECT_EQ(linie().at(2), cp("  Pobieranie towarów Kerv SQL ..."));
  EXPECT_EQ(linieOd("    Usuwam: "),
            (std::vector<std::string>{"    Usuwam: 27", "    Usuwam: 26", "    Usuwam: 26", "    Usuwam: 22"}));
  EXPECT_EQ(linie().back(), cp("  Usunięto: 4 towarów"));

  // A second run finds nothing new to archive.
  OznaczArchiwalneTowary(nowyKontekst());
  EXPECT_EQ(linie().back(), cp("  Usunięto: 0 towarów"));
  EXPECT_EQ(zarchiwizowane(), (std::vector<std::string>{"22", "25", "26", "27"}));
}

TEST_F(UsunieteTowary, ACrmWhoseGoodsHaveNoArchiveFlagsGetsEveryVanishedPairingArchivedInEveryRun) {
  towarZrodla(1);
  towarCrm(21, {"1"});
  towarCrm(22, {"6"});
  towarCrm(23, {"7"}, 11);
  crmSql("CREATE TABLE TEST_ARCHIWUM (ID INTEGER)");
  crmBezKolumn("TOWAR", {"USUNIETY", "ARC"});
  zastepczaProcedura("SP_ARCHIWUM_TOWAR", "INSERT INTO TEST_ARCHIWUM VALUES (:ID);");

  // Nothing tells an archived good from a live one: the pairings alone decide,
  // so a good once archived is archived again by every run.
  for (int przebieg = 1; przebieg <= 2; ++przebieg) {
    OznaczArchiwalneTowary(nowyKontekst());
    EXPECT_TRUE(bledy().empty()) << bledy().front();
    EXPECT_EQ(linie().at(1), cp("  Archiwizowane także towary zarchiwizowane już w Velto (TOWAR nie ma kolumn "
                                "USUNIETY i ARC)"));
    EXPECT_EQ(linie().back(), cp("  Usunięto: 1 towarów"));
  }
  EXPECT_EQ(crm1("SELECT ID FROM TEST_ARCHIWUM"), (std::vector<std::string>{"22", "22"}));
}

TEST_F(UsunieteTowary, EmptySourceArchivesEveryPairedGoodAndTheOptionOffNothing) {
  towarCrm(21, {"1"});
  opcje.ArchiwizacjaTowarow = false;
  OznaczArchiwalneTowary(nowyKontekst());
  EXPECT_TRUE(linie().empty());
  opcje.ArchiwizacjaTowarow = true;
  OznaczArchiwalneTowary(nowyKontekst());
  EXPECT_EQ(zarchiwizowane(), std::vector<std::string>{"21"});
}

}  // namespace
}  // namespace kerv::phases::testy
