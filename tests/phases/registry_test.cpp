// The registered phases in whole runs: sample data from the generator imported
// through the run order, then the same configuration run again.
#include "phases/registry.h"

#include "db/options.h"
#include "engine/import_thread.h"
#include "host/databases/create_db.h"
#include "host/databases/earlier_import.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/pictures.h"
#include "phases_fixture.h"
#include "platform/rtf.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <sstream>

namespace kerv::phases {
namespace {

using namespace std::chrono_literals;
using engine::TFazaImportu;
using testy::cp;

TEST(ZarejestrujFazy, RegistersThePhasesThisProgramCarries) {
  engine::TRejestrFaz r;
  ZarejestrujFazy(r);
  for (TFazaImportu f : {TFazaImportu::Magazyny, TFazaImportu::Pracownicy, TFazaImportu::UsunieteTowary,
                         TFazaImportu::Towary, TFazaImportu::ZdjeciaIOpisy, TFazaImportu::Stany,
                         TFazaImportu::Kontrahenci, TFazaImportu::UsunieciKontrahenci, TFazaImportu::Kontakty,
                         TFazaImportu::FakturyUsunietychKontrahentow, TFazaImportu::NaglowkiFaktur,
                         TFazaImportu::PozycjeFaktur, TFazaImportu::WplatyFaktur, TFazaImportu::FakturySkasowane,
                         TFazaImportu::UsunieteDokumentyWM, TFazaImportu::NaglowkiDokumentowWM,
                         TFazaImportu::PozycjeDokumentowWM})
    EXPECT_TRUE(r.Ma(f)) << engine::NazwaFazy(f);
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
    wziete = t.Kontekst().OdczytNaprzod.Wziete();
    return engine::wspolne::teksty(host, engine::KOMUNIKAT_LOG);
  }

  /// The phases of the last run that took their rows read ahead.
  std::vector<std::size_t> wziete;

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

