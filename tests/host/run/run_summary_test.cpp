// What the host makes of the worker's reports: the phases' counter lines, the
// phases under one phase code, the outcome of a run, and the JSON and CSV written.
#include "host/run/run_summary.h"

#include "host/run/json_check.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace kerv::host {
namespace {

// `indent` is the expected count of leading spaces. `counters` is the number of label-value pairs
// found. `counts` lists the expected figures in the order created, unchanged, updated, rejected,
// skipped, plus a sixth field that is not checked.
struct CountsCase {
  const char* line;
  std::size_t indent;
  std::size_t counters;
  PhaseCounts counts;
};

// Labels are matched by wording and several labels can fold into one figure. For Contractors, both
// "błędnych, …" counters are rejections: 1 + 63 = 64.
TEST(CounterLines, EveryPhaseWordingGivesItsCounts) {
  const CountsCase cases[] = {
      // Contractors: labels with commas of their own.
      {"Nowych: 929, starych: 5, zaktualizowanych: 2, błędnych, za dużo rekordów odpowiadających: 1, błędnych, "
       "inny kontrahent ma ten sam skrót: 63",
       0, 5, {929, 5, 2, 64, 0, 0}},
      // Goods.
      {"Nowych: 996, starych: 0, odrzutow: 4, zaktualizowanych: 3", 0, 4, {996, 0, 3, 4, 0, 0}},
      // Stock: refused and skipped both left out of the CRM, apart.
      {"  Nowych: 1, starych: 2, odrzucono: 3, zaktualizowanych: 4, pominięto: 5", 2, 5, {1, 2, 4, 3, 5, 0}},
      // Contact persons: an empty name is passed over.
      {"Nowych: 1, starych: 0, zaktualizowanych: 0, pusta nazwa (pominiety): 2, błędnych, za dużo rekordów "
       "odpowiadających: 1",
       0, 5, {1, 0, 0, 1, 2, 0}},
      // Invoice headers.
      {"Nowych: 0, starych (bez zmian): 7, zaktualizowanych: 1, brak kontrahenta: 2, nieobsługiwany typ: 3", 0, 5,
       {0, 7, 1, 5, 0, 0}},
      // Invoice items batch: "starych :" and lines deferred to the next batch, which are not rejections.
      {"    Nowych: 3, zaktualizowanych: 1, starych :2, brak nagłówka: 4, brak towaru: 5, przet. w nast. etapie: 6", 4,
       6, {3, 2, 1, 9, 0, 0}},
  };
  for (const auto& c : cases) {
    auto parsed = parseCounterLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->indent, c.indent) << c.line;
    EXPECT_EQ(parsed->counters.size(), c.counters) << c.line;
    PhaseCounts got = countsOf(parsed->counters);
    EXPECT_EQ(got.created, c.counts.created) << c.line;
    EXPECT_EQ(got.unchanged, c.counts.unchanged) << c.line;
    EXPECT_EQ(got.updated, c.counts.updated) << c.line;
    EXPECT_EQ(got.rejected, c.counts.rejected) << c.line;
    EXPECT_EQ(got.skipped, c.counts.skipped) << c.line;
  }
  // A list of warehouses, a lone counter, a sentence with no colon, an empty line and a rate are
  // all rejected as counter lines.
  for (const char* other : {"Stany: 6 : M1,M2", "    rekordów: 992", "Nowych towarów brak", "", " 3129 kontrahentów/s"})
    EXPECT_FALSE(parseCounterLine(other)) << other;
}

// Batch lines are indented deeper than the phase's total line. Without a total, the batches add up
// (3 + 2 = 5 new, 1 + 4 = 5 unchanged, 0 + 1 = 1 updated); once a total arrives, it replaces them.
TEST(CounterLines, ThePhaseTotalWinsOverItsBatchesAndBatchesAddUpWithoutOne) {
  PhaseRecord p;
  for (const char* l : {"    Nowych: 3, starych: 1, zaktualizowanych: 0", "    Nowych: 2, starych: 4, zaktualizowanych: 1"})
    p.counterLines.push_back(*parseCounterLine(l));
  PhaseCounts stopped = p.counts();  // stopped before its total line
  EXPECT_EQ(stopped.created, 5);
  EXPECT_EQ(stopped.unchanged, 5);
  EXPECT_EQ(stopped.updated, 1);
  p.counterLines.push_back(*parseCounterLine("  Nowych: 50, starych: 40, zaktualizowanych: 10"));
  EXPECT_EQ(p.counts().created, 50);
  // The rows come from the total line: 50 + 40 + 10 = 100.
  EXPECT_EQ(p.rows(), 100);
}

