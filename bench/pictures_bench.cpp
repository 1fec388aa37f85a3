// The pictures-and-descriptions phase and the removed-goods phase at
// sample-data scales 10 and 100, in rows per second. Pictures: the phase after
// the goods phase of the same run (the goods come from the mapping cache) into
// an empty CRM table, the same phase again (every good unchanged), and the bare
// procedure calls with the same records (pictures read and descriptions turned
// into RTF beforehand) in one transaction, as the phase has it. Removed goods:
// the comparison of every source good with every goods pairing when nothing is
// gone, and when every pairing is gone (an empty source list: each good
// archived). KERV_BENCH_LOG=1 prints each phase's run log.
#include "bare_loops.h"
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/goods.h"
#include "phases/goods/goods_archive.h"
#include "phases/goods/pictures.h"
#include "phases/master/warehouses.h"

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
    fs::path p = fs::temp_directory_path() / ("kerv-bench-pictures-" + std::to_string(::getpid()));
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
  const std::string baza = (katalog() / ("source-" + std::to_string(skala) + ".fdb")).string();
  host::createSourceDatabase(baza);
  auto db = host::openDatabase(baza, 3, {});
  host::GeneratorOptions g;
  g.scale = skala;
  g.seed = 1;
  g.endDate = DateTime::encode(2024, 6, 30);
  const auto t = Zegar::now();
  host::generateSampleData(*db, nullptr, g);
  db->disconnect();
  std::fprintf(stderr, "generated the scale-%d source in %.0f s\n", skala, sekundyOd(t));
  return zrodla[skala] = baza;
}

/// An empty CRM with the worker's modules connected to it and to the source.
struct Przebieg {
  std::string plikCrm;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zr;
  db::TOpcjeGImp opcje;
  std::unique_ptr<engine::TKontekstImportu> k;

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
    opcje.ImportTowarow = opcje.ImportStanow = opcje.ImportZdjec = opcje.ImportOpisow = true;
    opcje.ArchiwizacjaTowarow = true;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
    opcje.WERSJAZRODLA = 1;
    opcje.OPCJEIMPORTU = host::kDefaultImportOptions;
    opcje.OPCJEAKTUALIZACJI = host::kDefaultUpdateOptions;
    opcje.TowaryWszystkieDane = true;
    db::WczytajInfoBlob(opcje, host::defaultInfoBlob());
    zr->PolaczZrodlo(opcje);
  }
  ~Przebieg() {
    k.reset();
    zr.reset();
    crm.reset();
    fs::remove(plikCrm);
  }

  /// A new run: a fresh context with the warehouses and goods phases done.
  engine::TKontekstImportu& nowyKontekst() {
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    phases::ImportujMagazyny(*k);
    phases::ImportujTowary(*k, -1);
    sprawdz("goods");
    return *k;
  }
  void sprawdz(const char* faza) {
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k->Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    if (k->Zatrzymano()) throw std::runtime_error(std::string("the ") + faza + " phase stopped");
  }

  /// The pictures phase; returns the rows read and the seconds taken.
  std::pair<std::size_t, double> zdjecia() {
    const auto t = Zegar::now();
    phases::ImportujZdjeciaIOpisy(*k);
    const double s = sekundyOd(t);
    sprawdz("pictures");
    return {zr->quPytanie.rowCount(), s};
  }
  /// The removed-goods phase; returns the pairings compared and the seconds taken.
  std::pair<std::size_t, double> usuniete() {
    const std::size_t pary = static_cast<std::size_t>(std::stoll(wartosc("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 42")));
    const auto t = Zegar::now();
    phases::OznaczArchiwalneTowary(*k);
    const double s = sekundyOd(t);
    sprawdz("removed goods");
    return {pary, s};
  }
  std::string wartosc(const std::string& sql) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, sql);
    q.open();
    return q.fieldAt(0).asText();
  }
};

void raport(benchmark::State& state, std::size_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

/// The pictures phase into an empty table: every good new.
void FazaZdjec(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    state.ResumeTiming();
    auto [wiersze, s] = p.zdjecia();
    raport(state, wiersze, s);
  }
}

/// The pictures phase of a second run: every good unchanged.
void FazaZdjecPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    p.zdjecia();
    p.nowyKontekst();
    state.ResumeTiming();
    auto [wiersze, s] = p.zdjecia();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJTOWARYZDJECIA alone, with the records the phase would send (its
/// query, the RTF made beforehand), in one transaction; into an empty table.
void GoleWywolaniaZdjec(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    engine::TKontekstImportu& k = p.nowyKontekst();
    // The update mask the phase keeps in the run's options for its calls.
    k.Opcje.OPCJEAKTUALIZACJI =
        phases::MaskaAktualizacjiZdjec(k.Opcje.OPCJEAKTUALIZACJI, k.Opcje.ImportZdjec, k.Opcje.ImportOpisow);
    const std::vector<phases::TTowarOpis> rekordy = bench::RekordyZdjecIOpisow(k);
    state.ResumeTiming();
    const double s = bench::PetlaWywolan(
        p.crm->Transaction, rekordy,
        [&](const phases::TTowarOpis& r) { phases::ZapiszZdjecieIOpis(p.crm->IBSPTZ, r, k.Opcje); }, 0);
    raport(state, rekordy.size(), s);
  }
}

/// The removed-goods phase of a second run: every pairing's source good still there.
void UsunieteTowaryNic(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    state.ResumeTiming();
    auto [pary, s] = p.usuniete();
    raport(state, pary, s);
  }
}

/// The removed-goods phase when every pairing's source good is gone: one archiving call each.
void UsunieteTowaryWszystkie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    // Every pairing's source id made one the source does not hold.
    {
      db::Transaction t(p.crm->BazaDanych);
      db::Query q(p.crm->BazaDanych, t, "UPDATE IMPEKSP SET IDOUT = 'x' || IDOUT WHERE IDTABELI = 42");
      q.execute();
      t.commit();
    }
    state.ResumeTiming();
    auto [pary, s] = p.usuniete();
    raport(state, pary, s);
  }
}

void skale(benchmark::internal::Benchmark* b) {
  b->ArgName("scale")->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(FazaZdjec)->Apply(skale);
BENCHMARK(FazaZdjecPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaZdjec)->Apply(skale);
BENCHMARK(UsunieteTowaryNic)->Apply(skale);
BENCHMARK(UsunieteTowaryWszystkie)->Apply(skale);

}  // namespace

BENCHMARK_MAIN();
