#include "phases/master/warehouses.h"

#include "db/stored_proc.h"
#include "db/transaction.h"
#include "engine/toolkit.h"
#include "platform/cp1250.h"

#include <algorithm>
#include <memory>

namespace kerv::phases {

namespace {

const char* const kEtykieta = "TThImp.ImportujMagazyny";

const char* const kZapytanie =
    "SELECT M.ID, M.NUMER, M.NAZWA\r\n"
    "FROM GM_MAGAZYNY M\r\n"
    "WHERE M.ARCHIWALNY = 0\r\n"
    "ORDER BY M.NUMER";

/// The pseudo-warehouse that an empty configuration adds: "all warehouses".
const char* const kWszystkie = "Wszystkie";

/// The phase's fixed texts in CP1250.
struct Teksty {
  std::string import = utf8ToCp1250("Import magazynów...");
  std::string nieOdnaleziono = utf8ToCp1250("Nie odnaleziono wszystkich wybranych magazynów");
  std::string nieaktywny = utf8ToCp1250(
      "Być może jeden z podanych magazynów jest nieaktywny - taki magazyn należy wyłączyć z importu");
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

bool mniejszy(const std::string& a, std::string_view b) { return compareText(a, b) < 0; }

bool wymagaCudzyslowu(std::string_view s) {
  if (s.empty()) return true;
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"';
  });
}

/// Finds or creates the dictionary entry of the warehouse and brings its INFOSTRING up to date.
std::int32_t pozycjaSlownika(engine::TKontekstImportu& k, const TMagazyn& m) {
  db::StoredProc& sp = k.Crm.IBSPSL;
  sp.input(0).setInt(kTypSlownikaMagazyny);              // AIDTYPU
  sp.input(1).setText(cut(upperCase(m.nazwa), 80));      // ANAZWA
  sp.input(2).setInt(k.Opcje.IDODDZIALU);                // AIDODDZIALU
  sp.input(3).setInt(k.Opcje.IDOPERATORA);               // AIDOPERATORA
  sp.execute();
  const std::int32_t aid = sp.output("AID").asInt();
  db::Query& u = k.Crm.UpdateSlownik;
  u.param("ID").setInt(aid);
  u.param("INFOSTRING").setText(cut(upperCase(m.numer), 80));
  u.execute();
  return aid;
}

}  // namespace

void TMagazyny::Dodaj(std::string_view nazwa, std::int32_t id) {
  auto it = std::lower_bound(pary_.begin(), pary_.end(), nazwa,
                             [](const auto& para, std::string_view n) { return mniejszy(para.first, n); });
  if (it != pary_.end() && sameText(it->first, nazwa)) return;
  pary_.emplace(it, std::string(nazwa), id);
}

std::string TMagazyny::ListaId() const {
  std::string s;
  for (const auto& [nazwa, id] : pary_) {
    if (!s.empty()) s.push_back(',');
    s += std::to_string(id);
  }
  return s;
}

std::string TMagazyny::ListaNazw() const {
  std::string s;
  bool pierwsza = true;
  for (const auto& [nazwa, id] : pary_) {
    if (!pierwsza) s.push_back(',');
    pierwsza = false;
    if (!wymagaCudzyslowu(nazwa)) {
      s += nazwa;
      continue;
    }
    s.push_back('"');
    for (char c : nazwa) {
      if (c == '"') s.push_back('"');
      s.push_back(c);
    }
    s.push_back('"');
  }
  return s;
}

