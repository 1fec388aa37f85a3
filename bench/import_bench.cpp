// A whole import of generated sample data, run twice through kerv-import-worker
// as the host runs it (a first run into an empty CRM, then a repeated run that
// finds everything unchanged), beside the bare procedure loops of every phase
// that calls a CRM procedure per row (goods, pictures and descriptions, stock,
// contractors, contact persons, invoice headers, invoice items, payments,
// warehouse document headers and items), over the same rows in the same
// process run. The bare loops run in run order on a CRM of their own with the
// options of the runs' configuration, each reading its records beforehand and
// timing only the procedure calls, committed as the phase commits them: into
// an empty table, then the same records again; the CRM ids the first calls
// return go to the mapping cache for the later loops, as the phases leave them.
// Prints one table per scale: rows per second per phase for both runs, the
// bare loop's rows per second and the ratio ("-" for a phase without a bare
// loop); on a last row the whole import's seconds, the floor (the seconds of
// every bare loop over its phase's rows) and their ratio; and the worker's
// peak resident memory.
//
//   bench_import [SCALE...]      default: $KERV_BENCH_SCALES, else 10
//
// $KERV_BENCH_DIR keeps the databases and run logs in that folder instead of a
// temporary one removed at the end.
#include "bare_loops.h"
#include "whole_import.h"
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/run/known_phases.h"
#include "phases/goods/goods.h"
#include "phases/goods/pictures.h"
#include "phases/goods/stock.h"
#include "phases/master/contacts.h"
#include "phases/master/contractors.h"
#include "phases/master/warehouses.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_headers.h"
#include "phases/trade/invoice_items.h"
#include "phases/trade/invoice_kinds.h"
#include "phases/trade/payments.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kerv;
using bench::Bazy;
using bench::FazaPrzebiegu;
using bench::Przebieg;
using bench::Zegar;
using bench::liczba;
using bench::przygotuj;
using bench::sekundyOd;
using bench::uruchom;

/// The worker's modules on a CRM of their own, with the options of the sample configuration.
struct Gole {
  fs::path katalog;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zr;
  db::TOpcjeGImp opcje;
  std::unique_ptr<engine::TKontekstImportu> k;

  Gole(const Bazy& b) : katalog(b.katalog) {
    host::createCrmDatabase((katalog / "crm-bare.fdb").string());
    crm = std::make_unique<db::TDMIW>(db::CrmLocation{"", katalog.string() + "/", "crm-bare.fdb"},
                                      [](const std::string&, const std::string&) {});
    crm->Utworz();
    zr = std::make_unique<db::TDMImport>(*crm, false, [](const std::string&, const std::string&) {});
    // The options the runs had: the sample configuration's KONFIMPORT row.
    {
      auto konf = host::openDatabase(b.crm, 1, {});
      db::Transaction t(*konf);
      db::Query q(*konf, t, "select * from KONFIMPORT where IDKONFIMPORT = :ID");
      q.param("ID").setInt(b.idKonfiguracji);
      q.open();
      if (q.eof()) throw std::runtime_error("the sample configuration is missing");
      db::WczytajKonfiguracje(opcje, q);
    }
    opcje.IdKonfImport = b.idKonfiguracji;
    zr->PolaczZrodlo(opcje);
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    k->DataOd = engine::WyznaczDataOd(opcje.OKRESANALIZY, DateTime::today());
    phases::ImportujMagazyny(*k);
    if (k->Zatrzymano()) throw std::runtime_error("the warehouses phase stopped");
  }
  ~Gole() {
    k.reset();
    zr.reset();
    crm.reset();
  }

  /// Calls `zapisz` for every record, committing every `naCommit` calls as the
  /// phases do (0: once at the end); rows per second.
  template <class R, class F>
  double petla(const std::vector<R>& rekordy, F zapisz, std::size_t naCommit = 2000) {
    return static_cast<double>(rekordy.size()) / bench::PetlaWywolan(crm->Transaction, rekordy, zapisz, naCommit);
  }
};

