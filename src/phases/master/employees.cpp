#include "phases/master/employees.h"

#include "db/error.h"
#include "engine/toolkit.h"
#include "platform/cp1250.h"

#include <stdexcept>

namespace kerv::phases {

namespace {

/// The phase's fixed texts in CP1250.
struct Teksty {
  std::string kojarzenie = utf8ToCp1250("Kojarzenie pracowników i operatorów ...");
  std::string polaczono = utf8ToCp1250("Połączono: ");
  std::string naglowek = "Operator:  id Kerv/ id kontaktu Kerv/ NAZWA/ id Velto";
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

int kolumna(const db::Query& q, const char* nazwa) {
  const int i = q.fieldIndex(nazwa);
  if (i < 0) throw db::DbError(std::string("the employee query has no column ") + nazwa, 0, q.sql());
  return i;
}

}  // namespace

std::string ZapytaniePracownikow() {
  return "Select K.ID, K.CONTACT_ID, K.IMIE_PIERWSZE || ' ' || K.NAZWISKO IMIENAZWISKO, K.NAZWA_WYSWIETLANA \r\n"
         "from R3_CONTACTS_WORKERS K WHERE K.CONTACT_ID > 0 \r\n"
         "Order by NAZWISKO";
}

void KojarzPracownikow(engine::TKontekstImportu& k) {
  if (!k.ZapytaniePracownikow) throw std::logic_error("the employee query has not been created for this run");
  const Teksty& t = teksty();
  std::int64_t polaczonych = 0;
  std::size_t ID = 0, CONTACT_ID = 0, IMIENAZWISKO = 0;

  engine::TOpisFazy o;
  o.etykieta = "TThImp.KojarzPracownikow";
  o.tytul = t.kojarzenie;
  // Read straight through: no runner lines, no progress, no stop test. Each
  // operator search commits or rolls back its own work, so the frame starts no
  // transaction; a failing row ends the phase after its summary line.
  o.zapytanieBezposrednio = true;
  o.startujTransakcje = false;
  o.wierszeMimoZatrzymania = true;
  o.bladWierszaZamyka = true;
  o.listaCache = kListaPracownikow;
  o.przygotuj = [](db::Query& q) {
    q.close();
    q.setSql(ZapytaniePracownikow());
  };
  o.poOtwarciu = [&] {
    const db::Query& q = *k.ZapytaniePracownikow;
    ID = static_cast<std::size_t>(kolumna(q, "ID"));
    CONTACT_ID = static_cast<std::size_t>(kolumna(q, "CONTACT_ID"));
    IMIENAZWISKO = static_cast<std::size_t>(kolumna(q, "IMIENAZWISKO"));
    k.Log.DodajLogSzczegolowy(t.naglowek);
  };
  o.podsumowanie = [&](const engine::TWynikFazy&) { k.Log.DodajLog(t.polaczono + std::to_string(polaczonych)); };

  engine::WykonajFaze(k, *k.ZapytaniePracownikow, o, [&](db::Query& q) {
    const std::string nazwa = q.fieldAt(IMIENAZWISKO).asText();
    const std::int32_t operatorCrm = k.Crm.SzukajOperatora(nazwa, "");
    if (operatorCrm > 0) ++polaczonych;
    k.Log.DodajLogSzczegolowy("Operator: " + q.fieldAt(ID).asText() + "/" + q.fieldAt(CONTACT_ID).asText() + "/" +
                              nazwa + "/" + std::to_string(operatorCrm));
    k.Cache.Dodaj(kListaPracownikow, q.fieldAt(ID).asInt64(), operatorCrm);
  });
}

}  // namespace kerv::phases
