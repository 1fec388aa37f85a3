#pragma once
// What the goods and stock tests share: the development CRM and source
// databases (and on demand the configuration database), three source
// warehouses known to the CRM of which the first two are selected, and an
// import context with a recording host.

#include "engine/engine_fixture.h"
#include "engine/import_context.h"
#include "phases/master/warehouses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kerv::phases::testy {

using namespace engine::wspolne;

/// Source warehouse ids, their numbers and the CRM dictionary entries standing for them.
inline constexpr std::int32_t kM1 = 1, kM2 = 2, kM3 = 3;
inline constexpr std::int32_t kSlownikM1 = 101, kSlownikM2 = 102, kSlownikM3 = 103;

class FazaTowarow : public ::testing::Test, public Bazy {
 protected:
  FazaTowarow() {
    zrodloSql("INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA) VALUES (1, 'M1', 'Magazyn 1')");
    zrodloSql("INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA) VALUES (2, 'M2', 'Magazyn 2')");
    zrodloSql("INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA) VALUES (3, 'M3', 'Magazyn 3')");
    for (int i = 1; i <= 3; ++i)
      crmSql("INSERT INTO SLOWNIK (ID, IDTYPU, NAZWA, INFOSTRING, IDODDZIALU) VALUES (" + std::to_string(100 + i) +
             ", 18, 'MAGAZYN " + std::to_string(i) + "', 'M" + std::to_string(i) + "', 1)");
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.LogSzczegolowy = true;
  }

  /// The context of a run with the options as they are now: queries created,
  /// list 5 holding the three warehouses, M1 and M2 selected.
  engine::TKontekstImportu& kontekst() {
    if (!k_) {
      k_ = std::make_unique<engine::TKontekstImportu>(*crm, *zrodlo, host.handle());
      k_->UstawOpcje(opcje);
      k_->UtworzZapytania();
      k_->Cache.Dodaj(kListaMagazynow, kM1, kSlownikM1);
      k_->Cache.Dodaj(kListaMagazynow, kM2, kSlownikM2);
      k_->Cache.Dodaj(kListaMagazynow, kM3, kSlownikM3);
      k_->Cache.UstawSortowanie(kListaMagazynow, true);
      k_->Magazyny = std::make_shared<TMagazyny>();
      k_->Magazyny->Dodaj("Magazyn 1", kM1);
      k_->Magazyny->Dodaj("Magazyn 2", kM2);
    }
    return *k_;
  }
  /// Ends the current context (as a run ends); the next kontekst() starts a new run.
  void nowyPrzebieg() {
    if (k_) db::RollbackTransakcji(crm->Transaction);
    k_.reset();
  }

  /// Connects a configuration database with the VAT rates 1 = 23, 2 = 8, 4 = 0.
  void zBazaKonfiguracji() {
    auto cfg = test::createConfig(dir.file("cfg.fdb"));
    {
      db::Transaction t(*cfg);
      for (const char* sql : {"INSERT INTO STAWKI (ID, NAZWA, WARTOSC) VALUES (1, '23%', 23)",
                              "INSERT INTO STAWKI (ID, NAZWA, WARTOSC) VALUES (2, '8%', 8)",
                              "INSERT INTO STAWKI (ID, NAZWA, WARTOSC) VALUES (4, 'zw', 0)"}) {
        db::Query q(*cfg, t, sql);
        q.execute();
      }
      t.commit();
    }
    cfg->disconnect();
    opcje.SCIEZKA = dir.file("cfg.fdb");
    opcje.MaBazeKonfig = true;
    zrodlo->PolaczZrodlo(opcje);
  }

  /// Executes a statement on the source in a transaction of its own and commits it.
  void zrodloSql(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    q.execute();
    t.commit();
  }