/// Bare loop rates of one phase: into an empty table, then the same rows again.
struct Tempo {
  double pierwszy = 0, ponowny = 0;
};

/// The same records through `zapisz` twice: into an empty table, then again.
template <class R, class F>
Tempo dwaRazy(Gole& g, const std::vector<R>& rekordy, F zapisz, std::size_t naCommit = 2000) {
  Tempo w;
  w.pierwszy = g.petla(rekordy, zapisz, naCommit);
  w.ponowny = g.petla(rekordy, zapisz, naCommit);
  return w;
}

/// dwaRazy for a phase whose accepted records later phases find in cache list
/// `lista`: `paruj(rekord, wynik)` pairs them after each call of the first
/// pass, and the list is sorted before the second, as the phase leaves it.
template <class R, class F, class P>
Tempo dwaRazyZParami(Gole& g, const std::vector<R>& rekordy, F zapisz, int lista, P paruj) {
  Tempo w;
  w.pierwszy = g.petla(rekordy, [&](const R& r) { paruj(r, zapisz(r)); });
  g.k->Cache.UstawSortowanie(lista, true);
  w.ponowny = g.petla(rekordy, zapisz);
  return w;
}

/// SP_IMPORTUJTOWAR with the records the goods phase would send (VAT rates
/// read once); the returned ids go to the mapping cache, as the phase does.
Tempo goleTowary(Gole& g) {
  std::unordered_map<std::int32_t, std::string> stawki;
  {
    db::Transaction t(g.zr->dbKonfigKervSQL);
    db::Query q(g.zr->dbKonfigKervSQL, t, "SELECT ID, WARTOSC FROM STAWKI");
    for (q.open(); !q.eof(); q.next()) stawki[q.fieldAt(0).asInt()] = q.fieldAt(1).asText() + "%";
  }
  std::vector<phases::TTowar> rekordy;
  std::vector<std::int64_t> id;
  {
    db::Transaction t(g.zr->dbKervSQL);
    db::Query q(g.zr->dbKervSQL, t,
                phases::TekstZapytaniaTowarow(g.opcje, phases::ListaIdMagazynow(*g.k), false));
    q.open();
    const phases::TKolumnyTowaru kol(q);
    for (; !q.eof(); q.next()) {
      phases::TTowar& r = rekordy.emplace_back();
      r.Resetuj(g.opcje);
      phases::WypelnijTowar(r, q, kol, g.opcje);
      auto s = stawki.find(q.fieldAt(kol.stawkaVat).asInt());
      if (s != stawki.end()) r.Vat = s->second;
      id.push_back(q.fieldAt(kol.id).asInt64());
    }
  }
  std::size_t i = 0;
  return dwaRazyZParami(
      g, rekordy, [&](const phases::TTowar& r) { return phases::ZapiszTowar(g.crm->IBSPTW, r, g.opcje); }, 0,
      [&](const phases::TTowar&, const phases::TWynikTowaru& x) {
        if (x.akcja >= 0 && x.akcja < 3) g.k->Cache.Dodaj(0, id[i], x.idTowaru);
        ++i;
      });
}

/// SP_IMPORTUJTOWARYZDJECIA with what the pictures phase would send, the
/// goods from the cache, in one transaction as the phase has it; the update
/// mask the phase keeps in the run's options goes along, and stays.
Tempo goleZdjecia(Gole& g) {
  if (!g.opcje.ImportZdjec && !g.opcje.ImportOpisow) return {};
  g.opcje.OPCJEAKTUALIZACJI =
      phases::MaskaAktualizacjiZdjec(g.opcje.OPCJEAKTUALIZACJI, g.opcje.ImportZdjec, g.opcje.ImportOpisow);
  g.k->Opcje.OPCJEAKTUALIZACJI = g.opcje.OPCJEAKTUALIZACJI;
  const std::vector<phases::TTowarOpis> rekordy = bench::RekordyZdjecIOpisow(*g.k);
  return dwaRazy(
      g, rekordy, [&](const phases::TTowarOpis& r) { phases::ZapiszZdjecieIOpis(g.crm->IBSPTZ, r, g.opcje); }, 0);
}

