#include "phases/goods/goods_archive.h"

#include "db/error.h"
#include "engine/comparison.h"
#include "phases/goods/goods.h"
#include "phases/source_system.h"
#include "platform/cp1250.h"

#include <string>
#include <vector>

namespace kerv::phases {

namespace {

constexpr const char* kEtykieta = "TThImport.OznaczArchiwalneTowary";

}  // namespace

void OznaczArchiwalneTowary(engine::TKontekstImportu& k) {
  if (!k.Opcje.ArchiwizacjaTowarow) return;
  if (!k.ZapytanieZrodlowe) throw db::DbError("the main source query has not been created");

  // Only live goods: one already archived (or deleted) in the CRM is not
  // archived and counted again in every later run. That takes TOWAR's flags,
  // which not every CRM is known to have; without them every paired good is
  // compared, as the pairings alone allow.
  const std::vector<std::string> brak = k.MetadaneCrm.missingColumns("TOWAR", {"USUNIETY", "ARC"});
  const std::string wybor =
      brak.empty() ? utf8ToCp1250("  Pomijane towary usunięte lub zarchiwizowane w Velto (TOWAR.USUNIETY, TOWAR.ARC)")
                   : utf8ToCp1250("  Archiwizowane także towary zarchiwizowane już w Velto (") +
                         engine::BrakKolumn("TOWAR", brak) + ")";

  engine::TOpisPorownania o;
  o.etykieta = kEtykieta;
  o.tytul = {utf8ToCp1250("Analiza usuniętych towarów ..."), wybor, utf8ToCp1250("  Pobieranie towarów Kerv SQL ...")};
  o.przygotujZrodlo = [](db::Query& q) { q.setSql("SELECT ID_TOWARU FROM GM_TOWARY \r\n"); };
  o.pobieranieCrm = utf8ToCp1250("  Pobieranie towarów Velto ...");
  const bool tylkoZywe = brak.empty();
  o.przygotujCrm = [&k, tylkoZywe](db::Query& q) {
    const std::string tabela = std::to_string(kTabelaTowarow);
    q.setSql(db::sqlLines({" SELECT IE.IDLICZ ID, IE.IDOUT", " FROM IMPEKSP IE "}) +
             (tylkoZywe ? "\r\n INNER JOIN TOWAR T ON (T.ID = IE.IDLICZ) " : "") +
             "\r\n WHERE IE.IDTABELI = " + tabela + " AND IE.IDTABELIOUT = " + tabela + " \r\n"
             "   AND IE.IDSYSTEMOUT = :IDSYSTEMOUT \r\n"
             "   AND IE.WERSJAZRODLA = :WERSJAZRODLA " +
             (tylkoZywe ? "\r\n   AND T.USUNIETY = 0 AND T.ARC = 0 " : ""));
    q.param("WERSJAZRODLA").setInt(k.Opcje.WERSJAZRODLA);
    q.param("IDSYSTEMOUT").setInt(kIdSystemu);
  };
  o.budowanieWspolnych = utf8ToCp1250("  Budowanie listy wspólnych towarów");
  o.budowanieDoArchiwizacji = utf8ToCp1250("  Budowanie listy towarów do usunięcia");
  o.archiwizuj = [&k](const engine::TPowiazanie& p) {
    db::StoredProc& sp = k.Crm.IBSPAT;
    sp.input("ID").setInt(p.idCrm);
    sp.execute();
    k.Log.DodajLogSzczegolowy("    Usuwam: " + std::to_string(p.idCrm));
    k.Rekordy.ZglosPoZatwierdzeniu(engine::TRekord::Zarchiwizowany("source-gone")
                                       .Zrodlo("GM_TOWARY", p.idZrodla)
                                       .Crm(p.idCrm)
                                       .Tekst("Usuwam: " + std::to_string(p.idCrm)));
  };
  o.podsumowanie = utf8ToCp1250("  Usunięto: ");
  o.podsumowanieJednostka = utf8ToCp1250(" towarów");
  engine::WykonajPorownanie(k, *k.ZapytanieZrodlowe, k.Crm.QueryW, o);
}

}  // namespace kerv::phases
