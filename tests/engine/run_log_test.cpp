/*
 * Tests the run log TLogImportu, which keeps every line whole in memory and also forwards lines to
 * a host window. Texts sent to the host are cut to 255 characters, and an empty text is sent as
 * one blank. Rejections are logged every time but reported to the host once per distinct text.
 * Other tests cover file names built from the branch id and folder, the elapsed-time format, and
 * the CP1250 working log with CRLF endings. The rest cover what ZakonczImport leaves on disk and
 * reports, which depends on the detailed-log option, the trace marker and whether the run was
 * stopped.
 */
#include "engine/run_log.h"

#include "engine/host_messages.h"
#include "engine_fixture.h"
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;
namespace fs = std::filesystem;

// Each test gets a fresh temporary folder and test host, with the log bound to that host's window.
class RunLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log.UstawKatalog(dir.path().string());
    // With branch 3, the file names this fixture expects carry "ODDZIAL#3_".
    log.UstawIdOddzialu(3);
  }
  test::TempDir dir;
  test::TestHost host = nowyHost();
  TLogImportu log{host.handle()};
};

// The 300-character line stays whole in Linie, while the host gets its first 255 characters.
TEST_F(RunLog, LongLineStaysWholeInTheLogAndReachesTheHostCutTo255) {
  const std::string linia(300, 'x');
  log.DodajLog(linia);
  log.DodajLog("");
  ASSERT_EQ(log.Linie().size(), 2u);
  EXPECT_EQ(log.Linie()[0], linia);
  EXPECT_EQ(log.Linie()[1], "");
  const auto got = host.messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, KOMUNIKAT_LOG);
  EXPECT_EQ(got[0].text, std::string(255, 'x'));
  // lparam carries the length of the text actually sent: 255 here, and 1 for the blank that stands
  // for the empty line.
  EXPECT_EQ(got[0].lparam, 255);
  EXPECT_EQ(got[1].text, " ") << "an empty line travels as one blank";
  EXPECT_EQ(got[1].lparam, 1);
}

// DopiszDoLogu writes to the log only. DodajLogSzczegolowy is dropped until
// UstawLogSzczegolowy(true). ZglosBlad reaches the host as KOMUNIKAT_BLAD and never enters Linie.
// None of the three sends KOMUNIKAT_LOG.
TEST_F(RunLog, OnlyDodajLogReachesTheHostAndDetailLinesFollowTheOption) {
  log.DopiszDoLogu("tylko w logu");
  log.DodajLogSzczegolowy("pominięta");
  log.UstawLogSzczegolowy(true);
  log.DodajLogSzczegolowy("DOD: szczegół");
  log.ZglosBlad("błąd tylko dla hosta");
  EXPECT_EQ(log.Linie(), (std::vector<std::string>{"tylko w logu", "DOD: szczegół"}));
  EXPECT_TRUE(teksty(host, KOMUNIKAT_LOG).empty());
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD), std::vector<std::string>{"błąd tylko dla hosta"});
}

// Five calls give five "ODRZUT: " lines, but the host gets one message per distinct text, in
// first-seen order. The empty text is sent as " " yet kept as "" in Odrzuty.
TEST_F(RunLog, RepeatedRejectionIsLoggedEachTimeAndReportedOnce) {
  const std::string a = cp("Inny kontrahent ma ten sam skrót: ABC abc");
  log.DodajOdrzut(a);
  log.DodajOdrzut("inny");
  log.DodajOdrzut(a);
  log.DodajOdrzut(a);
  log.DodajOdrzut("");
  EXPECT_EQ(log.Linie(), (std::vector<std::string>{"ODRZUT: " + a, "ODRZUT: inny", "ODRZUT: " + a,
                                                    "ODRZUT: " + a, "ODRZUT: "}));
  EXPECT_EQ(teksty(host, KOMUNIKAT_ODRZUT), (std::vector<std::string>{a, "inny", " "}));
  EXPECT_TRUE(teksty(host, KOMUNIKAT_LOG).empty()) << "rejections are not log lines for the host";
  EXPECT_EQ(log.Odrzuty(), (std::vector<std::string>{a, "inny", ""}));
}