/// SP_IMPORTUJSTANYMAG2 with the records the stock phase would send, the goods in the CRM.
Tempo goleStany(Gole& g) {
  std::vector<phases::TStanMag> rekordy;
  {
    db::Transaction t(g.zr->dbKervSQL);
    db::Query q(g.zr->dbKervSQL, t, phases::TekstZapytaniaStanow(phases::ListaIdMagazynow(*g.k), false));
    q.open();
    const phases::TKolumnyStanu kol(q);
    for (; !q.eof(); q.next()) {
      phases::TStanMag& r = rekordy.emplace_back();
      phases::WypelnijStan(r, q, kol);
      g.k->Cache.Znajdz(0, q.fieldAt(kol.idTowaru).asInt64(), r.IdTowaru);
      g.k->Cache.Znajdz(phases::kListaMagazynow, q.fieldAt(kol.magnum).asInt64(), r.IdMagazynu);
    }
  }
  return dwaRazy(g, rekordy, [&](const phases::TStanMag& r) { phases::ZapiszStan(g.crm->IBSPSM2, r, g.opcje); });
}

/// SP_IMPORTUJKONTRAHENTA with the records the contractors phase would send.
Tempo goleKontrahenci(Gole& g) {
  std::vector<phases::TKontrahent> rekordy;
  {
    db::Transaction t(g.zr->dbKervSQL);
    db::Query q(g.zr->dbKervSQL, t, phases::ZapytanieKontrahentow(false));
    q.open();
    const phases::TKolumnyKontrahenta kol(q);
    for (; !q.eof(); q.next()) phases::WypelnijKontrahenta(rekordy.emplace_back(), q, kol, g.opcje);
  }
  return dwaRazyZParami(
      g, rekordy, [&](const phases::TKontrahent& r) { return phases::ZapiszKontrahenta(g.crm->IBSPKH, r, g.opcje); },
      phases::kListaKontrahentow, [&](const phases::TKontrahent& r, const phases::TWynikKontrahenta& x) {
        const bool przyjety = x.akcja == phases::AKCJA_NOWY || x.akcja == phases::AKCJA_ZAKTUALIZOWANY ||
                              x.akcja == phases::AKCJA_BEZ_ZMIAN;
        if (przyjety && x.id > 0) g.k->Cache.Dodaj(phases::kListaKontrahentow, std::stoll(r.IdZrodla), x.id);
      });
}

/// SP_IMPORTKONTAKTY with the persons the contacts phase would send.
Tempo goleKontakty(Gole& g) {
  const std::vector<phases::TKontakt> rekordy = bench::RekordyKontaktow(*g.k);
  phases::PrzygotujImportKontaktow(g.crm->IBSP);
  return dwaRazy(g, rekordy, [&](const phases::TKontakt& r) { phases::ZapiszKontakt(g.crm->IBSP, r, g.opcje); });
}

/// SP_IMPORTUJFAKHEAD with the headers the headers phase would send (the
/// receipts' contractor looked up first, as the phase does); the accepted
/// ones go to cache list 2 for the items and payments.
Tempo goleNaglowkiFaktur(Gole& g) {
  g.k->IdKontrahentaDomyslnego = phases::ZnajdzKontrahentaDomyslnego(*g.k, g.opcje.DomyslnySkrotKontrahenta());
  const std::vector<phases::TFakHead> rekordy = bench::RekordyNaglowkowFaktur(*g.k);
  auto zapisz = [&](const phases::TFakHead& r) {
    return phases::ZapiszNaglowekFaktury(g.crm->IBSPFH, phases::kIdSystemu, g.opcje, r);
  };
  return dwaRazyZParami(g, rekordy, zapisz, phases::kListaFaktur,
                        [&](const phases::TFakHead& r, const phases::TWynikFaktury& x) {
                          if (x.akcja == phases::FH_DODANA || x.akcja == phases::FH_BEZ_ZMIAN ||
                              x.akcja == phases::FH_ZAKTUALIZOWANA)
                            g.k->Cache.Dodaj(phases::kListaFaktur, std::stoll(r.IdFakturyZew), x.id);
                        });
}

