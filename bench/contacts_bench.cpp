// The contact persons phase at sample-data scales 10 and 100, in rows per
// second: the phase into a CRM that holds the contractors already (the
// contractor phase ran before it in the same run, as the run order has it),
// the phase with every contractor imported on demand by its first person, the
// phase again (every person unchanged), and the bare procedure calls with the
// same records, read beforehand. KERV_BENCH_LOG=1 prints each phase's run log.
#include "bare_loops.h"
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/master/contacts.h"
#include "phases/master/contractors.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kerv;

fs::path katalog() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("kerv-bench-contacts-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return d;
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
  const auto t = std::chrono::steady_clock::now();
  host::generateSampleData(*db, nullptr, g);
  db->disconnect();
  std::fprintf(stderr, "generated the scale-%d source in %.0f s\n", skala,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  return zrodla[skala] = sciezka;
}

/// An empty CRM with the worker's modules connected to it and to the source.
struct Przebieg {
  std::string plikCrm;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zr;
  db::TOpcjeGImp opcje;

  explicit Przebieg(int skala) {
    static int numer = 0;
    const std::string nazwa = "crm-" + std::to_string(++numer) + ".fdb";
    plikCrm = (katalog() / nazwa).string();
    host::createCrmDatabase(plikCrm);
    crm = std::make_unique<db::TDMIW>(db::CrmLocation{"", katalog().string() + "/", nazwa},
                                      [](const std::string&, const std::string&) {});
    crm->Utworz();
    zr = std::make_unique<db::TDMImport>(*crm, false, [](const std::string&, const std::string&) {});
    opcje.SERWER = zrodlo(skala);
    opcje.ImportKontrahentow = true;
    opcje.ImportKontaktow = true;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontaktyWszystkieDane = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    zr->PolaczZrodlo(opcje);
  }
  ~Przebieg() {
    zr.reset();
    crm.reset();
    fs::remove(plikCrm);
  }

  /// One run's context; with `kontrahenci` the contractor phase runs first (untimed).
  std::unique_ptr<engine::TKontekstImportu> kontekst(bool kontrahenci) {
    auto k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    if (kontrahenci) phases::ImportujKontrahentow(*k, -1);
    return k;
  }

  /// The contact phase; returns the rows read and the seconds taken.
  std::pair<std::size_t, double> faza(engine::TKontekstImportu& k) {
    const auto t = std::chrono::steady_clock::now();
    phases::ImportujKontakty(k);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    if (k.Zatrzymano()) throw std::runtime_error("the contact phase stopped");
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k.Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    return {k.ZapytanieZrodlowe->rowCount(), s};
  }
};

void raport(benchmark::State& state, std::size_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

/// The phase after the contractor phase: every person new, every contractor in the cache.
void FazaKontaktow(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skala);
    auto k = p.kontekst(true);
    state.ResumeTiming();
    auto [wiersze, s] = p.faza(*k);
    raport(state, wiersze, s);
  }
}

/// The phase alone: the first person of each contractor imports it.
void FazaKontaktowZKontrahentami(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Przebieg p(skala);
    p.opcje.ImportKontrahentow = false;
    auto k = p.kontekst(false);
    auto [wiersze, s] = p.faza(*k);
    raport(state, wiersze, s);
  }
}

/// A second run: every person found through its pairing and unchanged.
void FazaKontaktowPonownie(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skala);
    {
      auto k = p.kontekst(true);
      p.faza(*k);
    }
    auto k = p.kontekst(true);
    state.ResumeTiming();
    auto [wiersze, s] = p.faza(*k);
    raport(state, wiersze, s);
  }
}

/// The procedure calls alone, with the records the phase would send (contractor ids
/// from the contractor phase's cache), read beforehand.
void GoleWywolania(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skala);
    auto k = p.kontekst(true);
    const std::vector<phases::TKontakt> rekordy = bench::RekordyKontaktow(*k);
    phases::PrzygotujImportKontaktow(p.crm->IBSP);
    state.ResumeTiming();
    long suma = 0;
    const double s = bench::PetlaWywolan(p.crm->Transaction, rekordy, [&](const phases::TKontakt& r) {
      suma += phases::ZapiszKontakt(p.crm->IBSP, r, p.opcje).akcja;
    });
    benchmark::DoNotOptimize(suma);
    raport(state, rekordy.size(), s);
  }
}

BENCHMARK(FazaKontaktow)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(GoleWywolania)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FazaKontaktowZKontrahentami)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FazaKontaktowPonownie)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  host::useProjectFirebirdRoot();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(katalog(), ec);
  return 0;
}