// Both rejection and error texts are cut for the host only; the log line keeps all 400 characters.
TEST_F(RunLog, LongRejectionAndErrorTextsAreCutTo255) {
  log.DodajOdrzut(std::string(400, 'r'));
  log.ZglosBlad(std::string(256, 'b'));
  EXPECT_EQ(log.Linie()[0], "ODRZUT: " + std::string(400, 'r'));
  EXPECT_EQ(teksty(host, KOMUNIKAT_ODRZUT), std::vector<std::string>{std::string(255, 'r')});
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD), std::vector<std::string>{std::string(255, 'b')});
}

// Without a host window, lines are still collected: two here, since ZglosBlad never adds one.
TEST(RunLogNoHost, NothingIsSentWithoutAHostWindow) {
  TLogImportu log;
  log.DodajLog("linia");
  log.DodajOdrzut("odrzut");
  log.ZglosBlad("blad");
  EXPECT_EQ(log.Linie().size(), 2u);
}

// Only 208, 1, 2, 10 and 100 map to their own prefixes here; 5 falls to "nieznany_". A negative
// branch id drops the branch part, while 0 still gives one.
TEST(RunLogNames, PrefixesBranchPartAndSeparator) {
  EXPECT_EQ(PrefiksPliku(208), "KervSQL_");
  EXPECT_EQ(PrefiksPliku(1), "do_bufora_");
  EXPECT_EQ(PrefiksPliku(2), "do_bufora_");
  EXPECT_EQ(PrefiksPliku(10), "z_bufora_");
  EXPECT_EQ(PrefiksPliku(100), "fakt_");
  EXPECT_EQ(PrefiksPliku(5), "nieznany_");
  EXPECT_EQ(CzescOddzialu(0), "ODDZIAL#0_");
  EXPECT_EQ(CzescOddzialu(-1), "");

  TLogImportu log;
  log.UstawIdOddzialu(0);
  log.UstawKatalog("/logi");
  EXPECT_EQ(log.SciezkaLoguRoboczego(), "/logi/KervSQL_ODDZIAL#0_PRACUJE.log");
  // A trailing slash on the folder is not doubled in the path.
  log.UstawKatalog("/logi/");
  EXPECT_EQ(log.SciezkaLoguRoboczego(), "/logi/KervSQL_ODDZIAL#0_PRACUJE.log");
  log.UstawIdOddzialu(-1);
  EXPECT_EQ(log.SciezkaLogu("2024-05-15_10.20"), "/logi/KervSQL_2024-05-15_10.20.log");
  // The trace file name carries neither prefix nor branch part.
  EXPECT_EQ(log.SciezkaSladu(), "/logi/debug_import.log");
}

