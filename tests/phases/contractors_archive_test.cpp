#include "phases/master/contractors_archive.h"

#include "phases_fixture.h"

#include <gtest/gtest.h>

namespace kerv::phases::testy {
namespace {

/// Source contacts 1 (a contractor) and 2 (a person); CRM contractors paired
/// with them and with contacts that are gone; the administrators' group is 1
/// (operator 1, the administrator).
class UsunieciKontrahenci : public NaBazach {
 protected:
  UsunieciKontrahenci() {
    opcje.ArchiwizacjaKontrahentow = true;
    opcje.ArchiwizacjaPowiadomOpiekuna = opcje.ArchiwizacjaPowiadomAdmina = true;
    opcje.WERSJAZRODLA = 3;
    zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME) VALUES (1, 0, 'FIRMA')");
    zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME) VALUES (2, 1, 'OSOBA')");
    kontrahent(11, "ISTNIEJE", 1, {"1"});
    kontrahent(12, "TERAZ OSOBA", 1, {"2"});
    kontrahent(13, cp("ZNIKNĘŁA  "), 1, {"5", "6"});  // both gone: archived twice
    kontrahent(14, "INNY SYSTEM", 1, {"7"});
    powiazanie(14, "7", 11, 3);                     // also paired by another system: never considered
    kontrahent(15, "JUZ W ARCHIWUM", 1, {"8"}, 1);
    kontrahent(16, "INNA WERSJA", 1, {});
    powiazanie(16, "9", 10, 2);                     // another data version only
    kontrahent(17, "BEZ OPIEKUNA", -1, {"90"});
  }

