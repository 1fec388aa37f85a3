// The goods and stock phases at sample-data scales 10 and 100, in rows per
// second: each phase into an empty CRM, each phase again (every row
// unchanged), and the bare procedure calls with the same records, read
// beforehand. The goods phase looks every VAT rate up in the configuration
// database, as a configured run does; the stock phase follows the goods phase
// in the same run, so the goods come from the mapping cache.
#include "db/crm_module.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/import_context.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "phases/goods/goods.h"
#include "phases/goods/stock.h"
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
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kerv;
using Zegar = std::chrono::steady_clock;

double sekundyOd(Zegar::time_point t) { return std::chrono::duration<double>(Zegar::now() - t).count(); }

/// The scratch folder of this process, removed with everything in it at exit
/// (a scale-100 source takes most of a gigabyte).
fs::path katalog() {
  struct Folder {
    fs::path p = fs::temp_directory_path() / ("kerv-bench-goods-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(p); }
    ~Folder() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  };
  static const Folder d;
  return d.p;
}

struct Zrodlo {
  std::string baza, konfiguracja;
};

/// The generated source and configuration database of a scale, made once per process.
const Zrodlo& zrodlo(int skala) {
  static std::map<int, Zrodlo> zrodla;
  auto it = zrodla.find(skala);
  if (it != zrodla.end()) return it->second;
  Zrodlo z{(katalog() / ("source-" + std::to_string(skala) + ".fdb")).string(),
           (katalog() / ("config-" + std::to_string(skala) + ".fdb")).string()};
  host::createSourceDatabase(z.baza);
  host::createConfigDatabase(z.konfiguracja);
  auto db = host::openDatabase(z.baza, 3, {});
  auto cfg = host::openDatabase(z.konfiguracja, 3, {});
  host::GeneratorOptions g;
  g.scale = skala;
  g.seed = 1;
  g.endDate = DateTime::encode(2024, 6, 30);
  const auto t = Zegar::now();
  host::generateSampleData(*db, cfg.get(), g);
  db->disconnect();
  cfg->disconnect();
  std::fprintf(stderr, "generated the scale-%d source in %.0f s\n", skala, sekundyOd(t));
  return zrodla[skala] = z;
}

/// An empty CRM with the worker's modules connected to it, to the source and to its configuration database.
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
    opcje.SERWER = zrodlo(skala).baza;
    opcje.SCIEZKA = zrodlo(skala).konfiguracja;
    opcje.MaBazeKonfig = true;
    opcje.ImportTowarow = opcje.ImportStanow = true;
    opcje.IDODDZIALU = 1;
    opcje.IDOPERATORA = 1;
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

  /// A new run: a fresh context with the warehouses phase done.
  engine::TKontekstImportu& nowyKontekst() {
    k = std::make_unique<engine::TKontekstImportu>(*crm, *zr, 0);
    k->UstawOpcje(opcje);
    k->UtworzZapytania();
    phases::ImportujMagazyny(*k);
    sprawdz("warehouses");
    return *k;
  }
  void sprawdz(const char* faza) {
    if (std::getenv("KERV_BENCH_LOG"))
      for (const auto& l : k->Log.Linie()) std::fprintf(stderr, "  %s\n", l.c_str());
    if (k->Zatrzymano()) throw std::runtime_error(std::string("the ") + faza + " phase stopped");
  }

  /// The full goods import; returns the rows read and the seconds taken.
  std::pair<std::size_t, double> towary() {
    const auto t = Zegar::now();
    phases::ImportujTowary(*k, -1);
    const double s = sekundyOd(t);
    sprawdz("goods");
    return {k->ZapytanieTowarow->rowCount(), s};
  }
  /// The full stock import, clean-up included; returns the rows read and the seconds taken.
  std::pair<std::size_t, double> stany() {
    const auto t = Zegar::now();
    phases::ImportujStanyMagazynowe(*k, -1);
    const double s = sekundyOd(t);
    sprawdz("stock");
    return {zr->quPytanie.rowCount(), s};
  }
};

void raport(benchmark::State& state, std::size_t wiersze, double sekundy) {
  state.SetIterationTime(sekundy);
  state.counters["rows"] = static_cast<double>(wiersze);
  state.counters["rows_per_s"] = static_cast<double>(wiersze) / sekundy;
}

/// The goods phase into an empty CRM: every good new.
void FazaTowarow(benchmark::State& state) {
  for (auto _ : state) {
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    auto [wiersze, s] = p.towary();
    raport(state, wiersze, s);
  }
}

/// The goods phase of a second run: every good found through its pairing and unchanged.
void FazaTowarowPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    p.towary();
    p.nowyKontekst();
    state.ResumeTiming();
    auto [wiersze, s] = p.towary();
    raport(state, wiersze, s);
  }
}