TEST(RunLogNames, ElapsedTime) {
  // 187045 ms is 3 min 7 s 45 ms. The fraction is the millisecond count printed without padding,
  // so 45 gives ".45", 1 gives ".1" and 0 gives ".0".
  EXPECT_EQ(CzasPracy(187045), "00:03:07.45");
  EXPECT_EQ(CzasPracy(0), "00:00:00.0");
  EXPECT_EQ(CzasPracy(999), "00:00:00.999");
  // Hours are not wrapped at 24: 100 h 1 min 1 s 1 ms prints as "100:01:01.1".
  EXPECT_EQ(CzasPracy(100u * 3'600'000u + 61'001u), "100:01:01.1");
}

TEST_F(RunLog, WorkingLogIsCp1250WithCrLfAndEndsWithTheElapsedTime) {
  log.DodajLog(cp("zażółć"));
  // ZapiszLog(true) appends the elapsed-time line and an empty line, so Linie holds three lines.
  // All three are also sent to the host.
  log.ZapiszLog(true);
  ASSERT_EQ(log.Linie().size(), 3u);
  EXPECT_EQ(log.Linie()[1].rfind("Czas pracy importu: 00:00:", 0), 0u) << log.Linie()[1];
  EXPECT_EQ(log.Linie()[2], "");
  const std::string plik = dir.file("KervSQL_ODDZIAL#3_PRACUJE.log");
  // The working file holds the three lines in CP1250, each ended by CRLF.
  EXPECT_EQ(czytajPlik(plik), "za\xbf\xf3\xb3\xe6\r\n" + log.Linie()[1] + "\r\n\r\n");
  EXPECT_EQ(teksty(host, KOMUNIKAT_LOG).size(), 3u);
}

// UstawKatalog receives CP1250 text, yet the log must resolve it to the existing UTF-8 folder
// rather than create a new one.
TEST_F(RunLog, AFolderWithPolishLettersIsTheOneItsUtf8NameNames) {
  // The configuration keeps the folder as CP1250 text; the file system names it in UTF-8.
  const fs::path folder = dir.path() / "logi_zażółć";
  fs::create_directories(folder);
  log.UstawKatalog(cp((folder.string() + "/").c_str()));
  std::ofstream(folder / "debug_import.txt").put('x');
  // The marker debug_import.txt in the log folder turns PlikWlaczajacySlad on.
  EXPECT_TRUE(log.PlikWlaczajacySlad());
  log.UstawLogSzczegolowy(true);
  log.UstawSlad(true);
  log.DodajLog("faza");
  log.ZapiszLog(true);
  EXPECT_TRUE(fs::exists(folder / "KervSQL_ODDZIAL#3_PRACUJE.log"));
  // A finished run with the detailed log and trace on removes the working log, writes the trace,
  // and keeps the final log.
  log.ZakonczImport(false);
  EXPECT_FALSE(fs::exists(folder / "KervSQL_ODDZIAL#3_PRACUJE.log")) << "the working log is removed";
  EXPECT_TRUE(fs::exists(folder / "debug_import.log"));
  EXPECT_EQ(plikiW(dir.path().string()), std::vector<std::string>{"logi_zażółć"}) << "no folder of CP1250 bytes";
  EXPECT_EQ(plikiW(folder.string()).size(), 3u) << "marker, trace and the final log";
}

TEST_F(RunLog, CompletedRunWithoutDetailedLogLeavesNoFile) {
  log.DodajLog("faza");
  log.ZapiszLog(true);
  ASSERT_TRUE(fs::exists(log.SciezkaLoguRoboczego()));
  log.ZakonczImport(false);
  EXPECT_TRUE(plikiW(dir.path().string()).empty());
  EXPECT_EQ(wparamy(host, KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});
  EXPECT_TRUE(log.Linie().empty()) << "the run log is discarded after the report";
}

// The detailed log keeps one final file named with the branch part and a minute stamp.
TEST_F(RunLog, CompletedRunWithDetailedLogLeavesTheFinalLogOnly) {
  log.UstawLogSzczegolowy(true);
  log.UstawKatalog(dir.path().string() + "/");
  log.DodajLog("faza");
  log.ZapiszLog(true);
  // The stamp is taken inside ZakonczImport, which may cross a minute boundary, so either minute
  // is accepted.
  const DateTime przed = DateTime::now();
  log.ZakonczImport(false);
  const DateTime po = DateTime::now();
  const auto pliki = plikiW(dir.path().string());
  ASSERT_EQ(pliki.size(), 1u);
  const std::string oczekiwany1 = "KervSQL_ODDZIAL#3_" + formatDateTime("yyyy-mm-dd_hh.nn", przed) + ".log";
  const std::string oczekiwany2 = "KervSQL_ODDZIAL#3_" + formatDateTime("yyyy-mm-dd_hh.nn", po) + ".log";
  EXPECT_TRUE(pliki[0] == oczekiwany1 || pliki[0] == oczekiwany2) << pliki[0];
  EXPECT_EQ(czytajPlik(dir.file(pliki[0])).rfind("faza\r\nCzas pracy importu: ", 0), 0u);
}

// ZakonczImport(true) leaves the working log as the last ZapiszLog wrote it. The final log still
// gets the unsaved line, followed by blank, "IMPORT PRZERWANY!", blank, and the host gets
// KOMUNIKAT_KONIEC with wparam 1.
TEST_F(RunLog, StoppedRunKeepsTheWorkingLogAndTheFinalLogSaysSo) {
  log.UstawLogSzczegolowy(true);
  log.DodajLog("faza 1");
  log.ZapiszLog(true);
  const std::string roboczy = czytajPlik(log.SciezkaLoguRoboczego());
  log.DodajLog("faza 2 przerwana");
  log.ZakonczImport(true);
  EXPECT_EQ(czytajPlik(log.SciezkaLoguRoboczego()), roboczy) << "the working log shows the last finished phase";
  std::string koncowy;
  // The final log is the only file whose name lacks "PRACUJE".
  for (const auto& p : plikiW(dir.path().string()))
    if (p.find("PRACUJE") == std::string::npos) koncowy = czytajPlik(dir.file(p));
  EXPECT_NE(koncowy.find("faza 2 przerwana\r\n\r\nIMPORT PRZERWANY!\r\n\r\n"), std::string::npos) << koncowy;
  EXPECT_EQ(wparamy(host, KOMUNIKAT_KONIEC), std::vector<std::int64_t>{1});
  const auto linie = teksty(host, KOMUNIKAT_LOG);
  ASSERT_GE(linie.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(linie.end() - 3, linie.end()),
            (std::vector<std::string>{" ", "IMPORT PRZERWANY!", " "}));
}

// A folder that does not exist makes ZapiszLog throw.
TEST_F(RunLog, UnwritableLogDirectoryFailsTheSaveAndTheEndReport) {
  log.UstawKatalog(dir.file("brak"));
  EXPECT_THROW(log.ZapiszLog(true), std::runtime_error);
  // KOMUNIKAT_KONIEC 0 is still sent because nothing is written at the end of this run.
  log.ZakonczImport(false);  // without the detailed log nothing is saved at the end
  EXPECT_EQ(wparamy(host, KOMUNIKAT_KONIEC), std::vector<std::int64_t>{0});

  test::TestHost host2 = nowyHost();
  TLogImportu log2(host2.handle());
  log2.UstawKatalog(dir.file("brak"));
  log2.UstawLogSzczegolowy(true);
  // With the detailed log on, the failed final save replaces KOMUNIKAT_KONIEC with one error
  // message. That message holds a header, the path and the exception type, separated by CRLF.
  log2.ZakonczImport(false);
  EXPECT_TRUE(wparamy(host2, KOMUNIKAT_KONIEC).empty());
  const auto bledy = teksty(host2, KOMUNIKAT_BLAD);
  ASSERT_EQ(bledy.size(), 1u);
  EXPECT_EQ(bledy[0].rfind(cp("Podczas pracy wystąpił wyjątek: \r\n"), 0), 0u) << bledy[0];
  EXPECT_NE(bledy[0].find("brak"), std::string::npos);
  EXPECT_NE(bledy[0].find("\r\nstd::runtime_error"), std::string::npos) << bledy[0];
}

// ZapiszSlad writes nothing while the trace is off; the marker and UstawSlad(true) turn it on.
TEST_F(RunLog, TraceFollowsTheMarkerFile) {
  log.ZapiszSlad("bez pliku");
  EXPECT_FALSE(fs::exists(log.SciezkaSladu()));
  std::ofstream(dir.file("debug_import.txt")).put('x');
  ASSERT_TRUE(log.PlikWlaczajacySlad());
  log.UstawSlad(true);
  log.ZapiszSlad("Execute 1 FORMA: 5");
  // ZakonczImport appends five "Koniec sc N" lines, numbered 1 to 5, after the caller's trace
  // line.
  log.ZakonczImport(false);
  const std::string slad = czytajPlik(log.SciezkaSladu());
  std::vector<std::string> teksty;
  std::istringstream in(slad);
  // getline splits on LF only, so each line keeps its CR, which is checked and then dropped.
  for (std::string linia; std::getline(in, linia);) {
    ASSERT_FALSE(linia.empty());
    ASSERT_EQ(linia.back(), '\r');
    linia.pop_back();
    // date, time, one blank, text
    ASSERT_TRUE(parseDateTime(linia.substr(0, 19)).has_value()) << linia;
    // The first 19 characters hold the date-time, so the text starts at 20, after the single
    // blank.
    teksty.push_back(linia.substr(20));
  }
  EXPECT_EQ(teksty, (std::vector<std::string>{"Execute 1 FORMA: 5", "Koniec sc 1", "Koniec sc 2", "Koniec sc 3",
                                              "Koniec sc 4", "Koniec sc 5"}));
}

}  // namespace
}  // namespace kerv::engine
