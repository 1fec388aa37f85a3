// The trade documents group through the run order over generated sample data:
// headers, items, payments and the removal of invoices, run again unchanged,
// then again after documents were deleted or moved in the source and a
// warehouse left the selection.
#include "engine/import_thread.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/registry.h"
#include "phases/trade_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>

namespace kerv::phases::testy {
namespace {

class GrupaHandlowa : public ::testing::Test, public engine::wspolne::Bazy {
 protected:
  GrupaHandlowa() {
    auto zrodloGen = kerv::host::openDatabase(dir.file("src.fdb"), 3, {});
    kerv::host::GeneratorOptions g;
    g.scale = 0.3;
    g.seed = 11;
    g.endDate = DateTime::encode(2024, 6, 30);
    kerv::host::generateSampleData(*zrodloGen, nullptr, g);
    zrodloGen->disconnect();

    opcje.ImportKontrahentow = true;
    opcje.ImportDokumentowHandlowych = true;
    opcje.OPCJEAKTUALIZACJI = kerv::host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = true;
    db::WczytajInfoBlob(opcje, kerv::host::defaultInfoBlob());
    opcje.WERSJAZRODLA = 1;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.NAZWASKROTKON = std::string(kerv::host::kRetailContractorShortName);
    opcje.MAGAZYNDEF = "M1,M2,M3";  // M4 and M6 are left out, M5 is archived
    // The look-back period that starts the run on 1 January 2024.
    const DateTimeParts dzis = DateTime::today().decode();
    opcje.OKRESANALIZY = (dzis.year * 12 + dzis.month) - (2024 * 12 + 1);
  }

  /// One whole run through the worker's thread; its log lines as the host got them.
  std::vector<std::string> przebieg() {
    test::TestHost host = engine::wspolne::nowyHost();
    engine::TRejestrFaz rejestr;
    ZarejestrujFazy(rejestr);
    engine::wspolne::WatekGlowny glowny;
    engine::TThImp t(host.handle(), *crm, *zrodlo, std::move(rejestr),
                     [&glowny](std::function<void()> praca) { glowny.wykonaj(std::move(praca)); });
    t.UstawOpcje(opcje);
    std::promise<void> koniec;
    auto f = koniec.get_future();
    t.UstawPoZakonczeniu([&koniec] { koniec.set_value(); });
    t.Wznow();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(600)), std::future_status::ready) << "the run did not end";
    EXPECT_EQ(engine::wspolne::wparamy(host, engine::KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});
    EXPECT_TRUE(engine::wspolne::teksty(host, engine::KOMUNIKAT_BLAD).empty());
    EXPECT_EQ(engine::wspolne::wparamy(host, engine::KOMUNIKAT_ETAP),
              (std::vector<std::int64_t>{502, 503, 516, 516, 517, 530, 0}));
    // The contractors' query, read during the warehouses, the headers' settlement sums, during the
    // removal of the removed contractors' invoices, the payments', during the items, and the source
    // ids of February to June 2024, each during the month before.
    const auto faza = [](engine::TFazaImportu x) { return static_cast<std::size_t>(x); };
    std::vector<std::size_t> wziete{faza(engine::TFazaImportu::Kontrahenci), faza(engine::TFazaImportu::NaglowkiFaktur),
                                    faza(engine::TFazaImportu::WplatyFaktur)};
    wziete.insert(wziete.end(), 5, faza(engine::TFazaImportu::FakturySkasowane));
    EXPECT_EQ(t.Kontekst().OdczytNaprzod.Wziete(), wziete);
    return engine::wspolne::teksty(host, engine::KOMUNIKAT_LOG);
  }

  /// The numbers of the line following the title line `tytul` that begins with `poczatek`.
  static std::vector<std::int64_t> liczby(const std::vector<std::string>& log, const std::string& tytul,
                                          const std::string& poczatek) {
    auto it = std::find(log.begin(), log.end(), tytul);
    for (; it != log.end(); ++it) {
      if (it->rfind(poczatek, 0) != 0) continue;
      std::vector<std::int64_t> out;
      static const std::regex liczba("[0-9]+");
      for (auto m = std::sregex_iterator(it->begin(), it->end(), liczba); m != std::sregex_iterator(); ++m)
        out.push_back(std::stoll(m->str()));
      return out;
    }
    ADD_FAILURE() << "no line " << poczatek << " after " << tytul;
    return {};
  }