/// SP_IMPORTUJFAKDETAIL with the lines of the headers in cache list 2.
Tempo golePozycjeFaktur(Gole& g) {
  const std::vector<phases::TFakDetail> rekordy = bench::RekordyPozycjiFaktur(*g.k);
  return dwaRazy(g, rekordy, [&](const phases::TFakDetail& r) {
    phases::ZapiszPozycjeFaktury(g.crm->IBSPFD, phases::kIdSystemu, g.opcje, r);
  });
}

/// SP_IMPORTUJFAKWPLATY with the payments the payments phase would send.
Tempo goleWplaty(Gole& g) {
  const std::vector<phases::TFakWplaty> rekordy = bench::RekordyWplat(*g.k);
  return dwaRazy(g, rekordy, [&](const phases::TFakWplaty& r) {
    phases::ZapiszWplateFaktury(g.crm->IBSPFW, phases::kIdSystemu, g.opcje, r);
  });
}

/// SP_IMPORTUJMAGHEAD with the warehouse documents the headers phase would
/// send; the accepted ones go to cache list 12 for the items.
Tempo goleNaglowkiWM(Gole& g) {
  const std::vector<phases::TMagHead> rekordy = bench::RekordyNaglowkowWM(*g.k);
  auto zapisz = [&](const phases::TMagHead& r) {
    return phases::ZapiszNaglowekWM(g.crm->IBSPMH, phases::kIdSystemu, g.opcje, r);
  };
  return dwaRazyZParami(g, rekordy, zapisz, phases::kListaDokumentowWM,
                        [&](const phases::TMagHead& r, const phases::TWynikNaglowkaWM& x) {
                          if (x.akcja >= phases::MH_NOWY && x.akcja <= phases::MH_ZMIENIONY2)
                            g.k->Cache.DodajTekst(phases::kListaDokumentowWM, r.DokumentZew, x.idDokumentu);
                        });
}

/// SP_IMPORTUJMAGDETAIL with the items of the documents in cache list 12.
Tempo golePozycjeWM(Gole& g) {
  const std::vector<phases::TMagDetail> rekordy = bench::RekordyPozycjiWM(*g.k);
  return dwaRazy(g, rekordy, [&](const phases::TMagDetail& r) {
    phases::ZapiszPozycjeWM(g.crm->IBSPMD, phases::kIdSystemu, g.opcje, r);
  });
}

double tempoFazy(const FazaPrzebiegu& f) { return f.sekundy > 0 ? static_cast<double>(f.wiersze) / f.sekundy : 0; }

