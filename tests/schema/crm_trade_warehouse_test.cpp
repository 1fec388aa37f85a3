// The CRM's trade and warehouse document procedures, called the way the
// import phases call them: parameter lists, every outcome code, the pairing
// rows they keep, and the removal procedures.
#include "db/query.h"
#include "db/stored_proc.h"
#include "db/transaction.h"
#include "schema/procedure_call.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kerv {
namespace {

using namespace schema_test;


const DateTime kMarch5 = DateTime::encode(2024, 3, 5);

// What the phases send for one ordinary record (system 10, data version 1).
const Args kFakHead = {
    {"AIDSYSTEM", 10}, {"AIDOPERATORA", 1}, {"AIDODDZIALU", 1}, {"AIDTABELIKONTRAHENT", 25},
    {"AIDTABELIKONTRAHENTZEW", 25}, {"AIDKONTRAHENTZEW", ""}, {"AIDKONTRAHENTA", 1},
    {"AIDTABELIFAKTURY", 4}, {"AIDTABELIFAKTURYZEW", 4}, {"AIDFAKTURYZEW", "1001"},
    {"ANUMERDOKZEW", "FS 1/2024"}, {"AWERSJAZRODLA", 1}, {"AIDFAKTURYKORZEW", ""}, {"AIDRODZAJ", 0},
    {"ASPRZEDAWCA", ""}, {"AIDODBIORCYZEW", ""}, {"AIDODBIORCY", -1}, {"AODBIORCA", ""}, {"AIDTYPU", 2},
    {"ANUMER", 1}, {"AIDSUFIX", -1}, {"AIDETAPU", -1}, {"AIDPLATNOSCI", 3}, {"AANULOWANY", 0},
    {"ASUFIX", "FS"}, {"ANAZWA", "Hurtownia \xa3\xf3" "d\x9f"}, {"ANIP", "1234567890"}, {"AKOD", "90-001"},
    {"ANUMER_STR", "FS 1/2024"}, {"APODULICA", "Polna"}, {"APODNRDOMU", "1"}, {"APODNRLOKALU", ""},
    {"AADRES", "POLNA"}, {"AMIASTO", "\xa3\xf3" "d\x9f"}, {"APANSTWO", "Polska"}, {"APLATNOSC", "PRZELEW"},
    {"ADOKUMENT", ""}, {"ANETTO", 100.0}, {"AVAT", 23.0}, {"AWPLATA", 0.0}, {"AZAOKRAGL", 0.0},
    {"ADATADOKUMENTU", kMarch5}, {"ADATASPRZEDAZY", kMarch5}, {"ATERMINZAPLATY", kMarch5 + 14},
    {"ADATAWPISU", kMarch5}, {"ARABATNETTO", 0.0}, {"ARABATVAT", 0.0}, {"ARABATOPIS", ""}, {"AEXXID", -1},
    {"AEXXLOGIN", ""}, {"ASTATUS", -1}, {"ASYNC", 1}, {"AFAKTURAOPIS", ""}, {"AODBIORCANAZWA", ""},
    {"AODBIORCAADRES", ""}, {"AODBIORCAKOD", ""}, {"AODBIORCAMIASTO", ""},
    {"AOPCJE_KONTRAHENCIWSZYSTKIEDANE", 1}, {"AOPCJE_KONTRAHENCIDANETELEADR", 1},
    {"AOPCJE_KONTRAHENCILIMITKREDYTU", 1}, {"AOPCJE_KONTRAHENCIMANAGER", 1},
    {"AOPCJE_KONTRAHENCINIPREGON", 1}, {"AOPCJE_KONTRAHENCIODDZIALY", 0}, {"AOPCJE_SZUKACNIPSKROT", 0},
    {"AOPCJE_SZUKACNIP", 1}, {"AOPCJE_SZUKACSKROT", 0}, {"AOPCJE_SZUKACNAZWA", 0},
    {"AOPCJE_FAKTURYOPERATORNAZWA", 0}, {"AWARTOPAKWYD", 0.0}, {"AWARTOPAKZWR", 0.0}, {"AIDKONFIMPORT", 1},
    {"AIDMAGAZYNU", -1}, {"AIDFAKTURYKOR", -1}, {"ANUMERSTRKOR", ""}};

const Args kFakDetail = {
    {"AIDSYSTEM", 10}, {"AIDODDZIALU", 1}, {"AIDTABELIFAKTURY", 4}, {"AIDTABELIFAKTURYZEW", 4},
    {"AIDFAKTURYZEW", ""}, {"ANUMERDOKZEW", "1001/1"}, {"AIDTABELITOWARY", 42}, {"AIDTABELITOWARYZEW", 42},
    {"AIDTOWARUZEW", "501"}, {"AWERSJAZRODLA", 1}, {"AIDOPERATORA", 1}, {"AIDHEAD", -1}, {"ALP", 1},
    {"ANAZWA", "Wkr\xeat"}, {"AVAT", 23}, {"AVATNAZWA", "23 %"}, {"ASWW", ""}, {"ACENANETTO", 10.0},
    {"AWLASNANETTO", 0.0}, {"ARABATNETTO", 0.0}, {"AZAKUPNETTO", 0.0}, {"AIDETAPU", -1}, {"AIDGRUPY1", -1},
    {"AIDGRUPY2", -1}, {"AIDGRUPY3", -1}, {"AIDGRUPY4", -1}, {"AIDGRUPY5", -1}, {"AARC", 0}, {"AILOSC", 10.0},
    {"AEXXID", -1}, {"ASYNC", 1}, {"AUSUNIETY", 0}, {"AJM", "SZT"}, {"AIDTOWARU", -1}, {"AOPIS", ""},
    {"AOPIS_STR", ""}, {"AOPCCENAZAKUPU", 0}, {"AIDMAGAZYNU", -1}};

const Args kFakWplaty = {
    {"AIDSYSTEM", 10}, {"AIDODDZIALU", 1}, {"AIDTABELIFAKTURY", 4}, {"AIDTABELIFAKTURYZEW", 4},
    {"AIDFAKTURYZEW", "1001"}, {"AIDTABELIFAKTURYWPLATY", 5}, {"AIDTABELIFAKTURYWPLATYZEW", 5},
    {"AIDFAKTURYWPLATYZEW", "1001_77"}, {"ANUMERDOKZEW", "KP 1"}, {"AWERSJAZRODLA", 1}, {"AIDHEAD", -1},
    {"ADATADOKUMENTU", kMarch5}, {"AEXXID", -1}, {"AKWOTA", 50.0}, {"AFORMA", 3}, {"ANUMER", 0}, {"ASUFIX", ""},
    {"AOPIS", "wp\xb3" "ata"}, {"ASYNC", 1}, {"ADATAWPISU", DateTime::now()}, {"AUSUNIETY", 0}, {"AARC", 0},
    {"AIDTYPU", 2}, {"ADATAWPLATY", kMarch5 + 5}, {"AOPERATOR", ""}, {"ANUMER_STR", "KP 1"},
    {"ANUMERDOKFAKTURYZEW", ""}, {"AWPLATA", 0.0}, {"AAKTUALIZUJWPLATE", 0}, {"AOPCJE", 0}};

const Args kMagHead = {
    {"AIDSYSTEM", 10}, {"AIDTABELIKONTRAHENT", 25}, {"AIDTABELIKONTRAHENTZEW", 25}, {"AIDKONTRAHENTZEW", ""},
    {"AIDKONTRAHENTA", 1}, {"AIDTABELIDOKUMENTYMAG", 79}, {"AIDTABELIDOKUMENTYMAGZEW", 79},
    {"AIDDOKUMENTYMAGZEW", "PZ7"}, {"AIDKOREKTYZWEW", ""}, {"ANUMERDOKZEW", "PZ 7/2024"}, {"AWERSJAZRODLA", 1},
    {"AIDMAGAZYN", 100}, {"AIDMAGAZYN_DOCELOWY", -1}, {"AIDTYPU", 3}, {"AIDTABELIFAKHEAD", 4},
    {"AIDTABELIFAKHEADZEW", 4}, {"AFAKHEADZEW", ""}, {"AIDFAKHEAD", -1}, {"ANUMER", 7},
    {"ANUMER_STR", "PZ 7/2024"}, {"ADATADOKUMENTU", kMarch5}, {"AIDOPERATORA", -1}, {"AIDPRACOWNIKA", -1},
    {"ANETTO", 100.0}, {"AVAT", 23.0}, {"AUWAGI", ""}, {"ADODATKOWE", ""}, {"AIDKONFIMPORT", 1}, {"AOPCJE", 0},
    {"ASUFIX", "PZ"}, {"AIDETAPU", -1}, {"ADOKUMENTMOPIS", ""}, {"ANUMERDOKZEWHANDL", ""}};

const Args kMagDetail = {
    {"AIDSYSTEM", 10}, {"AIDTABELIDOKUMENTYMAG", 79}, {"AIDTABELIDOKUMENTYMAGZEW", 79},
    {"AIDDOKUMENTYMAGZEW", "PZ7"}, {"AIDDOKUMENTYMAG", -1}, {"ANUMERDOKZEW", ""}, {"AWERSJAZRODLA", 1},
    {"AIDTABELIFAKDETAIL", 3}, {"AIDTABELIFAKDETAILZEW", 3}, {"AFAKDETAILZEW", ""}, {"AIDFAKDETAIL", -1},
    {"AIDTABELIMAGDETAIL", 80}, {"AIDTABELIMAGDETAILZEW", 80}, {"AMAGDETAILZEW", "PZP70"},
    {"AMAGDETAILKOREKTY", ""}, {"AIDTABELITOWARY", 42}, {"AIDTABELITOWARYZEW", 42}, {"AIDTOWARUZEW", "501"},
    {"ALP", 1}, {"AIDTOWARU", -1}, {"AIDJM", -1}, {"AJM", "SZT"}, {"AILOSC", 5.0}, {"AILOSCWYDANO", 0.0},
    {"AILOSCZAREZERWOWANO", 0.0}, {"ACENANETTO", 10.0}, {"AWARTOSCNETTO", 50.0}, {"AWARTOSCRABAT", 0.0},
    {"AWARTOSCVAT", 11.5}, {"AUWAGI", ""}, {"ADODATKOWE", ""}, {"AOPCJE", 0}};

class CrmDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    db_ = test::createCrm(dir_->file("crm.fdb")).release();
    // Contractors 1 (live), 2 (deleted) and 3 (paired with source "C3"),
    // goods 1 paired with source "501", warehouses 100 and 101.
    db::Transaction tr(*db_);
    for (const char* sql : {
             "INSERT INTO KONTRAHENT (ID, SKROTNAZWY) VALUES (1, 'A')",
             "INSERT INTO KONTRAHENT (ID, SKROTNAZWY, USUNIETY) VALUES (2, 'B', 1)",
             "INSERT INTO KONTRAHENT (ID, SKROTNAZWY) VALUES (3, 'C')",
             "INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
             "VALUES (25, 3, 25, 'C3', 10, 1)",
             "INSERT INTO TOWAR (ID, INDEKS) VALUES (1, 'T1')",
             "INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT, WERSJAZRODLA) "
             "VALUES (42, 1, 42, '501', 10, 1)",
             "INSERT INTO SLOWNIK (ID, IDTYPU, NAZWA) VALUES (100, 18, 'MAG1')",
             "INSERT INTO SLOWNIK (ID, IDTYPU, NAZWA) VALUES (101, 18, 'MAG2')"}) {
      db::Query q(*db_, tr, sql);
      q.execute();
    }
    tr.commit();
  }
  static void TearDownTestSuite() {
    delete db_;
    delete dir_;
    db_ = nullptr;
    dir_ = nullptr;
  }

  // Every test works in a transaction of its own that is never committed.
  db::Transaction tr{*db_};
  Import fakHead{*db_, tr, "SP_IMPORTUJFAKHEAD", kFakHead, "OID"};
  Import fakDetail{*db_, tr, "SP_IMPORTUJFAKDETAIL", kFakDetail, "OID"};
  Import fakWplaty{*db_, tr, "SP_IMPORTUJFAKWPLATY", kFakWplaty, "OID"};
  Import magHead{*db_, tr, "SP_IMPORTUJMAGHEAD", kMagHead, "OIDDOKUMENTUMAG"};
  Import magDetail{*db_, tr, "SP_IMPORTUJMAGDETAIL", kMagDetail, "OIDMAGDETAIL"};

  int count(const std::string& sql) {
    db::Query q(*db_, tr, sql);
    q.open();
    return q.fieldAt(0).asInt();
  }
  void run(const std::string& sql) {
    db::Query q(*db_, tr, sql);
    q.execute();
  }
  void callDelete(const std::string& proc, int id) {
    db::StoredProc sp(*db_, tr, proc);
    sp.input("ID").setInt(id);
    sp.execute();
  }

  static test::TempDir* dir_;
  static db::Attachment* db_;
};

