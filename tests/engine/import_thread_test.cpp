#include "engine/import_thread.h"

#include "engine/host_messages.h"
#include "engine/toolkit.h"
#include "engine_fixture.h"
#include "platform/version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using F = TFazaImportu;

std::string kreski() { return std::string(70, '-'); }

/// A registry in which every phase only records that it was called.
TRejestrFaz rejestrNotujacy(std::vector<F>& wywolane) {
  TRejestrFaz r;
  for (std::size_t i = 0; i < kLiczbaFaz; ++i) {
    const auto f = static_cast<F>(i);
    r.Ustaw(f, [&wywolane, f](TKontekstImportu&) { wywolane.push_back(f); });
  }
  return r;
}

/// Import runs against the development CRM and source, with a test host and a main thread.
class Run : public ::testing::Test, public Bazy {
 protected:
  explicit Run(bool zrodloBezSchematu = false) : Bazy(zrodloBezSchematu) {}

  std::unique_ptr<TThImp> nowy(TRejestrFaz rejestr = {}) {
    auto t = std::make_unique<TThImp>(host->handle(), *crm, *zrodlo, std::move(rejestr),
                                      [this](std::function<void()> praca) { glowny.wykonaj(std::move(praca)); });
    t->UstawOpcje(opcje);
    return t;
  }

  /// Resumes the thread and waits for its end handler.
  void uruchom(TThImp& t) {
    std::promise<std::thread::id> koniec;
    auto f = koniec.get_future();
    t.UstawPoZakonczeniu([&koniec] { koniec.set_value(std::this_thread::get_id()); });
    t.Wznow();
    ASSERT_EQ(f.wait_for(120s), std::future_status::ready) << "the run did not end";
    watekKonca = f.get();
    EXPECT_TRUE(t.Zakonczony());
  }

  std::vector<std::string> logi() { return teksty(*host, KOMUNIKAT_LOG); }
  std::vector<std::int64_t> etapy() { return wparamy(*host, KOMUNIKAT_ETAP); }
  std::vector<std::int64_t> konce() { return wparamy(*host, KOMUNIKAT_KONIEC); }

  std::string wersjaSerwera() {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database");
    q.open();
    return trim(q.fieldAt(0).asText());
  }

  /// The header lines up to and including the before-hook's line.
  std::vector<std::string> naglowek(const std::vector<std::string>& linie) {
    std::vector<std::string> out;
    for (const auto& l : linie) {
      out.push_back(l);
      if (l.rfind("Before: ", 0) == 0) break;
    }
    return out;
  }

  std::unique_ptr<test::TestHost> host = std::make_unique<test::TestHost>(
      std::vector<platform::MessageId>{KOMUNIKAT_LOG, KOMUNIKAT_ODRZUT, KOMUNIKAT_BLAD});
  WatekGlowny glowny;
  std::thread::id watekKonca;
};

