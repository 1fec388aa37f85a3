#pragma once
// Runs broken off in the middle and run again: the CRM's rows compared with those
// of a run that was never interrupted, with real worker processes and every phase on.

#include "host/run/import_fixture.h"
#include "platform/process_identity.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kerv::host::test_run {

class RerunFixture : public ImportFixture {
 protected:
  using CrmState = std::map<std::string, std::vector<std::string>>;

  /// Every table a run writes as sorted texts of their run-independent columns,
  /// the pairings by source id, and the number of lock rows.
  CrmState state() {
    // Tables a run writes, compared row by row.
    static const char* const kTables[] = {"SLOWNIK", "KONTRAHENT", "KONTAKT", "TOWAR", "TOWARZDJECIA",
                                          "STANYMAG", "FAKHEAD",    "FAKDETAIL", "FAKWPLATY", "MAGHEAD",
                                          "MAGDETAIL", "WIADOMOSC", "OPERATOR"};
    // Columns that differ between two equal runs: the CRM's own ids (and references to
    // them, which follow the order records were made in) and the moments of writing.
    const auto runDependent = [](const std::string& column) {
      return column.rfind("ID", 0) == 0 || column == "DATAWPISU" || column == "DATAMODYFIKACJI" || column == "CZAS";
    };
    CrmState s;
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    for (const char* table : kTables) s[table] = sortedRows(*att, tr, table, runDependent);
    db::Query p(*att, tr, "select IDTABELI, IDTABELIOUT, IDOUT, NUMERDOK, IDSYSTEMOUT, WERSJAZRODLA from IMPEKSP");
    p.open();
    auto& pairings = s["IMPEKSP"];
    for (; !p.eof(); p.next()) {
      std::string row;
      for (std::size_t i = 0; i < p.fieldCount(); ++i) row += p.fieldAt(i).asText() + "|";
      pairings.push_back(row);
    }
    std::sort(pairings.begin(), pairings.end());
    db::Query b(*att, tr, "select count(*) from BLOKADY");
    b.open();
    s["BLOKADY"] = {b.fieldAt(0).asText()};
    return s;
  }

  /// Every table of the CRM, every column of every row (sorted texts): what must not
  /// change at all. `skip` names tables left out.
  CrmState everyRow(const std::vector<std::string>& skip = {}) {
    CrmState s;
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query tables(*att, tr,
                     "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                     "and RDB$VIEW_BLR is null");
    tables.open();
    for (; !tables.eof(); tables.next()) {
      const std::string table = tables.fieldAt(0).asText();
      if (std::find(skip.begin(), skip.end(), table) != skip.end()) continue;
      s[table] = sortedRows(*att, tr, table, [](const std::string&) { return false; });
    }
    return s;
  }

  /// The rows of `table` as sorted texts "COLUMN=value|...", without the columns `leftOut` names.
  static std::vector<std::string> sortedRows(db::Attachment& att, db::Transaction& tr, const std::string& table,
                                             const std::function<bool(const std::string&)>& leftOut) {
    std::vector<std::string> rows;
    db::Query q(att, tr, "select * from " + table);
    q.open();
    for (; !q.eof(); q.next()) {
      std::string row;
      for (std::size_t i = 0; i < q.fieldCount(); ++i) {
        const auto f = q.fieldAt(i);
        if (leftOut(f.info().name)) continue;
        row += f.info().name + "=" + (f.isNull() ? "<null>" : f.info().type == 520 ? f.asBlob() : f.asText()) + "|";
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  /// Every table of `after` equal to `reference`, naming the first that is not.
  static void expectSameState(const CrmState& after, const CrmState& reference) {
    for (const auto& [table, rows] : reference) {
      SCOPED_TRACE(table);
      EXPECT_EQ(after.at(table).size(), rows.size());
      EXPECT_TRUE(after.at(table) == rows) << "rows differ from the uninterrupted run";
    }
  }

  int runToTheEnd(int configId) {
    HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"});
    const int code = run.wait(900s);
    EXPECT_EQ(code, 0) << run.output();
    return code;
  }

  void freshCrm() {
    fs::remove(crm);
    fs::copy_file(shared_->file("crm.fdb"), crm);
  }

  /// Waits up to `limit` for process `pid` to be gone (a zombie counts as gone:
  /// whoever adopted it may reap it late); how long that took, or nothing.
  static std::optional<std::chrono::milliseconds> waitGone(pid_t pid, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (platform::processStartTicks(pid)) {
      if (std::chrono::steady_clock::now() - start > limit) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
};

}  // namespace kerv::host::test_run
