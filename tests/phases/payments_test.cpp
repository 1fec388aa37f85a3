#include "phases/trade/payments.h"

#include "phases/trade_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kerv::phases::testy {
namespace {

class Wplaty : public FazaFaktur {
 protected:
  /// A sales invoice of the known payer 1 (CRM 501) with its register number and date.
  void faktura(int ad, int id, const std::string& numer, const std::string& data = "2024-05-10") {
    fs(ad, id, 1, numer, kRodzajFS, ", DATA_WYSTAWIENIA", ", '" + data + "'");
    opiszRejestr(ad, numer, data);
  }
  void opiszRejestr(int ad, const std::string& numer, const std::string& data) {
    zrodloSql("UPDATE R3_ACCOUNT_DOCUMENTS SET DOCUMENT_NUMBER = '" + numer + "', DOCUMENT_DATE = '" + data +
              "' WHERE ID = " + std::to_string(ad));
  }
  /// A settlement of a document; `sposob` is the payment method's text ("NULL"
  /// for none in the row, "" for no method row at all).
  void rozrachunek(int sid, int ad, const std::string& kwota, const std::string& data = "2024-05-10",
                   const std::string& sposob = "'Przelew 14 dni'", int roznicaKursowa = 0) {
    zrodloSql("INSERT INTO R3_SETTLEMENT (ID, ACCOUNT_DOC_ID_MAIN, AMOUNT_PLN, IS_CURR_DIFF, OPERATION_DATE) VALUES (" +
              std::to_string(sid) + ", " + std::to_string(ad) + ", " + kwota + ", " + std::to_string(roznicaKursowa) +
              ", '" + data + "')");
    if (!sposob.empty())
      zrodloSql("INSERT INTO R3_SP_PLATNOSCI (ID, ID_ROZRACHUNKU, NAZWA_SPOSOBU_ZAPLATY) VALUES (" + std::to_string(sid) +
                ", " + std::to_string(sid) + ", " + sposob + ")");
  }
  /// A payment settling `kwota` of each of the settlements.
  void wplata(int pid, const std::string& numer, const std::string& opis, const std::string& kwota,
              std::vector<int> rozrachunki, const std::string& data = "2024-05-20", int kompensata = 0,
              int anulowana = 0) {
    const std::string sql =
        "INSERT INTO R3_SETTLE_PAYMENT (ID, DOC_NUMBER, DESCRIPTION, OPERATION_DATE, AMOUNT_PLN, ID_KOMPENSATY, "
        "CANCELLED) VALUES (" + std::to_string(pid) + ", " + numer + ", '" + opis + "', '" + data + "', " + kwota +
        ", " + (kompensata ? std::to_string(kompensata) : std::string("NULL")) + ", " + std::to_string(anulowana) + ")";
    zrodloSql(cp(sql.c_str()));
    for (int sid : rozrachunki)
      zrodloSql("INSERT INTO R3_SETTLE_PAYMENT_LINKS (PAYMENT_ID, SETTLEMENT_ID, AMOUNT_PLN) VALUES (" +
                std::to_string(pid) + ", " + std::to_string(sid) + ", " + kwota + ")");
  }

  void wplaty() { ImportujWplatyFaktur(kontekst()); }

  /// A date column of the CRM payment as yyyymmdd.
  std::string dzien(const std::string& kolumna, const std::string& idOut) {
    return platnosc("EXTRACT(YEAR FROM FW." + kolumna + ") * 10000 + EXTRACT(MONTH FROM FW." + kolumna +
                        ") * 100 + EXTRACT(DAY FROM FW." + kolumna + ")",
                    idOut);
  }

  /// A column of the CRM payment paired with a source payment id ("10_77"), as text.
  std::string platnosc(const std::string& kolumna, const std::string& idOut) {
    return crmWartosc("SELECT " + (kolumna.find('(') == std::string::npos ? "FW." + kolumna : kolumna) +
                      " FROM FAKWPLATY FW JOIN IMPEKSP IE ON IE.IDLICZ = FW.ID AND IE.IDTABELI = 5 WHERE IE.IDOUT = '" +
                      idOut + "'");
  }
  double wplataFaktury(const std::string& numer) {
    return crmLiczby("SELECT WPLATA FROM FAKHEAD WHERE NUMER_STR = '" + numer + "'").at(0);
  }

