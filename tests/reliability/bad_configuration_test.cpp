// Configuration rows with broken values, through whole runs of kerv-import and
// its worker: NULLs in the columns the worker reads, numbers out of range,
// malformed INFOBLOB and MAGAZYNDEF, a log folder that is missing. Each gives a
// clear error or its documented default, a non-zero exit where the run cannot go
// on, never a crash, and leaves the configuration released.
#include "host/cli/commands.h"
#include "host/run/import_fixture.h"

namespace kerv::host {
namespace {

using namespace test_run;

class BadConfiguration : public ImportFixture {};

/// The columns the worker reads, apart from the key.
const char* const kReadColumns[] = {"OPCJE",   "OPCJEIMPORTU", "OPCJEAKTUALIZACJI", "KATALOG1",       "NAZWASKROTKON",
                                    "WERSJAZRODLA", "IDOPERATORA", "MAGAZYNDEF",     "INFOBLOB",       "SERWER",
                                    "SCIEZKA", "LOGIN",        "HASLO",             "IDODDZIALU",     "DATAOSTATNIEGO",
                                    "DATANASTEPNEGO", "INTERWALAUTOIMP", "OKRESANALIZY"};

TEST_F(BadConfiguration, EachBrokenRowEndsClearlyWithoutACrash) {
  struct Case {
    const char* what;
    std::function<void(KonfImportRow&)> adjust;
    bool makeLogDir;
    int exitCode;
    const char* says;  ///< in the host's output
  };
  const std::string bigInfoBlob = std::string(70000, 'x') + ",C_CENY_IMPORT_A=1";
  const Case cases[] = {
      {"every column the worker reads NULL but the log folder",
       [](KonfImportRow& r) {
         for (const char* c : kReadColumns)
           if (std::string(c) != "KATALOG1") r.set(c, std::nullopt);
       },
       true, 5, "the worker could not start the import"},
      {"NULLs everywhere but the source and the log folder",
       [](KonfImportRow& r) {
         for (const char* c : kReadColumns)
           if (std::string(c) != "SERWER" && std::string(c) != "KATALOG1") r.set(c, std::nullopt);
       },
       true, 0, "Run completed ("},
      // Without a log folder the worker cannot write its run log: the run is not started.
      {"no log folder (KATALOG1 NULL)", [](KonfImportRow& r) { r.set("KATALOG1", std::nullopt); }, true, 5,
       "the log folder of configuration"},
      {"a log folder that does not exist", {}, false, 5, "\" does not exist: the worker could not write its run log"},
      {"numbers out of range",
       [](KonfImportRow& r) {
         r.set("WERSJAZRODLA", "-2147483648");
         r.set("IDODDZIALU", "-1");
         r.set("IDOPERATORA", "2147483647");
         r.set("OPCJE", "-1");
       },
       true, 0, "Run completed ("},
      {"a look-back before the year 1", [](KonfImportRow& r) { r.set("OKRESANALIZY", "2147483647"); }, true, 0,
       "Run completed ("},
      {"a look-ahead past the year 9999", [](KonfImportRow& r) { r.set("OKRESANALIZY", "-2147483648"); }, true, 0,
       "Run completed ("},
      // The KONFIMPORT update of START fails: the worker refuses the run as busy, but it is not.
      {"an interval that pushes the next run past the year 9999", [](KonfImportRow& r) { r.set("INTERWALAUTOIMP", "9999-12-31"); },
       true, 5, "no other import holds configuration"},
      {"malformed INFOBLOB",
       [](KonfImportRow& r) { r.set("INFOBLOB", "C_CENY_IMPORT_A=abc \"C_OPIS_FONT=Arial,x,,\" ==,=, \"unterminated C_OPIS_TOWARU_DO=zz"); },
       true, 0, "Run completed ("},
      {"an INFOBLOB of 70000 characters", [&](KonfImportRow& r) { r.set("INFOBLOB", bigInfoBlob); }, true, 0,
       "Run completed ("},
      {"malformed MAGAZYNDEF", [](KonfImportRow& r) { r.set("MAGAZYNDEF", "\"MAG1,, ,\"\"x"); }, true, 1,
       "names warehouses that are not active warehouses of its source"},
      {"MAGAZYNDEF of separators only", [](KonfImportRow& r) { r.set("MAGAZYNDEF", " , ,,"); }, true, 1,
       "names warehouses that are not active warehouses of its source"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logDir = dir.file("logs-" + std::to_string(++n));
    const int id = addConfiguration(logDir, c.adjust, c.makeLogDir);
    const int mappingsBefore = count("select count(*) from IMPEKSP");
    std::ostringstream out, err;
    const int code = kRunCommand.run({crm, "--config", std::to_string(id), "--worker", kWorkerProgram}, out, err);
    const std::string all = out.str() + err.str();
    EXPECT_EQ(code, c.exitCode) << all;
    EXPECT_NE(all.find(c.says), std::string::npos) << all;
    EXPECT_EQ(all.find("killed by signal"), std::string::npos) << all;
    EXPECT_EQ(count("select count(*) from BLOKADY where TYPOBIEKTU = 100 and IDOBIEKTU = " + std::to_string(id)), 0)
        << "the configuration is released";
    if (c.exitCode == 5) {
      EXPECT_EQ(count("select count(*) from IMPEKSP"), mappingsBefore) << "a run that did not start wrote nothing";
    }
  }
}

}  // namespace
}  // namespace kerv::host
