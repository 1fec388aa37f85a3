#pragma once
// What the warehouse document tests share: the goods tests' databases and
// warehouses (M1 and M2 selected, M3 not), source receipts and issues with
// their items, invoices paired by hand in the CRM and in mapping-cache list 2,
// and the three phases with a page size of choice.

#include "phases/goods_fixture.h"
#include "phases/master/contractors.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"
#include "phases/warehouse/removed_documents.h"

#include <regex>
#include <string>
#include <vector>

namespace kerv::phases::testy {

class FazaDokumentowWM : public FazaTowarow {
 protected:
  FazaDokumentowWM() {
    opcje.ImportDokumentowWM = true;
    opcje.WERSJAZRODLA = 1;
  }

  /// A source receipt; issued on 10 May 2024 in M1 unless `kolumny` name the date or
  /// `magazyn` another warehouse. `kolumny`/`wartosci` each start with ", ".
  void pz(int id, const std::string& numer, int magazyn = kM1, const std::string& kolumny = "",
          const std::string& wartosci = "") {
    dokument("GM_PZ", id, numer, magazyn, kolumny, wartosci);
  }
  /// A source issue of kind `typ` ('WZ', 'RW' or 'MM').
  void wz(int id, const std::string& numer, int magazyn = kM1, const std::string& kolumny = "",
          const std::string& wartosci = "", const std::string& typ = "WZ") {
    dokument("GM_WZ", id, numer, magazyn, ", TYP_DOK_MAGAZYNOWEGO" + kolumny, ", '" + typ + "'" + wartosci);
  }
  /// An item of a receipt (GM_PZPOZ) or an issue (GM_WZPOZ).
  void pozycja(const std::string& tabela, int glowka, int lp, int towar, const std::string& kolumny = "",
               const std::string& wartosci = "") {
    zrodloSql("INSERT INTO " + tabela + " (ID_GLOWKI, LP, ID_TOWARU" + kolumny + ") VALUES (" +
              std::to_string(glowka) + ", " + std::to_string(lp) + ", " + std::to_string(towar) + wartosci + ")");
  }

  /// A source invoice (`tabela` GM_FZ or GM_FS) with its register row `ad` of kind `rodzaj`; ad 0: none.
  void faktura(const std::string& tabela, int id, const std::string& numer, int ad, int rodzaj) {
    zrodloSql("INSERT INTO " + tabela + " (ID, NUMER, DATA_WYSTAWIENIA) VALUES (" + std::to_string(id) + ", '" +
              numer + "', '2024-05-10')");
    if (ad)
      zrodloSql("INSERT INTO R3_ACCOUNT_DOCUMENTS (ID, DOC_KIND_ID, DOC_ID) VALUES (" + std::to_string(ad) + ", " +
                std::to_string(rodzaj) + ", " + std::to_string(id) + ")");
  }
  /// A CRM invoice entered by hand, of side 1 (purchase) or 2 (sales).
  void crmFaktura(int id, const std::string& numer, int strona) {
    crmSql("INSERT INTO FAKHEAD (ID, IDTYPU, NUMER_STR, DATADOKUMENTU) VALUES (" + std::to_string(id) + ", " +
           std::to_string(strona) + ", '" + numer + "', '2024-05-10')");
  }
  /// The pairing of a source account document with a CRM invoice, as the invoice phase leaves it.
  void powiazanie(int tabela, const std::string& idZew, int idCrm, int wersja = 1, int system = 10) {
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) VALUES (" +
           std::to_string(tabela) + ", " + std::to_string(idCrm) + ", " + std::to_string(tabela) + ", '" + idZew +
           "', " + std::to_string(system) + ", " + std::to_string(wersja) + ")");
  }

  void naglowki(std::int64_t strona = engine::kWierszyNaStrone) { ImportujNaglowkiWM(kontekst(), strona); }
  void pozycje(std::int64_t strona = engine::kWierszyNaStrone) { ImportujPozycjeWM(kontekst(), strona); }

  /// The run log with the times of the query runner as "# ms" and the rate lines dropped.
  std::vector<std::string> logBezCzasow() {
    static const std::regex ms("^( *)[0-9]+ ms$");
    static const std::regex tempo("^ *[0-9]+ dokument.w/s$");
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie()) {
      if (std::regex_match(l, tempo)) continue;
      out.push_back(std::regex_replace(l, ms, "$1# ms"));
    }
    return out;
  }
  /// The six lines of the query runner with a four-blank prefix.
  static std::vector<std::string> linieZapytania(int wierszy) {
    return {"    - otwieranie zapytania", "    # ms", "    - pobieranie danych", "    # ms",
            cp("    rekordów: ") + std::to_string(wierszy), "    - przetwarzanie danych"};
  }
  /// Lines of the run log containing `tekst`.
  std::vector<std::string> linieZ(const std::string& tekst) {
    std::vector<std::string> out;
    for (const auto& l : kontekst().Log.Linie())
      if (l.find(tekst) != std::string::npos) out.push_back(l);
    return out;
  }

  /// The CRM document of an external id ("PZ5"): `kolumny` of MAGHEAD joined by '|'.
  std::string naglowek(const std::string& kolumny, const std::string& idZew) {
    const auto v = crmKolumna("SELECT " + kolumny +
                              " FROM MAGHEAD MH JOIN IMPEKSP I ON I.IDLICZ = MH.ID AND I.IDTABELI = 79 "
                              "WHERE I.IDOUT = '" + idZew + "'");
    return v.empty() ? "<brak>" : v.front();
  }

 private:
  void dokument(const std::string& tabela, int id, const std::string& numer, int magazyn, const std::string& kolumny,
                const std::string& wartosci) {
    const bool data = kolumny.find("DATA_WYSTAWIENIA") != std::string::npos;
    zrodloSql("INSERT INTO " + tabela + " (ID, NUMER, MAGNUM" + (data ? "" : ", DATA_WYSTAWIENIA") + kolumny +
              ") VALUES (" + std::to_string(id) + ", '" + numer + "', " + std::to_string(magazyn) +
              (data ? "" : ", '2024-05-10'") + wartosci + ")");
  }
};

}  // namespace kerv::phases::testy
