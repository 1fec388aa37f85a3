// The run order reads the queries of the phases ahead: those of the next two
// phases, each only once the phase it is set from has run, and each once.
#include "engine/run_order.h"

#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerv::engine {
namespace {

using namespace wspolne;
using F = TFazaImportu;

class KolejnoscNaprzod : public ::testing::Test, public Bazy {
 protected:
  KolejnoscNaprzod() {
    opcje.ImportTowarow = opcje.ImportStanow = opcje.ImportKontrahentow = opcje.ImportKontaktow = true;
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    // Each phase only says it ran; four of them name a query.
    for (F f : {F::Magazyny, F::Pracownicy, F::Towary, F::Stany, F::Kontrahenci, F::Kontakty})
      rejestr.Ustaw(f, [this, f](TKontekstImportu&) { zdarzenia.push_back("run " + nazwa(f)); });
    zapytanie(F::Towary, F::Magazyny);
    zapytanie(F::Stany, F::Magazyny);
    zapytanie(F::Kontrahenci, {});
    zapytanie(F::Kontakty, {});
  }

  static std::string nazwa(F f) { return KluczFazy(f); }

  void zapytanie(F f, std::optional<F> poFazie) {
    rejestr.UstawZapytanie(
        f,
        [this, f](TKontekstImportu&, db::Query& q) {
          zdarzenia.push_back("read " + nazwa(f));
          q.setSql("SELECT 1 FROM RDB$DATABASE");
        },
        poFazie);
  }

  test::TestHost host = nowyHost();
  TKontekstImportu k{*crm, *zrodlo, host.handle()};
  TRejestrFaz rejestr;
  std::vector<std::string> zdarzenia;
};

TEST_F(KolejnoscNaprzod, TheNextTwoPhasesAreReadAheadOnceWhatTheirQueriesNeedHasRun) {
  ASSERT_TRUE(WykonajKolejnosc(k, rejestr));
  EXPECT_EQ(zdarzenia, (std::vector<std::string>{
                           "run warehouses",
                           // the goods and stock queries need the warehouses
                           "read goods", "read stock", "run employees",
                           "read contractors", "run goods",
                           "read contacts", "run stock",
                           "run contractors",
                           "run contacts",
                       }));
  EXPECT_TRUE(k.OdczytNaprzod.Wziete().empty()) << "these phases open no query";
  EXPECT_FALSE(k.OdczytNaprzod.Czyta(static_cast<std::size_t>(F::Kontakty))) << "let go at the end";
}

TEST_F(KolejnoscNaprzod, NothingIsReadAheadForARunThatStops) {
  k.Zatrzymaj();
  EXPECT_FALSE(WykonajKolejnosc(k, rejestr));
  EXPECT_TRUE(zdarzenia.empty());
}

}  // namespace
}  // namespace kerv::engine
