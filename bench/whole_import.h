#pragma once
// Whole imports of generated sample data through kerv-import-worker, as
// `kerv-import run` makes them: the sample databases of one scale with a
// configuration of every phase the worker carries, one run with its summary read
// back, and the loop over the scales a benchmark is asked for. Shared by the
// whole-import and the dry-run benchmarks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kerv::bench {

using Zegar = std::chrono::steady_clock;

double sekundyOd(Zegar::time_point t);
/// `v` with `miejsca` decimals.
std::string liczba(double v, int miejsca = 0);

struct Bazy {
  std::filesystem::path katalog;
  std::string crm, zrodlo, konfiguracja;
  int idKonfiguracji = 0;
};

/// The sample databases of one scale (seed 1) and a configuration with every phase the worker carries.
Bazy przygotuj(const std::filesystem::path& katalog, double skala);

struct FazaPrzebiegu {
  std::string nazwa;
  long long wiersze = 0;
  double sekundy = 0;
  bool ukonczona = false;
};
struct Przebieg {
  std::vector<FazaPrzebiegu> fazy;
  long szczytKb = 0;
  std::string wynik;
  double sekundy = 0;               ///< the whole run, from kerv-import's start of it to its summary
  std::uintmax_t crmPrzed = 0, crmPo = 0;  ///< the CRM file's size before and after, bytes
};

/// One run through the worker (a dry run with `proba`) against `crm` (the sample
/// CRM when empty); its summary file read back. Throws when it does not exit 0.
Przebieg uruchom(const Bazy& b, int numer, bool proba = false, const std::string& crm = {});

/// The scales of the command line, else of $KERV_BENCH_SCALES, else 10.
std::vector<double> skale(int argc, char** argv);

/// Calls `skala` for every scale in a folder of its own (under $KERV_BENCH_DIR,
/// kept, or a temporary folder removed at the end); the exit code of the benchmark.
int kazdaSkala(int argc, char** argv, const std::string& nazwa,
               const std::function<void(const std::filesystem::path&, double)>& skala);

}  // namespace kerv::bench