  /// The run log from the payments phase's before-hook on, times as "# ms", without the rate line.
  std::vector<std::string> logWplat() {
    std::vector<std::string> l = logBezCzasow();
    const std::regex tempo(cp("^ *[0-9]+ wpłat/s$"));
    std::vector<std::string> out;
    bool od = false;
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i + 1 < l.size() && l[i + 1] == cp("Rozpoczynam import zapisów księgowych do faktur...")) od = true;
      if (od && !std::regex_match(l[i], tempo)) out.push_back(l[i]);
    }
    return out;
  }
};

TEST_F(Wplaty, RunLogRecordAndASecondRun) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  rozrachunek(100, 10, "1500.00");
  wplata(77, "'WB/1'", "Zapłata za FV/1", "1230.50", {100});
  naglowki();
  wplaty();
  const std::string idHead = crmWartosc("SELECT ID FROM FAKHEAD WHERE NUMER_STR = 'FV/1'");

  std::vector<std::string> oczekiwane = {"Before: 0 ", cp("Rozpoczynam import zapisów księgowych do faktur...")};
  for (const auto& l : linieZapytania(1)) oczekiwane.push_back(l);
  for (const std::string& l : {std::string("NrStr Kerv/Kwota Kerv SQL"), cp("DOD: WB/1/wpłata: 1.230,50"),
                               std::string("After: 0 "),
                               cp("Nowych: 1, zaktualizowanych: 0, starych :0, bez nagłówka: 0"), std::string()})
    oczekiwane.push_back(l);
  EXPECT_EQ(logWplat(), oczekiwane);
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(crm->Transaction.active());

  // What the CRM holds: the payment on the invoice of this run, its pairing
  // under the document id and the payment id.
  EXPECT_EQ(platnosc("IDHEAD", "10_77"), idHead);
  EXPECT_EQ(crmLiczby("SELECT KWOTA FROM FAKWPLATY"), std::vector<double>{1230.5});
  EXPECT_EQ(platnosc("FORMA", "10_77"), "3") << "Przelew";
  EXPECT_EQ(platnosc("IDTYPU", "10_77"), "2");
  EXPECT_EQ(platnosc("IDODDZIALU", "10_77"), "1");
  EXPECT_EQ(platnosc("NUMER_STR", "10_77"), "WB/1");
  EXPECT_EQ(platnosc("OPIS", "10_77"), cp("Zapłata za FV/1"));
  EXPECT_EQ(platnosc("NUMER", "10_77"), "0");
  EXPECT_EQ(dzien("DATAWPLATY", "10_77"), "20240520");
  EXPECT_EQ(dzien("DATADOKUMENTU", "10_77"), "20240510");
  EXPECT_EQ(crmWartosc("SELECT NUMERDOK FROM IMPEKSP WHERE IDTABELI = 5 AND IDOUT = '10_77'"), "WB/1");
  EXPECT_EQ(crmWartosc("SELECT WERSJAZRODLA || '/' || IDSYSTEMOUT || '/' || IDTABELIOUT FROM IMPEKSP WHERE IDTABELI = 5"),
            "1/10/5");

  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  naglowki();
  wplaty();
  EXPECT_EQ(linie("STA: WB"), std::vector<std::string>{cp("STA: WB/1/wpłata: 1.230,50")});
  EXPECT_EQ(linieZ("starych :"), std::vector<std::string>{cp("Nowych: 0, zaktualizowanych: 0, starych :1, bez nagłówka: 0")});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 1);
}

TEST_F(Wplaty, ACompensationIsAPaymentOnEachOfItsTwoDocuments) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  fz(11, 1, 1, "FZ/1");
  opiszRejestr(11, "FZ/1", "2024-05-10");
  rozrachunek(100, 10, "500.00");
  rozrachunek(101, 11, "-300.00", "2024-05-10", "'Przelew'");
  zrodloSql("INSERT INTO R3_KOMPENSATY (ID, DOC_NUM_FULL, DOC_DATE, AMOUNT_PLN) VALUES (5, 'KOMP/1/2024', '2024-05-25', 300)");
  wplata(77, "'KOMP/1/2024'", "Kompensata FV/1 i FZ/1", "300.00", {100, 101}, "2024-05-25", 5);
  naglowki();
  wplaty();

  EXPECT_EQ(crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 5 ORDER BY IDOUT"),
            (std::vector<std::string>{"10_77", "11_77"}));
  for (const char* id : {"10_77", "11_77"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(platnosc("FORMA", id), "7") << "Kompensata";
    EXPECT_EQ(platnosc("OPIS", id), "KOMP/1/2024");
  }
  EXPECT_EQ(crmLiczby("SELECT SUM(KWOTA) FROM FAKWPLATY"), std::vector<double>{600});
  EXPECT_EQ(platnosc("IDTYPU", "10_77"), "2");
  EXPECT_EQ(platnosc("IDTYPU", "11_77"), "1");
  EXPECT_EQ(platnosc("IDHEAD", "11_77"), crmWartosc("SELECT ID FROM FAKHEAD WHERE NUMER_STR = 'FZ/1'"));
  EXPECT_EQ(linieZ("starych :"), std::vector<std::string>{cp("Nowych: 2, zaktualizowanych: 0, starych :0, bez nagłówka: 0")});
}

