// What the binders send in the CRM procedures' text blobs for an empty text:
// an empty text wherever the procedure's value is a text, NULL only for a
// missing picture. Each procedure is replaced by one of the same parameters
// that writes down, for each of its blob inputs, whether it came as NULL.
#include "phases/goods/goods.h"
#include "phases/goods/pictures.h"
#include "phases/master/contractors.h"
#include "phases/phases_fixture.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_items.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"

#include <functional>
#include <sstream>

namespace kerv::phases::testy {
namespace {

class PusteTeksty : public NaBazach {
 protected:
  PusteTeksty() { crmSql("CREATE TABLE TEST_WEJSCIA (NAZWA VARCHAR(31), WARTOSC VARCHAR(10))"); }

  /// Replaces the procedure with one of the same parameters that writes each
  /// blob input down as "<null>", "<empty>" or "text".
  void nagrywaj(const std::string& procedura) {
    db::Transaction tr(crm->BazaDanych);
    std::istringstream sygnatura(test::procedureSignature(crm->BazaDanych, tr, procedura));
    tr.commit();
    std::string cialo, slowo;
    bool wejscie = false;
    while (sygnatura >> slowo) {
      wejscie = wejscie || slowo == "|";
      const std::string nazwa = slowo.substr(0, slowo.find(':'));
      if (wejscie && slowo.find(":B") != std::string::npos)
        cialo += "INSERT INTO TEST_WEJSCIA VALUES ('" + nazwa + "', IIF(:" + nazwa + " IS NULL, '<null>', IIF(OCTET_LENGTH(:" +
                 nazwa + ") = 0, '<empty>', 'text'))); ";
    }
    zastepczaProcedura(procedura, cialo);
  }

  /// The blob inputs of the last calls, as "NAME=what".
  std::vector<std::string> zapisane() {
    return crmKolumna("SELECT TRIM(NAZWA) || '=' || TRIM(WARTOSC) FROM TEST_WEJSCIA ORDER BY NAZWA");
  }
};

TEST_F(PusteTeksty, AnEmptyTextGoesAsAnEmptyTextAndOnlyAMissingPictureAsNull) {
  struct Przypadek {
    const char* procedura;
    std::function<void(db::TDMIW&, const db::TOpcjeGImp&)> wywolaj;
    std::vector<std::string> oczekiwane;
  };
  const Przypadek przypadki[] = {
      {"SP_IMPORTUJTOWAR", [](db::TDMIW& c, const db::TOpcjeGImp& o) { ZapiszTowar(c.IBSPTW, TTowar{}, o); },
       {"AMODYFIKATOR=<empty>"}},
      {"SP_IMPORTUJTOWARYZDJECIA",
       [](db::TDMIW& c, const db::TOpcjeGImp& o) { ZapiszZdjecieIOpis(c.IBSPTZ, TTowarOpis{}, o); },
       {"AOPISRTF=<empty>", "AZDJECIE=<null>"}},
      {"SP_IMPORTUJKONTRAHENTA",
       [](db::TDMIW& c, const db::TOpcjeGImp& o) { ZapiszKontrahenta(c.IBSPKH, TKontrahent{}, o); },
       {"AUWAGI=<empty>"}},
      {"SP_IMPORTUJFAKDETAIL",
       [](db::TDMIW& c, const db::TOpcjeGImp& o) { ZapiszPozycjeFaktury(c.IBSPFD, kIdSystemu, o, TFakDetail{}); },
       {"AOPIS=<empty>"}},
      {"SP_IMPORTUJMAGHEAD",
       [](db::TDMIW& c, const db::TOpcjeGImp& o) { ZapiszNaglowekWM(c.IBSPMH, kIdSystemu, o, TMagHead{}); },
       {"ADODATKOWE=<empty>", "AUWAGI=<empty>"}},
      {"SP_IMPORTUJMAGDETAIL",
       [](db::TDMIW& c, const db::TOpcjeGImp& o) {
         TMagDetail d;
         d.Uwagi = "  ";  // blanks only: trimmed to an empty text
         ZapiszPozycjeWM(c.IBSPMD, kIdSystemu, o, d);
       },
       {"ADODATKOWE=<empty>", "AUWAGI=<empty>"}},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.procedura);
    crmSql("DELETE FROM TEST_WEJSCIA");
    nagrywaj(p.procedura);
    p.wywolaj(*crm, opcje);
    db::CommitTransakcji(crm->Transaction);
    EXPECT_EQ(zapisane(), p.oczekiwane);
  }

  // A picture and a description that are there go as they are.
  crmSql("DELETE FROM TEST_WEJSCIA");
  TTowarOpis t;
  t.Zdjecie = std::string("\x89PNG\0", 5);
  t.OpisRtf = "{\\rtf1}";
  ZapiszZdjecieIOpis(crm->IBSPTZ, t, opcje);
  db::CommitTransakcji(crm->Transaction);
  EXPECT_EQ(zapisane(), (std::vector<std::string>{"AOPISRTF=text", "AZDJECIE=text"}));
}

}  // namespace
}  // namespace kerv::phases::testy