  std::set<std::string> zrodloTeksty(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    std::set<std::string> out;
    for (q.open(); !q.eof(); q.next()) out.insert(q.fieldAt(0).asText());
    return out;
  }
  std::int64_t zrodloLiczba(const std::string& sql) { return std::stoll(*zrodloTeksty(sql).begin()); }
  void zrodloSql(const std::string& sql) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, sql);
    q.execute();
    t.commit();
  }
  std::set<std::string> crmTeksty(const std::string& sql) {
    const auto v = crmKolumna(sql);
    return {v.begin(), v.end()};
  }
  std::int64_t crmLiczba(const std::string& sql) { return std::stoll(crmKolumna(sql).at(0)); }

  /// Source documents of the headers' selection (issued in 2024, of the
  /// selected warehouses or bound to none), as register ids.
  std::string dokumenty(const std::string& magazyny) {
    return " FROM R3_ACCOUNT_DOCUMENTS AD "
           "LEFT JOIN GM_FS FS ON AD.DOC_KIND_ID IN (4, 7) AND FS.ID = AD.DOC_ID "
           "LEFT JOIN GM_KS KS ON AD.DOC_KIND_ID = 6 AND KS.ID = AD.DOC_ID "
           "LEFT JOIN GM_FZ FZ ON AD.DOC_KIND_ID = 3 AND FZ.ID = AD.DOC_ID "
           "LEFT JOIN GM_KZ KZ ON AD.DOC_KIND_ID = 5 AND KZ.ID = AD.DOC_ID "
           "WHERE COALESCE(FS.DATA_WYSTAWIENIA, KS.DATA_WYSTAWIENIA, FZ.DATA_WYSTAWIENIA, KZ.DATA_WYSTAWIENIA) > "
           "'2024-01-01' AND (COALESCE(FS.MAGAZYNOWY, KS.MAGAZYNOWY, FZ.MAGAZYNOWY, KZ.MAGAZYNOWY) <> 1 OR "
           "COALESCE(FS.MAGNUM, KS.MAGNUM, FZ.MAGNUM, KZ.MAGNUM) IN (SELECT ID FROM GM_MAGAZYNY WHERE NUMER IN (" +
           magazyny + "))) ";
  }
};