TEST_F(Wplaty, RecordOfARowPaymentFormAndThePaidAmountOfAnEarlierInvoice) {
  // One document, several settlements with their methods, one payment each.
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  const std::map<int, std::pair<std::string, std::int32_t>> sposoby = {
      {101, {"'Przelew 14 dni'", 3}}, {102, {"NULL", 0}},  {103, {"'  '", 0}},
      {104, {"'gotówka'", 1}},        {105, {"'Barter'", 5}}, {106, {"'Karta płatnicza'", 6}},
  };
  int pid = 70;
  for (const auto& [sid, s] : sposoby) {
    zrodloSql(cp(("INSERT INTO R3_SETTLEMENT (ID, ACCOUNT_DOC_ID_MAIN, AMOUNT_PLN, OPERATION_DATE) VALUES (" +
                  std::to_string(sid) + ", 10, 100, '2024-05-10')").c_str()));
    zrodloSql(cp(("INSERT INTO R3_SP_PLATNOSCI (ID, ID_ROZRACHUNKU, NAZWA_SPOSOBU_ZAPLATY) VALUES (" +
                  std::to_string(sid) + ", " + std::to_string(sid) + ", " + s.first + ")").c_str()));
    ++pid;
    wplata(pid, pid == 71 ? "NULL" : "'WB/" + std::to_string(pid) + "'", "Opis " + std::to_string(pid), "10.00", {sid});
  }

  db::Query q(zrodlo->dbKervSQL, zrodlo->KervSQLT, TekstZapytaniaWplat(false, 0));
  q.param("LastImport").setDateTime(kZeroDate);
  q.open();
  ASSERT_EQ(q.rowCount(), sposoby.size());
  const TKolumnyWplat c(q);
  db::TImportCache bezFaktury, zFaktura;
  zFaktura.Dodaj(kListaFaktur, 10, 900);
  const TWplaty sumy = {{10, 60.0}}, bezSum;

  TFakWplaty w;
  std::map<std::string, std::int32_t> formy;
  for (; !q.eof(); q.next()) {
    w.Resetuj(DateTime::encode(2030, 1, 1));
    WypelnijWplate(w, q, c, bezFaktury, sumy);
    formy[w.IdWplatyZew] = w.Forma;
  }
  std::map<std::string, std::int32_t> oczekiwane;
  pid = 70;
  for (const auto& [sid, s] : sposoby) oczekiwane["10_" + std::to_string(++pid)] = s.second;
  EXPECT_EQ(formy, oczekiwane);

  // The payment without a number: its description stands for it.
  for (q.first(); !q.eof() && q.fieldAt(c.IDWPLATY).asText() != "10_71";) q.next();
  ASSERT_FALSE(q.eof());
  struct Przypadek {
    const char* nazwa;
    const db::TImportCache& cache;
    const TWplaty& sumy;
    std::int32_t idHead, aktualizuj;
    double wplata;
  };
  for (const Przypadek& p : {Przypadek{"invoice of this run", zFaktura, sumy, 900, 0, 0},
                             Przypadek{"earlier invoice with settlement sums", bezFaktury, sumy, -1, 1, 60},
                             Przypadek{"earlier invoice without them", bezFaktury, bezSum, -1, 0, 0}}) {
    SCOPED_TRACE(p.nazwa);
    w.Resetuj(DateTime::encode(2030, 1, 1));
    WypelnijWplate(w, q, c, p.cache, p.sumy);
    EXPECT_EQ(w.IdHead, p.idHead);
    EXPECT_EQ(w.AktualizujWplate, p.aktualizuj);
    EXPECT_EQ(w.Wplata, p.wplata);
    EXPECT_EQ(w.IdFakturyZew, "10");
    EXPECT_EQ(w.IdWplatyZew, "10_71");
    EXPECT_EQ(w.NumerDokZew, "Opis 71");
    EXPECT_EQ(w.NumerStr, "Opis 71");
    EXPECT_EQ(w.NumerFaktury, "FV/1");
    EXPECT_EQ(w.Opis, "Opis 71");
    EXPECT_EQ(w.Kwota, 10.0);
    EXPECT_EQ(w.IdTypu, 2);
    EXPECT_EQ(w.TabelaWplatyZew, 5);
    EXPECT_EQ(w.ExxId, -1);
    EXPECT_EQ(w.Sync, 1);
    EXPECT_EQ(w.DataWplaty.value, DateTime::encode(2024, 5, 20).value);
    EXPECT_EQ(w.DataDokumentu.value, DateTime::encode(2024, 5, 10).value);
    EXPECT_NE(w.DataWpisu.value, DateTime::encode(2030, 1, 1).value) << "the entry date is the time of the row";
  }
}