/// The stock phase after the goods phase of the same run, into an empty stock table.
void FazaStanow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    p.towary();
    state.ResumeTiming();
    auto [wiersze, s] = p.stany();
    raport(state, wiersze, s);
  }
}

/// The stock phase of a second run: every row unchanged, nothing to clean up.
void FazaStanowPonownie(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    p.nowyKontekst();
    p.towary();
    p.stany();
    p.nowyKontekst();
    p.towary();
    state.ResumeTiming();
    auto [wiersze, s] = p.stany();
    raport(state, wiersze, s);
  }
}

/// SP_IMPORTUJTOWAR alone, with the records the goods phase would send (VAT
/// included), read beforehand; into an empty CRM, committing every 2000 calls.
void GoleWywolaniaTowarow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    engine::TKontekstImportu& k = p.nowyKontekst();
    std::unordered_map<std::int32_t, std::string> stawki;
    {
      db::Transaction t(p.zr->dbKonfigKervSQL);
      db::Query q(p.zr->dbKonfigKervSQL, t, "SELECT ID, WARTOSC FROM STAWKI");
      for (q.open(); !q.eof(); q.next()) stawki[q.fieldAt(0).asInt()] = q.fieldAt(1).asText() + "%";
    }
    std::vector<phases::TTowar> rekordy;
    {
      db::Transaction t(p.zr->dbKervSQL);
      db::Query q(p.zr->dbKervSQL, t, phases::TekstZapytaniaTowarow(p.opcje, phases::ListaIdMagazynow(k), false));
      q.open();
      const phases::TKolumnyTowaru kol(q);
      rekordy.resize(q.rowCount());
      for (auto& r : rekordy) {
        r.Resetuj(p.opcje);
        phases::WypelnijTowar(r, q, kol, p.opcje);
        auto s = stawki.find(q.fieldAt(kol.stawkaVat).asInt());
        if (s != stawki.end()) r.Vat = s->second;
        q.next();
      }
    }
    state.ResumeTiming();
    const auto t = Zegar::now();
    std::size_t n = 0;
    for (const auto& r : rekordy) {
      db::StartTransakcji(p.crm->Transaction);
      phases::ZapiszTowar(p.crm->IBSPTW, r, p.opcje);
      if (++n % 2000 == 0) db::CommitTransakcji(p.crm->Transaction);
    }
    db::CommitTransakcji(p.crm->Transaction);
    raport(state, rekordy.size(), sekundyOd(t));
  }
}

/// SP_IMPORTUJSTANYMAG2 alone, with the records the stock phase would send,
/// read beforehand; the goods already in the CRM, the stock table empty.
void GoleWywolaniaStanow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Przebieg p(static_cast<int>(state.range(0)));
    engine::TKontekstImportu& k = p.nowyKontekst();
    p.towary();
    std::vector<phases::TStanMag> rekordy;
    {
      db::Transaction t(p.zr->dbKervSQL);
      db::Query q(p.zr->dbKervSQL, t, phases::TekstZapytaniaStanow(phases::ListaIdMagazynow(k), false));
      q.open();
      const phases::TKolumnyStanu kol(q);
      rekordy.resize(q.rowCount());
      for (auto& r : rekordy) {
        phases::WypelnijStan(r, q, kol);
        k.Cache.Znajdz(0, q.fieldAt(kol.idTowaru).asInt64(), r.IdTowaru);
        k.Cache.Znajdz(phases::kListaMagazynow, q.fieldAt(kol.magnum).asInt64(), r.IdMagazynu);
        q.next();
      }
    }
    state.ResumeTiming();
    const auto t = Zegar::now();
    std::size_t n = 0;
    for (const auto& r : rekordy) {
      db::StartTransakcji(p.crm->Transaction);
      phases::ZapiszStan(p.crm->IBSPSM2, r, p.opcje);
      if (++n % 2000 == 0) db::CommitTransakcji(p.crm->Transaction);
    }
    db::CommitTransakcji(p.crm->Transaction);
    raport(state, rekordy.size(), sekundyOd(t));
  }
}

void skale(benchmark::internal::Benchmark* b) {
  b->ArgName("scale")->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(FazaTowarow)->Apply(skale);
BENCHMARK(FazaTowarowPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaTowarow)->Apply(skale);
BENCHMARK(FazaStanow)->Apply(skale);
BENCHMARK(FazaStanowPonownie)->Apply(skale);
BENCHMARK(GoleWywolaniaStanow)->Apply(skale);

}  // namespace

BENCHMARK_MAIN();
