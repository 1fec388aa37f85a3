// The invoice headers, items and payments phases at sample-data scales 10 and
// 100, in rows per second: each phase into a CRM without its records, each
// phase again (every row unchanged), and the bare procedure calls with the
// same records, read beforehand; and the removal of invoices over a CRM whose
// invoices all still have their documents (CRM invoices compared per second).
// The warehouses, contractors and goods are in the CRM already and in the
// run's mapping cache as the earlier phases of a run leave them (read back from
// the pairings); the items and payments phases follow the headers phase of
// their run the same way (list 2 and the highest header id from the pairings,
// the settlement sums read into the settlement query). KERV_BENCH_LOG=1 prints
// each timed phase's run log.
#include "bare_loops.h"
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/goods.h"
#include "phases/master/contractors.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_headers.h"
#include "phases/trade/invoice_items.h"
#include "phases/trade/invoice_kinds.h"
#include "phases/trade/payments.h"
#include "phases/trade/removed_invoices.h"
#include "platform/cp1250.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kerv;
using Zegar = std::chrono::steady_clock;

double sekundyOd(Zegar::time_point t) { return std::chrono::duration<double>(Zegar::now() - t).count(); }

/// The scratch folder of this process, removed with everything in it at exit.
fs::path katalog() {
  struct Folder {
    fs::path p = fs::temp_directory_path() / ("kerv-bench-trade-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(p); }
    ~Folder() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  };
  static const Folder d;
  return d.p;
}

/// The generated source of a scale, made once per process.
const std::string& zrodlo(int skala) {
  static std::map<int, std::string> zrodla;
  auto it = zrodla.find(skala);
  if (it != zrodla.end()) return it->second;
  const std::string sciezka = (katalog() / ("source-" + std::to_string(skala) + ".fdb")).string();
  host::createSourceDatabase(sciezka);
  auto db = host::openDatabase(sciezka, 3, {});
  host::GeneratorOptions g;
  g.scale = skala;
  g.seed = 1;
  g.endDate = DateTime::encode(2024, 6, 30);
  const auto t = Zegar::now();
  host::generateSampleData(*db, nullptr, g);
  db->disconnect();
  std::fprintf(stderr, "generated the scale-%d source in %.0f s\n", skala, sekundyOd(t));
  return zrodla[skala] = sciezka;
}

/// The stage a CRM template has reached.
enum class Etap { Kartoteki, Naglowki, Pozycje, Wplaty };

const std::string& szablon(int skala, Etap etap);

/// A CRM copied from a template (or a new one), with the worker's modules
/// connected to it and to the source.
struct Przebieg {
  std::string plikCrm;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zr;
  db::TOpcjeGImp opcje;
  std::unique_ptr<engine::TKontekstImportu> k;

  Przebieg(int skala, const std::string* wzor) {
    static int numer = 0;
    const std::string nazwa = "crm-" + std::to_string(++numer) + ".fdb";
    plikCrm = (katalog() / nazwa).string();
    if (wzor)
      fs::copy_file(*wzor, plikCrm);
    else
      host::createCrmDatabase(plikCrm);
    crm = std::make_unique<db::TDMIW>(db::CrmLocation{"", katalog().string() + "/", nazwa},
                                      [](const std::string&, const std::string&) {});
    crm->Utworz();
    zr = std::make_unique<db::TDMImport>(*crm, false, [](const std::string&, const std::string&) {});
    opcje.SERWER = zrodlo(skala);
    opcje.ImportTowarow = opcje.ImportKontrahentow = opcje.ImportDokumentowHandlowych = true;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.WERSJAZRODLA = 1;
    opcje.OPCJEIMPORTU = host::kDefaultImportOptions;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = true;
    opcje.NAZWASKROTKON = std::string(host::kRetailContractorShortName);
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    zr->PolaczZrodlo(opcje);
  }
  ~Przebieg() {
    zamknij();
    std::error_code e;
    fs::remove(plikCrm, e);
  }
  /// Disconnects, leaving the file.
  void zamknij() {
    k.reset();
    zr.reset();
    crm.reset();
  }

  /// A new run: a fresh context with the warehouses phase done.
  engine::TKontekstImportu& nowyKontekst() {
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    phases::ImportujMagazyny(*k);
    sprawdz("warehouses");
    return *k;
  }
  /// A new run whose earlier phases have left contractors, goods and (for
  /// `zFakturami`) invoices in the cache: read back from the pairings.
  engine::TKontekstImportu& kontekstPoKartotekach(bool zFakturami) {
    nowyKontekst();
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t,
                "SELECT IDTABELI, IDOUT, IDLICZ FROM IMPEKSP WHERE IDSYSTEMOUT = 10 AND IDTABELI IN (4, 25, 42)");
    for (q.open(); !q.eof(); q.next()) {
      const int tabela = q.fieldAt(0).asInt();
      const std::int64_t id = std::stoll(q.fieldAt(1).asText());
      if (tabela == phases::kTabelaTowarow) k->Cache.Dodaj(0, id, q.fieldAt(2).asInt());
      if (tabela == phases::kTabelaKontrahentow) k->Cache.Dodaj(phases::kListaKontrahentow, id, q.fieldAt(2).asInt());
      if (tabela == phases::kTabelaFaktur && zFakturami) {
        k->Cache.Dodaj(phases::kListaFaktur, id, q.fieldAt(2).asInt());
        if (id > k->fMaxIdFakHead) k->fMaxIdFakHead = static_cast<std::int32_t>(id);
      }
    }
    t.commit();
    for (int lista : {0, phases::kListaKontrahentow, phases::kListaFaktur}) k->Cache.UstawSortowanie(lista, true);
    // The headers phase sets it; the items phase reads it for its kind list.
    k->IdKontrahentaDomyslnego = phases::ZnajdzKontrahentaDomyslnego(*k, opcje.NAZWASKROTKON);
    return *k;
  }
  /// The settlement sums as the headers phase leaves them for the payments.
  void sumyRozliczen() { bench::OtworzSumyRozliczen(*k); }

  void sprawdz(const char* faza) {
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k->Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    if (k->Zatrzymano()) throw std::runtime_error(std::string("the ") + faza + " phase stopped");
  }

  /// The rows a phase handled, from its closing counters (the line beginning
  /// with `poczatek` and holding `zawiera`).
  std::int64_t wiersze(const std::string& poczatek, const std::string& zawiera) const {
    static const std::regex liczba("[0-9]+");
    for (const auto& s : k->Log.Linie()) {
      if (s.rfind(poczatek, 0) != 0 || s.find(zawiera) == std::string::npos) continue;
      std::int64_t n = 0;
      for (auto it = std::sregex_iterator(s.begin(), s.end(), liczba); it != std::sregex_iterator(); ++it)
        n += std::stoll(it->str());
      return n;
    }
    throw std::runtime_error("no closing line " + poczatek);
  }

  std::pair<std::int64_t, double> naglowki() {
    const auto t = Zegar::now();
    phases::ImportujNaglowkiFaktur(*k);
    const double s = sekundyOd(t);
    sprawdz("invoice headers");
    return {wiersze("Nowych: ", "(bez zmian)"), s};
  }
  std::pair<std::int64_t, double> pozycje() {
    const auto t = Zegar::now();
    phases::ImportujPozycjeFaktur(*k);
    const double s = sekundyOd(t);
    sprawdz("invoice items");
    return {wiersze("  Nowych: ", "brak towaru"), s};
  }
  std::pair<std::int64_t, double> wplaty() {
    const auto t = Zegar::now();
    phases::ImportujWplatyFaktur(*k);
    const double s = sekundyOd(t);
    sprawdz("payments");
    return {wiersze("Nowych: ", "starych :"), s};
  }
};

