// What a dry run costs beside the real runs it stands for: whole imports of
// generated sample data through kerv-import-worker, in this order on one CRM: a
// dry run into the empty CRM, the real first run after it, a dry run of the
// repeated import and the real repeated run after that; and beside them the real
// first run on a copy of the empty CRM that no dry run touched. Prints per phase
// the rows per second of the real and the dry runs, and per run its time, the
// worker's peak resident memory (the embedded engine runs inside it) and how much
// the CRM file grew.
//
//   bench_dry_run [SCALE...]      default: $KERV_BENCH_SCALES, else 10
//
// $KERV_BENCH_DIR keeps the databases and run logs in that folder.
#include "whole_import.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kerv::bench;

double tempo(const Przebieg& p, const std::string& faza) {
  for (const auto& f : p.fazy)
    if (f.nazwa == faza && f.sekundy > 0) return static_cast<double>(f.wiersze) / f.sekundy;
  return 0;
}

std::string mb(double bajty) { return liczba(bajty / (1024.0 * 1024.0), 1) + " MB"; }

void wiersz(const char* co, const Przebieg& p) {
  std::printf("%-38s %9s %10s %12s\n", co, liczba(p.sekundy, 1).c_str(),
              (p.szczytKb > 0 ? mb(static_cast<double>(p.szczytKb) * 1024) : std::string("?")).c_str(),
              mb(static_cast<double>(p.crmPo) - static_cast<double>(p.crmPrzed)).c_str());
}

void skala(const fs::path& katalog, double s) {
  const Bazy b = przygotuj(katalog, s);
  const std::string kontrolny = (katalog / "crm-control.fdb").string();
  fs::copy_file(b.crm, kontrolny);
  const Przebieg suchy1 = uruchom(b, 1, true);
  const Przebieg prawdziwy1 = uruchom(b, 2);
  const Przebieg kontrola = uruchom(b, 3, false, kontrolny);
  const Przebieg suchy2 = uruchom(b, 4, true);
  const Przebieg prawdziwy2 = uruchom(b, 5);

  std::printf("\nDry runs beside real runs, sample data scale %g, seed 1: rows per second (figures within about "
              "20%%: the machine is shared)\n",
              s);
  std::printf("%-30s %9s | %9s %9s %6s | %9s %9s %6s\n", "phase", "rows", "first", "dry", "ratio", "repeated",
              "dry", "ratio");
  for (const auto& f : kontrola.fazy) {
    const double a = tempo(kontrola, f.nazwa), da = tempo(suchy1, f.nazwa);
    const double r = tempo(prawdziwy2, f.nazwa), dr = tempo(suchy2, f.nazwa);
    auto pole = [](double v) { return v > 0 ? liczba(v) : std::string("-"); };
    auto iloraz = [](double x, double y) { return x > 0 && y > 0 ? liczba(y / x, 2) : std::string("-"); };
    std::printf("%-30s %9lld | %9s %9s %6s | %9s %9s %6s\n", f.nazwa.c_str(), f.wiersze, pole(a).c_str(),
                pole(da).c_str(), iloraz(a, da).c_str(), pole(r).c_str(), pole(dr).c_str(), iloraz(r, dr).c_str());
  }
  std::printf("\n%-38s %9s %10s %12s\n", "run (in the order they ran)", "seconds", "peak mem", "CRM growth");
  wiersz("dry run into the empty CRM", suchy1);
  wiersz("real first run after it", prawdziwy1);
  wiersz("real first run, no dry run before", kontrola);
  wiersz("dry run of the repeated import", suchy2);
  wiersz("real repeated run after it", prawdziwy2);
  std::printf("CRM file: %s empty, %s after the five runs; the control copy %s after its one run\n",
              mb(static_cast<double>(suchy1.crmPrzed)).c_str(), mb(static_cast<double>(prawdziwy2.crmPo)).c_str(),
              mb(static_cast<double>(kontrola.crmPo)).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return kazdaSkala(argc, argv, "bench-dry-run", skala); }