// Whatever numbers the worker's reports carry, the host's sums stay defined: a
// count too long for 64 bits is no counter line, and sums stop at the limit.
TEST(CounterLines, NumbersAtTheLimitsNeitherWrapNorOverflow) {
  constexpr std::int64_t kMax = INT64_MAX;
  // 2^63 is one past INT64_MAX, so the whole line is refused rather than wrapped.
  EXPECT_FALSE(parseCounterLine("Nowych: 9223372036854775808, starych: 1"));
  EXPECT_FALSE(parseCounterLine("Nowych: 99999999999999999999"));
  // Negative values are accepted and kept as they are.
  auto line = parseCounterLine("Nowych: 9223372036854775807, starych: 5, odrzutow: -9223372036854775807");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->counters[0].second, kMax);
  EXPECT_EQ(line->counters[2].second, -kMax);
  EXPECT_EQ(countsOf(line->counters).unchanged, 5);
  // The total saturates instead of overflowing: kMax + 5 + kMax + 1 + 1 stays kMax. Three times
  // −kMax stops at INT64_MIN.
  EXPECT_EQ(PhaseCounts({kMax, 5, kMax, 1, 1, 0}).total(), kMax);
  EXPECT_EQ(PhaseCounts({-kMax, 0, 0, -kMax, -kMax, 0}).total(), INT64_MIN);

  PhaseRecord p;
  // The two equal lines add up. Created saturates at kMax while rejected reaches 1 + 1 = 2, and
  // the row count also stops at kMax.
  for (int i = 0; i < 2; ++i) p.counterLines.push_back(*parseCounterLine("  Nowych: 9223372036854775807, odrzutow: 1"));
  EXPECT_EQ(p.counts().created, kMax);
  EXPECT_EQ(p.counts().rejected, 2);
  EXPECT_EQ(p.rows(), kMax);

  const auto t = Clock::now();
  RunRecord r;
  r.phaseCode(537, t);
  // Three identical progress reports at the limit leave the current phase's rows at kMax, neither
  // summed past it nor wrapped.
  for (int i = 0; i < 3; ++i) {
    r.progressTotal(kMax, t);
    r.progressPosition(kMax);
  }
  ASSERT_NE(r.current(), nullptr);
  EXPECT_EQ(r.current()->rows(), kMax);

  // The end of the summary adds the phases' left-out records up as well.
  RunRecord dwie;
  dwie.phaseCode(503, t);
  // The first phase rejects kMax. The second adds 1 more rejection and kMax skipped, so the
  // footer's rejected sum kMax + 1 must stop at kMax.
  dwie.logLine("Nowych: 0, odrzutow: 9223372036854775807", t);
  dwie.phaseCode(504, t);
  dwie.logLine("Nowych: 0, odrzutow: 1, pominietych: 9223372036854775807", t);
  // Code 0 closes the last phase before the footer is written.
  dwie.phaseCode(0, t);
  std::ostringstream stopka;
  writeRunFooter(stopka, dwie, RunReport{});
  EXPECT_NE(stopka.str().find("9223372036854775807 rejected and 9223372036854775807 skipped"), std::string::npos)
      << stopka.str();
}