test::TempDir* CrmDocuments::dir_ = nullptr;
db::Attachment* CrmDocuments::db_ = nullptr;


TEST_F(CrmDocuments, ProceduresHaveTheDeclaredParameterLists) {
  const std::pair<const char*, const char*> expected[] = {
      {"SP_IMPORTUJFAKHEAD",
       "OID:I OAKCJA:I | AIDSYSTEM:S AIDOPERATORA:D AIDODDZIALU:D AIDTABELIKONTRAHENT:I "
       "AIDTABELIKONTRAHENTZEW:I AIDKONTRAHENTZEW:V100 AIDKONTRAHENTA:I AIDTABELIFAKTURY:I AIDTABELIFAKTURYZEW:I "
       "AIDFAKTURYZEW:V100 ANUMERDOKZEW:V50 AWERSJAZRODLA:I AIDFAKTURYKORZEW:V100 AIDRODZAJ:I ASPRZEDAWCA:V121 "
       "AIDODBIORCYZEW:V100 AIDODBIORCY:I AODBIORCA:V80 AIDTYPU:I ANUMER:I AIDSUFIX:I AIDETAPU:I AIDPLATNOSCI:I "
       "AANULOWANY:I ASUFIX:V10 ANAZWA:V50 ANIP:V20 AKOD:V10 ANUMER_STR:V30 APODULICA:V250 APODNRDOMU:V10 "
       "APODNRLOKALU:V10 AADRES:V250 AMIASTO:V80 APANSTWO:V80 APLATNOSC:V80 ADOKUMENT:V80 ANETTO:D AVAT:D "
       "AWPLATA:D AZAOKRAGL:D ADATADOKUMENTU:TS ADATASPRZEDAZY:TS ATERMINZAPLATY:TS ADATAWPISU:TS ARABATNETTO:D "
       "ARABATVAT:D ARABATOPIS:V250 AEXXID:I AEXXLOGIN:V30 ASTATUS:I ASYNC:I AFAKTURAOPIS:V250 "
       "AODBIORCANAZWA:V250 AODBIORCAADRES:V250 AODBIORCAKOD:V10 AODBIORCAMIASTO:V80 "
       "AOPCJE_KONTRAHENCIWSZYSTKIEDANE:S AOPCJE_KONTRAHENCIDANETELEADR:S AOPCJE_KONTRAHENCILIMITKREDYTU:S "
       "AOPCJE_KONTRAHENCIMANAGER:S AOPCJE_KONTRAHENCINIPREGON:S AOPCJE_KONTRAHENCIODDZIALY:S "
       "AOPCJE_SZUKACNIPSKROT:I AOPCJE_SZUKACNIP:I AOPCJE_SZUKACSKROT:I AOPCJE_SZUKACNAZWA:I "
       "AOPCJE_FAKTURYOPERATORNAZWA:S AWARTOPAKWYD:D AWARTOPAKZWR:D AIDKONFIMPORT:I AIDMAGAZYNU:I "
       "AIDFAKTURYKOR:I ANUMERSTRKOR:V30"},
      {"SP_IMPORTUJFAKDETAIL",
       "OAKCJA:S OID:I | AIDSYSTEM:I AIDODDZIALU:I AIDTABELIFAKTURY:I AIDTABELIFAKTURYZEW:I AIDFAKTURYZEW:V100 "
       "ANUMERDOKZEW:V50 AIDTABELITOWARY:I AIDTABELITOWARYZEW:I AIDTOWARUZEW:V100 AWERSJAZRODLA:I "
       "AIDOPERATORA:I AIDHEAD:I ALP:I ANAZWA:V250 AVAT:I AVATNAZWA:V80 ASWW:V50 ACENANETTO:D AWLASNANETTO:D "
       "ARABATNETTO:D AZAKUPNETTO:D AIDETAPU:I AIDGRUPY1:I AIDGRUPY2:I AIDGRUPY3:I AIDGRUPY4:I AIDGRUPY5:I "
       "AARC:I AILOSC:D AEXXID:I ASYNC:I AUSUNIETY:I AJM:V80 AIDTOWARU:I AOPIS:B AOPIS_STR:V500 "
       "AOPCCENAZAKUPU:I AIDMAGAZYNU:I"},
      {"SP_IMPORTUJFAKWPLATY",
       "OID:I OAKCJA:S | AIDSYSTEM:I AIDODDZIALU:I AIDTABELIFAKTURY:I AIDTABELIFAKTURYZEW:I AIDFAKTURYZEW:V100 "
       "AIDTABELIFAKTURYWPLATY:I AIDTABELIFAKTURYWPLATYZEW:I AIDFAKTURYWPLATYZEW:V100 ANUMERDOKZEW:V50 "
       "AWERSJAZRODLA:I AIDHEAD:I ADATADOKUMENTU:TS AEXXID:I AKWOTA:D AFORMA:I ANUMER:I ASUFIX:V10 AOPIS:V250 "
       "ASYNC:I ADATAWPISU:TS AUSUNIETY:I AARC:I AIDTYPU:I ADATAWPLATY:TS AOPERATOR:V121 ANUMER_STR:V30 "
       "ANUMERDOKFAKTURYZEW:V50 AWPLATA:D AAKTUALIZUJWPLATE:I AOPCJE:I"},
      {"SP_IMPORTUJMAGHEAD",
       "OIDDOKUMENTUMAG:I OAKCJA:I | AIDSYSTEM:I AIDTABELIKONTRAHENT:I AIDTABELIKONTRAHENTZEW:I "
       "AIDKONTRAHENTZEW:V100 AIDKONTRAHENTA:I AIDTABELIDOKUMENTYMAG:I AIDTABELIDOKUMENTYMAGZEW:I "
       "AIDDOKUMENTYMAGZEW:V100 AIDKOREKTYZWEW:V100 ANUMERDOKZEW:V50 AWERSJAZRODLA:I AIDMAGAZYN:I "
       "AIDMAGAZYN_DOCELOWY:I AIDTYPU:I AIDTABELIFAKHEAD:I AIDTABELIFAKHEADZEW:I AFAKHEADZEW:V100 AIDFAKHEAD:I "
       "ANUMER:I ANUMER_STR:V30 ADATADOKUMENTU:TS AIDOPERATORA:I AIDPRACOWNIKA:I ANETTO:D AVAT:D AUWAGI:B "
       "ADODATKOWE:B AIDKONFIMPORT:I AOPCJE:I ASUFIX:V10 AIDETAPU:I ADOKUMENTMOPIS:V250 ANUMERDOKZEWHANDL:V30"},
      {"SP_IMPORTUJMAGDETAIL",
       "OAKCJA:I OIDMAGDETAIL:I | AIDSYSTEM:I AIDTABELIDOKUMENTYMAG:I AIDTABELIDOKUMENTYMAGZEW:I "
       "AIDDOKUMENTYMAGZEW:V100 AIDDOKUMENTYMAG:I ANUMERDOKZEW:V50 AWERSJAZRODLA:I AIDTABELIFAKDETAIL:I "
       "AIDTABELIFAKDETAILZEW:I AFAKDETAILZEW:V100 AIDFAKDETAIL:I AIDTABELIMAGDETAIL:I AIDTABELIMAGDETAILZEW:I "
       "AMAGDETAILZEW:V100 AMAGDETAILKOREKTY:V100 AIDTABELITOWARY:I AIDTABELITOWARYZEW:I AIDTOWARUZEW:V100 "
       "ALP:I AIDTOWARU:I AIDJM:I AJM:V80 AILOSC:D AILOSCWYDANO:D AILOSCZAREZERWOWANO:D ACENANETTO:D "
       "AWARTOSCNETTO:D AWARTOSCRABAT:D AWARTOSCVAT:D AUWAGI:B ADODATKOWE:B AOPCJE:I"},
      {"USUNFAKTURE", "| ID:I"},
      {"USUNMAGAZYNOWY", "| ID:I"},
      {"SP_USUNFAKTURYUSUNIETYCHKONTR", "OILOSC:I |"},
  };
  for (const auto& [proc, sig] : expected) EXPECT_EQ(test::procedureSignature(*db_, tr, proc), sig) << proc;
}