TEST_F(Run, AllOptionsOff) {
  const std::string wersja = wersjaSerwera();
  auto t = nowy();
  uruchom(*t);
  const std::vector<std::string> oczekiwane = jakWyslane({
      kreski(),
      cp("Czas rozpoczęcia importu: 2024-05-15 10:20:30"),
      "Import danych od: " + formatDateTime("yyyy-mm-", DateTime::today()) + "01",
      cp("Wersja programu importującego: ") + programVersion().text,
      cp("Testowanie połączenia z bazą:"),
      cp("Połączenie testowe ok."),
      "",
      cp("Importowane dane (wynikające wprost z konfiguracji):"),
      cp("Importowane dane (zależnie od innych ustawień):"),
      "",
      "Ustawienia:",
      "- katalog na logi: " + katalogLogow,
      cp("- log szczegółowy: NIE"),
      " - wersja danych: 0",
      "- KontrahenciWszystkieDane: NIE",
      "- KontrahenciDaneTeleAdresowe: NIE",
      "- KontrahenciLimitKredytu: NIE",
      "- KontrahenciManager: NIE",
      "- KontrahenciOddzialy: NIE",
      "- KontrahenciNIPREGON: NIE",
      "- KontrahenciBEZNIP: NIE",
      "- KontaktyWszystkieDane: NIE",
      "- KontaktyDaneTeleAdresowe: NIE",
      "- KontaktyNazwiskoStanowisko: NIE",
      "- KontaktyWszystkieDane: NIE",
      "- KontaktyNipPesel: NIE",
      "- SZUKACNIPSKROT: NIE",
      "- SZUKACNIP: NIE",
      "- SZUKACSKROT: NIE",
      "- SZUKACNAZWA: NIE",
      cp("- domyślny skrót kontrahenta: "),
      "",
      kreski(),
      "",
      "- wersja serwera SQL: Firebird " + wersja,
      kreski(),
      "",
      "Before: 0 ",
      "",
      "After: 0 ",
      cp("Cały import zakończony pomyślnie!"),
      "",
  });
  EXPECT_EQ(logi(), oczekiwane);
  EXPECT_TRUE(RozpoznanaWersjaSerwera(wersja)) << wersja;
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I", "SP_ON_AFTER_I"}));
  EXPECT_EQ(etapy(), std::vector<std::int64_t>{ETAP_KONIEC});
  EXPECT_EQ(konce(), std::vector<std::int64_t>{0});
  EXPECT_TRUE(teksty(*host, KOMUNIKAT_BLAD).empty());
  EXPECT_TRUE(plikiW(katalogLogow).empty()) << "no phase ran and the detailed log is off";
  EXPECT_EQ(watekKonca, glowny.id()) << "the end handler runs on the main thread";
  EXPECT_FALSE(crm->Transaction.active());
}

TEST_F(Run, HeaderListsTheOptions) {
  opcje.ImportKontrahentow = opcje.ImportKontaktow = opcje.ImportTowarow = opcje.ImportZdjec = true;
  opcje.ImportStanow = opcje.ImportDokumentowHandlowych = opcje.ImportDokumentowWM = true;
  opcje.ArchiwizacjaTowarow = opcje.ArchiwizacjaKontrahentow = true;
  opcje.LogSzczegolowy = true;
  opcje.WERSJAZRODLA = 3;
  opcje.KontrahenciWszystkieDane = opcje.KontrahenciManager = opcje.KontrahenciBEZNIP = true;
  opcje.KontaktyWszystkieDane = opcje.KontaktyNipPesel = true;
  opcje.SZUKACNIP = 1;
  opcje.SZUKACSKROT = 2;  // only 1 means on
  opcje.NAZWASKROTKON = cp("DOMYŚLNY");
  opcje.DATAOSTATNIEGO = DateTime::encode(2024, 5, 1, 8, 0, 5);
  opcje.OKRESANALIZY = -7;
  opcje.IDODDZIALU = 2;
  const std::string wersja = wersjaSerwera();
  std::vector<F> wywolane;
  auto t = nowy(rejestrNotujacy(wywolane));
  uruchom(*t);
  const std::vector<std::string> oczekiwane = jakWyslane({
      kreski(),
      cp("Czas rozpoczęcia importu: 2024-05-15 10:20:30"),
      "Ostatni import: 2024-05-01 08:00:05",
      "Import danych od: " + formatDateTime("yyyy-mm-dd", DateTime::today() + -7.0),
      cp("Wersja programu importującego: ") + programVersion().text,
      cp("Testowanie połączenia z bazą:"),
      cp("Połączenie testowe ok."),
      "",
      cp("Importowane dane (wynikające wprost z konfiguracji):"),
      "- kontrahenci",
      "- osoby kontaktowe",
      "- towary",
      cp("- zdjęcia towarów"),
      "- stany magazynowe",
      "- dokumenty handlowe",
      "- dokumenty magazynowe WM",
      cp(" - archiwizacja towarów"),
      cp(" - archiwizacja kontrahentów"),
      cp("Importowane dane (zależnie od innych ustawień):"),
      "- magazyny",
      "- pracownicy",
      "",
      "Ustawienia:",
      "- katalog na logi: " + katalogLogow,
      cp("- log szczegółowy: TAK"),
      " - wersja danych: 3",
      "- KontrahenciWszystkieDane: TAK",
      "- KontrahenciDaneTeleAdresowe: NIE",
      "- KontrahenciLimitKredytu: NIE",
      "- KontrahenciManager: TAK",
      "- KontrahenciOddzialy: NIE",
      "- KontrahenciNIPREGON: NIE",
      "- KontrahenciBEZNIP: TAK",
      "- KontaktyWszystkieDane: TAK",
      "- KontaktyDaneTeleAdresowe: NIE",
      "- KontaktyNazwiskoStanowisko: NIE",
      "- KontaktyWszystkieDane: TAK",
      "- KontaktyNipPesel: TAK",
      "- SZUKACNIPSKROT: NIE",
      "- SZUKACNIP: TAK",
      "- SZUKACSKROT: NIE",
      "- SZUKACNAZWA: NIE",
      cp("- domyślny skrót kontrahenta: DOMYŚLNY"),
      "",
      kreski(),
      "",
      "- wersja serwera SQL: Firebird " + wersja,
      kreski(),
      "",
      "Before: 0 ",
  });
  EXPECT_EQ(naglowek(logi()), oczekiwane);
  EXPECT_EQ(wywolane.size(), kLiczbaFaz) << "every phase ran once";
  EXPECT_EQ(konce(), std::vector<std::int64_t>{0});
  // completed with the detailed log: the final log only, named after the branch
  const auto pliki = plikiW(katalogLogow);
  ASSERT_EQ(pliki.size(), 1u);
  EXPECT_EQ(pliki[0].rfind("KervSQL_ODDZIAL#2_" + formatDateTime("yyyy-mm-dd_", DateTime::now()), 0), 0u)
      << pliki[0];
  const std::string plik = czytajPlik(katalogLogow + "/" + pliki[0]);
  EXPECT_EQ(plik.rfind(kreski() + "\r\n" + cp("Czas rozpoczęcia importu: ")), 0u);
  EXPECT_NE(plik.find(cp("\r\nCały import zakończony pomyślnie!\r\n\r\n")), std::string::npos);
}

