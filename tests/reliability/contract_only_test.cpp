// A whole import from a source that has only the tables and columns the
// import's statements name (kerv-import create-source --contract-only): every
// phase on, real worker processes. It completes, takes the ways such a source
// leaves open, and a second run changes nothing.
#include "reliability/rerun_fixture.h"

namespace kerv::host {
namespace {

using namespace test_run;

class ContractOnlySource : public RerunFixture {
 protected:
  // Builds the shared databases once per suite, with a source that has only the tables and columns
  // the import's statements name.
  static void SetUpTestSuite() { makeSuite(SourceSchema::ContractOnly); }
};

TEST_F(ContractOnlySource, AWholeImportCompletesEveryPhaseAndASecondRunChangesNothing) {
  const int configId = addConfiguration(dir.file("logs"));
  const std::string summary = dir.file("run.json");
  HostProcess first({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose", "--summary", summary});
  ASSERT_EQ(first.wait(900s), 0) << first.output();
  const std::string& out = first.output();
  // The verbose output must name the way the purchase-invoice correction headers took on this
  // source, and why.
  EXPECT_NE(out.find("Korekty faktur zakupu: nie są wiązane z fakturami (GM_KZ nie ma kolumny ID_FAKTURY)"),
            std::string::npos)
      << "the way the headers took, and why";
  EXPECT_EQ(out.find("Wyjątek"), std::string::npos) << out;

  const test::Json doc = readJson(summary);
  EXPECT_EQ(doc["outcome"].text, "completed");
  const std::int32_t options = availableImportOptions(kDefaultImportOptions);
  std::size_t expected = 0;
  // Counts each worker phase once if any enabled option lists it; the break keeps a phase named by
  // two enabled options from counting twice.
  for (Phase known : kWorkerPhases)
    for (const ImportOption& o : importOptions())
      if ((options >> o.bit) & 1 && std::find(o.phases.begin(), o.phases.end(), known) != o.phases.end()) {
        ++expected;
        break;
      }
  EXPECT_EQ(doc["phases"].items.size(), expected) << "every phase of the configuration ran";
  for (const auto& p : doc["phases"].items) {
    EXPECT_TRUE(p["finished"].boolean) << p["name"].text;
    // Phases without counts are skipped, and "Employees and operators" may bring nothing.
    if (!p["new"].isNull() && p["name"].text != "Employees and operators") {
      EXPECT_GT(p["new"].integer(), 0) << p["name"].text << " brought nothing";
    }
  }
  // A table-by-table snapshot of the CRM after the first run; the second run must leave it
  // unchanged.
  const auto reference = state();

  HostProcess second({"run", crm, "--config", std::to_string(configId), "--plain", "--summary", summary});
  ASSERT_EQ(second.wait(900s), 0) << second.output();
  const test::Json secondDoc = readJson(summary);
  for (const auto& p : secondDoc["phases"].items) {
    // Phases without counts report nothing to compare.
    if (p["new"].isNull()) continue;
    EXPECT_EQ(p["new"].integer(), 0) << p["name"].text;
    EXPECT_EQ(p["updated"].integer(), 0) << p["name"].text;
  }
  const auto again = state();
  for (const auto& [table, rows] : reference) EXPECT_TRUE(again.at(table) == rows) << table << " changed";
}

}  // namespace
}  // namespace kerv::host