struct Step {
  const char* what;
  Args changes;
  int action;
};

// Runs the steps in order; each expects its outcome and, for a record that
// exists, the id of the first step's record unless it names another.
void runSteps(Import& proc, const std::vector<Step>& steps) {
  int firstId = -1;
  for (const auto& s : steps) {
    Outcome o = proc(s.changes);
    EXPECT_EQ(o.action, s.action) << s.what;
    if (firstId < 0 && s.action == 0) firstId = o.id;
  }
  EXPECT_GT(firstId, 0);
}

TEST_F(CrmDocuments, InvoiceHeaderOutcomes) {
  runSteps(fakHead, {
      {"new", {}, 0},
      {"sent again", {}, 1},
      {"net changed", {{"ANETTO", 120.0}}, 2},
      {"same again", {{"ANETTO", 120.0}}, 1},
      {"side neither purchase nor sales", {{"AIDTYPU", 3}}, 5},
      {"no document date", {{"ADATADOKUMENTU", std::monostate{}}}, 5},
      {"no contractor at all", {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", -1}}, 6},
      {"contractor not paired",
       {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", -1}, {"AIDKONTRAHENTZEW", "999"}}, 6},
      {"contractor deleted", {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", 2}}, 6},
      {"contractor id unknown", {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", 12345}}, 6},
      {"contractor through its pairing",
       {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", -1}, {"AIDKONTRAHENTZEW", "C3"}}, 0},
      {"same contractor by id", {{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", 3}}, 1},
  });
  // refused records leave nothing behind; the pairing keeps the newest number
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKHEAD"), 2);
  EXPECT_EQ(fakHead({{"ANETTO", 120.0}, {"ANUMERDOKZEW", "FS 1a/2024"}}).action, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 4 AND IDTABELIOUT = 4 AND IDSYSTEMOUT = 10 "
                  "AND WERSJAZRODLA = 1 AND IDOUT = '1001' AND NUMERDOK = 'FS 1a/2024'"),
            1);
  // another data version is another record
  EXPECT_EQ(fakHead({{"AWERSJAZRODLA", 2}}).action, 0);
}

TEST_F(CrmDocuments, InvoiceItemOutcomes) {
  int head = fakHead().id;
  auto line = [&](Args a) {
    a.emplace(a.begin(), "AIDHEAD", head);
    return a;
  };
  runSteps(fakDetail, {
      {"new", line({}), 0},
      {"sent again", line({}), 1},
      {"goods given by id", line({{"AIDTOWARU", 1}}), 1},
      {"quantity changed", line({{"AILOSC", 12.0}}), 2},
      {"description changed", line({{"AILOSC", 12.0}, {"AOPIS", "opis pozycji"}}), 2},
      {"description the same", line({{"AILOSC", 12.0}, {"AOPIS", "opis pozycji"}}), 1},
      {"purchase price not asked for", line({{"AILOSC", 12.0}, {"AOPIS", "opis pozycji"}, {"AZAKUPNETTO", 7.0}}), 1},
      {"purchase price asked for",
       line({{"AILOSC", 12.0}, {"AOPIS", "opis pozycji"}, {"AZAKUPNETTO", 7.0}, {"AOPCCENAZAKUPU", 1}}), 2},
      {"invoice missing", {{"AIDHEAD", head + 1000}, {"ANUMERDOKZEW", "9/1"}}, 6},
      {"invoice through its pairing", {{"AIDFAKTURYZEW", "1001"}, {"ANUMERDOKZEW", "1001/2"}, {"ALP", 2}}, 0},
      {"goods not paired", line({{"ANUMERDOKZEW", "1001/3"}, {"AIDTOWARUZEW", "777"}}), 7},
      {"goods id unknown", line({{"ANUMERDOKZEW", "1001/3"}, {"AIDTOWARU", 555}, {"AIDTOWARUZEW", ""}}), 7},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKDETAIL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 3 AND IDTABELIOUT = 3 AND IDOUT = '1001/1'"), 1);
}

TEST_F(CrmDocuments, PaymentOutcomes) {
  int head = fakHead().id;
  runSteps(fakWplaty, {
      {"new, invoice of an earlier run", {}, 0},
      {"sent again a day later", {{"ADATAWPISU", DateTime::now() + 1}}, 1},
      {"amount changed", {{"AKWOTA", 60.0}}, 2},
      {"invoice missing", {{"AIDFAKTURYZEW", "5555"}, {"AIDFAKTURYWPLATYZEW", "5555_1"}}, 6},
      {"compensation: same payment, other document", {{"AIDHEAD", head}, {"AIDFAKTURYWPLATYZEW", "1001_78"}}, 0},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKWPLATY WHERE IDHEAD = " + std::to_string(head)), 2);

  // the settled total reaches the invoice only with the update flag
  const std::string paid = "SELECT CAST(WPLATA AS INTEGER) FROM FAKHEAD WHERE ID = " + std::to_string(head);
  fakWplaty({{"AWPLATA", 70.0}});
  EXPECT_EQ(count(paid), 0);
  // (the payment itself is unchanged)
  EXPECT_EQ(fakWplaty({{"AWPLATA", 70.0}, {"AAKTUALIZUJWPLATE", 1}}).action, 1);
  EXPECT_EQ(count(paid), 70);
}

TEST_F(CrmDocuments, WarehouseHeaderOutcomes) {
  int invoice = fakHead({{"AIDTYPU", 1}, {"AIDFAKTURYZEW", "2001"}}).id;
  runSteps(magHead, {
      {"new, contractor and invoice through their pairings",
       {{"AIDKONTRAHENTA", -1}, {"AIDKONTRAHENTZEW", "C3"}, {"AFAKHEADZEW", "2001"}}, 0},
      {"same by ids", {{"AIDKONTRAHENTA", 3}, {"AIDFAKHEAD", invoice}}, 1},
      {"remarks changed", {{"AIDKONTRAHENTA", 3}, {"AIDFAKHEAD", invoice}, {"AUWAGI", "uwagi"}}, 2},
      {"remarks the same", {{"AIDKONTRAHENTA", 3}, {"AIDFAKHEAD", invoice}, {"AUWAGI", "uwagi"}}, 1},
      {"other warehouse",
       {{"AIDKONTRAHENTA", 3}, {"AIDFAKHEAD", invoice}, {"AUWAGI", "uwagi"}, {"AIDMAGAZYN", 101}}, 3},
      {"other type",
       {{"AIDKONTRAHENTA", 3}, {"AIDFAKHEAD", invoice}, {"AUWAGI", "uwagi"}, {"AIDMAGAZYN", 101}, {"AIDTYPU", 0}},
       3},
      {"negative type", {{"AIDDOKUMENTYMAGZEW", "WZ9"}, {"AIDTYPU", -1}}, 5},
      {"no document date", {{"AIDDOKUMENTYMAGZEW", "WZ9"}, {"ADATADOKUMENTU", std::monostate{}}}, 5},
      {"issue without contractor", {{"AIDDOKUMENTYMAGZEW", "WZ7"}, {"AIDKONTRAHENTA", -1}, {"AIDTYPU", 0}}, 0},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGHEAD WHERE IDKONTRAHENTA = 3 AND IDFAKHEAD = " +
                  std::to_string(invoice) + " AND IDMAGAZYN = 101 AND IDTYPU = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 79 AND IDTABELIOUT = 79 AND IDOUT IN ('PZ7', 'WZ7')"),
            2);
}

TEST_F(CrmDocuments, WarehouseItemOutcomes) {
  int doc = magHead().id;
  auto item = [&](Args a) {
    a.emplace(a.begin(), "AIDDOKUMENTYMAG", doc);
    return a;
  };
  runSteps(magDetail, {
      {"new", item({}), 0},
      {"sent again", item({}), 1},
      {"quantity changed", item({{"AILOSC", 6.0}}), 2},
      {"document missing", {{"AIDDOKUMENTYMAGZEW", "PZ999"}, {"AMAGDETAILZEW", "PZP99"}}, 6},
      {"document through its pairing", {{"AMAGDETAILZEW", "PZP71"}, {"ALP", 2}}, 0},
      {"goods not in the CRM", item({{"AMAGDETAILZEW", "PZP72"}, {"AIDTOWARUZEW", "888"}}), 7},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGDETAIL WHERE IDMAGHEAD = " + std::to_string(doc)), 2);
}

TEST_F(CrmDocuments, DeletingAnInvoiceTakesItsLinesPaymentsAndPairings) {
  int head = fakHead().id;
  int line = fakDetail({{"AIDHEAD", head}}).id;
  fakWplaty();
  int doc = magHead({{"AIDFAKHEAD", head}}).id;
  magDetail({{"AIDDOKUMENTYMAG", doc}, {"AFAKDETAILZEW", "1001/1"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGDETAIL WHERE IDFAKDETAIL = " + std::to_string(line)), 1);

  callDelete("USUNFAKTURE", head);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKHEAD"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKDETAIL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKWPLATY"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI IN (3, 4, 5)"), 0);
  // the warehouse document stays, no longer linked
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGHEAD WHERE IDFAKHEAD IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGDETAIL WHERE IDFAKDETAIL IS NULL"), 1);
  // a later run brings the invoice back as new
  EXPECT_EQ(fakHead().action, 0);

  callDelete("USUNMAGAZYNOWY", doc);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGHEAD"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM MAGDETAIL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI IN (79, 80)"), 0);
  EXPECT_EQ(magHead().action, 0);
}

TEST_F(CrmDocuments, InvoicesOfDeletedContractorsGo) {
  int kept = fakHead({{"AIDKONTRAHENTA", 1}}).id;
  fakHead({{"AIDFAKTURYZEW", "1002"}, {"AIDKONTRAHENTA", 3}});
  fakHead({{"AIDFAKTURYZEW", "1003"}, {"AIDKONTRAHENTA", 3}});
  // an invoice the CRM's users wrote themselves has no pairing and stays
  run("INSERT INTO FAKHEAD (IDTYPU, DATADOKUMENTU, IDKONTRAHENTA) VALUES (2, '2024-03-01', 3)");
  run("UPDATE KONTRAHENT SET USUNIETY = 1 WHERE ID = 3");

  auto removeOnce = [&] {
    db::StoredProc sp(*db_, tr, "SP_USUNFAKTURYUSUNIETYCHKONTR");
    sp.prepare();
    sp.execute();
    return sp.output("OILOSC").asInt();
  };
  EXPECT_EQ(removeOnce(), 2);
  EXPECT_EQ(removeOnce(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKHEAD WHERE IDKONTRAHENTA = 3"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FAKHEAD WHERE ID = " + std::to_string(kept)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 4 AND IDOUT IN ('1002', '1003')"), 0);
}

}  // namespace
}  // namespace kerv