TEST(RunRecord, TitlesNameThePhasesAndSplitTwoPhasesUnderOneCode) {
  RunRecord r;
  const auto t = Clock::now();
  // A "katalog na logi" line sets the run's log directory, checked below.
  r.logLine("- katalog na logi: /var/log/import", t);
  // Code 516 first gives the phase the name Invoices. The removal line then renames it, and its
  // closing line becomes that phase's result.
  r.phaseCode(516, t);
  EXPECT_EQ(r.current()->name, "Invoices");
  EXPECT_EQ(r.logLine("Rozpoczynam usuwanie faktur dla usuniętych kontrahentów", t), RunRecord::LineEffect::Renamed);
  r.logLine("Usuwanie zakończone, usunięto: 3 faktur", t);
  // This line opens a second phase, Invoice headers, under the same code 516.
  EXPECT_EQ(r.logLine("Rozpoczynam pobieranie informacji o rejestrach sprzedaży...", t),
            RunRecord::LineEffect::NewPhase);
  r.progressTotal(10, t);
  r.progressPosition(10);
  r.logLine("    Nowych: 4, starych (bez zmian): 5, zaktualizowanych: 1, brak kontrahenta: 0, nieobsługiwany typ: 0", t);
  EXPECT_TRUE(r.rejection("Brak kontrahenta: FV/1"));
  // The same rejection text a second time returns false and is not counted again, so the phase and
  // the run each hold one.
  EXPECT_FALSE(r.rejection("Brak kontrahenta: FV/1"));
  r.phaseCode(0, t);
  r.logLine("Cały import zakończony pomyślnie!", t);
  r.end(false, t);

  ASSERT_EQ(r.phases().size(), 2u);
  EXPECT_EQ(r.phases()[0].name, "Invoices of removed contractors");
  EXPECT_EQ(r.phases()[0].result, "Usuwanie zakończone, usunięto: 3 faktur");
  EXPECT_FALSE(r.phases()[0].hasCounts());
  EXPECT_EQ(r.phases()[1].name, "Invoice headers");
  EXPECT_EQ(r.phases()[1].code, 516);
  EXPECT_EQ(r.phases()[1].counts().created, 4);
  EXPECT_EQ(r.phases()[1].rejections, 1);
  EXPECT_TRUE(r.phases()[0].finished && r.phases()[1].finished);
  EXPECT_EQ(r.logDir(), "/var/log/import");
  EXPECT_EQ(r.rejections().size(), 1u);
  EXPECT_EQ(r.outcome(false), RunOutcome::Completed);
}

// A phase announced just before the stop ends the run is dropped. Goods is finished only in the
// case where its counter line arrived before the stop.
TEST(RunRecord, AStoppedRunDropsThePhaseItAnnouncedLastAndMarksTheBrokenOffOne) {
  const auto t = Clock::now();
  for (bool brokenOff : {false, true}) {
    RunRecord r;
    r.phaseCode(502, t);
    r.logLine("Rozpoczynam import towarów...", t);
    r.progressTotal(100, t);
    if (!brokenOff) r.logLine("Nowych: 100, starych: 0, odrzutow: 0, zaktualizowanych: 0", t);
    // The stop shows as a code change followed by the "IMPORT PRZERWANY!" line between blank
    // lines.
    r.phaseCode(537, t);  // announced, then the stop test ends the run
    for (const char* l : {"", "IMPORT PRZERWANY!", ""}) r.logLine(l, t);
    r.end(true, t);
    ASSERT_EQ(r.phases().size(), 1u) << brokenOff;
    EXPECT_EQ(r.phases()[0].name, "Goods");
    EXPECT_EQ(r.phases()[0].finished, !brokenOff);
  }
}