  /// The first column (a key) and the second (blob or text, NULL as absent) of a select's rows.
  static std::map<std::string, std::string> mapa(db::Attachment& baza, const std::string& sql) {
    db::Transaction t(baza);
    db::Query q(baza, t, sql);
    q.open();
    std::map<std::string, std::string> out;
    for (; !q.eof(); q.next())
      if (!q.fieldAt(1).isNull()) out[q.fieldAt(0).asText()] = q.fieldAt(1).asBlob();
    return out;
  }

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
  EXPECT_EQ(wziete, std::vector<std::size_t>{static_cast<std::size_t>(TFazaImportu::Kontrahenci)})
      << "the contractors' query, read during the step before them";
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

TEST_F(CalyImport, PicturesDescriptionsAndWhatAnEarlierImportLeftThenNothingNew) {
  const host::EarlierImport wczesniej = host::addEarlierImport(crm->BazaDanych, zrodlo->dbKervSQL, 1, 1);
  ASSERT_EQ(wczesniej.goods, 10);
  ASSERT_EQ(wczesniej.contractors, 10);
  opcje.ImportTowarow = opcje.ImportZdjec = opcje.ImportOpisow = true;
  opcje.ArchiwizacjaTowarow = opcje.ArchiwizacjaKontrahentow = true;
  opcje.ArchiwizacjaPowiadomOpiekuna = opcje.ArchiwizacjaPowiadomAdmina = true;
  db::WczytajInfoBlob(opcje, host::defaultInfoBlob() + ",\"C_OPIS_FONT=Arial,9,1,0\"");

  const auto pierwszy = przebieg();
  EXPECT_EQ(linia(pierwszy, cp("  Usunięto: ")), cp("  Usunięto: 10 towarów"));
  EXPECT_EQ(linia(pierwszy, "  Dokonano archiwizacji: "), cp("  Dokonano archiwizacji: 10 kontrahentów"));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR WHERE ARC = 1"), 10);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR WHERE ARC = 1 AND INDEKS LIKE 'WYC-%'"), 10);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT WHERE ARC = 1"), 10);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT WHERE ARC = 1 AND SKROTNAZWY LIKE 'ZLIKWIDOWANA%'"), 10);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM WIADOMOSC WHERE IDADRESATA = 1"), 10) << "one for each caretaker";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM WIADOMOSC WHERE IDGRUPY = 1"), 1) << "one for the administrators";

  // Every imported good's picture, byte for byte, and its description as RTF in the configured font.
  const std::string doCrm = " FROM TOWARZDJECIA Z JOIN IMPEKSP I ON I.IDLICZ = Z.IDTOWAR AND I.IDTABELI = 42";
  const auto zdjeciaCrm = mapa(crm->BazaDanych, "SELECT I.IDOUT, Z.ZDJECIE" + doCrm);
  const auto opisyCrm = mapa(crm->BazaDanych, "SELECT I.IDOUT, Z.OPISRTF" + doCrm);
  const auto zaimportowane = mapa(crm->BazaDanych, "SELECT IDOUT, IDOUT FROM IMPEKSP WHERE IDTABELI = 42 AND "
                                                   "IDLICZ IN (SELECT ID FROM TOWAR WHERE ARC = 0)");
  auto zdjeciaZrodla = mapa(zrodlo->dbKervSQL,
                            "SELECT T.ID, R.OBRAZ FROM GM_TOWARY T JOIN GM_RYSUNKI R ON R.ID = T.RYSUNEK");
  const auto opisyZrodla =
      mapa(zrodlo->dbKervSQL, "SELECT T.ID, COALESCE(O.TEKST, '') FROM GM_TOWARY T LEFT JOIN GM_BLOB O ON O.ID = T.UWAGI");
  std::erase_if(zdjeciaZrodla, [&](const auto& p) { return !zaimportowane.contains(p.first) || p.second.empty(); });
  ASSERT_GT(zdjeciaZrodla.size(), 100u);
  EXPECT_TRUE(zdjeciaCrm == zdjeciaZrodla) << zdjeciaCrm.size() << " pictures in the CRM, " << zdjeciaZrodla.size()
                                           << " in the source";
  for (const auto& [id, png] : zdjeciaCrm) EXPECT_EQ(png.rfind("\x89PNG\r\n\x1a\n", 0), 0u) << id;
  const platform::RtfWriter rtf(platform::RtfFont{"Arial", 9, 1, 0});
  EXPECT_EQ(opisyCrm.size(), zaimportowane.size());
  std::size_t zPolskimi = 0;
  for (const auto& [id, _] : zaimportowane) {
    ASSERT_TRUE(opisyCrm.contains(id)) << id;
    EXPECT_EQ(opisyCrm.at(id), rtf.document(opisyZrodla.at(id))) << id;
    if (opisyCrm.at(id).find("\\'b3") != std::string::npos) ++zPolskimi;  // "ł"
  }
  EXPECT_GT(zPolskimi, 10u);

  const auto drugi = przebieg();
  EXPECT_EQ(linia(drugi, cp("  Usunięto: ")), cp("  Usunięto: 0 towarów"));
  EXPECT_EQ(linia(drugi, "  Dokonano archiwizacji: "), cp("  Dokonano archiwizacji: 0 kontrahentów"));
  EXPECT_EQ(linia(drugi, "Nowych: 0, starych (bez zmian)"),
            "Nowych: 0, starych (bez zmian): " + std::to_string(zaimportowane.size()) +
                cp(", zaktualizowanych: 0, błędnych: 0"));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM WIADOMOSC"), 11);
}

