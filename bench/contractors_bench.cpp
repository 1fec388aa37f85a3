// The contractor phase at sample-data scales 10 and 100, in rows per second:
// the whole phase (source query, record, binder, CRM procedure, commits every
// 2000 rows) into an empty CRM, the same phase again (every contractor
// unchanged), and the bare procedure calls with the same records, read
// beforehand, into an empty CRM. KERV_BENCH_LOG=1 prints each phase's run log.
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/master/contractors.h"
#include "platform/ticks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kerv;

fs::path katalog() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("kerv-bench-contractors-" + std::to_string(::getpid()));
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
    opcje.KontrahenciManager = true;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.KontrahenciWszystkieDane = opcje.KontrahenciDaneTeleAdresowe = opcje.KontrahenciLimitKredytu = true;
    opcje.KontrahenciNIPREGON = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    zr->PolaczZrodlo(opcje);
  }
  ~Przebieg() {
    zr.reset();
    crm.reset();
    fs::remove(plikCrm);
  }

  /// The full contractor import in a fresh run context; returns the rows read and the seconds taken.
  std::pair<std::size_t, double> faza() {
    engine::TKontekstImportu k(*crm, *zr, 0);
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    const auto t = std::chrono::steady_clock::now();
    phases::ImportujKontrahentow(k, -1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    if (k.Zatrzymano()) throw std::runtime_error("the contractor phase stopped");
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k.Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    return {k.ZapytanieKontrahentow->rowCount(), s};
  }
};

void raport(benchmark::State& state, std::size_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

/// The whole phase into an empty CRM: every contractor new.
void FazaKontrahentow(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Przebieg p(skala);
    auto [wiersze, s] = p.faza();
    raport(state, wiersze, s);
  }
}

/// The phase a second time: every contractor found through its pairing and unchanged.
void FazaKontrahentowPonownie(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(skala);
    p.faza();
    state.ResumeTiming();
    auto [wiersze, s] = p.faza();
    raport(state, wiersze, s);
  }
}

/// The procedure calls alone, with the records the phase would send, read beforehand.
void GoleWywolania(benchmark::State& state) {
  const int skala = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Przebieg p(skala);
    std::vector<phases::TKontrahent> rekordy;
    {
      db::Transaction t(p.zr->dbKervSQL);
      db::Query q(p.zr->dbKervSQL, t, phases::ZapytanieKontrahentow(false));
      q.open();
      const phases::TKolumnyKontrahenta kol(q);
      rekordy.resize(q.rowCount());
      for (auto& r : rekordy) {
        phases::WypelnijKontrahenta(r, q, kol, p.opcje);
        q.next();
      }
    }
    db::Transaction& tr = p.crm->Transaction;
    const auto t = std::chrono::steady_clock::now();
    std::size_t n = 0;
    long suma = 0;
    for (const auto& r : rekordy) {
      db::StartTransakcji(tr);
      suma += phases::ZapiszKontrahenta(p.crm->IBSPKH, r, p.opcje).akcja;
      if (++n % 2000 == 0) db::CommitTransakcji(tr);
    }
    db::CommitTransakcji(tr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    benchmark::DoNotOptimize(suma);
    raport(state, rekordy.size(), s);
  }
}

BENCHMARK(FazaKontrahentow)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(GoleWywolania)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FazaKontrahentowPonownie)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