// An error report makes a run Failed even after the success line. A failed connection line also
// means Failed. A hook answering "Before: 1" means Skipped with exit code 0.
TEST(RunRecord, OutcomesAndTheirExitCodes) {
  const auto t = Clock::now();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool error, other, stopped, stopRequested;
    RunOutcome outcome;
    int exit;
  };
  const Case cases[] = {
      {"completed", {"Cały import zakończony pomyślnie!"}, false, false, false, false, RunOutcome::Completed, 0},
      {"error report", {"Cały import zakończony pomyślnie!"}, true, false, false, false, RunOutcome::Failed, 1},
      {"source test failed", {"Błąd podczas połączenia: "}, false, false, false, false, RunOutcome::Failed, 1},
      {"skipped by the hook", {"Before: 1 nie dziś"}, false, false, false, false, RunOutcome::Skipped, 0},
      {"stopped by the user", {}, false, false, true, true, RunOutcome::Stopped, 3},
      {"stopped by a phase", {}, false, false, true, false, RunOutcome::Failed, 1},
      {"another import", {"Jest uruchomiony inny import. Proszę spróbować za chwilę."}, false, true, true, false,
       RunOutcome::Busy, 4},
  };
  for (const auto& c : cases) {
    RunRecord r;
    for (const auto& l : c.lines) r.logLine(l, t);
    if (c.error) r.error("Wyjątek(1): 0 - boom");
    if (c.other) r.otherImport();
    r.end(c.stopped, t);
    EXPECT_EQ(r.outcome(c.stopRequested), c.outcome) << c.name;
    EXPECT_EQ(exitCodeOf(r.outcome(c.stopRequested)), c.exit) << c.name;
  }
  // The three outcomes a record alone cannot reach have their own codes: 5, 6 and 7.
  EXPECT_EQ(exitCodeOf(RunOutcome::NotStarted), 5);
  EXPECT_EQ(exitCodeOf(RunOutcome::WorkerDied), 6);
  EXPECT_EQ(exitCodeOf(RunOutcome::WorkerHung), 7);
}

// Quotes, backslashes, tabs, CR LF and a control byte must survive a round trip through the strict
// JSON reader.
TEST(RunSummaryFiles, JsonAndCsvStayWellFormedWithAwkwardTexts) {
  RunRecord r;
  const auto t = Clock::now();
  r.phaseCode(503, t);
  r.logLine("Rozpoczynam import kontrahentów...", t);
  r.logLine("Nowych: 1, starych: 0, zaktualizowanych: 0, błędnych, za dużo rekordów odpowiadających: 0, błędnych, "
            "inny kontrahent ma ten sam skrót: 1",
            t);
  r.rejection("Inny kontrahent ma ten sam skrót: \"ZIELPOL\" \\ A\tB");
  r.rejection("Opcje nie pozwalają na dodanie kontrahenta X Y");
  r.error("line one\r\nline two \x01");
  r.end(true, t);
  RunReport rep;
  rep.crmDatabase = "/data/crm \"main\".fdb";
  // The run ended stopped without a request and with an error, so the outcome is failed and the
  // exit code 1.
  rep.outcome = r.outcome(false);
  rep.notes = {"a note"};

  std::ostringstream json;
  writeSummaryJson(json, r, rep);
  test::Json doc = test::parseJson(json.str());
  EXPECT_EQ(doc["outcome"].text, "failed");
  EXPECT_EQ(doc["exitCode"].integer(), 1);
  EXPECT_EQ(doc["crmDatabase"].text, "/data/crm \"main\".fdb");
  ASSERT_EQ(doc["phases"].items.size(), 1u);
  const test::Json& p = doc["phases"].items[0];
  EXPECT_EQ(p["name"].text, "Contractors");
  EXPECT_EQ(p["new"].integer(), 1);
  EXPECT_EQ(p["rejected"].integer(), 1);
  // The counter's full label, comma included, is the key in the phase's "counters" object.
  EXPECT_EQ(p["counters"]["błędnych, inny kontrahent ma ten sam skrót"].integer(), 1);
  EXPECT_EQ(doc["distinctRejections"].integer(), 2);
  EXPECT_EQ(doc["errors"].items.at(0).text, "line one\r\nline two \x01");
  // No log-directory line arrived, so logDir is null.
  EXPECT_TRUE(doc["logDir"].isNull());

  std::ostringstream csv;
  writeRejectionsCsv(csv, r);
  // With no record list expected, each distinct text becomes one row with the reason "unlisted".
  // Inner quotes are doubled, while the backslash and tab stay as they are inside the quoted
  // field.
  EXPECT_EQ(csv.str(),
            "phase,outcome,reason,cause,detail,source_table,source_id,crm_id,name,counted,text\n"
            "\"Contractors\",\"rejected\",\"unlisted\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
            "\"Inny kontrahent ma ten sam skrót: \"\"ZIELPOL\"\" \\ A\tB\"\n"
            "\"Contractors\",\"rejected\",\"unlisted\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
            "\"Opcje nie pozwalają na dodanie kontrahenta X Y\"\n")
      << "a worker that lists no records: one row per distinct text";
}

