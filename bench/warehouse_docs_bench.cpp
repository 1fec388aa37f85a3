// The warehouse document headers and items phases at sample-data scales 10
// and 100, in rows per second: each phase into a CRM without documents, each
// phase again (every row unchanged), and the bare procedure calls with the
// same records, read beforehand, into a CRM without documents. Every run
// starts from a copy of one CRM per scale that already holds the warehouses,
// contractors and goods, as the earlier phases of a run leave them; the
// mapping-cache lists of contractors and goods are read from its pairings.
// KERV_BENCH_LOG=1 prints each phase's run log.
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
#include "phases/source_system.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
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
    fs::path p = fs::temp_directory_path() / ("kerv-bench-whdocs-" + std::to_string(::getpid()));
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
std::string zrodlo(int skala) {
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

/// A CRM connected to the source of a scale, with a fresh run context.
struct Przebieg {
  std::string nazwa;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zr;
  db::TOpcjeGImp opcje;
  std::unique_ptr<engine::TKontekstImportu> k;

  /// `wzor`: the file to start from (a copy of it); empty: a new CRM.
  Przebieg(int skala, const std::string& wzor) {
    static int numer = 0;
    nazwa = "crm-" + std::to_string(++numer) + ".fdb";
    if (wzor.empty())
      host::createCrmDatabase(plik());
    else
      fs::copy_file(wzor, plik());
    crm = std::make_unique<db::TDMIW>(db::CrmLocation{"", katalog().string() + "/", nazwa},
                                      [](const std::string&, const std::string&) {});
    crm->Utworz();
    zr = std::make_unique<db::TDMImport>(*crm, false, [](const std::string&, const std::string&) {});
    opcje.SERWER = zrodlo(skala);
    opcje.IdKonfImport = 1;
    opcje.ImportKontrahentow = opcje.ImportTowarow = opcje.ImportStanow = opcje.ImportDokumentowWM = true;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.WERSJAZRODLA = 1;
    opcje.OPCJEIMPORTU = host::kDefaultImportOptions;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = true;
    opcje.TowaryWszystkieDane = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    zr->PolaczZrodlo(opcje);
  }
  ~Przebieg() {
    k.reset();
    zr.reset();
    crm.reset();
    std::error_code e;
    fs::remove(plik(), e);
  }
  std::string plik() const { return (katalog() / nazwa).string(); }

  /// A new run with the warehouses phase done (all documents, whatever their date).
  engine::TKontekstImportu& nowyKontekst() {
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    phases::ImportujMagazyny(*k);
    sprawdz("warehouses");
    return *k;
  }
  /// Lists 0 (goods) and 1 (contractors) from the CRM's pairings, as the goods
  /// and contractors phases of the same run would leave them.
  void powiazania() {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, "SELECT IDTABELI, IDOUT, IDLICZ FROM IMPEKSP WHERE IDTABELI IN (25, 42)");
    for (q.open(); !q.eof(); q.next())
      k->Cache.Dodaj(q.fieldAt(0).asInt() == 42 ? 0 : phases::kListaKontrahentow, std::stoll(q.fieldAt(1).asText()),
                     q.fieldAt(2).asInt());
    k->Cache.UstawSortowanie(0, true);
    k->Cache.UstawSortowanie(phases::kListaKontrahentow, true);
  }
  void sprawdz(const char* faza) {
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k->Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    if (k->Zatrzymano()) throw std::runtime_error(std::string("the ") + faza + " phase stopped");
  }

  /// The rows a phase handled: the sum of the counters of its closing line ("  Nowych: ...").
  std::size_t wierszeFazy() const {
    const auto& linie = k->Log.Linie();
    for (auto it = linie.rbegin(); it != linie.rend(); ++it) {
      if (it->rfind("  Nowych: ", 0) != 0) continue;
      std::size_t suma = 0;
      for (std::size_t i = 0; i < it->size();) {
        if ((*it)[i] >= '0' && (*it)[i] <= '9') {
          std::size_t dl = 0;
          suma += std::stoul(it->substr(i), &dl);
          i += dl;
        } else {
          ++i;
        }
      }
      return suma;
    }
    throw std::runtime_error("the phase wrote no closing line");
  }
  /// The headers phase; returns the rows handled and the seconds taken.
  std::pair<std::size_t, double> naglowki() {
    const auto t = Zegar::now();
    phases::ImportujNaglowkiWM(*k);
    const double s = sekundyOd(t);
    sprawdz("headers");
    return {wierszeFazy(), s};
  }
  /// The items phase; returns the rows handled and the seconds taken.
  std::pair<std::size_t, double> pozycje() {
    const auto t = Zegar::now();
    phases::ImportujPozycjeWM(*k);
    const double s = sekundyOd(t);
    sprawdz("items");
    return {wierszeFazy(), s};
  }
};

