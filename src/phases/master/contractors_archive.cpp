#include "phases/master/contractors_archive.h"

#include "db/error.h"
#include "engine/comparison.h"
#include "phases/master/contractors.h"
#include "phases/source_system.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"

namespace kerv::phases {

namespace {

constexpr const char* kEtykieta = "TThImp.OznaczArchiwalnychKontrahentow";
constexpr const char* kKoniecWiersza = "\r\n";

/// The phase's fixed texts in CP1250.
struct Teksty {
  std::string analiza = utf8ToCp1250("Analiza usuniętych kontrahentów ...");
  std::string pobieranieZrodla = utf8ToCp1250("  Pobieranie kontrahentów Kerv SQL ...");
  std::string pobieranieCrm = utf8ToCp1250("  Pobieranie kontrahentów Velto ...");
  std::string wspolni = utf8ToCp1250("  Budowanie listy wspólnych kontrahentów");
  std::string doArchiwizacji = utf8ToCp1250("  Budowanie listy kontrahentów do archiwizacji");
  std::string archiwizuje = utf8ToCp1250("    Archiwizuję: ");
  std::string dokonano = utf8ToCp1250("  Dokonano archiwizacji: ");
  std::string kontrahentow = utf8ToCp1250(" kontrahentów");
  std::string temat = "Archiwizacja kontrahenta";
  std::string opiekun = utf8ToCp1250("Podczas wykonywania importu, dokonano archiwizacji następującego kontrahenta:");
  std::string admin = utf8ToCp1250("Dokonano archiwizacji następujących kontrahentów:");
  std::string kolumny = utf8ToCp1250("Id Velto/Skrót nazwy/Id Kerv/Kod Kerv SQL");
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// The pairing conditions shared by the pairings and the details query.
std::string warunkiPowiazania() {
  const std::string tabela = std::to_string(kTabelaKontrahentow);
  return " FROM KONTRAHENT K \r\n"
         " INNER JOIN IMPEKSP IE ON (K.ID = IE.IDLICZ) \r\n"
         " WHERE IE.IDTABELI = " + tabela + " AND IE.IDTABELIOUT = " + tabela + " \r\n"
         "   AND IE.IDSYSTEMOUT = :IDSYSTEMOUT \r\n"
         "   AND IE.WERSJAZRODLA = :WERSJAZRODLA \r\n";
}

void parametryPowiazania(db::Query& q, const db::TOpcjeGImp& o) {
  q.param("IDSYSTEMOUT").setInt(kIdSystemu);
  q.param("WERSJAZRODLA").setInt(o.WERSJAZRODLA);
}

/// Sends one message "Archiwizacja kontrahenta" (to an operator or to a group) in the CRM write transaction.
void wiadomosc(engine::TKontekstImportu& k, int adresat, int grupa, const std::string& tresc) {
  k.Crm.DodajWiadomosc(-1, 1, adresat, grupa, 0, DateTime::now(), -1, teksty().temat, tresc, -1, 0);
}

}  // namespace

void OznaczArchiwalnychKontrahentow(engine::TKontekstImportu& k) {
  const db::TOpcjeGImp& opcje = k.Opcje;
  if (!opcje.ArchiwizacjaKontrahentow) return;
  if (!k.ZapytanieZrodlowe) throw db::DbError("the main source query has not been created");
  const bool opiekun = opcje.ArchiwizacjaPowiadomOpiekuna;
  const bool admin = opcje.ArchiwizacjaPowiadomAdmina;
  db::Query& q = k.Crm.QueryW;
  std::string raport;  // the lines of the archived contractors, for the administrators

  engine::TOpisPorownania o;
  o.etykieta = kEtykieta;
  o.tytul = {teksty().analiza, teksty().pobieranieZrodla};
  o.przygotujZrodlo = [](db::Query& z) { z.setSql(" select K.ID FROM R3_CONTACTS K \r\n"); };
  o.pobieranieCrm = teksty().pobieranieCrm;
  o.przygotujCrm = [&opcje](db::Query& p) {
    const std::string tabela = std::to_string(kTabelaKontrahentow);
    p.setSql(" SELECT K.ID, IE.IDOUT \r\n" + warunkiPowiazania() +
             "   AND K.USUNIETY = 0 AND K.ARC = 0 \r\n"
             "   AND NOT EXISTS (SELECT * FROM IMPEKSP IE2 WHERE K.ID = IE2.IDLICZ AND IE2.IDTABELI = " + tabela +
             " AND IE2.IDTABELIOUT = " + tabela +
             " AND (IE2.IDSYSTEMOUT <> :IDSYSTEMOUT OR IE2.WERSJAZRODLA <> :WERSJAZRODLA) )\r\n");
    parametryPowiazania(p, opcje);
  };
  o.budowanieWspolnych = teksty().wspolni;
  o.budowanieDoArchiwizacji = teksty().doArchiwizacji;
  o.przedArchiwizacja = [&] {
    // The row of the pairing being archived: a contractor with several
    // vanished pairings is reported with each of its source ids.
    q.close();
    q.setSql(" SELECT K.IDMANAGERA, K.SKROTNAZWY, K.PELNANAZWA, CAST(IE.IDOUT AS INTEGER) AS IDOUT, IE.NUMERDOK \r\n" +
             warunkiPowiazania() +
             "   AND K.ID = :ID \r\n"
             "   AND IE.IDOUT = :IDOUT \r\n");
    parametryPowiazania(q, opcje);
    raport.clear();
  };
  o.archiwizuj = [&](const engine::TPowiazanie& p) {
    q.close();
    q.param("ID").setInt(p.idCrm);
    q.param("IDOUT").setText(p.idZrodla);
    q.open();
    // Without a row the fields read as empty texts and 0, and the contractor is archived all the same.
    const bool jest = !q.eof();
    const std::int32_t idManagera = jest ? q.field("IDMANAGERA").asInt() : 0;
    if (opiekun || admin) {
      const std::string linia = std::to_string(p.idCrm) + "/" + (jest ? trim(q.field("SKROTNAZWY").asText()) : "") +
                                "/" + (jest ? trim(q.field("IDOUT").asText()) : "") + "/" +
                                (jest ? trim(q.field("NUMERDOK").asText()) : "");
      if (admin) raport += (raport.empty() ? "" : kKoniecWiersza) + linia;
      if (opiekun)
        wiadomosc(k, idManagera, -1, teksty().opiekun + kKoniecWiersza + teksty().kolumny + kKoniecWiersza + linia);
    }
    db::StoredProc& sp = k.Crm.IBSPAK;
    sp.input("ID").setInt(p.idCrm);
    sp.execute();
    k.Log.DodajLogSzczegolowy(teksty().archiwizuje + std::to_string(p.idCrm));
    k.Rekordy.ZglosPoZatwierdzeniu(engine::TRekord::Zarchiwizowany("source-gone")
                                       .Zrodlo("R3_CONTACTS", p.idZrodla)
                                       .Crm(p.idCrm)
                                       .Nazwa(jest ? trim(q.field("SKROTNAZWY").asText()) : std::string())
                                       .Tekst(trim(teksty().archiwizuje) + " " + std::to_string(p.idCrm)));
  };
  o.poArchiwizacji = [&](std::int64_t zarchiwizowanych) {
    q.close();
    const int grupa = k.Crm.GetIRes("SELECT WARTINTEGER FROM PARAMETRY WHERE NAME = 'C_KNF_GRUPA_ADMIN'", -1);
    if (grupa > 0 && admin && zarchiwizowanych > 0)
      wiadomosc(k, -1, grupa, teksty().admin + kKoniecWiersza + teksty().kolumny + kKoniecWiersza + raport);
  };
  o.podsumowanie = teksty().dokonano;
  o.podsumowanieJednostka = teksty().kontrahentow;
  engine::WykonajPorownanie(k, *k.ZapytanieZrodlowe, q, o);
}

}  // namespace kerv::phases