  void kontrahent(int id, const std::string& skrot, int opiekun, std::initializer_list<const char*> idOut, int arc = 0) {
    crmSql("INSERT INTO KONTRAHENT (ID, SKROTNAZWY, PELNANAZWA, IDMANAGERA, ARC) VALUES (" + std::to_string(id) + ", '" +
           skrot + "', 'Pelna', " + std::to_string(opiekun) + ", " + std::to_string(arc) + ")");
    for (const char* out : idOut) powiazanie(id, out, 10, 3);
  }
  void powiazanie(int id, const std::string& idOut, int system, int wersja) {
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, NUMERDOK, IDSYSTEMOUT, WERSJAZRODLA) VALUES (25, " +
           std::to_string(id) + ", 25, '" + idOut + "', ' KOD-" + idOut + " ', " + std::to_string(system) + ", " +
           std::to_string(wersja) + ")");
  }
  std::vector<std::string> zarchiwizowani() { return crm1("SELECT ID FROM KONTRAHENT WHERE ARC = 1 ORDER BY ID"); }
  /// Messages as "addressee|group|subject|text".
  std::vector<std::string> wiadomosci() {
    return crm1("SELECT IDADRESATA || '|' || IDGRUPY || '|' || TEMAT || '|' || TRESC FROM WIADOMOSC ORDER BY ID");
  }
  std::vector<std::string> linieOd(const std::string& przedrostek) {
    std::vector<std::string> out;
    for (const auto& l : linie())
      if (l.rfind(przedrostek, 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(UsunieciKontrahenci, ArchivesContractorsWhoseContactsAreGoneAndTellsCaretakersAndAdministrators) {
  OznaczArchiwalnychKontrahentow(nowyKontekst());
  EXPECT_TRUE(bledy().empty());
  EXPECT_EQ(zarchiwizowani(), (std::vector<std::string>{"13", "15", "17"}));
  EXPECT_EQ(linieOd("    Archiwizuj"), (std::vector<std::string>{cp("    Archiwizuję: 13"), cp("    Archiwizuję: 13"),
                                                                  cp("    Archiwizuję: 17")}));
  EXPECT_EQ(linie().back(), cp("  Dokonano archiwizacji: 3 kontrahentów"));
  EXPECT_EQ(linie().at(0), cp("Analiza usuniętych kontrahentów ..."));

  const std::string naglowek = cp("Id Velto/Skrót nazwy/Id Kerv/Kod Kerv SQL");
  const std::string opiekun = cp("-1|Archiwizacja kontrahenta|Podczas wykonywania importu, dokonano archiwizacji "
                                 "następującego kontrahenta:\r\n") + naglowek + "\r\n";
  EXPECT_EQ(wiadomosci(),
            (std::vector<std::string>{"1|" + opiekun + cp("13/ZNIKNĘŁA/5/KOD-5"), "1|" + opiekun + cp("13/ZNIKNĘŁA/6/KOD-6"),
                                      "-1|" + opiekun + "17/BEZ OPIEKUNA/90/KOD-90",
                                      cp("-1|1|Archiwizacja kontrahenta|Dokonano archiwizacji następujących kontrahentów:\r\n") +
                                          naglowek + cp("\r\n13/ZNIKNĘŁA/5/KOD-5\r\n13/ZNIKNĘŁA/6/KOD-6\r\n17/BEZ OPIEKUNA/90/KOD-90")}));
  EXPECT_EQ(crm1("SELECT COUNT(*) FROM WIADOMOSCADRESAT WHERE IDOPERATORA = 1"), std::vector<std::string>{"3"})
      << "two as the caretaker, one as an administrator";

  // A second run finds nothing new: no archiving, no message.
  OznaczArchiwalnychKontrahentow(nowyKontekst());
  EXPECT_EQ(linie().back(), cp("  Dokonano archiwizacji: 0 kontrahentów"));
  EXPECT_EQ(wiadomosci().size(), 4u);
}

TEST_F(UsunieciKontrahenci, MessagesFollowTheTwoOptionsAndTheAdministratorsGroup) {
  struct Przypadek {
    bool opiekun, admin;
    const char* grupa;
    std::size_t opiekunom, administratorom;
  };
  const Przypadek przypadki[] = {
      {false, false, "1", 0, 0}, {true, false, "1", 3, 0},   {false, true, "1", 0, 1},
      {false, true, "-1", 0, 0}, {false, true, "0", 0, 0},   {false, true, "NULL", 0, 0},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(std::string(p.opiekun ? "caretaker " : "") + (p.admin ? "admin " : "") + p.grupa);
    crmSql("UPDATE KONTRAHENT SET ARC = 0 WHERE ID IN (13, 17)");
    crmSql("DELETE FROM WIADOMOSC");
    crmSql(std::string("UPDATE PARAMETRY SET WARTINTEGER = ") + p.grupa + " WHERE NAME = 'C_KNF_GRUPA_ADMIN'");
    opcje.ArchiwizacjaPowiadomOpiekuna = p.opiekun;
    opcje.ArchiwizacjaPowiadomAdmina = p.admin;
    OznaczArchiwalnychKontrahentow(nowyKontekst());
    EXPECT_EQ(zarchiwizowani(), (std::vector<std::string>{"13", "15", "17"}));
    EXPECT_EQ(crm1("SELECT COUNT(*) FROM WIADOMOSC WHERE IDGRUPY = -1"), std::vector<std::string>{std::to_string(p.opiekunom)});
    EXPECT_EQ(crm1("SELECT COUNT(*) FROM WIADOMOSC WHERE IDGRUPY <> -1"),
              std::vector<std::string>{std::to_string(p.administratorom)});
  }
}

TEST_F(UsunieciKontrahenci, AFailingArchivingUndoesTheOthersAndTheirMessages) {
  crmSql("CREATE EXCEPTION E_TEST 'test: archiving refused'");
  crmSql("CREATE TRIGGER T_TEST FOR KONTRAHENT ACTIVE BEFORE UPDATE POSITION 10 AS BEGIN "
         "IF (NEW.ID = 17 AND NEW.ARC = 1) THEN EXCEPTION E_TEST; END");
  OznaczArchiwalnychKontrahentow(nowyKontekst());
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - "), 0), 0u) << bledy()[0];
  EXPECT_TRUE(k->Zatrzymano());
  EXPECT_EQ(zarchiwizowani(), std::vector<std::string>{"15"});
  EXPECT_TRUE(wiadomosci().empty());
}

}  // namespace
}  // namespace kerv::phases::testy