TEST_F(Run, GroupsPostTheirCodesAndCallTheirPhasesInOrder) {
  struct Przypadek {
    const char* nazwa;
    void (*ustaw)(db::TOpcjeGImp&);
    std::vector<std::int64_t> etapy;
    std::vector<F> fazy;
  };
  const Przypadek przypadki[] = {
      {"stany", [](db::TOpcjeGImp& o) { o.ImportStanow = true; }, {502, 537, 0}, {F::Magazyny, F::Stany}},
      {"dokumenty WM",
       [](db::TOpcjeGImp& o) { o.ImportDokumentowWM = true; },
       {502, 532, 532, 533, 0},
       {F::Magazyny, F::UsunieteDokumentyWM, F::NaglowkiDokumentowWM, F::PozycjeDokumentowWM}},
      {"dokumenty handlowe",
       [](db::TOpcjeGImp& o) { o.ImportDokumentowHandlowych = true; },
       {502, 516, 516, 517, 530, 0},
       {F::Magazyny, F::FakturyUsunietychKontrahentow, F::NaglowkiFaktur, F::PozycjeFaktur, F::WplatyFaktur,
        F::FakturySkasowane}},
      {"kontakty", [](db::TOpcjeGImp& o) { o.ImportKontaktow = true; }, {534, 504, 0}, {F::Pracownicy, F::Kontakty}},
      {"opisy", [](db::TOpcjeGImp& o) { o.ImportOpisow = true; }, {502, 0}, {F::ZdjeciaIOpisy}},
      {"archiwizacja",
       [](db::TOpcjeGImp& o) { o.ArchiwizacjaTowarow = o.ArchiwizacjaKontrahentow = true; },
       {502, 502, 503, 0},
       {F::Magazyny, F::UsunieteTowary, F::UsunieciKontrahenci}},
      {"wszystko",
       [](db::TOpcjeGImp& o) {
         o.ImportKontrahentow = o.ImportKontaktow = o.ImportTowarow = o.ImportZdjec = o.ImportStanow = true;
         o.ImportDokumentowHandlowych = o.ImportDokumentowWM = o.ArchiwizacjaTowarow = true;
         o.ArchiwizacjaKontrahentow = true;
       },
       {502, 534, 502, 502, 502, 537, 503, 503, 504, 516, 516, 517, 530, 532, 532, 533, 0},
       {F::Magazyny, F::Pracownicy, F::UsunieteTowary, F::Towary, F::ZdjeciaIOpisy, F::Stany, F::Kontrahenci,
        F::UsunieciKontrahenci, F::Kontakty, F::FakturyUsunietychKontrahentow, F::NaglowkiFaktur,
        F::PozycjeFaktur, F::WplatyFaktur, F::FakturySkasowane, F::UsunieteDokumentyWM, F::NaglowkiDokumentowWM,
        F::PozycjeDokumentowWM}},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    host = std::make_unique<test::TestHost>(std::vector<platform::MessageId>{KOMUNIKAT_LOG});
    opcje = db::TOpcjeGImp{};
    opcje.SERWER = dir.file("src.fdb");
    opcje.KATALOG1 = katalogLogow;
    p.ustaw(opcje);
    std::vector<F> wywolane;
    auto t = nowy(rejestrNotujacy(wywolane));
    uruchom(*t);
    EXPECT_EQ(etapy(), p.etapy);
    EXPECT_EQ(wywolane, p.fazy);
    // the working log is saved after every step (the first trade step saves once for two phases)
    std::size_t zapisy = 0;
    for (const auto& l : logi()) zapisy += l.rfind("Czas pracy importu: ", 0) == 0;
    EXPECT_EQ(zapisy, p.etapy.size() - 1);
    EXPECT_EQ(konce(), std::vector<std::int64_t>{0});
    EXPECT_FALSE(fs::exists(t->Kontekst().Log.SciezkaLoguRoboczego())) << "removed after a completed run";
  }
  EXPECT_EQ(logi().back(), " ");
}