/// The CRM of a scale with warehouses, contractors and goods, made once per process.
const std::string& wzor(int skala) {
  static std::map<int, std::string> wzory;
  auto it = wzory.find(skala);
  if (it != wzory.end()) return it->second;
  const std::string plik = (katalog() / ("wzor-" + std::to_string(skala) + ".fdb")).string();
  {
    Przebieg p(skala, "");
    const auto t = Zegar::now();
    engine::TKontekstImportu& k = p.nowyKontekst();
    phases::ImportujKontrahentow(k, -1);
    p.sprawdz("contractors");
    phases::ImportujTowary(k, -1);
    p.sprawdz("goods");
    std::fprintf(stderr, "contractors and goods of scale %d in the CRM in %.0f s\n", skala, sekundyOd(t));
    p.k.reset();
    p.zr.reset();
    p.crm.reset();
    fs::copy_file(p.plik(), plik);
  }
  return wzory[skala] = plik;
}

void raport(benchmark::State& state, std::size_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

/// The headers phase, every document new.
void FazaNaglowkow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    p.nowyKontekst();
    p.powiazania();
    state.ResumeTiming();
    auto [wiersze, s] = p.naglowki();
    raport(state, wiersze, s);
  }
}

/// The headers phase of a second run: every document found through its pairing and unchanged.
void FazaNaglowkowPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    p.nowyKontekst();
    p.powiazania();
    p.naglowki();
    p.nowyKontekst();
    p.powiazania();
    state.ResumeTiming();
    auto [wiersze, s] = p.naglowki();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJMAGHEAD alone, with the records the headers phase would send,
/// read beforehand with its query (one page for all); committing every 2000 calls.
void GoleWywolaniaNaglowkow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    engine::TKontekstImportu& k = p.nowyKontekst();
    p.powiazania();
    const std::vector<phases::TMagHead> rekordy = bench::RekordyNaglowkowWM(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TMagHead& h) {
      phases::ZapiszNaglowekWM(p.crm->IBSPMH, phases::kIdSystemu, p.opcje, h);
    });
    raport(state, rekordy.size(), s);
  }
}

/// The items phase after the headers phase of the same run, every item new.
void FazaPozycji(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    p.nowyKontekst();
    p.powiazania();
    p.naglowki();
    state.ResumeTiming();
    auto [wiersze, s] = p.pozycje();
    raport(state, wiersze, s);
  }
}

/// The items phase of a second run: every item unchanged.
void FazaPozycjiPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    p.nowyKontekst();
    p.powiazania();
    p.naglowki();
    p.pozycje();
    p.nowyKontekst();
    p.powiazania();
    p.naglowki();
    state.ResumeTiming();
    auto [wiersze, s] = p.pozycje();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJMAGDETAIL alone, with the records the items phase would send,
/// read beforehand with its query (one page for all); the headers in the CRM,
/// no items yet; committing every 2000 calls.
void GoleWywolaniaPozycji(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int skala = static_cast<int>(state.range(0));
    Przebieg p(skala, wzor(skala));
    engine::TKontekstImportu& k = p.nowyKontekst();
    p.powiazania();
    p.naglowki();
    const std::vector<phases::TMagDetail> rekordy = bench::RekordyPozycjiWM(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TMagDetail& d) {
      phases::ZapiszPozycjeWM(p.crm->IBSPMD, phases::kIdSystemu, p.opcje, d);
    });
    raport(state, rekordy.size(), s);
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

}  // namespace

BENCHMARK_MAIN();
