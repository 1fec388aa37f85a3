/*
 * Builds the sample databases for one benchmark scale, runs whole imports through the worker with
 * each run's summary read back, and loops a benchmark body over the requested scales. przygotuj
 * creates the CRM, source and configuration databases, fills the source with generated data and
 * stores a configuration row in the CRM. Its id, kept in Bazy, is what uruchom passes to
 * runImport. uruchom times one run, measures the CRM file before and after, and parses the JSON
 * summary into phases. kazdaSkala gives each scale a folder of its own, calls the body in it and
 * turns failures into an exit code.
 */
#include "whole_import.h"

#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "host/run/json_reader.h"
#include "host/run/run_import.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kerv::bench {

namespace fs = std::filesystem;

// Seconds elapsed on the steady clock since t, with fractions: 1500 ms gives 1.5.
double sekundyOd(Zegar::time_point t) { return std::chrono::duration<double>(Zegar::now() - t).count(); }

// The precision is passed through "%.*f", so liczba(12.5, 2) gives "12.50"; the 32-byte buffer
// bounds the text.
std::string liczba(double v, int miejsca) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", miejsca, v);
  return b;
}

Bazy przygotuj(const fs::path& katalog, double skala) {
  fs::create_directories(katalog);
  Bazy b{katalog, (katalog / "crm.fdb").string(), (katalog / "source.fdb").string(),
         (katalog / "source-config.fdb").string()};
  host::createCrmDatabase(b.crm);
  host::createSourceDatabase(b.zrodlo);
  host::createConfigDatabase(b.konfiguracja);
  host::setAsyncWrites(b.zrodlo, {});
  {
    // Both handles belong to this block, so they go out of scope before the configuration row is
    // written to the CRM.
    auto zr = host::openDatabase(b.zrodlo, 3, {});
    auto kf = host::openDatabase(b.konfiguracja, 3, {});
    host::GeneratorOptions g;
    g.scale = skala;
    // A fixed seed gives the same generated data at a given scale on every preparation.
    g.seed = 1;
    const auto t = Zegar::now();
    host::generateSampleData(*zr, kf.get(), g);
    std::fprintf(stderr, "generated the scale-%g sample data in %.0f s\n", skala, sekundyOd(t));
  }
  host::KonfImportSettings k;
  k.sourceDatabase = b.zrodlo;
  k.configDatabase = b.konfiguracja;
  k.logDir = (katalog / "logs").string();
  fs::create_directories(k.logDir);
  host::KonfImportRow row = host::defaultRow(k);
  // The options available out of the defaults are stored as decimal text in the row's OPCJEIMPORTU
  // field.
  row.set("OPCJEIMPORTU", std::to_string(host::availableImportOptions(host::kDefaultImportOptions)));
  auto crm = host::openDatabase(b.crm, 1, {});
  b.idKonfiguracji = host::insertKonfImport(*crm, row);
  return b;
}

Przebieg uruchom(const Bazy& b, int numer, bool proba, const std::string& crm) {
  host::RunSettings s;
  s.crmDatabase = crm.empty() ? b.crm : crm;
  s.configId = b.idKonfiguracji;
  // The benchmark's own process id serves as the run's session id.
  s.sessionId = static_cast<int>(::getpid());
  s.dryRun = proba;
  const std::string plik = (b.katalog / ("summary-" + std::to_string(numer) + ".json")).string();
  s.summaryFile = plik;
  // The worker of this build tree (build/bench/bench_* -> build/kerv-import-worker)
  // unless KERV_IMPORT_WORKER names another one.
  const char* inny = std::getenv("KERV_IMPORT_WORKER");
  if (!(inny && *inny)) s.workerProgram = (fs::canonical("/proc/self/exe").parent_path().parent_path() /
                                           "kerv-import-worker").string();
  std::ofstream log(b.katalog / ("run-" + std::to_string(numer) + ".log"));
  std::ostringstream err;
  Przebieg p;
  // The CRM file must already exist, or file_size throws; the two sizes give the file's growth
  // over the run.
  p.crmPrzed = fs::file_size(s.crmDatabase);
  const auto t = Zegar::now();
  const int kod = host::runImport(s, log, err);
  p.sekundy = sekundyOd(t);
  p.crmPo = fs::file_size(s.crmDatabase);
  std::fprintf(stderr, "%s %d: exit code %d in %.0f s\n", proba ? "dry run" : "run", numer, kod, p.sekundy);
  // A non-zero exit throws with the collected error text, so no summary is read for a failed run.
  if (kod != 0) throw std::runtime_error("run " + std::to_string(numer) + " failed: " + err.str());
  std::ifstream in(plik);
  std::stringstream tekst;
  tekst << in.rdbuf();
  const host::Json j = host::parseJson(tekst.str());
  p.wynik = j["outcome"].text;
  // A null workerPeakKb leaves szczytKb at 0.
  if (!j["workerPeakKb"].isNull()) p.szczytKb = j["workerPeakKb"].integer();
  for (const host::Json& f : j["phases"].items)
    p.fazy.push_back({f["name"].text, f["rows"].integer(), f["seconds"].number, f["finished"].boolean});
  return p;
}

std::vector<double> skale(int argc, char** argv) {
  std::vector<double> v;
  // Arguments go through atof, so a word that is not a number becomes 0 and is refused by the
  // check below.
  for (int i = 1; i < argc; ++i) v.push_back(std::atof(argv[i]));
  if (v.empty()) {
    const char* e = std::getenv("KERV_BENCH_SCALES");
    // The variable is split on whitespace, so "1 2.5" gives scales 1 and 2.5; unset or empty gives
    // the single scale 10.
    std::istringstream in(e && *e ? e : "10");
    for (std::string w; in >> w;) v.push_back(std::atof(w.c_str()));
  }
  for (double s : v)
    if (!(s > 0)) throw std::runtime_error("a scale must be a number above 0");
  return v;
}

int kazdaSkala(int argc, char** argv, const std::string& nazwa,
               const std::function<void(const fs::path&, double)>& skala) {
  try {
    host::useProjectFirebirdRoot();
    const std::vector<double> v = skale(argc, argv);
    const char* stalyKatalog = std::getenv("KERV_BENCH_DIR");
    // A non-empty KERV_BENCH_DIR keeps every folder; otherwise the root is in the temporary
    // directory, named with the benchmark and the process id.
    const bool zostaw = stalyKatalog && *stalyKatalog;
    const fs::path korzen =
        zostaw ? fs::path(stalyKatalog) : fs::temp_directory_path() / ("kerv-" + nazwa + "-" + std::to_string(::getpid()));
    int rc = 0;
    for (double s : v) {
      // Whole scales get no decimals and others get two: 10 gives "scale-10", 2.5 gives
      // "scale-2.50".
      const fs::path k = korzen / ("scale-" + liczba(s, s == static_cast<int>(s) ? 0 : 2));
      std::error_code ec;
      // Leftovers of an earlier run at the same scale are removed first; the error code is
      // ignored.
      fs::remove_all(k, ec);
      try {
        skala(k, s);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "scale %g: %s\n", s, e.what());
        rc = 1;
      }
      if (!zostaw) fs::remove_all(k, ec);
    }
    if (!zostaw) {
      std::error_code ec;
      fs::remove_all(korzen, ec);
    }
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", nazwa.c_str(), e.what());
    return 2;
  }
}

}  // namespace kerv::bench