  /// Executes `sql` for i from `od` to `do_` in one transaction, every "?" set to i.
  static void seria(db::Attachment& baza, const std::string& sql, int od, int do_) {
    db::Transaction t(baza);
    db::Query q(baza, t, sql);
    q.prepare();
    for (int i = od; i <= do_; ++i) {
      for (std::size_t p = 0; p < q.paramCount(); ++p) q.paramAt(p).setInt(i);
      q.execute();
    }
    t.commit();
  }
  /// `n` source goods with ids 1..n, codes "G<id>", each with a lot of 1 in M1 when `zPartia`.
  void wieleTowarow(int n, bool zPartia) {
    seria(zrodlo->dbKervSQL,
          "INSERT INTO GM_TOWARY (ID, SKROT, NAZWA) VALUES (?, 'G' || CAST(? AS INTEGER), 'Towar ' || CAST(? AS INTEGER))",
          1, n);
    if (zPartia) seria(zrodlo->dbKervSQL, "INSERT INTO GM_MAGAZYN (ID, ID_TOWAR, MAGNUM, ILOSC) VALUES (?, ?, 1, 1)", 1, n);
  }

  /// A source good; `reszta` adds columns, e.g. ", STAWKAVAT" / ", 1".
  void towar(std::int32_t id, const std::string& skrot, const std::string& nazwa, const std::string& kolumny = "",
             const std::string& wartosci = "") {
    zrodloSql("INSERT INTO GM_TOWARY (ID, SKROT, NAZWA" + kolumny + ") VALUES (" + std::to_string(id) + ", '" + skrot +
              "', '" + nazwa + "'" + wartosci + ")");
  }
  /// A stock lot of a good; warehouse 0 stands for a lot without a warehouse.
  void partia(std::int32_t idTowaru, std::int32_t magazyn, const std::string& ilosc, const std::string& cena = "NULL") {
    zrodloSql("INSERT INTO GM_MAGAZYN (ID, ID_TOWAR, MAGNUM, ILOSC, CENA_ZAKUPU) VALUES (GEN_ID(GEN_GM_MAGAZYN, 1), " +
              std::to_string(idTowaru) + ", " + (magazyn ? std::to_string(magazyn) : std::string("NULL")) + ", " +
              ilosc + ", " + cena + ")");
  }

  /// The first column of the first row of a CRM select, as text ("" without a row).
  std::string crmWartosc(const std::string& sql) {
    auto v = crmKolumna(sql);
    return v.empty() ? std::string() : v.front();
  }
  int crmLiczba(const std::string& sql) { return std::stoi(crmWartosc(sql)); }
  /// The numeric columns of the first row of a CRM select.
  std::vector<double> crmLiczby(const std::string& sql) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, sql);
    q.open();
    std::vector<double> out;
    if (!q.eof())
      for (std::size_t i = 0; i < q.fieldCount(); ++i) out.push_back(q.fieldAt(i).asDouble());
    t.commit();
    return out;
  }

  /// Lines of the run log that begin with `przedrostek`.
  std::vector<std::string> linie(const std::string& przedrostek) {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.rfind(przedrostek, 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> bledy() { return teksty(host, engine::KOMUNIKAT_BLAD); }
  std::vector<std::string> odrzuty() { return teksty(host, engine::KOMUNIKAT_ODRZUT); }

  /// Makes the n-th insert into a CRM table (counted from now) fail.
  void bladPrzyWstawieniu(const std::string& tabela, int n) {
    crmSql("CREATE EXCEPTION E_TEST_WSTAWIENIE 'test: insert refused'");
    crmSql("CREATE GENERATOR G_TEST_WSTAWIENIE");
    crmSql("CREATE TRIGGER T_TEST_WSTAWIENIE FOR " + tabela + " ACTIVE BEFORE INSERT POSITION 10 AS BEGIN IF (GEN_ID(G_TEST_WSTAWIENIE, 1) = " +
           std::to_string(n) + ") THEN EXCEPTION E_TEST_WSTAWIENIE; END");
  }

  test::TestHost host = nowyHost();

 private:
  std::unique_ptr<engine::TKontekstImportu> k_;
};

}  // namespace kerv::phases::testy