TEST_F(CalyImport, PersonsWithTheirContractorsAndEmployeesWithTheirOperatorsThenASecondRunChangesNothing) {
  // Only the contact option: the warehouses, goods and contractor phases stay out, so every
  // contractor reaches the CRM through its persons.
  opcje.ImportKontrahentow = false;
  opcje.ImportStanow = false;
  opcje.ImportKontaktow = true;
  opcje.KontaktyWszystkieDane = true;
  {
    auto crmGen = host::openDatabase(dir.file("crm.fdb"), 1, {});
    auto zrodloGen = host::openDatabase(dir.file("src.fdb"), 3, {});
    ASSERT_GT(host::addSampleOperators(*crmGen, *zrodloGen), 0);
  }

  // Employees the search pairs: those whose name (its first 121 characters, letter case aside) exactly one
  // active operator has.
  std::map<std::string, int> operatorzy;
  for (const auto& n : crmKolumna("SELECT IMIENAZWISKO FROM OPERATOR WHERE AKTYWNY = 1 AND USUNIETY = 0"))
    ++operatorzy[upperCase(trim(n))];
  std::int64_t sparowanych = 0, pracownikow = 0;
  {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t,
                "SELECT IMIE_PIERWSZE || ' ' || NAZWISKO FROM R3_CONTACTS_WORKERS WHERE CONTACT_ID > 0");
    for (q.open(); !q.eof(); q.next()) {
      ++pracownikow;
      const std::string n = upperCase(trim(cut(q.fieldAt(0).asText(), 121)));
      if (!n.empty() && operatorzy[n] == 1) ++sparowanych;
    }
  }
  ASSERT_GT(sparowanych, 0);
  ASSERT_LT(sparowanych, pracownikow) << "the sample leaves some employees without an operator";

  // The source persons: id -> contractor id, and those without a whole name.
  std::map<std::string, std::string> osoby;
  std::set<std::string> kontrahenciOsob;
  std::int64_t bezNazwy = 0;
  {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t,
                "SELECT ID, COALESCE(CONTACT_ID, 0), FIRSTNAME || ' ' || SURNAME FROM R3_PERSONS");
    for (q.open(); !q.eof(); q.next()) {
      kontrahenciOsob.insert(q.fieldAt(1).asText());  // a person without a name brings its contractor too
      if (trim(q.fieldAt(2).asText()).empty()) {
        ++bezNazwy;
        continue;
      }
      osoby[q.fieldAt(0).asText()] = q.fieldAt(1).asText();
    }
  }
  ASSERT_GT(osoby.size(), 800u);

  const auto pierwszy = przebieg();
  EXPECT_EQ(wziete, std::vector<std::size_t>{static_cast<std::size_t>(TFazaImportu::Kontakty)})
      << "the persons' query, read during the employees";
  EXPECT_EQ(linia(pierwszy, cp("Połączono: ")), cp("Połączono: ") + std::to_string(sparowanych));
  const Podsumowanie p1 = podsumowanie(pierwszy);
  EXPECT_EQ(p1.nowych, static_cast<std::int64_t>(osoby.size()));
  EXPECT_EQ(p1.starych, 0);
  EXPECT_EQ(p1.zaktualizowanych, 0);
  EXPECT_EQ(p1.zaDuzo, bezNazwy) << "the fourth counter: empty names";
  EXPECT_EQ(p1.skrot, 0) << "the fifth: more than one CRM person matches";

  // Every person with the CRM contractor paired with its source contractor; -1 for a contractor
  // the CRM refused (a short name another contractor has).
  std::map<std::string, std::string> kontrahenci;
  {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, "SELECT IDOUT, IDLICZ FROM IMPEKSP WHERE IDTABELI = 25");
    for (q.open(); !q.eof(); q.next()) kontrahenci[q.fieldAt(0).asText()] = q.fieldAt(1).asText();
  }
  for (const auto& [id, kontrahent] : kontrahenci) EXPECT_TRUE(kontrahenciOsob.count(id)) << id;
  EXPECT_GT(kontrahenci.size() * 10, kontrahenciOsob.size() * 9) << "all but the refused ones are in the CRM";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), static_cast<std::int64_t>(kontrahenci.size()));
  std::size_t sprawdzonych = 0;
  {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t,
                "SELECT IE.IDOUT, K.IDKONTRAHENTA FROM IMPEKSP IE JOIN KONTAKT K ON K.ID = IE.IDLICZ "
                "WHERE IE.IDTABELI = 24");
    for (q.open(); !q.eof(); q.next()) {
      const std::string id = q.fieldAt(0).asText();
      ASSERT_TRUE(osoby.count(id)) << id;
      const auto it = kontrahenci.find(osoby[id]);
      EXPECT_EQ(q.fieldAt(1).asText(), it == kontrahenci.end() ? "-1" : it->second) << "person " << id;
      ++sprawdzonych;
    }
  }
  EXPECT_EQ(sprawdzonych, osoby.size());

  const std::int64_t kontakty = crmLiczba("SELECT COUNT(*) FROM KONTAKT");
  const std::int64_t impeksp = crmLiczba("SELECT COUNT(*) FROM IMPEKSP");
  const auto drugi = przebieg();
  EXPECT_EQ(linia(drugi, cp("Połączono: ")), linia(pierwszy, cp("Połączono: ")));
  const Podsumowanie p2 = podsumowanie(drugi);
  EXPECT_EQ(p2.nowych, 0);
  EXPECT_EQ(p2.starych, p1.nowych);
  EXPECT_EQ(p2.zaktualizowanych, 0);
  EXPECT_EQ(p2.zaDuzo, bezNazwy);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTAKT"), kontakty);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM IMPEKSP"), impeksp);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTAKT WHERE DATAMODYFIKACJI IS NOT NULL"), 0);
}