/// A line of the worker's record channel (CP1250), as the worker writes it.
std::string recordLine(const char* phase, char outcome, bool counted, const char* reason, const char* cause,
                       const char* table, const char* id, const char* crmId, const char* name, const char* text) {
  // The leading "1" is the line's version. It is followed by ten tab-separated fields, with
  // "counted" written as "1" or "0".
  std::string l = "1";
  for (std::string f : {std::string(phase), std::string(1, outcome), std::string(counted ? "1" : "0"),
                        std::string(reason), std::string(cause), std::string(table), std::string(id),
                        std::string(crmId), std::string(name), std::string(text)})
    l += "\t" + f;
  return l;
}

TEST(RunRecords, TheListedRecordsSplitThePhasesLeftOutRecordsAndFillTheFiles) {
  RunRecord r;
  r.expectRecords();
  const auto t = Clock::now();
  r.phaseCode(517, t);
  r.logLine("Rozpoczynam import zapisów księgowych do faktur...", t);
  std::vector<WorkerRecord> records;
  // Of the seven lines, the one with an unknown phase still parses. The line with version 2 and
  // the line with only two fields are dropped, leaving five records.
  for (const std::string& line :
       {recordLine("payments", 'R', true, "no-invoice", "header=no-contractor", "R3_SETTLE_PAYMENT", "99_95", "",
                   "FV/70/12/2025 / KP/34/2025", "Brak faktury: FV/70"),
        recordLine("payments", 'S', true, "no-invoice", "warehouse=M2", "R3_SETTLE_PAYMENT", "99_96", "", "FV/71",
                   "Brak faktury: FV/71\\tx"),
        recordLine("payments", 'S', true, "no-invoice", "inactive-warehouse=M5", "R3_SETTLE_PAYMENT", "99_97", "",
                   "FV/72", "Brak faktury: FV/72"),
        recordLine("payments", 'R', false, "ambiguous", "", "R3_CONTACTS", "17", "", "ABC", "on demand"),
        recordLine("no-such-phase", 'R', true, "x", "", "T", "1", "", "", ""), std::string("2\tpayments\tR"),
        std::string("1\tpayments")})
    if (auto rec = parseRecordLine(utf8ToCp1250(line))) records.push_back(std::move(*rec));
  ASSERT_EQ(records.size(), 5u) << "lines of another version or too short are passed over";
  EXPECT_EQ(records[1].text, "Brak faktury: FV/71\tx") << "escapes undone";
  r.addRecords(records);
  // The counter line reports three records with no header. This matches the three counted records
  // listed: one rejected and two skipped.
  r.logLine("Nowych: 5, zaktualizowanych: 0, starych :1, bez nagłówka: 3", t);
  r.phaseCode(0, t);

  const PhaseRecord& p = r.phases().at(0);
  EXPECT_TRUE(p.recordsMatch()) << "three counted records for three counted";
  const PhaseCounts c = p.counts();
  // The uncounted "ambiguous" record still adds a rejection: 1 counted + 1 on demand = 2.
  EXPECT_EQ(c.rejected, 2) << "one counted and one from an import on demand";
  EXPECT_EQ(c.skipped, 2) << "the invoices left out on purpose make their payments skipped";

  std::ostringstream csv;
  writeRejectionsCsv(csv, r);
  std::istringstream rows(csv.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(rows, l);) lines.push_back(l);
  // The record with an unknown phase still gets its own row: 1 header + 5 records = 6 lines.
  ASSERT_EQ(lines.size(), 6u) << csv.str() << "a header and every listed record, of a known phase or not";
  // The cause "header=no-contractor" is classed as data and spelled out as a detail, with "yes"
  // for a counted record.
  EXPECT_EQ(lines[1],
            "\"Payments\",\"rejected\",\"no-invoice\",\"data\",\"its document's header was rejected in this run "
            "(no-contractor)\",\"R3_SETTLE_PAYMENT\",\"99_95\",\"\",\"FV/70/12/2025 / KP/34/2025\",\"yes\","
            "\"Brak faktury: FV/70\"");
  // A warehouse cause becomes a configuration cause naming MAGAZYNDEF. An inactive warehouse is
  // data instead.
  EXPECT_NE(lines[2].find("\"skipped\",\"no-invoice\",\"configuration\",\"its document belongs to warehouse M2, "
                          "which the configuration leaves out (MAGAZYNDEF)\""),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[3].find("\"skipped\",\"no-invoice\",\"data\",\"its document belongs to warehouse M5, which is "
                          "inactive"),
            std::string::npos)
      << lines[3];
  // An uncounted record is marked "no".
  EXPECT_NE(lines[4].find(",\"no\",\"on demand\""), std::string::npos) << lines[4];

  // A phase whose counters count records the worker did not list keeps its counters' split.
  RunRecord short_;
  short_.expectRecords();
  short_.phaseCode(504, t);
  short_.logLine("Rozpoczynam import kontaktów...", t);
  short_.logLine("Nowych: 1, starych: 0, zaktualizowanych: 0, pusta nazwa (pominiety): 2, błędnych, za dużo "
                 "rekordów odpowiadających: 1",
                 t);
  EXPECT_FALSE(short_.phases()[0].recordsMatch());
  EXPECT_EQ(short_.phases()[0].counts().skipped, 2);
  EXPECT_EQ(short_.phases()[0].counts().rejected, 1);
}