TEST_F(GrupaHandlowa, PaymentsOnceCompensationsOnBothDocumentsRemovalOfWhatLeftTheSource) {
  const auto pierwszy = przebieg();
  const std::set<std::string> naglowki = crmTeksty("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 4");
  ASSERT_GT(naglowki.size(), 100u);

  // The payments of the period worked out another way: every live link of a
  // payment to a settlement (not a currency difference, with a payment
  // method) operated in 2024, of a document up to the last one the headers read.
  const std::int64_t ostatni = zrodloLiczba("SELECT MAX(AD.ID)" + dokumenty("'M1', 'M2', 'M3'"));
  const std::string wplatyOkresu =
      " FROM R3_SETTLE_PAYMENT_LINKS L JOIN R3_SETTLE_PAYMENT P ON P.ID = L.PAYMENT_ID AND P.CANCELLED = 0 "
      "JOIN R3_SETTLEMENT S ON S.ID = L.SETTLEMENT_ID AND S.IS_CURR_DIFF = 0 AND S.OPERATION_DATE > '2024-01-01' "
      "JOIN R3_SP_PLATNOSCI M ON M.ID_ROZRACHUNKU = S.ID "
      "JOIN R3_ACCOUNT_DOCUMENTS AD ON AD.ID = S.ACCOUNT_DOC_ID_MAIN AND AD.ID <= " + std::to_string(ostatni);
  const std::set<std::string> okresu = zrodloTeksty("SELECT AD.ID || '_' || P.ID" + wplatyOkresu);
  std::set<std::string> oczekiwane;
  for (const auto& w : okresu)
    if (naglowki.count(w.substr(0, w.find('_')))) oczekiwane.insert(w);
  ASSERT_GT(oczekiwane.size(), 100u);
  const std::string tytul = cp("Rozpoczynam import zapisów księgowych do faktur...");
  EXPECT_EQ(liczby(pierwszy, tytul, "Nowych: "),
            (std::vector<std::int64_t>{static_cast<std::int64_t>(oczekiwane.size()), 0, 0,
                                       static_cast<std::int64_t>(okresu.size() - oczekiwane.size())}));
  EXPECT_EQ(crmTeksty("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 5"), oczekiwane);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), static_cast<std::int64_t>(oczekiwane.size()))
      << "each payment once";

  // Compensations: one payment, a CRM payment on each of the two documents.
  std::int64_t kompensat = 0;
  for (const auto& p : zrodloTeksty("SELECT P.ID" + wplatyOkresu + " WHERE P.ID_KOMPENSATY IS NOT NULL")) {
    const auto obie = zrodloTeksty("SELECT S.ACCOUNT_DOC_ID_MAIN || '_' || L.PAYMENT_ID FROM R3_SETTLE_PAYMENT_LINKS L "
                                   "JOIN R3_SETTLEMENT S ON S.ID = L.SETTLEMENT_ID WHERE L.PAYMENT_ID = " + p);
    ASSERT_EQ(obie.size(), 2u);
    if (!std::all_of(obie.begin(), obie.end(), [&](const std::string& w) { return oczekiwane.count(w) > 0; })) continue;
    ++kompensat;
    for (const auto& w : obie)
      EXPECT_EQ(crmLiczba("SELECT FW.FORMA FROM FAKWPLATY FW JOIN IMPEKSP IE ON IE.IDLICZ = FW.ID AND IE.IDTABELI = 5 "
                          "WHERE IE.IDOUT = '" + w + "'"),
                7);
  }
  EXPECT_GT(kompensat, 0) << "the sample holds a compensation of two imported documents";
  EXPECT_EQ(liczby(pierwszy, cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."), cp("Usunięto: ")),
            std::vector<std::int64_t>{0});
  EXPECT_EQ(liczby(pierwszy, "Okres od: 2024.01 do: 2024.06", "Okres od: "),
            (std::vector<std::int64_t>{2024, 1, 2024, 6}));

  // Again: nothing new, nothing removed.
  const auto drugi = przebieg();
  EXPECT_EQ(liczby(drugi, tytul, "Nowych: "),
            (std::vector<std::int64_t>{0, 0, static_cast<std::int64_t>(oczekiwane.size()),
                                       static_cast<std::int64_t>(okresu.size() - oczekiwane.size())}));
  EXPECT_EQ(liczby(drugi, cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."), cp("Usunięto: ")),
            std::vector<std::int64_t>{0});
  EXPECT_EQ(crmTeksty("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 4"), naglowki);

  // The source changes: a sales invoice, a purchase invoice and a receipt are
  // deleted, a sales invoice is moved back into December 2023, and M3 leaves
  // the selection (its documents stay in the source and in the CRM).
  auto pierwszyZ = [&](const std::string& warunek) {
    for (const auto& id : zrodloTeksty("SELECT AD.ID" + dokumenty("'M1', 'M2'") + " AND " + warunek))
      if (naglowki.count(id)) return id;
    return std::string();
  };
  const std::string fs = pierwszyZ("AD.DOC_KIND_ID = 4 AND FS.DATA_WYSTAWIENIA BETWEEN '2024-02-01' AND '2024-02-29'");
  const std::string fz = pierwszyZ("AD.DOC_KIND_ID = 3 AND FZ.DATA_WYSTAWIENIA BETWEEN '2024-03-01' AND '2024-03-31'");
  const std::string pa = pierwszyZ("AD.DOC_KIND_ID = 7");  // receipts of M1 and M2 are few
  const std::string przeniesiona =
      pierwszyZ("AD.DOC_KIND_ID = 4 AND FS.DATA_WYSTAWIENIA BETWEEN '2024-05-01' AND '2024-05-31'");
  ASSERT_FALSE(fs.empty() || fz.empty() || pa.empty() || przeniesiona.empty());
  const std::set<std::string> zM3 = zrodloTeksty(
      "SELECT AD.ID FROM R3_ACCOUNT_DOCUMENTS AD JOIN GM_FS FS ON AD.DOC_KIND_ID IN (4, 7) AND FS.ID = AD.DOC_ID "
      "WHERE FS.MAGAZYNOWY = 1 AND FS.MAGNUM = (SELECT ID FROM GM_MAGAZYNY WHERE NUMER = 'M3') "
      "AND FS.DATA_WYSTAWIENIA > '2024-01-01'");
  ASSERT_FALSE(zM3.empty());
  for (const auto& [id, tabela] : {std::pair{fs, "GM_FS"}, std::pair{fz, "GM_FZ"}, std::pair{pa, "GM_FS"}}) {
    const std::string dokument = *zrodloTeksty("SELECT DOC_ID FROM R3_ACCOUNT_DOCUMENTS WHERE ID = " + id).begin();
    zrodloSql("DELETE FROM R3_ACCOUNT_DOCUMENTS WHERE ID = " + id);
    zrodloSql(std::string("DELETE FROM ") + tabela + " WHERE ID = " + dokument);
  }
  zrodloSql("UPDATE GM_FS SET DATA_WYSTAWIENIA = '2023-12-15' WHERE ID = (SELECT DOC_ID FROM R3_ACCOUNT_DOCUMENTS "
            "WHERE ID = " + przeniesiona + ")");
  opcje.MAGAZYNDEF = "M1,M2";

  const auto trzeci = przebieg();
  EXPECT_EQ(liczby(trzeci, cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."), cp("Usunięto: ")),
            std::vector<std::int64_t>{4});
  std::set<std::string> zostaja = naglowki;
  for (const auto& id : {fs, fz, pa, przeniesiona}) zostaja.erase(id);
  EXPECT_EQ(crmTeksty("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 4"), zostaja);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKHEAD"), static_cast<std::int64_t>(zostaja.size()));
  for (const auto& id : zM3) EXPECT_EQ(naglowki.count(id), zostaja.count(id)) << "document " << id << " of M3";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY FW WHERE NOT EXISTS (SELECT 1 FROM IMPEKSP IE "
                      "WHERE IE.IDLICZ = FW.ID AND IE.IDTABELI = 5)"),
            0);

  const auto czwarty = przebieg();
  EXPECT_EQ(liczby(czwarty, cp("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ..."), cp("Usunięto: ")),
            std::vector<std::int64_t>{0});
  EXPECT_EQ(crmTeksty("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 4"), zostaja);
}

}  // namespace
}  // namespace kerv::phases::testy