TEST_F(CalyImport, WarehouseDocumentsWithTheirItemsAndWhatAnEarlierImportLeftThenNothingNew) {
  const host::EarlierImport wczesniej = host::addEarlierImport(crm->BazaDanych, zrodlo->dbKervSQL, 1, 1);
  ASSERT_EQ(wczesniej.warehouseDocuments, 10);
  opcje.ImportStanow = false;
  opcje.ImportDokumentowWM = true;
  // The period from January 2024 on.
  const DateTimeParts dzis = DateTime::today().decode();
  opcje.OKRESANALIZY = (dzis.year - 2024) * 12 + dzis.month - 1;
  const std::string okres = " DATA_WYSTAWIENIA > '2024-01-01'";
  const std::int64_t dokumentow =
      zrodloLiczba("SELECT COUNT(*) FROM GM_PZ WHERE" + okres) +
      zrodloLiczba("SELECT COUNT(*) FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO = 'WZ' AND" + okres);
  const std::int64_t pozycji =
      zrodloLiczba("SELECT COUNT(*) FROM GM_PZPOZ P JOIN GM_PZ D ON D.ID = P.ID_GLOWKI WHERE D." + okres.substr(1)) +
      zrodloLiczba("SELECT COUNT(*) FROM GM_WZPOZ P JOIN GM_WZ D ON D.ID = P.ID_GLOWKI "
                   "WHERE D.TYP_DOK_MAGAZYNOWEGO = 'WZ' AND D." + okres.substr(1));
  ASSERT_GT(dokumentow, 500);

  // Every warehouse is selected; the earlier import's documents, dated today, go.
  const auto pierwszy = przebieg();
  EXPECT_EQ(linia(pierwszy, cp("  Usunięto: ")), cp("  Usunięto: 10 pozycji"));
  EXPECT_EQ(linia(pierwszy, "  Nowych: "), "  Nowych: " + std::to_string(dokumentow) + ", starych: 0, zaktualizowanych: 0");
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGHEAD"), dokumentow);
  const std::int64_t pozycjiWCrm = crmLiczba("SELECT COUNT(*) FROM MAGDETAIL");
  const std::int64_t pominiete = pozycji - pozycjiWCrm;  // items of goods the CRM refused
  EXPECT_LT(pominiete * 50, pozycji);
  const std::string pozycjeLinia = cp(", brak nagłówka: 0");
  EXPECT_NE(std::find(pierwszy.begin(), pierwszy.end(),
                      "  Nowych: " + std::to_string(pozycjiWCrm) + ", starych: 0, zaktualizowanych: 0, " +
                          cp("pominięto: ") + std::to_string(pominiete) + pozycjeLinia),
            pierwszy.end());

  const auto drugi = przebieg();
  EXPECT_EQ(linia(drugi, cp("  Usunięto: ")), cp("  Usunięto: 0 pozycji"));
  EXPECT_EQ(linia(drugi, "  Nowych: "), "  Nowych: 0, starych: " + std::to_string(dokumentow) + ", zaktualizowanych: 0");
  EXPECT_NE(std::find(drugi.begin(), drugi.end(),
                      "  Nowych: 0, starych: " + std::to_string(pozycjiWCrm) + ", zaktualizowanych: 0, " +
                          cp("pominięto: ") + std::to_string(pominiete) + pozycjeLinia),
            drugi.end());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM MAGDETAIL"), pozycjiWCrm);
}

}  // namespace
}  // namespace kerv::phases