void tabela(double skala, const Przebieg& p1, const Przebieg& p2, const std::map<std::string, Tempo>& gole) {
  std::printf("\nWhole import, sample data scale %g, seed 1: rows per second (figures within about 20%%: the machine "
              "is shared)\n",
              skala);
  std::printf("%-30s %9s | %9s %9s %6s | %9s %9s %6s\n", "phase", "rows", "first", "bare", "ratio", "repeated",
              "bare", "ratio");
  for (std::size_t i = 0; i < p1.fazy.size(); ++i) {
    const FazaPrzebiegu& a = p1.fazy[i];
    const FazaPrzebiegu* b = nullptr;
    for (const auto& f : p2.fazy)
      if (f.nazwa == a.nazwa) b = &f;
    auto it = gole.find(a.nazwa);
    const double ta = tempoFazy(a), tb = b ? tempoFazy(*b) : 0;
    auto pole = [](double v) { return v > 0 ? liczba(v) : std::string("-"); };
    auto iloraz = [](double faza, double gol) { return faza > 0 && gol > 0 ? liczba(faza / gol, 2) : std::string("-"); };
    const double ga = it != gole.end() ? it->second.pierwszy : 0, gb = it != gole.end() ? it->second.ponowny : 0;
    std::printf("%-30s %9lld | %9s %9s %6s | %9s %9s %6s\n", a.nazwa.c_str(), a.wiersze, pole(ta).c_str(),
                pole(ga).c_str(), iloraz(ta, ga).c_str(), pole(tb).c_str(), pole(gb).c_str(), iloraz(tb, gb).c_str());
  }
  // The floor: what the bare loops take for the rows of every phase that has
  // one; the whole import against it, both runs from kerv-import's start of
  // the run to its summary.
  double podloga1 = 0, podloga2 = 0;
  for (const FazaPrzebiegu& a : p1.fazy) {
    auto it = gole.find(a.nazwa);
    if (it == gole.end() || a.wiersze == 0) continue;
    if (it->second.pierwszy > 0) podloga1 += static_cast<double>(a.wiersze) / it->second.pierwszy;
    if (it->second.ponowny > 0) podloga2 += static_cast<double>(a.wiersze) / it->second.ponowny;
  }
  auto sek = [](double v) { return v > 0 ? liczba(v, 1) + " s" : std::string("-"); };
  auto razy = [](double a, double b) { return a > 0 && b > 0 ? liczba(a / b, 2) : std::string("-"); };
  std::printf("%-30s %9s | %9s %9s %6s | %9s %9s %6s\n", "whole import / floor", "", sek(p1.sekundy).c_str(),
              sek(podloga1).c_str(), razy(p1.sekundy, podloga1).c_str(), sek(p2.sekundy).c_str(),
              sek(podloga2).c_str(), razy(p2.sekundy, podloga2).c_str());
  auto mb = [](long kb) { return kb > 0 ? liczba(static_cast<double>(kb) / 1024.0, 0) + " MB" : std::string("?"); };
  std::printf("worker peak memory (VmHWM): first run %s, repeated run %s\n", mb(p1.szczytKb).c_str(),
              mb(p2.szczytKb).c_str());
  std::fflush(stdout);
}

void skala(const fs::path& katalog, double s) {
  const Bazy b = przygotuj(katalog, s);
  const Przebieg p1 = uruchom(b, 1);
  const Przebieg p2 = uruchom(b, 2);
  std::map<std::string, Tempo> gole;
  {
    Gole g(b);
    const auto t = Zegar::now();
    gole[host::phaseInfo(host::Phase::Goods).name] = goleTowary(g);
    gole[host::phaseInfo(host::Phase::PicturesAndDescriptions).name] = goleZdjecia(g);
    gole[host::phaseInfo(host::Phase::Stock).name] = goleStany(g);
    gole[host::phaseInfo(host::Phase::Contractors).name] = goleKontrahenci(g);
    gole[host::phaseInfo(host::Phase::Contacts).name] = goleKontakty(g);
    gole[host::phaseInfo(host::Phase::InvoiceHeaders).name] = goleNaglowkiFaktur(g);
    gole[host::phaseInfo(host::Phase::InvoiceItems).name] = golePozycjeFaktur(g);
    gole[host::phaseInfo(host::Phase::Payments).name] = goleWplaty(g);
    gole[host::phaseInfo(host::Phase::WarehouseDocumentHeaders).name] = goleNaglowkiWM(g);
    gole[host::phaseInfo(host::Phase::WarehouseDocumentItems).name] = golePozycjeWM(g);
    std::fprintf(stderr, "bare loops in %.0f s\n", sekundyOd(t));
  }
  tabela(s, p1, p2, gole);
}

}  // namespace

int main(int argc, char** argv) { return bench::kazdaSkala(argc, argv, "bench-import", skala); }