// Archived records ('A') go to the changes file only. The rejections file keeps just its header,
// and the JSON reports "archived" while "deleted" stays null.
TEST(RunRecords, ArchivedAndDeletedRecordsGoToTheChangesFileAndTheRemovalCountsToTheTable) {
  RunRecord r;
  r.expectRecords();
  const auto t = Clock::now();
  r.phaseCode(503, t);
  r.logLine("Analiza usuniętych kontrahentów ...", t);
  std::vector<WorkerRecord> records;
  for (int i = 1; i <= 2; ++i)
    records.push_back(*parseRecordLine(utf8ToCp1250(recordLine("removed-contractors", 'A', true, "source-gone", "",
                                                               "R3_CONTACTS", std::to_string(100 + i).c_str(),
                                                               std::to_string(i).c_str(), "ABC", "Archiwizuję: 1"))));
  r.addRecords(records);
  r.logLine("  Dokonano archiwizacji: 2 kontrahentów", t);
  r.phaseCode(0, t);
  // The removal count comes to 2, matching the two archived records.
  EXPECT_EQ(r.phases()[0].removedCount(), 2);
  std::ostringstream changes;
  writeChangesCsv(changes, r);
  EXPECT_EQ(changes.str(),
            "phase,outcome,crm_id,source_table,source_id,name,text\n"
            "\"Removed contractors\",\"archived\",\"1\",\"R3_CONTACTS\",\"101\",\"ABC\",\"Archiwizuję: 1\"\n"
            "\"Removed contractors\",\"archived\",\"2\",\"R3_CONTACTS\",\"102\",\"ABC\",\"Archiwizuję: 1\"\n");
  std::ostringstream rejections;
  writeRejectionsCsv(rejections, r);
  EXPECT_EQ(rejections.str(), "phase,outcome,reason,cause,detail,source_table,source_id,crm_id,name,counted,text\n");
  RunReport rep;
  std::ostringstream json;
  writeSummaryJson(json, r, rep);
  const test::Json doc = test::parseJson(json.str());
  EXPECT_EQ(doc["archived"].integer(), 2);
  EXPECT_EQ(doc["phases"].items.at(0)["archived"].integer(), 2);
  EXPECT_TRUE(doc["phases"].items.at(0)["deleted"].isNull());
}