/// A CRM at a stage, made once per scale: the warehouses, contractors and
/// goods; then the invoice headers; then their items.
const std::string& szablon(int skala, Etap etap) {
  static std::map<std::pair<int, Etap>, std::string> szablony;
  const auto klucz = std::make_pair(skala, etap);
  auto it = szablony.find(klucz);
  if (it != szablony.end()) return it->second;
  const auto t = Zegar::now();
  std::unique_ptr<Przebieg> p;
  if (etap == Etap::Kartoteki) {
    p = std::make_unique<Przebieg>(skala, nullptr);
    p->nowyKontekst();
    phases::ImportujKontrahentow(*p->k, -1);
    p->sprawdz("contractors");
    phases::ImportujTowary(*p->k, -1);
    p->sprawdz("goods");
  } else {
    p = std::make_unique<Przebieg>(skala, &szablon(skala, etap == Etap::Naglowki ? Etap::Kartoteki : Etap::Naglowki));
    p->kontekstPoKartotekach(etap != Etap::Naglowki);
    if (etap == Etap::Naglowki) {
      p->naglowki();
    } else if (etap == Etap::Pozycje) {
      p->pozycje();
    } else {
      p->sumyRozliczen();
      p->wplaty();
    }
  }
  p->zamknij();
  const std::string plik = (katalog() / ("template-" + std::to_string(skala) + "-" +
                                         std::to_string(static_cast<int>(etap)) + ".fdb")).string();
  fs::rename(p->plikCrm, plik);
  std::fprintf(stderr, "prepared the scale-%d CRM, stage %d, in %.0f s\n", skala, static_cast<int>(etap),
               sekundyOd(t));
  return szablony[klucz] = plik;
}

void raport(benchmark::State& state, std::int64_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

int skalaZ(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

/// The headers phase into a CRM without invoices: every document new.
void FazaNaglowkow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Kartoteki));
    p.kontekstPoKartotekach(false);
    state.ResumeTiming();
    auto [wiersze, s] = p.naglowki();
    raport(state, wiersze, s);
  }
}