TEST_F(Wplaty, OnlySettledSettlementsOfThePeriodUpToTheLastHeader) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  faktura(11, 2, "FV/2");
  faktura(12, 3, "FV/3", "2024-04-01");  // issued before the start: no header in this run, the highest id
  rozrachunek(100, 10, "100.00");
  wplata(71, "'WB/71'", "ok", "100.00", {100});
  rozrachunek(101, 10, "100.00");                   // only a cancelled payment: settled 0
  wplata(72, "'WB/72'", "anulowana", "100.00", {101}, "2024-05-20", 0, 1);
  rozrachunek(102, 11, "100.00", "2024-04-30");     // operation date before the start
  wplata(73, "'WB/73'", "stara", "100.00", {102});
  rozrachunek(103, 11, "5.00", "2024-05-10", "", 1);  // currency difference
  wplata(74, "'WB/74'", "kurs", "5.00", {103});
  rozrachunek(104, 11, "100.00", "2024-05-10", "");   // no payment method row
  wplata(75, "'WB/75'", "bez sposobu", "100.00", {104});
  rozrachunek(105, 12, "100.00", "2024-05-10");     // a document above the last header
  wplata(76, "'WB/76'", "za daleko", "100.00", {105});

  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  naglowki();
  ASSERT_EQ(kontekst().fMaxIdFakHead, 11);
  wplaty();
  EXPECT_NE(kontekst().ZapytanieZrodlowe->sql().find("\r\n  AND AD.ID <= 11\r\n ORDER BY AD.ID"), std::string::npos);
  EXPECT_EQ(crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 5"), std::vector<std::string>{"10_71"});

  // No header read in this run: no bound.
  nowyPrzebieg();
  kontekst().DataOd = DateTime::encode(2024, 5, 1);
  wplaty();
  EXPECT_EQ(kontekst().ZapytanieZrodlowe->sql().find("AD.ID <="), std::string::npos);
  EXPECT_EQ(crmKolumna("SELECT IDOUT FROM IMPEKSP WHERE IDTABELI = 5 ORDER BY IDOUT"),
            (std::vector<std::string>{"10_71"}))
      << "FV/3 has no CRM invoice";
  EXPECT_EQ(linie("fak wpl BRK: "),
            std::vector<std::string>{cp("fak wpl BRK: FV/3/NumerWplaty: WB/76/wpłata: 100,00/IDHead: -1/IDKerv: 12")});
}

