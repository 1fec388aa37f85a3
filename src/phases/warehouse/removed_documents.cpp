#include "phases/warehouse/removed_documents.h"

#include "db/query.h"
#include "db/transaction.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/master/warehouses.h"
#include "phases/source_system.h"
#include "phases/warehouse/document_headers.h"
#include "platform/cp1250.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykieta = "TThImport.UsunUsunieteNaglowki";

struct Teksty {
  std::string tytul = utf8ToCp1250("Analiza usuniętych dokumentów magazynowych ...");
  std::string pobieranieKerv = "  Pobieranie pozycji Kerv ...";
  std::string pobieranieVelto = utf8ToCp1250("  Pobieranie nagłówków Velto ...");
  std::string rekordow = utf8ToCp1250("    rekordów: ");
  std::string usunieto = utf8ToCp1250("  Usunięto: ");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

std::string linie(std::initializer_list<std::string> l) {
  std::string s;
  for (const auto& x : l) {
    if (!s.empty()) s += "\r\n";
    s += x;
  }
  return s;
}

void ustawTekst(db::Query& q, const std::string& tekst) {
  if (q.sql() != tekst) q.setSql(tekst);
}

std::string tekstZrodla(const std::string& listaId) {
  return linie({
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

std::string tekstCrm(const std::string& filtrTypow) {
  const std::string tabela = std::to_string(kTabelaDokumentowWM);
  return linie({
      " SELECT MH.ID, IE.IDOUT",
      " FROM MAGHEAD MH ",
      " INNER JOIN IMPEKSP IE ON (MH.ID = IE.IDLICZ) AND IE.IDTABELI = " + tabela + " AND IE.IDTABELIOUT = " + tabela,
      "   AND IE.IDSYSTEMOUT = :IDSYSTEMOUT ",
      "   AND IE.WERSJAZRODLA = :WERSJAZRODLA ",
      "   WHERE MH.DATA > :LASTIMPORT ",
      "   AND MH.IDTYPU in " + filtrTypow,
  });
}

/// The external ids of the source documents of the window, upper-cased and sorted.
std::vector<std::string> dokumentyZrodla(TKontekstImportu& k) {
  db::Query& q = *k.ZapytanieZrodlowe;
  q.close();
  ustawTekst(q, tekstZrodla(ListaIdMagazynow(k)));
  q.param("LastImport").setDateTime(k.DataOd);
  engine::OtworzZapytanie(k, q, "    ", "");
  std::vector<std::string> lista;
  lista.reserve(q.rowCount());
  for (q.first(); !q.eof(); q.next()) lista.push_back(upperCase(q.fieldAt(0).asText()));
  std::sort(lista.begin(), lista.end());
  q.close();
  return lista;
}

/// The CRM documents of this import in the window: external id and CRM id, in query order.
std::vector<std::pair<std::string, std::int32_t>> dokumentyCrm(TKontekstImportu& k) {
  db::StartTransakcji(k.Crm.Transaction, kEtykieta);
  k.Log.DodajLog(teksty().pobieranieVelto);
  db::Query& q = k.Crm.QueryW;
  q.close();
  ustawTekst(q, tekstCrm(FiltrTypowDokumentowWM(k.Opcje.ImportDokumentowWM)));
  q.param("WERSJAZRODLA").setInt(k.Opcje.WERSJAZRODLA);
  q.param("IDSYSTEMOUT").setInt(kIdSystemu);
  q.param("LASTIMPORT").setDateTime(k.DataOd);
  k.Log.DodajLog("    - otwieranie zapytania");
  std::uint32_t t = tickCount();
  q.open();
  k.Log.DodajLog("    " + std::to_string(ticksSince(t)) + " ms");
  k.Log.DodajLog("    - pobieranie danych");
  t = tickCount();
  q.first();
  k.Log.DodajLog("    " + std::to_string(ticksSince(t)) + " ms");
  k.Log.DodajLog(teksty().rekordow + std::to_string(q.rowCount()));
  engine::PostepStart(k, 0, static_cast<std::int32_t>(q.rowCount()));
  k.Log.DodajLog("  Przetwarzanie danych ...");
  std::vector<std::pair<std::string, std::int32_t>> lista;
  lista.reserve(q.rowCount());
  for (; !q.eof(); q.next()) lista.emplace_back(q.fieldAt(1).asText(), q.fieldAt(0).asInt());
  q.close();
  db::CommitTransakcji(k.Crm.Transaction, kEtykieta);
  return lista;
}

void zglosBlad(TKontekstImportu& k, int numer, const std::exception& e) {
  db::RollbackTransakcji(k.Crm.Transaction, kEtykieta);
  k.Log.ZglosBlad(engine::TekstWyjatku(numer, e));
  k.Zatrzymaj();
}

}  // namespace

std::string FiltrTypowDokumentowWM(bool importDokumentowWM) {
  if (!importDokumentowWM) return {};
  return "( " + std::to_string(kTypWydania) + ", " + std::to_string(kTypPrzyjecia) + " )";
}

void UsunUsunieteNaglowki(TKontekstImportu& k) {
  if (!k.Opcje.ImportDokumentowWM) return;
  try {
    if (!k.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    k.Log.DodajLog(teksty().tytul);
    k.Log.DodajLog(teksty().pobieranieKerv);
    const std::vector<std::string> zrodlo = dokumentyZrodla(k);

    std::vector<std::pair<std::string, std::int32_t>> crm;
    try {
      crm = dokumentyCrm(k);
    } catch (const std::exception& e) {
      zglosBlad(k, 1, e);  // nothing deleted
      return;
    }

    k.Log.DodajLog("  Usuwanie pozycji ...");
    db::StartTransakcji(k.Crm.Transaction, kEtykieta);
    const std::uint32_t start = tickCount();
    k.Log.DodajLogSzczegolowy("(Id w Velto/ Id w Kerv)");
    std::int64_t usuniete = 0;
    for (const auto& [idZew, idCrm] : crm) {
      if (std::binary_search(zrodlo.begin(), zrodlo.end(), upperCase(idZew))) continue;
      engine::TWiazanie b(k.Crm.IBSPUMH, 1);
      b.i(idCrm);  // ID
      k.Crm.IBSPUMH.execute();
      k.Log.DodajLogSzczegolowy("UMH: ID=" + std::to_string(idCrm) + ", IDOUT=" + idZew);
      ++usuniete;
    }
    db::CommitTransakcji(k.Crm.Transaction, kEtykieta);
    k.Log.DodajLog("  " + std::to_string(ticksSince(start)) + " ms");
    k.Log.DodajLog(teksty().usunieto + std::to_string(usuniete) + " pozycji");
  } catch (const std::exception& e) {
    // The deletions of this call go back with the rest.
    zglosBlad(k, 2, e);
  }
}

}  // namespace kerv::phases