/// The headers phase of a second run: every document unchanged.
void FazaNaglowkowPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    p.kontekstPoKartotekach(false);
    state.ResumeTiming();
    auto [wiersze, s] = p.naglowki();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJFAKHEAD alone, with the records the headers phase would send,
/// read beforehand from one query over every document; into a CRM without
/// invoices, committing every 2000 calls.
void GoleWywolaniaNaglowkow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Kartoteki));
    engine::TKontekstImportu& k = p.kontekstPoKartotekach(false);
    const std::vector<phases::TFakHead> rekordy = bench::RekordyNaglowkowFaktur(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TFakHead& r) {
      phases::ZapiszNaglowekFaktury(p.crm->IBSPFH, phases::kIdSystemu, p.opcje, r);
    });
    raport(state, static_cast<std::int64_t>(rekordy.size()), s);
  }
}

/// The items phase after the headers of its run, into a CRM without items.
void FazaPozycji(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    p.kontekstPoKartotekach(true);
    state.ResumeTiming();
    auto [wiersze, s] = p.pozycje();
    raport(state, wiersze, s);
  }
}

/// The items phase of a second run: every line unchanged.
void FazaPozycjiPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Pozycje));
    p.kontekstPoKartotekach(true);
    state.ResumeTiming();
    auto [wiersze, s] = p.pozycje();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJFAKDETAIL alone, with the records the items phase would send,
/// read beforehand from one query over every line; the headers in the CRM,
/// no items, committing every 2000 calls.
void GoleWywolaniaPozycji(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    engine::TKontekstImportu& k = p.kontekstPoKartotekach(true);
    const std::vector<phases::TFakDetail> rekordy = bench::RekordyPozycjiFaktur(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TFakDetail& r) {
      phases::ZapiszPozycjeFaktury(p.crm->IBSPFD, phases::kIdSystemu, p.opcje, r);
    });
    raport(state, static_cast<std::int64_t>(rekordy.size()), s);
  }
}

/// The payments phase after the headers of its run, into a CRM without payments.
void FazaWplat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    p.kontekstPoKartotekach(true);
    p.sumyRozliczen();
    state.ResumeTiming();
    auto [wiersze, s] = p.wplaty();
    raport(state, wiersze, s);
  }
}

/// The payments phase of a second run: every payment unchanged.
void FazaWplatPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Wplaty));
    p.kontekstPoKartotekach(true);
    p.sumyRozliczen();
    state.ResumeTiming();
    auto [wiersze, s] = p.wplaty();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJFAKWPLATY alone, with the records the payments phase would
/// send, read beforehand from the same query; the headers in the CRM, no
/// payments, committing every 2000 calls.
void GoleWywolaniaWplat(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    engine::TKontekstImportu& k = p.kontekstPoKartotekach(true);
    p.sumyRozliczen();
    const std::vector<phases::TFakWplaty> rekordy = bench::RekordyWplat(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TFakWplaty& r) {
      phases::ZapiszWplateFaktury(p.crm->IBSPFW, phases::kIdSystemu, p.opcje, r);
    });
    raport(state, static_cast<std::int64_t>(rekordy.size()), s);
  }
}

/// The removal of invoices whose documents are gone, over the year of
/// documents: every CRM invoice still has its document, so nothing goes;
/// rows are the CRM invoices compared.
void UsuwanieSkasowanych(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skalaZ(state), &szablon(skalaZ(state), Etap::Naglowki));
    engine::TKontekstImportu& k = p.kontekstPoKartotekach(true);
    k.DataOd = DateTime::encode(2023, 6, 1);  // June 2023 to June 2024: the whole year of documents
    state.ResumeTiming();
    const auto t = Zegar::now();
    phases::UsunFakturySkasowane(k);
    const double s = sekundyOd(t);
    p.sprawdz("removal of invoices");
    if (p.wiersze(utf8ToCp1250("Usunięto: "), "") != 0) throw std::runtime_error("the removal deleted invoices");
    raport(state, static_cast<std::int64_t>(k.Cache.Liczba(phases::kListaFaktur)), s);
  }
}

void skale(benchmark::internal::Benchmark* b) {
  b->ArgName("scale")->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(FazaNaglowkow)->Apply(skale);
BENCHMARK(FazaNaglowkowPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaNaglowkow)->Apply(skale);
BENCHMARK(FazaPozycji)->Apply(skale);
BENCHMARK(FazaPozycjiPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaPozycji)->Apply(skale);
BENCHMARK(FazaWplat)->Apply(skale);
BENCHMARK(FazaWplatPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaWplat)->Apply(skale);
BENCHMARK(UsuwanieSkasowanych)->Apply(skale);

}  // namespace

BENCHMARK_MAIN();
