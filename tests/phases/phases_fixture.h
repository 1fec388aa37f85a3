#pragma once
// What the phase tests share: the development CRM and source databases with the
// worker's modules connected (the engine tests' fixture), a recording host, and
// an import context for the phase under test.

#include "engine/engine_fixture.h"
#include "engine/host_messages.h"
#include "engine/import_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kerv::phases::testy {

using engine::wspolne::cp;

class NaBazach : public ::testing::Test, public engine::wspolne::Bazy {
 protected:
  NaBazach() { opcje.LogSzczegolowy = true; }

  /// A fresh import context (as a new run would have), taking the options as they are now.
  engine::TKontekstImportu& nowyKontekst() {
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zrodlo, host.handle());
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    return *k;
  }

  /// Executes a statement on the source in a transaction of its own (the text is UTF-8).
  void zrodloSql(const std::string& utf8) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, cp(utf8.c_str()));
    q.execute();
    t.commit();
  }

  /// The first column of every row of a CRM select (UTF-8 query text), as CP1250 text.
  std::vector<std::string> crm1(const std::string& utf8) { return crmKolumna(cp(utf8.c_str())); }
  std::int64_t crmLiczba(const std::string& utf8) { return std::stoll(crm1(utf8).at(0)); }

  std::vector<std::string> bledy() const { return engine::wspolne::teksty(host, engine::KOMUNIKAT_BLAD); }
  std::vector<std::string> odrzuty() const { return engine::wspolne::teksty(host, engine::KOMUNIKAT_ODRZUT); }
  const std::vector<std::string>& linie() const { return k->Log.Linie(); }

  /// The six lines of the query runner with the phase's two-blank prefix, times and count left open.
  static bool linieZapytania(const std::vector<std::string>& l, std::size_t od, int wierszy) {
    if (l.size() < od + 6) return false;
    return l[od] == "  - otwieranie zapytania" && l[od + 1].rfind("  ", 0) == 0 &&
           l[od + 1].size() > 5 && l[od + 1].compare(l[od + 1].size() - 3, 3, " ms") == 0 &&
           l[od + 2] == "  - pobieranie danych" && l[od + 4] == cp("  rekordów: ") + std::to_string(wierszy) &&
           l[od + 5] == "  - przetwarzanie danych";
  }

  test::TestHost host = engine::wspolne::nowyHost();
  std::unique_ptr<engine::TKontekstImportu> k;
};

}  // namespace kerv::phases::testy