TEST_F(Run, VetoingRunHookSkipsEveryPhase) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I', 1, 'nie teraz')");
  std::ofstream(katalogLogow + "/debug_import.txt").put('x');
  opcje.ImportKontrahentow = true;
  std::vector<F> wywolane;
  auto t = nowy(rejestrNotujacy(wywolane));
  uruchom(*t);
  EXPECT_EQ(logi().back(), "Before: 1 nie teraz");
  EXPECT_TRUE(wywolane.empty());
  EXPECT_TRUE(etapy().empty()) << "no phase code, not even 0";
  EXPECT_EQ(konce(), std::vector<std::int64_t>{0});
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I"});
  const std::string slad = czytajPlik(katalogLogow + "/debug_import.log");
  EXPECT_NE(slad.find(" Execute 1 FORMA: " + std::to_string(host->handle()) + "\r\n"), std::string::npos) << slad;
  EXPECT_EQ(slad.find("Execute 5"), std::string::npos);
  EXPECT_NE(slad.find(" Koniec 1\r\n"), std::string::npos);
  EXPECT_NE(slad.find(" Koniec sc 5\r\n"), std::string::npos);
  EXPECT_NE(slad.find(" Koniec 2\r\n"), std::string::npos);
}

TEST_F(Run, FailingRunHookIsReportedAndStopsTheRun) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_BEFORE_I', 'awaria haka', 1)");
  auto t = nowy();
  uruchom(*t);
  const auto bledy = teksty(*host, KOMUNIKAT_BLAD);
  ASSERT_EQ(bledy.size(), 1u);
  EXPECT_EQ(bledy[0].rfind(cp("Podczas pracy wystąpił wyjątek: \r\n")), 0u) << bledy[0];
  EXPECT_NE(bledy[0].find("awaria haka"), std::string::npos);
  EXPECT_NE(bledy[0].find("\r\nkerv::db::DbError"), std::string::npos) << bledy[0];
  EXPECT_TRUE(etapy().empty());
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
  const auto l = logi();
  EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()), (std::vector<std::string>{" ", "IMPORT PRZERWANY!", " "}));
}