// Every number must survive at each width. 3725 seconds is shown as 1:02:05 (3600 + 120 + 5).
TEST(PhaseRows, TheTableFitsEightyColumnsCuttingNamesNeverNumbers) {
  PhaseRecord p;
  p.phase = Phase::InvoicesOfRemovedContractors;
  p.name = phaseInfo(*p.phase).name;
  p.finished = false;
  p.counterLines.push_back(*parseCounterLine("Nowych: 1234567, starych: 999999, zaktualizowanych: 88, odrzutow: 7"));
  const auto now = Clock::now();
  p.started = now - std::chrono::seconds(3725);
  p.ended = now;
  for (std::size_t width : {80u, 100u, 200u}) {
    const PhaseRows rows(width);
    const std::string row = rows.row(p, now);
    EXPECT_LE(displayWidth(rows.header()), width) << rows.header();
    for (const char* number : {"1234567", "999999", "88", "7", "1:02:05"})
      EXPECT_NE(row.find(number), std::string::npos) << width << ": " << row;
    // An unfinished phase carries a trailing " *".
    EXPECT_NE(row.find(" *"), std::string::npos) << "an unfinished phase is marked: " << row;
    if (width >= 100) {
      EXPECT_NE(row.find("Invoices of removed contractors"), std::string::npos) << row;
    }
  }
  // At 80 columns the long name is replaced by its short form, itself cut to fit.
  EXPECT_NE(PhaseRows(80).row(p, now).find("Inv. of remov"), std::string::npos) << "the short name at 80";
  // A warehouses row's note (their names) shows where there is room, and is cut, never the numbers.
  PhaseRecord w;
  w.phase = Phase::Warehouses;
  w.name = "Warehouses";
  w.finished = true;
  w.result = "Stany: 3 : M1,\"Hurtownia Poznań\",Serwis";
  const std::string wide = PhaseRows(160).row(w, now);
  EXPECT_NE(wide.find("3 warehouses: M1, Hurtownia Poznań"), std::string::npos) << wide;
  EXPECT_LE(displayWidth(wide), 160u);
}

// Quoted names are unquoted with doubled quotes undone. A final "Wszystkie" sets `all` instead of
// becoming a name.
TEST(WarehousesRow, TheWarehousesLineBecomesTheirNumberAndNames) {
  const std::string gadki = "Centrum Logistyczne Gądki – magazyn wysokiego składowania, hala B, strefa przyjęć i wydań";
  auto list = parseWarehousesLine("Stany: 6 : \"" + gadki +
                                  "\",\"Hurtownia Poznań\",\"Magazyn \"\"Pod Lipą\"\"\",Serwis,Wszystkie");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->all);
  EXPECT_EQ(list->names, (std::vector<std::string>{gadki, "Hurtownia Poznań", "Magazyn \"Pod Lipą\"", "Serwis"}));
  EXPECT_FALSE(parseWarehousesLine("Stany magazynowe..."));
  EXPECT_FALSE(parseWarehousesLine("Usunięto: 3"));

  struct Case {
    std::string line;
    std::size_t width;
    std::string shown;
  };
  // The count shown is that of the names listed, not the number after "Stany". The six-entry case
  // shows four warehouses, then "(all)".
  const Case cases[] = {
      {"Stany: 2 : M1,\"Hurtownia Poznań\"", 60, "2 warehouses: M1, Hurtownia Poznań"},
      {"Stany: 1 : Serwis", 60, "1 warehouse: Serwis"},
      {"Stany: 0 : ", 60, "no warehouses"},
      // A long name is cut, and what does not fit is counted.
      {"Stany: 6 : \"" + gadki + "\",\"Hurtownia Poznań\",\"Magazyn główny\",\"Magazyn serwisowy\",Wszystkie", 80,
       "4 warehouses (all): Centrum Logistyczne Gądki –…, Hurtownia Poznań and 2 more"},
      {"Stany: 2 : \"" + gadki + "\",Serwis", 30, "2 warehouses: Centrum Logisty…"},
      // Any other closing line is only shortened.
      {"Usunięto: 3", 60, "Usunięto: 3"},
  };
  for (const auto& c : cases) {
    PhaseRecord p;
    // Only lines starting with "Stany" get the Warehouses phase. Any other result line is merely
    // shortened to the width.
    p.phase = c.line.starts_with("Stany") ? std::optional<Phase>(Phase::Warehouses) : std::nullopt;
    p.result = c.line;
    const std::string shown = phaseResultText(p, c.width);
    EXPECT_EQ(shown, c.shown) << c.line;
    EXPECT_LE(displayWidth(shown), c.width) << c.line;
  }
}

}  // namespace
}  // namespace kerv::host
