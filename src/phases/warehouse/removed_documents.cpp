/*
 * Deletes from the CRM the warehouse documents of this import whose external ids the source no
 * longer lists. The two queries are handed to engine::WykonajPorownanie. The source query yields
 * the external ids of receipts and issues dated after the start date in the selected warehouses.
 * The CRM query pairs each MAGHEAD document with its IMPEKSP external id. For each pairing the
 * frame passes to archiwizuj, the document is deleted through IBSPUMH, logged, and reported as a
 * removed record once the deletions are committed.
 */
#include "phases/warehouse/removed_documents.h"

#include "db/error.h"
#include "db/query.h"
#include "engine/binder.h"
#include "engine/comparison.h"
#include "phases/master/warehouses.h"
#include "phases/source_system.h"
#include "phases/warehouse/document_headers.h"
#include "platform/cp1250.h"

#include <initializer_list>

namespace kerv::phases {

namespace {

constexpr const char* kEtykieta = "TThImport.UsunUsunieteNaglowki";

std::string tekstZrodla(const std::string& listaId) {
  // Each external id is the prefix followed by the source id, e.g. receipt 57 gives "PZ57", the
  // form the frame compares with IMPEKSP.IDOUT; issues count only when TYP_DOK_MAGAZYNOWEGO is
  // 'WZ'.
  return db::sqlLines({
      "Select * from (SELECT 'PZ' || PZ.ID IDZEW ",
      " FROM GM_PZ PZ ",
      "Left JOIN GM_FZ FZ ON FZ.ID = PZ.ID_FZ ",
      "WHERE PZ.DATA_WYSTAWIENIA > :LastImport ",
      "AND PZ.MAGNUM IN (" + listaId + ") ",
      "UNION ALL ",
      "SELECT 'WZ' || WZ.ID IDZEW ",
      "FROM GM_WZ WZ ",
      "WHERE WZ.DATA_WYSTAWIENIA > :LastImport ",
      "AND WZ.MAGNUM IN (" + listaId + ") ",
      "AND WZ.TYP_DOK_MAGAZYNOWEGO = 'WZ') ZEW ",
  });
}

// The CRM documents paired in IMPEKSP under the same table number on both sides, for this system
// and source version, dated after the start date; filtrTypow must be a non-empty parenthesised
// list, as the query ends with IN.
std::string tekstCrm(const std::string& filtrTypow) {
  const std::string tabela = std::to_string(kTabelaDokumentowWM);
  return db::sqlLines({
      " SELECT MH.ID, IE.IDOUT",
      " FROM MAGHEAD MH ",
      " INNER JOIN IMPEKSP IE ON (MH.ID = IE.IDLICZ) AND IE.IDTABELI = " + tabela + " AND IE.IDTABELIOUT = " + tabela,
      "   AND IE.IDSYSTEMOUT = :IDSYSTEMOUT ",
      "   AND IE.WERSJAZRODLA = :WERSJAZRODLA ",
      "   WHERE MH.DATA > :LASTIMPORT ",
      "   AND MH.IDTYPU in " + filtrTypow,
  });
}

}  // namespace

std::string FiltrTypowDokumentowWM(bool importDokumentowWM) {
  if (!importDokumentowWM) return {};
  return "( " + std::to_string(kTypWydania) + ", " + std::to_string(kTypPrzyjecia) + " )";
}

void UsunUsunieteNaglowki(engine::TKontekstImportu& k) {
  // Returning here when the option is off also keeps the empty list of FiltrTypowDokumentowWM out
  // of the CRM query.
  if (!k.Opcje.ImportDokumentowWM) return;
  // The frame reads the source through the thread's main source query, so that query must exist
  // before this phase runs.
  if (!k.ZapytanieZrodlowe) throw db::DbError("the main source query has not been created");

  engine::TOpisPorownania o;
  o.etykieta = kEtykieta;
  o.tytul = {utf8ToCp1250("Analiza usuniętych dokumentów magazynowych ..."), "  Pobieranie pozycji Kerv ..."};
  // An empty selection fails here, before anything is compared: it never empties the CRM.
  o.przygotujZrodlo = [&k](db::Query& q) {
    q.setSql(tekstZrodla(ListaIdMagazynow(k)));
    // Both sides are bound to the same start date k.DataOd, so they cover the same period.
    q.param("LastImport").setDateTime(k.DataOd);
  };
  o.pobieranieCrm = utf8ToCp1250("  Pobieranie nagłówków Velto ...");
  // Not limited to the selected warehouses: the documents of a warehouse
  // taken out of the selection are not in the source list and go.
  o.przygotujCrm = [&k](db::Query& q) {
    q.setSql(tekstCrm(FiltrTypowDokumentowWM(k.Opcje.ImportDokumentowWM)));
    q.param("WERSJAZRODLA").setInt(k.Opcje.WERSJAZRODLA);
    q.param("IDSYSTEMOUT").setInt(kIdSystemu);
    q.param("LASTIMPORT").setDateTime(k.DataOd);
  };
  o.kazdePowiazanieOsobno = true;
  o.budowanieDoArchiwizacji = "  Usuwanie pozycji ...";
  o.przedArchiwizacja = [&k] { k.Log.DodajLogSzczegolowy("(Id w Velto/ Id w Kerv)"); };
  // Deletes one CRM document by its id; the record reported after commit takes its source table
  // and id from the external id through TabelaDokumentuWM and IdZrodlaWM.
  o.archiwizuj = [&k](const engine::TPowiazanie& p) {
    engine::TWiazanie b(k.Crm.IBSPUMH, 1);
    b.i(p.idCrm);  // ID
    k.Crm.IBSPUMH.execute();
    const std::string szczegol = "UMH: ID=" + std::to_string(p.idCrm) + ", IDOUT=" + p.idZrodla;
    k.Log.DodajLogSzczegolowy(szczegol);
    k.Rekordy.ZglosPoZatwierdzeniu(engine::TRekord::Usuniety("source-gone")
                                       .Zrodlo(TabelaDokumentuWM(p.idZrodla), IdZrodlaWM(p.idZrodla))
                                       .Crm(p.idCrm)
                                       .Tekst(szczegol));
  };
  o.zatwierdzPrzedPodsumowaniem = true;
  o.podsumowanie = utf8ToCp1250("  Usunięto: ");
  o.podsumowanieJednostka = " pozycji";
  engine::WykonajPorownanie(k, *k.ZapytanieZrodlowe, k.Crm.QueryW, o);
}

}  // namespace kerv::phases
