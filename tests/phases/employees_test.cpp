// Employees and operators: the pairing by full name in every case the search
// can answer, the detail and summary lines, mapping-cache list 8, a stop that
// does not shorten the phase and an error that ends it after its summary.
#include "phases/master/employees.h"

#include "db/script.h"
#include "phases_fixture.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

namespace kerv::phases {
namespace {

using testy::cp;

class Pracownicy : public testy::NaBazach {
 protected:
  /// An employee; `imie` or `nazwisko` "NULL" for a missing part, `kontakt` 0 for no contact card.
  void pracownik(int id, int kontakt, const std::string& imie, const std::string& nazwisko) {
    auto tekst = [](const std::string& s) { return s == "NULL" ? s : "'" + s + "'"; };
    if (kontakt > 0)
      zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME) VALUES (" + std::to_string(kontakt) +
                ", 2, 'P" + std::to_string(kontakt) + "')");
    zrodloSql("INSERT INTO R3_CONTACTS_WORKERS (ID, CONTACT_ID, IMIE_PIERWSZE, NAZWISKO) VALUES (" +
              std::to_string(id) + ", " + (kontakt > 0 ? std::to_string(kontakt) : "NULL") + ", " + tekst(imie) +
              ", " + tekst(nazwisko) + ")");
  }
  void operatorCrm(int id, const std::string& imieNazwisko) {
    crmSql(cp(("INSERT INTO OPERATOR (ID, LOGIN, IMIENAZWISKO) VALUES (" + std::to_string(id) + ", 'op" +
               std::to_string(id) + "', '" + imieNazwisko + "')").c_str()));
  }
  std::int32_t wCache(int id) {
    std::int32_t v = -99;
    return k->Cache.Znajdz(kListaPracownikow, id, v) ? v : -99;
  }
  void kojarz() { KojarzPracownikow(nowyKontekst()); }
};

TEST_F(Pracownicy, EveryEmployeeWithAContactCardIsSearchedByFullName) {
  const std::string dlugie = std::string(60, 'X') + "-" + std::string(59, 'Y');  // 120: with the first name, 124
  pracownik(1, 101, "Jan", "Kowalski");
  pracownik(2, 102, "ANNA", "nowak");                        // the operator's name in another letter case
  pracownik(3, 103, "Piotr", "Zieliński");                   // two employees of one name: one operator
  pracownik(4, 104, "Piotr", "Zieliński");
  pracownik(5, 105, "NULL", "Bezimienny");                   // no first name: an empty name is searched
  pracownik(6, 106, "Ewa", "Nieznana");                      // no operator
  pracownik(7, 107, "Adam", "Podwojny");                     // two operators of that name: 0
  pracownik(8, 0, "Jan", "Kowalski");                        // no contact card: not read
  pracownik(9, 109, "Zofia", dlugie);                        // longer than the search takes
  operatorCrm(900, "Jan Kowalski");
  operatorCrm(901, "Anna Nowak");
  operatorCrm(902, "Piotr Zieliński");
  operatorCrm(903, "Adam Podwojny");
  operatorCrm(904, "ADAM PODWOJNY");
  operatorCrm(905, "Zofia " + dlugie.substr(0, 121 - 6));
  kojarz();

  // In the order of the surnames, byte by byte (lower case after upper case); the two namesakes in either order.
  std::vector<std::string> l = linie();
  ASSERT_EQ(l.size(), 12u);
  if (l[7] == cp("Operator: 4/104/Piotr Zieliński/902")) std::swap(l[7], l[8]);
  EXPECT_EQ(l, (std::vector<std::string>{
                   cp("Kojarzenie pracowników i operatorów ..."),
                   "Operator:  id Kerv/ id kontaktu Kerv/ NAZWA/ id Velto",
                   "Operator: 5/105//-1",
                   "Operator: 1/101/Jan Kowalski/900",
                   "Operator: 6/106/Ewa Nieznana/-1",
                   "Operator: 7/107/Adam Podwojny/0",
                   "Operator: 9/109/Zofia " + dlugie + "/905",
                   cp("Operator: 3/103/Piotr Zieliński/902"),
                   cp("Operator: 4/104/Piotr Zieliński/902"),
                   "Operator: 2/102/ANNA nowak/901",
                   cp("Połączono: 5"),
                   "",
               }));
  const std::pair<int, std::int32_t> para[] = {{1, 900}, {2, 901}, {3, 902}, {4, 902}, {5, -1},
                                               {6, -1},  {7, 0},   {8, -99}, {9, 905}};
  for (auto [id, op] : para) EXPECT_EQ(wCache(id), op) << id;
  EXPECT_TRUE(k->Cache.Posortowana(kListaPracownikow));
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_FALSE(k->Zatrzymano());
  for (const auto& m : host.messages()) EXPECT_NE(m.msg, engine::KOMUNIKAT_POSTEP) << "no query runner, no progress";
}

TEST_F(Pracownicy, NoEmployees) {
  kojarz();
  EXPECT_EQ(linie(), (std::vector<std::string>{cp("Kojarzenie pracowników i operatorów ..."),
                                               "Operator:  id Kerv/ id kontaktu Kerv/ NAZWA/ id Velto",
                                               cp("Połączono: 0"), ""}));
}

TEST_F(Pracownicy, AFailedSearchGivesMinusOneAndThePhaseGoesOn) {
  pracownik(1, 101, "Jan", "Awaria");
  pracownik(2, 102, "Jan", "Kowalski");
  operatorCrm(900, "Jan Kowalski");
  // The search fails for one name (a division by zero inside the procedure).
  const std::string schemat = test::readSourceFile("schema/crm/01_base.sql");
  const auto od = schemat.find("CREATE PROCEDURE SP_SZUKAJOPERATORA (");
  const auto begin = schemat.find("\nBEGIN\n", od);
  ASSERT_NE(od, std::string::npos);
  ASSERT_NE(begin, std::string::npos);
  db::runScript(crm->BazaDanych, "SET TERM ^ ;\nCREATE OR ALTER" + schemat.substr(od + 6, begin - od - 6) +
                                     "\nBEGIN\n  IF (AIMIENAZWISKO = 'Jan Awaria') THEN VILE = 1 / 0;\n" +
                                     schemat.substr(begin + 7, schemat.find("END^", begin) - begin - 7) + "END^\n");
  kojarz();
  EXPECT_EQ(wCache(1), -1);
  EXPECT_EQ(wCache(2), 900);
  EXPECT_EQ(linie().at(linie().size() - 2), cp("Połączono: 1"));
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(k->Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
}

TEST_F(Pracownicy, AStopDoesNotShortenThePhaseButDropsTheSummary) {
  pracownik(1, 101, "Jan", "Kowalski");
  pracownik(2, 102, "Anna", "Nowak");
  operatorCrm(900, "Jan Kowalski");
  nowyKontekst().Zatrzymaj();  // what TERMINATE does during the phase
  KojarzPracownikow(*k);
  EXPECT_EQ(wCache(1), 900);
  EXPECT_EQ(wCache(2), -1);
  EXPECT_FALSE(k->Cache.Posortowana(kListaPracownikow));
  EXPECT_EQ(linie(), (std::vector<std::string>{cp("Kojarzenie pracowników i operatorów ..."),
                                               "Operator:  id Kerv/ id kontaktu Kerv/ NAZWA/ id Velto",
                                               "Operator: 1/101/Jan Kowalski/900", "Operator: 2/102/Anna Nowak/-1",
                                               ""}));
}

TEST_F(Pracownicy, AnErrorEndsThePhaseAfterItsSummary) {
  zrodloSql("DROP TABLE R3_CONTACTS_WORKERS");
  kojarz();
  EXPECT_TRUE(k->Zatrzymano());
  EXPECT_EQ(linie(), (std::vector<std::string>{cp("Kojarzenie pracowników i operatorów ..."), cp("Połączono: 0")}))
      << "no blank line";
  const auto b = bledy();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << b[0];
  EXPECT_TRUE(k->Cache.Posortowana(kListaPracownikow));
}

}  // namespace
}  // namespace kerv::phases
