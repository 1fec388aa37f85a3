#pragma once
// What the invoice tests share: the goods tests' databases and warehouses (M1
// and M2 selected, M3 not), source contractors and goods, trade documents with
// their register rows and lines, CRM contractors entered by hand (the one of
// receipts among them), and the phase runs with a page size of choice.

#include "phases/goods_fixture.h"
#include "phases/master/contractors.h"
#include "phases/trade/invoice_headers.h"
#include "phases/trade/invoice_items.h"
#include "phases/trade/invoice_kinds.h"

#include <regex>
#include <string>
#include <vector>

namespace kerv::phases::testy {

class FazaFaktur : public FazaTowarow {
 protected:
  FazaFaktur() {
    opcje.ImportDokumentowHandlowych = true;
    opcje.NAZWASKROTKON = "DETAL";
    opcje.WERSJAZRODLA = 1;
  }

  /// A source contractor.
  void kontrahent(int id, const std::string& skrot) {
    zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME) VALUES (" + std::to_string(id) +
              ", 0, '" + skrot + "', 'Firma " + skrot + "')");
  }
  /// A CRM contractor entered by hand.
  void crmKontrahent(int id, const std::string& skrot, int arc = 0, int usuniety = 0) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t,
                "INSERT INTO KONTRAHENT (ID, SKROTNAZWY, PELNANAZWA, ARC, USUNIETY) VALUES (:I, :S, :S, :A, :U)");
    q.param("I").setInt(id);
    q.param("S").setText(skrot);
    q.param("A").setInt(arc);
    q.param("U").setInt(usuniety);
    q.execute();
    t.commit();
  }
  /// A source contractor the CRM already holds as `idCrm`, paired in the run's cache.
  void znanyKontrahent(int id, int idCrm) {
    crmKontrahent(idCrm, "K" + std::to_string(id));
    kontekst().Cache.Dodaj(kListaKontrahentow, id, idCrm);
  }

  /// The register row of a document.
  void rejestr(int ad, int rodzaj, int idDokumentu) {
    zrodloSql("INSERT INTO R3_ACCOUNT_DOCUMENTS (ID, DOC_KIND_ID, DOC_ID) VALUES (" + std::to_string(ad) + ", " +
              std::to_string(rodzaj) + ", " + std::to_string(idDokumentu) + ")");
  }
  /// A document of a header table with its register row; `kolumny`/`wartosci`
  /// add columns (each starting with ", "). Issued on 10 May 2024 unless given.
  void dokument(const std::string& tabela, int ad, int rodzaj, int id, const std::string& numer,
                const std::string& kolumny = "", const std::string& wartosci = "") {
    const bool data = kolumny.find("DATA_WYSTAWIENIA") != std::string::npos;
    zrodloSql("INSERT INTO " + tabela + " (ID, NUMER" + (data ? "" : ", DATA_WYSTAWIENIA") + kolumny + ") VALUES (" +
              std::to_string(id) + ", '" + numer + "'" + (data ? "" : ", '2024-05-10'") + wartosci + ")");
    rejestr(ad, rodzaj, id);
  }
  /// A sales invoice (kind 4) or receipt (7) of a payer.
  void fs(int ad, int id, int platnik, const std::string& numer, int rodzaj = kRodzajFS,
          const std::string& kolumny = "", const std::string& wartosci = "") {
    dokument("GM_FS", ad, rodzaj, id, numer, ", ID_PLATNIKA, NAZWA_PELNA_PLATNIKA" + kolumny,
             ", " + std::to_string(platnik) + ", 'Firma " + std::to_string(platnik) + "'" + wartosci);
  }
  /// A purchase invoice of a supplier.
  void fz(int ad, int id, int dostawca, const std::string& numer, const std::string& kolumny = "",
          const std::string& wartosci = "") {
    dokument("GM_FZ", ad, kRodzajFZ, id, numer, ", ID_DOSTAWCY, NAZWA_PELNA_DOSTAWCY" + kolumny,
             ", " + std::to_string(dostawca) + ", 'Dostawca " + std::to_string(dostawca) + "'" + wartosci);
  }
  /// A line of a document: `tabela` GM_FSPOZ, GM_KSPOZ, GM_FZPOZ or GM_KZPOZ.
  void pozycja(const std::string& tabela, int glowka, int lp, int towar, const std::string& kolumny = "",
               const std::string& wartosci = "") {
    zrodloSql("INSERT INTO " + tabela + " (ID_GLOWKI, LP, ID_TOWARU, NAZWA_ORYGINALNA" + kolumny + ") VALUES (" +
              std::to_string(glowka) + ", " + std::to_string(lp) + ", " + std::to_string(towar) + ", 'Poz " +
              std::to_string(lp) + "'" + wartosci + ")");
  }

  void naglowki(std::int64_t strona = engine::kWierszyNaStrone) { ImportujNaglowkiFaktur(kontekst(), strona); }
  void pozycje(std::int64_t strona = engine::kWierszyNaStrone) { ImportujPozycjeFaktur(kontekst(), strona); }

  /// The run log with the query runner's times as "# ms" and the rate lines dropped.
  std::vector<std::string> logBezCzasow() {
    static const std::regex ms("^( *)[0-9]+ ms$");
    static const std::regex tempo("^ *[0-9]+ (faktur|dokument.w)/s$");
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie()) {
      if (std::regex_match(l, tempo)) continue;
      out.push_back(std::regex_replace(l, ms, "$1# ms"));
    }
    return out;
  }
  /// The six lines of the query runner with a two-blank prefix.
  static std::vector<std::string> linieZapytania(int wierszy) {
    return {"  - otwieranie zapytania", "  # ms", "  - pobieranie danych", "  # ms",
            cp("  rekordów: ") + std::to_string(wierszy), "  - przetwarzanie danych"};
  }
  /// Lines of the run log containing `tekst`.
  std::vector<std::string> linieZ(const std::string& tekst) {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.find(tekst) != std::string::npos) out.push_back(l);
    return out;
  }
};

}  // namespace kerv::phases::testy