TEST_F(Wplaty, InvoiceOfAnEarlierRunGetsItsSettledTotalEvenWhenTheHeadersWereSkipped) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  rozrachunek(100, 10, "1000.00", "2024-05-20");
  wplata(71, "'WB/71'", "pierwsza", "400.00", {100});
  naglowki();
  wplaty();
  EXPECT_EQ(wplataFaktury("FV/1"), 400);

  // A later run that starts after the invoice's date: the headers do not read
  // it, so its payments carry the settled total of the settlement sums.
  wplata(72, "'WB/72'", "druga", "250.00", {100});
  nowyPrzebieg();
  kontekst().Cache.Dodaj(kListaKontrahentow, 1, 501);
  kontekst().DataOd = DateTime::encode(2024, 5, 15);
  naglowki();
  std::int32_t id = 0;
  ASSERT_FALSE(kontekst().Cache.Znajdz(kListaFaktur, 10, id));
  wplaty();
  EXPECT_EQ(linie("STA: WB"), std::vector<std::string>{cp("STA: WB/71/wpłata: 400,00")});
  EXPECT_EQ(linie("DOD: WB"), std::vector<std::string>{cp("DOD: WB/72/wpłata: 250,00")});
  EXPECT_EQ(wplataFaktury("FV/1"), 650);

  // The headers' before-hook skips them: no settlement sums in this run. The
  // payments still go in, and the invoice's paid amount is left as it is.
  wplata(73, "'WB/73'", "trzecia", "100.00", {100});
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_FAKHEAD', 1)");
  nowyPrzebieg();
  kontekst().DataOd = DateTime::encode(2024, 5, 15);
  naglowki();
  ASSERT_FALSE(kontekst().ZapytanieRozliczen->isOpen());
  wplaty();
  EXPECT_TRUE(bledy().empty());
  EXPECT_FALSE(kontekst().Zatrzymano());
  EXPECT_EQ(linie("DOD: WB"), std::vector<std::string>{cp("DOD: WB/73/wpłata: 100,00")});
  EXPECT_EQ(linieZ("starych :"), std::vector<std::string>{cp("Nowych: 1, zaktualizowanych: 0, starych :2, bez nagłówka: 0")});
  EXPECT_EQ(wplataFaktury("FV/1"), 650);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 3);
}

TEST_F(Wplaty, PaymentOfADocumentWithoutACrmInvoiceIsRejected) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  fs(12, 2, 999, "FV/2");  // its payer is in neither database: no header
  opiszRejestr(12, "FV/2", "2024-05-10");
  rozrachunek(100, 10, "10.00");
  rozrachunek(102, 12, "10.00");
  wplata(71, "'WB/1'", "x", "10.00", {100});
  wplata(72, "'WB/2'", "y", "10.00", {102});
  naglowki();
  wplaty();
  const std::string ogon = cp("FV/2/NumerWplaty: WB/2/wpłata: 10,00/IDHead: -1/IDKerv: 12");
  EXPECT_EQ(linie("fak wpl BRK: "), std::vector<std::string>{"fak wpl BRK: " + ogon});
  EXPECT_EQ(odrzuty(), (std::vector<std::string>{"Brak kontrahenta: FV/2 (Firma 999; -1; 999 )", "Brak faktury: " + ogon}));
  EXPECT_EQ(linieZ("starych :"), std::vector<std::string>{cp("Nowych: 1, zaktualizowanych: 0, starych :0, bez nagłówka: 1")});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 1);
}

TEST_F(Wplaty, RowErrorRollsBackAndStopsWithoutTotals) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  rozrachunek(100, 10, "10.00");
  wplata(71, "'WB/1'", "x", "5.00", {100});
  wplata(72, "'WB/2'", "y", "5.00", {100});
  naglowki();
  bladPrzyWstawieniu("FAKWPLATY", 2);
  wplaty();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("test: insert refused"), std::string::npos) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 0) << "the row before it is rolled back";
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_TRUE(linieZ("starych :").empty());
  EXPECT_EQ(wywolaneHaki().back(), "SP_ON_BEFORE_I_FAKWPLATY") << "no after-hook";
}

TEST_F(Wplaty, OwnHooksSkipOrFailThePhase) {
  znanyKontrahent(1, 501);
  faktura(10, 1, "FV/1");
  rozrachunek(100, 10, "10.00");
  wplata(71, "'WB/1'", "x", "5.00", {100});
  naglowki();
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_FAKWPLATY', 1)");
  wplaty();
  EXPECT_EQ(logBezCzasow().back(), cp("Nowych: 0, zaktualizowanych: 0, starych :0, bez nagłówka: 0"))
      << "the closing without its empty line";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM FAKWPLATY"), 0);
  EXPECT_TRUE(linieZ(cp("Rozpoczynam import zapisów")).empty());
  const auto haki = wywolaneHaki();
  EXPECT_EQ(std::vector<std::string>(haki.end() - 2, haki.end()),
            (std::vector<std::string>{"SP_ON_BEFORE_I_FAKWPLATY", "SP_ON_AFTER_I_FAKWPLATY"}));

  crmSql("UPDATE TEST_HOOKS SET WYNIK = 0, BLAD = 1, KOMUNIKAT = 'awaria' WHERE NAZWA = 'SP_ON_BEFORE_I_FAKWPLATY'");
  wplaty();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
}

}  // namespace
}  // namespace kerv::phases::testy