TEST_F(Run, StopRequestDuringAPhaseEndsTheRunAtTheNextGroup) {
  opcje.ImportTowarow = opcje.ImportStanow = true;
  opcje.LogSzczegolowy = true;
  std::promise<void> wFazie, zatrzymano;
  auto czekaj = zatrzymano.get_future().share();
  std::vector<F> wywolane;
  TRejestrFaz r = rejestrNotujacy(wywolane);
  r.Ustaw(F::Towary, [&](TKontekstImportu& k) {
    wywolane.push_back(F::Towary);
    db::Query& q = *k.ZapytanieTowarow;
    q.setSql("SELECT RDB$RELATION_ID FROM RDB$RELATIONS");
    TOpisFazy o;
    o.tytul = "Import towarów...";
    o.podsumowanie = [&k](const TWynikFazy&) { k.Log.DodajLog("podsumowanie"); };
    WykonajFaze(k, q, o, [&](db::Query&) {
      if (k.Postep.pozycja == 1) {  // second row: TERMINATE arrives now
        wFazie.set_value();
        czekaj.wait();
      }
    });
  });
  auto t = nowy(std::move(r));
  std::thread terminate([&] {
    wFazie.get_future().wait();
    t->Zatrzymaj();
    zatrzymano.set_value();
  });
  uruchom(*t);
  terminate.join();

  EXPECT_EQ(wywolane, (std::vector<F>{F::Magazyny, F::Towary}));
  EXPECT_EQ(etapy(), (std::vector<std::int64_t>{502, 502, 537})) << "posted, then the stop test; no code 0";
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
  const auto l = logi();
  EXPECT_EQ(std::find(l.begin(), l.end(), cp("Cały import zakończony pomyślnie!")), l.end());
  EXPECT_EQ(std::find(l.begin(), l.end(), "podsumowanie"), l.end());
  EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()), (std::vector<std::string>{" ", "IMPORT PRZERWANY!", " "}));
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I"});

  // the working log stays and ends with the lines of the last finished phase
  const std::string roboczy = czytajPlik(t->Kontekst().Log.SciezkaLoguRoboczego());
  const std::size_t czas = roboczy.rfind("Czas pracy importu: ");
  ASSERT_NE(czas, std::string::npos);
  EXPECT_EQ(roboczy.find("\r\n", czas), roboczy.size() - 4) << "then one empty line";
  EXPECT_NE(roboczy.find("  - przetwarzanie danych\r\nCzas pracy importu: "), std::string::npos);
  // the final log says the run was stopped
  std::string koncowy;
  for (const auto& p : plikiW(katalogLogow))
    if (p.find("PRACUJE") == std::string::npos) koncowy = czytajPlik(katalogLogow + "/" + p);
  EXPECT_NE(koncowy.find("\r\n\r\nIMPORT PRZERWANY!\r\n\r\n"), std::string::npos);
}

TEST_F(Run, MissingPhaseIsAnErrorNeverASuccess) {
  opcje.ImportKontrahentow = true;
  auto t = nowy();
  uruchom(*t);
  const std::string tekst = "Brak etapu importu: kontrahenci";
  EXPECT_EQ(teksty(*host, KOMUNIKAT_BLAD), std::vector<std::string>{tekst});
  const auto l = logi();
  EXPECT_NE(std::find(l.begin(), l.end(), tekst), l.end());
  EXPECT_EQ(std::find(l.begin(), l.end(), cp("Cały import zakończony pomyślnie!")), l.end());
  EXPECT_EQ(etapy(), (std::vector<std::int64_t>{503, 0})) << "the last group: code 0 follows";
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I"});
}

TEST_F(Run, MissingFirstPhaseStopsBeforeTheNextGroup) {
  opcje.ImportTowarow = true;
  auto t = nowy();
  uruchom(*t);
  EXPECT_EQ(teksty(*host, KOMUNIKAT_BLAD), std::vector<std::string>{"Brak etapu importu: magazyny"});
  EXPECT_EQ(etapy(), (std::vector<std::int64_t>{502, 502}));
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
}