std::vector<std::string> NumeryMagazynow(std::string_view magazynDef) {
  std::string t = trim(magazynDef);
  if (t == ",") t.clear();
  std::vector<std::string> lista;
  auto dodaj = [&lista](std::string item) {
    auto it = std::lower_bound(lista.begin(), lista.end(), item,
                               [](const std::string& a, const std::string& b) { return mniejszy(a, b); });
    if (it != lista.end() && sameText(*it, item)) return;
    lista.insert(it, std::move(item));
  };
  const std::size_t n = t.size();
  std::size_t i = 0;
  // Control characters count as blanks here, so every round consumes something.
  auto pomin = [&] {
    while (i < n && static_cast<unsigned char>(t[i]) <= 32) ++i;
  };
  pomin();
  while (i < n) {
    std::string item;
    if (t[i] == '"') {
      ++i;
      while (i < n) {
        if (t[i] == '"') {
          if (i + 1 < n && t[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(t[i++]);
      }
    } else {
      while (i < n && t[i] != ',' && static_cast<unsigned char>(t[i]) > 32) item.push_back(t[i++]);
    }
    dodaj(std::move(item));
    pomin();
    if (i < n && t[i] == ',') {
      ++i;
      pomin();
    }
  }
  return lista;
}

void ImportujMagazyny(engine::TKontekstImportu& k) {
  TMagazyn m;
  bool wWierszu = false;  // an error names the warehouse being handled
  std::vector<std::string> konfiguracja;
  std::shared_ptr<TMagazyny> wybrane;
  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  o.bledyFazyZglaszaFaza = true;
  o.tytul = teksty().import;
  o.poczatek = [&] {
    konfiguracja = NumeryMagazynow(k.Opcje.MAGAZYNDEF);
    wybrane = std::make_shared<TMagazyny>();
    k.Magazyny = wybrane;
  };
  o.przygotuj = [](db::Query& q) {
    q.close();
    q.setSql(kZapytanie);
  };
  o.poBledzie = [&] {
    if (wWierszu) k.Log.DodajLogSzczegolowy(m.nazwa);
  };
  // Every configured warehouse must be among the active ones.
  o.poWierszach = [&] {
    if (konfiguracja.empty() || static_cast<std::int32_t>(konfiguracja.size()) == wybrane->Ilosc()) return true;
    k.Log.DodajLog(teksty().nieOdnaleziono);
    k.Log.DodajLog(teksty().nieaktywny);
    k.Zatrzymaj();
    return false;
  };
  o.podsumowanie = [&k](const engine::TWynikFazy&) {
    k.Log.DodajLog("Stany: " + std::to_string(k.Magazyny->Ilosc()) + " : " + k.Magazyny->ListaNazw());
  };
  o.listaCache = kListaMagazynow;
  engine::WykonajFaze(k, k.Zrodlo.quPytanie, o, [&](const db::Query& q) {
    wWierszu = true;
    m.id = q.field("ID").asInt();
    m.numer = trim(q.field("NUMER").asText());
    m.nazwa = trim(q.field("NAZWA").asText());

    std::int32_t idSlownika = -1;
    if (!k.Cache.Znajdz(kListaMagazynow, m.id, idSlownika)) {
      idSlownika = pozycjaSlownika(k, m);
      k.Cache.Dodaj(kListaMagazynow, m.id, idSlownika);
    }

    if (konfiguracja.empty()) {
      wybrane->Dodaj(m.nazwa, m.id);
      wybrane->Dodaj(kWszystkie, 0);
    } else if (idSlownika > 0 &&
               std::binary_search(konfiguracja.begin(), konfiguracja.end(), m.numer,
                                  [](const std::string& a, const std::string& b) { return mniejszy(a, b); })) {
      wybrane->Dodaj(m.nazwa, m.id);
    }
    wWierszu = false;
  });
}

const TMagazyny& WybraneMagazyny(const engine::TKontekstImportu& k) {
  if (!k.Magazyny)
    throw TBrakMagazynow(
        utf8ToCp1250("Brak wybranych magazynów: import magazynów nie został wykonany w tym przebiegu "
                     "(włącz import towarów, stanów lub dokumentów)"));
  return *k.Magazyny;
}

std::string ListaIdMagazynow(const engine::TKontekstImportu& k) {
  const TMagazyny& m = WybraneMagazyny(k);
  if (m.Ilosc() == 0)
    throw TBrakMagazynow(utf8ToCp1250("Brak wybranych magazynów: źródło nie ma aktywnych magazynów"));
  return m.ListaId();
}

}  // namespace kerv::phases
