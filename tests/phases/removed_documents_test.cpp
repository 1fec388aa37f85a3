#include "phases/warehouse/removed_documents.h"

#include "phases/warehouse_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kerv::phases::testy {
namespace {

class UsuwanieWM : public FazaDokumentowWM {
 protected:
  /// A first run brings receipts PZ1 (with an item), PZ2 and PZ3 (in M2, with
  /// an item), issue WZ1 (same source id as PZ1) and receipt PZ5 of April into
  /// the CRM; next to them stand documents paired for another data version
  /// and another source system.
  UsuwanieWM() {
    towar(7, "T7", "Towar");
    pz(1, "PZ/1");
    pozycja("GM_PZPOZ", 1, 1, 7);
    wz(1, "WZ/1");
    pz(2, "PZ/2");
    pz(3, "PZ/3", kM2);
    pozycja("GM_PZPOZ", 3, 1, 7);
    pz(5, "PZ/5", kM1, ", DATA_WYSTAWIENIA", ", '2024-04-01'");
    naglowki();
    pozycje();
    for (int id : {90, 91}) crmSql("INSERT INTO MAGHEAD (ID, IDTYPU, DATA) VALUES (" + std::to_string(id) + ", 3, '2024-05-10')");
    powiazanie(kTabelaDokumentowWM, "PZ90", 90, 2);
    powiazanie(kTabelaDokumentowWM, "PZ91", 91, 1, 11);
    EXPECT_EQ(dokumentyCrm(), (std::vector<std::string>{"PZ1", "PZ2", "PZ3", "PZ5", "PZ90", "PZ91", "WZ1"}));
    nowyPrzebieg();
    kontekst().DataOd = DateTime::encode(2024, 5, 1);
  }

  /// External ids of the CRM warehouse documents still standing, sorted.
  std::vector<std::string> dokumentyCrm() {
    return crmKolumna("SELECT I.IDOUT FROM MAGHEAD MH JOIN IMPEKSP I ON I.IDLICZ = MH.ID AND I.IDTABELI = 79 "
                      "ORDER BY I.IDOUT");
  }
  /// Only M1 stays selected.
  void tylkoM1() {
    kontekst().Magazyny = std::make_shared<TMagazyny>();
    kontekst().Magazyny->Dodaj("Magazyn 1", kM1);
  }
};

TEST_F(UsuwanieWM, DeletesWhatVanishedFromTheSourceAndWhatLeftTheSelection) {
  zrodloSql("DELETE FROM GM_PZ WHERE ID = 2");
  zrodloSql("DELETE FROM GM_WZ WHERE ID = 1");  // PZ1 stays: the prefix tells them apart
  zrodloSql("DELETE FROM GM_PZ WHERE ID = 5");  // before the start date: never considered
  tylkoM1();                                     // PZ3 stands in M2, no longer selected
  const std::string wz1 = naglowek("MH.ID", "WZ1"), pz2 = naglowek("MH.ID", "PZ2"), pz3 = naglowek("MH.ID", "PZ3");
  UsunUsunieteNaglowki(kontekst());

  EXPECT_EQ(dokumentyCrm(), (std::vector<std::string>{"PZ1", "PZ5", "PZ90", "PZ91"}));
  EXPECT_EQ(crmKolumna("SELECT I.IDOUT FROM IMPEKSP I WHERE I.IDTABELI = 80"), std::vector<std::string>{"PZP1"})
      << "the items of a deleted document go with it";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGDETAIL"), 1);

  std::vector<std::string> oczekiwane = {cp("Analiza usuniętych dokumentów magazynowych ..."),
                                         "  Pobieranie pozycji Kerv ..."};
  for (const auto& l : linieZapytania(1)) oczekiwane.push_back(l);
  for (const char* l : {"  Pobieranie nagłówków Velto ...", "    - otwieranie zapytania", "    # ms",
                        "    - pobieranie danych", "    # ms", "    rekordów: 4", "  Przetwarzanie danych ...",
                        "  Usuwanie pozycji ...", "(Id w Velto/ Id w Kerv)"})
    oczekiwane.push_back(cp(l));
  auto log = logBezCzasow();
  ASSERT_EQ(log.size(), oczekiwane.size() + 5);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(oczekiwane.size())),
            oczekiwane);
  std::vector<std::string> usuniete(log.begin() + static_cast<std::ptrdiff_t>(oczekiwane.size()), log.end() - 2);
  std::sort(usuniete.begin(), usuniete.end());
  std::vector<std::string> wiersze = {"UMH: ID=" + pz2 + ", IDOUT=PZ2", "UMH: ID=" + pz3 + ", IDOUT=PZ3",
                                      "UMH: ID=" + wz1 + ", IDOUT=WZ1"};
  std::sort(wiersze.begin(), wiersze.end());
  EXPECT_EQ(usuniete, wiersze);
  EXPECT_EQ(log[log.size() - 2], "  # ms");
  EXPECT_EQ(log.back(), cp("  Usunięto: 3 pozycji"));
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(crm->Transaction.active());

  // Nothing more to delete the next time.
  nowyPrzebieg();
  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  tylkoM1();
  UsunUsunieteNaglowki(kontekst());
  EXPECT_EQ(linieZ(cp("Usunięto: ")), std::vector<std::string>{cp("  Usunięto: 0 pozycji")});
}

TEST_F(UsuwanieWM, AFailedDeletionUndoesTheOthers) {
  zrodloSql("DELETE FROM GM_PZ WHERE ID IN (1, 2)");
  zrodloSql("DELETE FROM GM_WZ WHERE ID = 1");
  crmSql("CREATE EXCEPTION E_TEST_USUN 'test: delete refused'");
  crmSql("CREATE GENERATOR G_TEST_USUN");
  crmSql("CREATE TRIGGER T_TEST_USUN FOR MAGHEAD ACTIVE BEFORE DELETE POSITION 10 AS BEGIN "
         "IF (GEN_ID(G_TEST_USUN, 1) = 2) THEN EXCEPTION E_TEST_USUN; END");
  UsunUsunieteNaglowki(kontekst());
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("test: delete refused"), std::string::npos) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(dokumentyCrm().size(), 7u);
  EXPECT_TRUE(linieZ(cp("Usunięto: ")).empty());
}

TEST_F(UsuwanieWM, WithoutTheCrmDocumentsOrTheSelectionNothingIsDeleted) {
  zrodloSql("DELETE FROM GM_PZ WHERE ID = 2");
  // No selected warehouses in this run: the source side cannot be read, and an
  // empty source list must never empty the CRM.
  kontekst().Magazyny.reset();
  UsunUsunieteNaglowki(kontekst());
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[0];
  EXPECT_EQ(dokumentyCrm().size(), 7u);

  // The CRM gone while its documents are read.
  nowyPrzebieg();
  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  crm->Rozlacz();
  UsunUsunieteNaglowki(kontekst());
  ASSERT_EQ(bledy().size(), 2u);
  EXPECT_EQ(bledy()[1].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[1];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_TRUE(linieZ("  Usuwanie pozycji").empty());
  crm->Polacz();
  EXPECT_EQ(dokumentyCrm().size(), 7u);
}

TEST(FiltrTypowDokumentowWM, IssuesAndReceiptsOnlyWithTheOption) {
  EXPECT_EQ(FiltrTypowDokumentowWM(true), "( 0, 3 )");
  EXPECT_EQ(FiltrTypowDokumentowWM(false), "");
}

}  // namespace
}  // namespace kerv::phases::testy