TEST_F(Run, ErrorEscapingAPhaseIsReportedWithItsClass) {
  opcje.ImportKontrahentow = opcje.ImportKontaktow = true;
  std::vector<F> wywolane;
  TRejestrFaz r = rejestrNotujacy(wywolane);
  r.Ustaw(F::Kontrahenci, [](TKontekstImportu&) { throw std::logic_error("awaria fazy"); });
  auto t = nowy(std::move(r));
  uruchom(*t);
  EXPECT_EQ(teksty(*host, KOMUNIKAT_BLAD),
            std::vector<std::string>{cp("Podczas pracy wystąpił wyjątek: \r\nawaria fazy\r\nstd::logic_error")});
  EXPECT_EQ(wywolane, std::vector<F>{F::Pracownicy});
  EXPECT_EQ(etapy(), (std::vector<std::int64_t>{534, 503})) << "no code 0 after an escaped error";
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
}

TEST_F(Run, AnotherImportRunningOnlySaysSo) {
  std::ofstream(katalogLogow + "/debug_import.txt").put('x');
  auto t = nowy();
  t->UstawInnyImportUruchomiony(true);
  t->Zatrzymaj();
  uruchom(*t);
  EXPECT_EQ(logi(), (std::vector<std::string>{cp("Jest uruchomiony inny import. Proszę spróbować za chwilę."), " ",
                                              "IMPORT PRZERWANY!", " "}));
  EXPECT_EQ(wparamy(*host, KOMUNIKAT_INNY_IMPORT), std::vector<std::int64_t>{0});
  EXPECT_EQ(konce(), std::vector<std::int64_t>{1});
  EXPECT_TRUE(wywolaneHaki().empty());
  EXPECT_EQ(plikiW(katalogLogow), (std::vector<std::string>{"debug_import.log", "debug_import.txt"}));
}

TEST_F(Run, NeverResumedSendsNothing) {
  { auto t = nowy(); }
  EXPECT_TRUE(host->messages().empty());
}

class RunWithoutSourceTables : public Run {
 protected:
  RunWithoutSourceTables() : Run(true) {}
};

TEST_F(RunWithoutSourceTables, FailingConnectionTestEndsTheRunAsCompleted) {
  opcje.ImportKontrahentow = true;
  std::ofstream(katalogLogow + "/debug_import.txt").put('x');
  std::vector<F> wywolane;
  auto t = nowy(rejestrNotujacy(wywolane));
  uruchom(*t);
  const auto l = logi();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], cp("Testowanie połączenia z bazą:"));
  EXPECT_EQ(l.back().rfind(cp("Błąd podczas połączenia: \r\nBłąd systemowy: ")), 0u) << l.back();
  EXPECT_NE(l.back().find("GM_TOWARY"), std::string::npos) << l.back();
  EXPECT_TRUE(wywolane.empty());
  EXPECT_TRUE(wywolaneHaki().empty());
  EXPECT_TRUE(etapy().empty());
  EXPECT_EQ(konce(), std::vector<std::int64_t>{0}) << "the stop request is not set";
  EXPECT_EQ(czytajPlik(katalogLogow + "/debug_import.log").find("Execute 5"), std::string::npos);
}

TEST(ServerVersion, DotSeparatedIntegers) {
  EXPECT_TRUE(RozpoznanaWersjaSerwera("3.0.11"));
  EXPECT_TRUE(RozpoznanaWersjaSerwera("4"));
  EXPECT_FALSE(RozpoznanaWersjaSerwera(""));
  EXPECT_FALSE(RozpoznanaWersjaSerwera("3.0."));
  EXPECT_FALSE(RozpoznanaWersjaSerwera("3..0"));
  EXPECT_FALSE(RozpoznanaWersjaSerwera("WI-V3.0.11"));
  EXPECT_FALSE(RozpoznanaWersjaSerwera("3.0 beta"));
}

}  // namespace
}  // namespace kerv::engine
