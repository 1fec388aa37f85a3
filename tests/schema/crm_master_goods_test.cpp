// The CRM's master-data and goods procedures, called the way the import
// phases call them: parameter lists, every outcome code, the pairing rows they
// keep, the matching and update options, and the shared procedures (locks,
// operator search, dictionary, messages, hooks).
#include "db/error.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "db/transaction.h"
#include "schema/procedure_call.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace kerv {
namespace {

using namespace schema_test;


const DateTime kZero{};
const DateTime kEntry = DateTime::encode(2024, 3, 5, 10, 30);

// What the contractor phase sends for one ordinary record (system 10, version 1).
const Args kKontrahent = {
    {"AIDSYSTEM", 10}, {"AIDKONTRAHENTZEW", "1"}, {"AIDTABELIKONTRAHENT", 25}, {"AIDTABELIKONTRAHENTZEW", 25},
    {"ANUMERDOKZEW", "ABC"}, {"AWERSJAZRODLA", 1}, {"AIDOPERATORA", 1}, {"ASKROTNAZWY", "ABC"},
    {"APELNANAZWA", "ABC SP. Z O.O."}, {"ANIP", "123-456-32-18"}, {"AREGON", "012345678"},
    {"ADATAWPISU", kEntry}, {"AUWAGI", "odbiorca"}, {"AFIRMA", 1}, {"AIDCENTRALI", -1}, {"AIDODDZIALU", 1},
    {"AADRES", "ul. Polna"}, {"AMIASTO", "\xa3\xf3" "d\x9f"}, {"AKODPOCZTOWY", "90-001"}, {"AADRESDOM", "1"},
    {"AADRESMIESZKANIE", "2"}, {"AWOJEWODZTWO", "\xa3\xd3" "DZKIE"}, {"AKRAJ", "POLSKA"}, {"AADRESKOR", ""},
    {"AMIASTOKOR", ""}, {"AKODPOCZTOWYKOR", ""}, {"AADRESDOMKOR", ""}, {"AADRESMIESZKANIEKOR", ""},
    {"AWOJEWODZTWOKOR", ""}, {"AKRAJKOR", ""}, {"ATYPKONTRAHENTA", "ODBIORCA"}, {"AUSUNIETY", 0},
    {"ATELEFON1", "42 111 11 11"}, {"ATELEFON2", ""}, {"AFAX", ""}, {"AEMAIL", "biuro@abc.pl"}, {"AWWW", ""},
    {"ASKYPE", ""}, {"ANRDEALERSKI", ""}, {"AEXXLOGIN", ""}, {"AIDZRODLOKONTAKTU", -1}, {"AGRUPACENOWA", 0},
    {"AKIERUNEK", ""}, {"AIDPOLECAJACEGO", -1}, {"ATELEFONKOMORKOWY", ""}, {"ALIMITWARTOSC", 0.0},
    {"AODSETKIPROCENT", 0.0}, {"AIDGRUPAMANAGEROW", -1}, {"AIDFORMYPLATNOSCI", 3}, {"ATERMINPLATNOSCI", 0},
    {"AIDPODGRUPY", -1}, {"AFAKTKLUCZ", -1}, {"AOPCJE_KONTRAHENCIWSZYSTKIEDANE", 1},
    {"AOPCJE_KONTRAHENCIDANETELEADR", 0}, {"AOPCJE_KONTRAHENCILIMITKREDYTU", 0},
    {"AOPCJE_KONTRAHENCIMANAGER", 0}, {"AOPCJE_KONTRAHENCINIPREGON", 0}, {"AOPCJE_KONTRAHENCIODDZIALY", 0},
    {"AOPCJE_SZUKACNIPSKROT", 0}, {"AOPCJE_SZUKACNIP", 0}, {"AOPCJE_SZUKACSKROT", 0}, {"AOPCJE_SZUKACNAZWA", 0},
    {"AOPCJE_SZUKACFAKTKLUCZ", 0}, {"AOPCJE_NIEDODAJNOWEGO", 0}, {"AMANAGER", ""}, {"ASTATUS", ""},
    {"AZRODLOKONTAKTU", ""}, {"AOPCJE_AKTUALIZACJI", 1}, {"APODGRUPA", ""}, {"ARABATPROC", 0.0}};

// Update options all off: only what the test switches on may change a record.
const Args kNoUpdates = {{"AOPCJE_KONTRAHENCIWSZYSTKIEDANE", 0}};

const Args kKontakt = {
    {"AIDSYSTEM", 10}, {"AIDKONTAKTZEW", "100"}, {"AIDTABELIKONTAKT", 24}, {"AIDKONTRAHENTZEW", "1"},
    {"AIDKONTRAHENT", -1}, {"AIDTABELIKONTRAHENT", 25}, {"AIDTABELIKONTAKTZEW", 24},
    {"AIDTABELIKONTRAHENTZEW", 25}, {"ANUMERDOKZEW", "JAN KOWALSKI"}, {"AWERSJAZRODLA", 1},
    {"ASTANOWISKO", "Kierownik"}, {"ATELEFON1", "111"}, {"ATELEFON2", ""}, {"AFAX", ""},
    {"ATELEFONKOMORKOWY", ""}, {"ASTATUS", 0}, {"AEDIT", 0}, {"AUSUNIETY", 0}, {"ADATAWPISU", kEntry},
    {"AIDOPERATORA", 1}, {"AGLOWNY", 0}, {"ADECYZYJNOSC", ""}, {"AKONTAKT", "JAN KOWALSKI"},
    {"AEMAIL", "jan@abc.pl"}, {"ALOGIN", ""}, {"AHASLO", ""}, {"AADRES", "ul. Lipowa"}, {"AKODPOCZTOWY", "30-001"},
    {"AKIERUNEK", ""}, {"AMIASTO", "KRAK\xd3W"}, {"AKRAJ", "POLSKA"}, {"ADATAURODZIN", kZero},
    {"ATERMINIMIENIN", kZero}, {"AEXXID", -1}, {"APLEC", 1}, {"AROCZNICA", kZero}, {"AADRESKOR", "ul. Lipowa"},
    {"AKODPOCZTOWYKOR", "30-001"}, {"AMIASTOKOR", "KRAK\xd3W"}, {"AKRAJKOR", "POLSKA"}, {"AIDODDZIALU", 1},
    {"ATYPPOWIADOMIENIA", -1}, {"AKLUCZ", ""}, {"AEXPIR", kZero}, {"AWOJEWODZTWO", "MA\xa3OPOLSKIE"},
    {"AWOJEWODZTWOKOR", "MA\xa3OPOLSKIE"}, {"AADRESDOM", "3"}, {"AADRESDOMKOR", "3"}, {"AADRESMIESZKANIE", ""},
    {"AADRESMIESZKANIEKOR", ""}, {"AADRESPOKOJ", ""}, {"AADRESPOKOJKOR", ""}, {"APESEL", "80010112345"},
    {"AWWW", ""}, {"AKOMUNIKATORID", ""}, {"ANIP", ""}, {"ASKYPE", ""}, {"AOPCJE_KONTAKTYWSZYSTKIEDANE", 0},
    {"AOPCJE_KONTAKTYDANETELEADR", 0}, {"AOPCJE_KONTAKTYSTANOWISKO", 0}, {"AOPCJE_KONTAKTYNIPPESEL", 0}};

// Mask bit 1 (quantity and purchase price) is always set by the worker.
const Args kTowar = {
    {"AIDSYSTEM", 10}, {"AIDODDZIALU", 1}, {"AIDTABELITOWARY", 42}, {"AIDTABELITOWARYZEW", 42},
    {"AIDTOWARZEW", "501"}, {"ANUMERDOKZEW", "T1"}, {"AWERSJAZRODLA", 1}, {"AKOD", "5900000000001"},
    {"ASKROTNAZWY", "T1"}, {"ANAZWA", "Woda 0,5 l"}, {"AIDOPERATORA", 1}, {"AILOSCDNI", 0}, {"AUSUNIETY", 0},
    {"AHANDLOWY", 1}, {"APROMOCYJNY", 0}, {"ACENA0", 1.99}, {"ACENA1", 1.5}, {"ACENA2", 1.4}, {"ACENA3", 1.3},
    {"ACENA4", 1.2}, {"ASERWISOWY", 0}, {"AARC", 0}, {"AEDIT", 0}, {"ASWW", "11.07"}, {"AILOSC", 10.0},
    {"AKODTOWARU", "W05"}, {"APRODUKCYJNY", 0}, {"AMASA", 0.55}, {"ADLUGOSC", 0.0}, {"ASZEROKOSC", 0.0},
    {"AWYSOKOSC", 0.0}, {"ASYNC", 1}, {"AEXXID", -1}, {"AIDFORMULY", -1}, {"AWSPOLCZYNNIK", 0.0},
    {"AIDFORMULYGWAR", -1}, {"ACENAZAKUPU", 0.8}, {"APRODUKT", 0}, {"AIDGWARANCJI", 0},
    {"AGRUPATOWAROWA", "NAPOJE"}, {"APODGRUPA", ""}, {"AVAT", "23%"}, {"AJM", "szt"},
    {"AOPCJE_TOWARYWSZYSTKIEDANE", 1}, {"AOPCJE_AKTUALIZACJI", 65536}, {"ASTANMIN", 0.0},
    {"ADODATKOWEOPCJE", 2}, {"AMODYFIKATOR", ""}, {"AMAXRABATPROC", 10.0}, {"AIDRODZAJ", -1}};

const Args kStan = {
    {"AIDSYSTEM", 10}, {"AIDODDZIALU", 1}, {"AIDTABELITOWARY", 42}, {"AIDTABELITOWARYZEW", 42},
    {"AIDTOWARZEW", "501"}, {"ANUMERDOKZEW", "T1"}, {"AWERSJAZRODLA", 1}, {"ASKROTNAZWY", "T1"},
    {"AIDTOWAR", -1}, {"AIDMAGAZYN", -1}, {"AILOSC", 5.0}, {"ASTANMIN", 0.0}, {"ALOKALIZACJA", ""},
    {"AOPCJE_IMPORTU", 0}, {"AOPCJE_AKTUALIZACJI", 0}};

const Args kZdjecie = {{"AIDTOWAR", -1}, {"AZDJECIE", std::monostate{}}, {"AOPISRTF", ""},
                       {"AIDOPERATORA", 1}, {"AOPCJE_AKTUALIZACJI", 0}};

struct Step {
  const char* what;
  Args changes;
  int action;
};

class CrmMasterGoods : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    db_ = test::createCrm(dir_->file("crm.fdb")).release();
  }
  static void TearDownTestSuite() {
    delete db_;
    delete dir_;
    db_ = nullptr;
    dir_ = nullptr;
  }

  // Every test works in a transaction of its own that is never committed.
  db::Transaction tr{*db_};
  Import kontrahent{*db_, tr, "SP_IMPORTUJKONTRAHENTA", kKontrahent, "OIDKONTRAHENTA"};
  Import kontakt{*db_, tr, "SP_IMPORTKONTAKTY", kKontakt, "OID"};
  Import towar{*db_, tr, "SP_IMPORTUJTOWAR", kTowar, "OIDTOWAR"};
  Import stan{*db_, tr, "SP_IMPORTUJSTANYMAG2", kStan, "OIDTOWAR"};
  Import zdjecie{*db_, tr, "SP_IMPORTUJTOWARYZDJECIA", kZdjecie, ""};

  int value(const std::string& sql) {
    db::Query q(*db_, tr, sql);
    q.open();
    return q.eof() ? -999 : q.fieldAt(0).asInt();
  }
  std::string text(const std::string& sql) {
    db::Query q(*db_, tr, sql);
    q.open();
    return q.fieldAt(0).asText();
  }
  int insert(const std::string& sql) {  // an INSERT ... RETURNING ID
    db::Query q(*db_, tr, sql);
    q.execute();
    return q.fieldAt(0).asInt();
  }
  void run(const std::string& sql) {
    db::Query q(*db_, tr, sql);
    q.execute();
  }
  int warehouse(const std::string& name) {
    db::StoredProc sp(*db_, tr, "SP_WYDAJDODAJPOZYCJESLOWNIKA");
    sp.input("AIDTYPU").setInt(18);
    sp.input("ANAZWA").setText(name);
    sp.input("AIDODDZIALU").setInt(1);
    sp.input("AIDOPERATORA").setInt(1);
    sp.execute();
    return sp.output("AID").asInt();
  }
  void callWithId(const std::string& proc, int id) {
    db::StoredProc sp(*db_, tr, proc);
    sp.input("ID").setInt(id);
    sp.execute();
  }

  // Runs the steps in order and checks each outcome; returns the id of the first.
  int runSteps(Import& proc, const std::vector<Step>& steps) {
    int firstId = -1;
    for (const auto& s : steps) {
      Outcome o = proc(s.changes);
      EXPECT_EQ(o.action, s.action) << s.what;
      if (firstId < 0) firstId = o.id;
    }
    EXPECT_GT(firstId, 0);
    return firstId;
  }

  static test::TempDir* dir_;
  static db::Attachment* db_;
};

test::TempDir* CrmMasterGoods::dir_ = nullptr;
db::Attachment* CrmMasterGoods::db_ = nullptr;


TEST_F(CrmMasterGoods, ProceduresHaveTheDeclaredParameterLists) {
  const std::pair<const char*, const char*> expected[] = {
      {"SP_IMPORTUJKONTRAHENTA",
       "OIDKONTRAHENTA:I OAKCJA:S OSPOSZNAL:I | AIDSYSTEM:I AIDKONTRAHENTZEW:V100 AIDTABELIKONTRAHENT:I "
       "AIDTABELIKONTRAHENTZEW:I ANUMERDOKZEW:V50 AWERSJAZRODLA:I AIDOPERATORA:I ASKROTNAZWY:V30 "
       "APELNANAZWA:V250 ANIP:V20 AREGON:V13 ADATAWPISU:TS AUWAGI:B AFIRMA:I AIDCENTRALI:I AIDODDZIALU:I "
       "AADRES:V250 AMIASTO:V80 AKODPOCZTOWY:V10 AADRESDOM:V10 AADRESMIESZKANIE:V10 AWOJEWODZTWO:V80 AKRAJ:V80 "
       "AADRESKOR:V250 AMIASTOKOR:V80 AKODPOCZTOWYKOR:V10 AADRESDOMKOR:V10 AADRESMIESZKANIEKOR:V10 "
       "AWOJEWODZTWOKOR:V80 AKRAJKOR:V80 ATYPKONTRAHENTA:V80 AUSUNIETY:I ATELEFON1:V20 ATELEFON2:V20 AFAX:V20 "
       "AEMAIL:V80 AWWW:V250 ASKYPE:V32 ANRDEALERSKI:V30 AEXXLOGIN:V30 AIDZRODLOKONTAKTU:I AGRUPACENOWA:I "
       "AKIERUNEK:V6 AIDPOLECAJACEGO:I ATELEFONKOMORKOWY:V20 ALIMITWARTOSC:D AODSETKIPROCENT:D "
       "AIDGRUPAMANAGEROW:I AIDFORMYPLATNOSCI:I ATERMINPLATNOSCI:I AIDPODGRUPY:I AFAKTKLUCZ:I "
       "AOPCJE_KONTRAHENCIWSZYSTKIEDANE:S AOPCJE_KONTRAHENCIDANETELEADR:S AOPCJE_KONTRAHENCILIMITKREDYTU:S "
       "AOPCJE_KONTRAHENCIMANAGER:S AOPCJE_KONTRAHENCINIPREGON:S AOPCJE_KONTRAHENCIODDZIALY:S "
       "AOPCJE_SZUKACNIPSKROT:I AOPCJE_SZUKACNIP:I AOPCJE_SZUKACSKROT:I AOPCJE_SZUKACNAZWA:I "
       "AOPCJE_SZUKACFAKTKLUCZ:I AOPCJE_NIEDODAJNOWEGO:I AMANAGER:V121 ASTATUS:V80 AZRODLOKONTAKTU:V80 "
       "AOPCJE_AKTUALIZACJI:I APODGRUPA:V80 ARABATPROC:D"},
      {"SP_IMPORTKONTAKTY",
       "OID:I OAKCJA:S | AIDSYSTEM:I AIDKONTAKTZEW:V100 AIDTABELIKONTAKT:I AIDKONTRAHENTZEW:V100 "
       "AIDKONTRAHENT:I AIDTABELIKONTRAHENT:I AIDTABELIKONTAKTZEW:I AIDTABELIKONTRAHENTZEW:I ANUMERDOKZEW:V50 "
       "AWERSJAZRODLA:I ASTANOWISKO:V250 ATELEFON1:V20 ATELEFON2:V20 AFAX:V20 ATELEFONKOMORKOWY:V20 ASTATUS:I "
       "AEDIT:I AUSUNIETY:I ADATAWPISU:TS AIDOPERATORA:I AGLOWNY:I ADECYZYJNOSC:V80 AKONTAKT:V80 AEMAIL:V80 "
       "ALOGIN:V30 AHASLO:V30 AADRES:V250 AKODPOCZTOWY:V10 AKIERUNEK:V6 AMIASTO:V250 AKRAJ:V250 "
       "ADATAURODZIN:TS ATERMINIMIENIN:TS AEXXID:I APLEC:I AROCZNICA:TS AADRESKOR:V250 AKODPOCZTOWYKOR:V10 "
       "AMIASTOKOR:V250 AKRAJKOR:V250 AIDODDZIALU:I ATYPPOWIADOMIENIA:I AKLUCZ:V80 AEXPIR:TS "
       "AWOJEWODZTWO:V250 AWOJEWODZTWOKOR:V250 AADRESDOM:V10 AADRESDOMKOR:V10 AADRESMIESZKANIE:V10 "
       "AADRESMIESZKANIEKOR:V10 AADRESPOKOJ:V10 AADRESPOKOJKOR:V10 APESEL:V15 AWWW:V250 AKOMUNIKATORID:V80 "
       "ANIP:V20 ASKYPE:V32 AOPCJE_KONTAKTYWSZYSTKIEDANE:S AOPCJE_KONTAKTYDANETELEADR:S "
       "AOPCJE_KONTAKTYSTANOWISKO:S AOPCJE_KONTAKTYNIPPESEL:S"},
      {"SP_IMPORTUJTOWAR",
       "OIDTOWAR:I OAKCJA:S | AIDSYSTEM:I AIDODDZIALU:I AIDTABELITOWARY:I AIDTABELITOWARYZEW:I "
       "AIDTOWARZEW:V100 ANUMERDOKZEW:V50 AWERSJAZRODLA:I AKOD:V50 ASKROTNAZWY:V30 ANAZWA:V250 AIDOPERATORA:I "
       "AILOSCDNI:I AUSUNIETY:I AHANDLOWY:I APROMOCYJNY:I ACENA0:D ACENA1:D ACENA2:D ACENA3:D ACENA4:D "
       "ASERWISOWY:I AARC:I AEDIT:I ASWW:V50 AILOSC:D AKODTOWARU:V50 APRODUKCYJNY:I AMASA:D ADLUGOSC:D "
       "ASZEROKOSC:D AWYSOKOSC:D ASYNC:I AEXXID:I AIDFORMULY:I AWSPOLCZYNNIK:D AIDFORMULYGWAR:I ACENAZAKUPU:D "
       "APRODUKT:I AIDGWARANCJI:I AGRUPATOWAROWA:V80 APODGRUPA:V80 AVAT:V80 AJM:V80 "
       "AOPCJE_TOWARYWSZYSTKIEDANE:S AOPCJE_AKTUALIZACJI:I ASTANMIN:D ADODATKOWEOPCJE:I AMODYFIKATOR:B "
       "AMAXRABATPROC:D AIDRODZAJ:I"},
      {"SP_IMPORTUJSTANYMAG2",
       "OAKCJA:I OIDTOWAR:I OIDSTANU:I | AIDSYSTEM:I AIDODDZIALU:I AIDTABELITOWARY:I AIDTABELITOWARYZEW:I "
       "AIDTOWARZEW:V100 ANUMERDOKZEW:V50 AWERSJAZRODLA:I ASKROTNAZWY:V30 AIDTOWAR:I AIDMAGAZYN:I AILOSC:D "
       "ASTANMIN:D ALOKALIZACJA:V100 AOPCJE_IMPORTU:I AOPCJE_AKTUALIZACJI:I"},
      {"SP_IMPORTUJTOWARYZDJECIA",
       "OAKCJA:I | AIDTOWAR:I AZDJECIE:BB AOPISRTF:B AIDOPERATORA:I AOPCJE_AKTUALIZACJI:I"},
      {"SP_ARCHIWUM_KONTRAHENT", "| ID:I"},
      {"SP_ARCHIWUM_TOWAR", "| ID:I"},
      {"SP_WYDAJDODAJPOZYCJESLOWNIKA", "AID:I | AIDTYPU:I ANAZWA:V80 AIDODDZIALU:I AIDOPERATORA:I"},
      {"SP_ZALOZBLOKADE",
       "OOPERATOR:V121 ODATACZASBLOKADY:TS OIDBLOKADY:I OIDSESJI:I OOPIS:V255 | ATYPOBIEKTU:I AIDOBIEKTU:I "
       "AIDSESJI:I"},
      {"SP_SZUKAJOPERATORA", "OID:I | AIMIENAZWISKO:V121 AEXXLOGIN:V30 AIDODDZIALU:I"},
      {"SP_DODAJWIADOMOSC",
       "| AIDOPERATORA:I AIDTYPU:I AIDADRESATA:I AIDGRUPY:I APRIORYTET:I ADATAAKTYWACJI:TS AIDOBIEKTU:I "
       "ATEMAT:V250 ATRESC:B AIDTABELI:I AIDRODZAJU:I"},
  };
  for (const auto& [proc, sig] : expected) EXPECT_EQ(test::procedureSignature(*db_, tr, proc), sig) << proc;
  for (const char* suffix : {"", "_TOWARY", "_STANYMAG", "_KONTRAHENT", "_KONTAKTY", "_FAKHEAD", "_FAKDETAIL",
                             "_FAKWPLATY", "_MAGHEAD", "_MAGDETAIL"})
    for (const char* hook : {"SP_ON_BEFORE_I", "SP_ON_AFTER_I"})
      EXPECT_EQ(test::procedureSignature(*db_, tr, std::string(hook) + suffix), "ORESULT:I OMESSAGE:V255 | AIDKONFIMPORT:I")
          << hook << suffix;
}

TEST_F(CrmMasterGoods, FreshCrmHasItsStartingRows) {
  EXPECT_EQ(value("select 1 from operator"), 1);
  EXPECT_EQ(value("SELECT WARTINTEGER FROM PARAMETRY WHERE NAME = 'C_KNF_GRUPA_ADMIN'"), 1);
  EXPECT_EQ(value("SELECT GEN_ID(BAZA_NR, 0) FROM RDB$DATABASE"), 1);
  // without a password row the worker falls back to its default password
  EXPECT_EQ(value("SELECT COUNT(*) FROM PARAMETRY WHERE NAME = 'C_KNF_SYSDBA_PASSWORD'"), 0);
}

TEST_F(CrmMasterGoods, ContractorOutcomes) {
  int op = insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO) VALUES ('JNOWAK', 'Jan', 'Nowak') RETURNING ID");
  // "all data" writes every group, so the later steps send what the earlier ones set
  const Args kept = {{"ATELEFON1", "222"}, {"ALIMITWARTOSC", 5000.0}, {"AMANAGER", "JAN NOWAK"}};
  int id = runSteps(kontrahent, {
      {"new", {}, 0},
      {"sent again", {}, 4},
      {"phone changed, no update option", kNoUpdates + Args{{"ATELEFON1", "222"}}, 4},
      {"phone changed, tele-address option",
       kNoUpdates + Args{{"ATELEFON1", "222"}, {"AOPCJE_KONTRAHENCIDANETELEADR", 1}}, 1},
      {"limit changed, tax id option", kNoUpdates + Args{{"ALIMITWARTOSC", 5000.0}, {"AOPCJE_KONTRAHENCINIPREGON", 1}},
       4},
      {"limit changed, limit option",
       kNoUpdates + Args{{"ALIMITWARTOSC", 5000.0}, {"AOPCJE_KONTRAHENCILIMITKREDYTU", 1}}, 1},
      {"caretaker, caretaker option", kNoUpdates + Args{{"AMANAGER", "JAN NOWAK"}, {"AOPCJE_KONTRAHENCIMANAGER", 1}},
       1},
      {"remarks changed, all data", kept + Args{{"AUWAGI", "odbiorca\r\nakwizytor"}}, 1},
      {"tax id changed, tax id option", kNoUpdates + Args{{"ANIP", "1234563218"}, {"AOPCJE_KONTRAHENCINIPREGON", 1}},
       1},
      {"adding switched off, contractor known",
       kept + Args{{"AUWAGI", "odbiorca\r\nakwizytor"}, {"ANIP", "1234563218"}, {"AOPCJE_NIEDODAJNOWEGO", 1}}, 4},
  });
  EXPECT_EQ(value("SELECT IDMANAGERA FROM KONTRAHENT WHERE ID = " + std::to_string(id)), op);
  EXPECT_EQ(value("SELECT CAST(LIMITWARTOSC AS INTEGER) FROM KONTRAHENT WHERE ID = " + std::to_string(id)), 5000);
  EXPECT_EQ(text("SELECT TELEFON1 FROM KONTRAHENT WHERE ID = " + std::to_string(id)), "222");
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 25 AND IDTABELIOUT = 25 AND IDSYSTEMOUT = 10 "
                  "AND WERSJAZRODLA = 1 AND IDOUT = '1' AND NUMERDOK = 'ABC' AND IDLICZ = " + std::to_string(id)),
            1);

  const Args other = {{"AIDKONTRAHENTZEW", "2"}, {"APELNANAZWA", "INNA FIRMA"}, {"ANIP", ""}};
  for (const auto& s : std::vector<Step>{
           {"short name of another contractor (letter case ignored)", other + Args{{"ASKROTNAZWY", "abc"}}, 6},
           {"adding switched off", other + Args{{"ASKROTNAZWY", "XYZ"}, {"AOPCJE_NIEDODAJNOWEGO", 1}}, 7},
       }) {
    Outcome o = kontrahent(s.changes);
    EXPECT_EQ(o.action, s.action) << s.what;
    EXPECT_EQ(o.id, -1) << s.what;
  }
  // refused records leave nothing behind
  EXPECT_EQ(value("SELECT COUNT(*) FROM KONTRAHENT"), 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDOUT = '2'"), 0);
  // another data version is another record, but the short name is taken
  EXPECT_EQ(kontrahent({{"AWERSJAZRODLA", 2}}).action, 6);
}

TEST_F(CrmMasterGoods, ContractorMatchingOptions) {
  // CRM contractors entered by hand, not paired with the source
  int k1 = insert("INSERT INTO KONTRAHENT (SKROTNAZWY, PELNANAZWA, NIP, FAKTKLUCZ) "
                  "VALUES ('K1', 'FIRMA K1', '5260001246', 77) RETURNING ID");
  int k2 = insert("INSERT INTO KONTRAHENT (SKROTNAZWY, PELNANAZWA, NIP) "
                  "VALUES ('K2', 'Firma K2', '526 000 12 46') RETURNING ID");
  insert("INSERT INTO KONTRAHENT (SKROTNAZWY, PELNANAZWA, USUNIETY) VALUES ('K3', 'FIRMA K3', 1) RETURNING ID");

  struct Case {
    const char* what;
    Args changes;
    int action, id, way;
  };
  const Args src = {{"AIDKONTRAHENTZEW", "9"}, {"ASKROTNAZWY", "K9"}, {"APELNANAZWA", "FIRMA K9"},
                    {"ANIP", "526-000-12-46"}, {"AOPCJE_KONTRAHENCIWSZYSTKIEDANE", 0}};
  const Case cases[] = {
      {"no option: added", {}, 0, -2, 0},
      {"tax id: two matches", {{"AOPCJE_SZUKACNIP", 1}}, 5, -1, 4},
      {"tax id and short name", {{"AOPCJE_SZUKACNIPSKROT", 1}, {"ASKROTNAZWY", "k2"}}, 4, k2, 3},
      {"tax id and short name before tax id alone",
       {{"AOPCJE_SZUKACNIPSKROT", 1}, {"AOPCJE_SZUKACNIP", 1}, {"ASKROTNAZWY", "K1"}}, 4, k1, 3},
      {"short name", {{"AOPCJE_SZUKACSKROT", 1}, {"ASKROTNAZWY", "K2"}}, 4, k2, 5},
      {"short name of a deleted contractor", {{"AOPCJE_SZUKACSKROT", 1}, {"ASKROTNAZWY", "K3"}}, 0, -2, 0},
      {"full name, letter case ignored", {{"AOPCJE_SZUKACNAZWA", 1}, {"APELNANAZWA", "FIRMA K2"}}, 4, k2, 6},
      {"invoice key", {{"AOPCJE_SZUKACFAKTKLUCZ", 1}, {"AFAKTKLUCZ", 77}}, 4, k1, 2},
      {"invoice key ignored without its option", {{"AFAKTKLUCZ", 77}}, 0, -2, 0},
      {"nothing matches, adding switched off", {{"AOPCJE_SZUKACSKROT", 1}, {"AOPCJE_NIEDODAJNOWEGO", 1}}, 7, -1, 0},
      {"no match, short name taken", {{"AOPCJE_SZUKACNAZWA", 1}, {"ASKROTNAZWY", "K1"}}, 6, -1, 0},
  };
  for (const auto& c : cases) {
    run("SAVEPOINT CASE_START");
    Outcome o = kontrahent(src + c.changes);
    EXPECT_EQ(o.action, c.action) << c.what;
    if (c.id == -2) {
      EXPECT_GT(o.id, k2) << c.what;
    } else {
      EXPECT_EQ(o.id, c.id) << c.what;
    }
    EXPECT_EQ(kontrahent.output("OSPOSZNAL"), c.way) << c.what;
    // an accepted contractor is paired; the next call finds it through the pairing
    if (o.action == 0 || o.action == 4) {
      EXPECT_EQ(value("SELECT IDLICZ FROM IMPEKSP WHERE IDTABELIOUT = 25 AND IDOUT = '9'"), o.id) << c.what;
      EXPECT_EQ(kontrahent(src).action, 4) << c.what;
      EXPECT_EQ(kontrahent.output("OSPOSZNAL"), 1) << c.what;
    }
    run("ROLLBACK TO SAVEPOINT CASE_START");
  }
}

TEST_F(CrmMasterGoods, ContractorPairingsAndRenames) {
  int a = kontrahent().id;
  int b = kontrahent({{"AIDKONTRAHENTZEW", "2"}, {"ASKROTNAZWY", "DEF"}}).id;
  // a rename to a short name another contractor holds is refused and changes nothing
  EXPECT_EQ(kontrahent({{"AIDKONTRAHENTZEW", "2"}, {"ASKROTNAZWY", "ABC"}}).action, 6);
  EXPECT_EQ(text("SELECT SKROTNAZWY FROM KONTRAHENT WHERE ID = " + std::to_string(b)), "DEF");
  // a second source contractor taken over by short name gives a second pairing of the same contractor
  EXPECT_EQ(kontrahent({{"AIDKONTRAHENTZEW", "3"}, {"AOPCJE_SZUKACSKROT", 1}}).id, a);
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 25 AND IDLICZ = " + std::to_string(a)), 2);
  // a contractor deleted in the CRM loses its pairing: the source contractor comes back as a new one
  run("UPDATE KONTRAHENT SET USUNIETY = 1 WHERE ID = " + std::to_string(b));
  Outcome again = kontrahent({{"AIDKONTRAHENTZEW", "2"}, {"ASKROTNAZWY", "DEF"}});
  EXPECT_EQ(again.action, 0);
  EXPECT_NE(again.id, b);
  // archiving marks the contractor and leaves it out of the archiving phase's mapping query
  callWithId("SP_ARCHIWUM_KONTRAHENT", a);
  EXPECT_EQ(value("SELECT ARC FROM KONTRAHENT WHERE ID = " + std::to_string(a)), 1);
  EXPECT_EQ(kontrahent().action, 4);  // an archived contractor is still the source contractor's record
}

TEST_F(CrmMasterGoods, ContactOutcomes) {
  int kh = kontrahent().id;
  const Args byId = {{"AIDKONTRAHENT", kh}};
  int id = runSteps(kontakt, {
      {"new, contractor through its pairing", {}, 0},
      {"sent again with the contractor id", byId, 4},
      {"phone changed, no option", byId + Args{{"ATELEFON1", "222"}}, 4},
      {"phone changed, tele-address option", byId + Args{{"ATELEFON1", "222"}, {"AOPCJE_KONTAKTYDANETELEADR", 1}},
       1},
      {"position changed, tax id option",
       byId + Args{{"ATELEFON1", "222"}, {"ASTANOWISKO", "Prezes"}, {"AOPCJE_KONTAKTYNIPPESEL", 1}}, 4},
      {"position changed, name and position option",
       byId + Args{{"ATELEFON1", "222"}, {"ASTANOWISKO", "Prezes"}, {"AOPCJE_KONTAKTYSTANOWISKO", 1}}, 1},
      {"PESEL changed, all data",
       byId + Args{{"ATELEFON1", "222"}, {"ASTANOWISKO", "Prezes"}, {"APESEL", "1"}, {"AOPCJE_KONTAKTYWSZYSTKIEDANE", 1}},
       1},
  });
  EXPECT_EQ(value("SELECT IDKONTRAHENTA FROM KONTAKT WHERE ID = " + std::to_string(id)), kh);
  EXPECT_EQ(text("SELECT STANOWISKO FROM KONTAKT WHERE ID = " + std::to_string(id)), "Prezes");
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 24 AND IDTABELIOUT = 24 AND IDOUT = '100' "
                  "AND NUMERDOK = 'JAN KOWALSKI'"),
            1);

  Outcome empty = kontakt(byId + Args{{"AIDKONTAKTZEW", "101"}, {"AKONTAKT", "  "}});
  EXPECT_EQ(empty.action, 3);
  EXPECT_EQ(empty.id, -1);

  // persons typed into the CRM: two namesakes are ambiguous, a single one is taken over
  run("INSERT INTO KONTAKT (IDKONTRAHENTA, KONTAKT) VALUES (" + std::to_string(kh) + ", 'ANNA NOWAK')");
  run("INSERT INTO KONTAKT (IDKONTRAHENTA, KONTAKT) VALUES (" + std::to_string(kh) + ", 'Anna Nowak')");
  EXPECT_EQ(kontakt(byId + Args{{"AIDKONTAKTZEW", "102"}, {"AKONTAKT", "ANNA NOWAK"}}).action, 5);
  int ewa = insert("INSERT INTO KONTAKT (IDKONTRAHENTA, KONTAKT) VALUES (" + std::to_string(kh) +
                   ", 'EWA LIS') RETURNING ID");
  Outcome taken = kontakt(byId + Args{{"AIDKONTAKTZEW", "103"}, {"AKONTAKT", "EWA LIS"}});
  EXPECT_EQ(taken.id, ewa);
  EXPECT_EQ(taken.action, 4);
  // a second source person with the name of a paired one gets a record of its own
  Outcome namesake = kontakt(byId + Args{{"AIDKONTAKTZEW", "104"}});
  EXPECT_EQ(namesake.action, 0);
  EXPECT_NE(namesake.id, id);
}

TEST_F(CrmMasterGoods, GoodsOutcomes) {
  int id = runSteps(towar, {
      {"new", {}, 0},
      {"sent again with every price bit", {{"ADODATKOWEOPCJE", 127}}, 1},
      {"retail price, its bit clear", {{"ACENA0", 2.49}}, 1},
      {"retail price, its bit set", {{"ACENA0", 2.49}, {"ADODATKOWEOPCJE", 3}}, 2},
      {"price 3, bit 4 set", {{"ACENA0", 2.49}, {"ACENA3", 9.0}, {"ADODATKOWEOPCJE", 16}}, 2},
      {"name changed, all data off", {{"ACENA0", 2.49}, {"ANAZWA", "Woda 1 l"}, {"AOPCJE_TOWARYWSZYSTKIEDANE", 0}},
       1},
      {"name changed, all data on", {{"ACENA0", 2.49}, {"ANAZWA", "Woda 1 l"}}, 2},
      {"quantity changed", {{"ACENA0", 2.49}, {"ANAZWA", "Woda 1 l"}, {"AILOSC", 12.0}}, 2},
      {"description, bit 6", {{"ACENA0", 2.49}, {"ANAZWA", "Woda 1 l"}, {"AILOSC", 12.0},
                              {"AMODYFIKATOR", "opis"}, {"ADODATKOWEOPCJE", 66}}, 2},
      {"description the same", {{"ACENA0", 2.49}, {"ANAZWA", "Woda 1 l"}, {"AILOSC", 12.0},
                                 {"AMODYFIKATOR", "opis"}, {"ADODATKOWEOPCJE", 66}}, 1},
  });
  EXPECT_EQ(text("SELECT NAZWA FROM TOWAR WHERE ID = " + std::to_string(id)), "Woda 1 l");
  EXPECT_EQ(value("SELECT CAST(CENA0 * 100 AS INTEGER) FROM TOWAR WHERE ID = " + std::to_string(id)), 249);
  EXPECT_EQ(value("SELECT CAST(CENA3 AS INTEGER) FROM TOWAR WHERE ID = " + std::to_string(id)), 9);
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDTABELI = 42 AND IDTABELIOUT = 42 AND IDSYSTEMOUT = 10 "
                  "AND WERSJAZRODLA = 1 AND IDOUT = '501' AND NUMERDOK = 'T1'"),
            1);

  // the catalogue index of a good paired with another source good
  Outcome clash = towar({{"AIDTOWARZEW", "502"}, {"ANUMERDOKZEW", "t1"}});
  EXPECT_EQ(clash.action, 3);
  EXPECT_EQ(clash.id, id);
  EXPECT_EQ(value("SELECT COUNT(*) FROM IMPEKSP WHERE IDOUT = '502'"), 0);

  // an unpaired CRM good with that index is taken over
  int typed = insert("INSERT INTO TOWAR (INDEKS, SKROTNAZWY, NAZWA) VALUES ('T9', 'T9', 'Sok') RETURNING ID");
  Outcome over = towar({{"AIDTOWARZEW", "509"}, {"ANUMERDOKZEW", "T9"}, {"ASKROTNAZWY", "T9"}});
  EXPECT_EQ(over.id, typed);
  EXPECT_EQ(over.action, 2);
  EXPECT_EQ(value("SELECT IDLICZ FROM IMPEKSP WHERE IDTABELIOUT = 42 AND IDOUT = '509'"), typed);

  // renaming its index to one of a good paired elsewhere is refused and changes nothing
  Outcome rename = towar({{"AIDTOWARZEW", "509"}, {"ANUMERDOKZEW", "T1"}, {"ASKROTNAZWY", "T9"}});
  EXPECT_EQ(rename.action, 3);
  EXPECT_EQ(rename.id, id);
  EXPECT_EQ(text("SELECT INDEKS FROM TOWAR WHERE ID = " + std::to_string(typed)), "T9");

  // archiving
  callWithId("SP_ARCHIWUM_TOWAR", id);
  EXPECT_EQ(value("SELECT ARC FROM TOWAR WHERE ID = " + std::to_string(id)), 1);
}

TEST_F(CrmMasterGoods, StockOutcomes) {
  int good = towar().id;
  int mag = warehouse("MAGAZYN G\xa3\xd3WNY");
  const Args inMag = {{"AIDMAGAZYN", mag}};
  Outcome first = stan(inMag);
  EXPECT_EQ(first.action, 0);
  EXPECT_EQ(first.id, good);  // found through the goods pairing
  int row = stan.output("OIDSTANU");
  EXPECT_GT(row, 0);

  struct Case {
    const char* what;
    Args changes;
    int action, good, row;
  };
  const Case cases[] = {
      {"sent again with the goods id", inMag + Args{{"AIDTOWAR", good}}, 1, good, row},
      {"quantity changed", inMag + Args{{"AILOSC", 7.5}}, 2, good, row},
      {"location typed in the CRM stays", inMag + Args{{"AILOSC", 7.5}}, 1, good, row},
      {"warehouse unknown", {}, 6, good, -1},
      {"good unknown", inMag + Args{{"AIDTOWARZEW", "777"}, {"ASKROTNAZWY", "NIEMA"}}, 6, -1, -1},
      {"short name of a good paired with another source good",
       inMag + Args{{"AIDTOWARZEW", "502"}, {"ASKROTNAZWY", "t1"}}, 7, good, -1},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "location typed in the CRM stays")
      run("UPDATE STANYMAG SET LOKALIZACJA = 'A-01' WHERE ID = " + std::to_string(row));
    Outcome o = stan(c.changes);
    EXPECT_EQ(o.action, c.action) << c.what;
    EXPECT_EQ(o.id, c.good) << c.what;
    EXPECT_EQ(stan.output("OIDSTANU"), c.row) << c.what;
  }
  EXPECT_EQ(text("SELECT LOKALIZACJA FROM STANYMAG WHERE ID = " + std::to_string(row)), "A-01");
  EXPECT_EQ(value("SELECT COUNT(*) FROM STANYMAG"), 1);

  // a good typed into the CRM under that short name is paired by the stock import
  int typed = insert("INSERT INTO TOWAR (INDEKS, SKROTNAZWY) VALUES ('X1', 'X1') RETURNING ID");
  Outcome paired = stan(inMag + Args{{"AIDTOWARZEW", "600"}, {"ASKROTNAZWY", "X1"}});
  EXPECT_EQ(paired.action, 0);
  EXPECT_EQ(paired.id, typed);
  EXPECT_EQ(value("SELECT IDLICZ FROM IMPEKSP WHERE IDTABELIOUT = 42 AND IDOUT = '600'"), typed);

  // the phase's clean-up statements
  run("DELETE FROM STANYMAG WHERE ID IN (" + std::to_string(row) + ")");
  EXPECT_EQ(value("SELECT COUNT(*) FROM STANYMAG"), 1);
}

TEST_F(CrmMasterGoods, PictureOutcomes) {
  int good = towar().id;
  const Args g = {{"AIDTOWAR", good}};
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10), jpg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
  struct Case {
    const char* what;
    Args changes;
    int action;
  };
  const Case cases[] = {
      {"new picture", g + Args{{"AZDJECIE", png}}, 0},
      {"same picture, both update bits", g + Args{{"AZDJECIE", png}, {"AOPCJE_AKTUALIZACJI", 384}}, 2},
      {"other picture, bit 7 clear", g + Args{{"AZDJECIE", jpg}, {"AOPCJE_AKTUALIZACJI", 256}}, 2},
      {"other picture, bit 7 set", g + Args{{"AZDJECIE", jpg}, {"AOPCJE_AKTUALIZACJI", 128}}, 1},
      {"first description fills the empty one", g + Args{{"AOPISRTF", "{\\rtf1 a}"}}, 1},
      {"other description, bit 8 clear", g + Args{{"AOPISRTF", "{\\rtf1 b}"}, {"AOPCJE_AKTUALIZACJI", 128}}, 2},
      {"other description, bit 8 set", g + Args{{"AOPISRTF", "{\\rtf1 b}"}, {"AOPCJE_AKTUALIZACJI", 256}}, 1},
      {"no good", {{"AIDTOWAR", good + 1000}, {"AZDJECIE", png}}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(zdjecie(c.changes).action, c.action) << c.what;
  db::Query q(*db_, tr, "SELECT ZDJECIE, OPISRTF FROM TOWARZDJECIA WHERE IDTOWAR = :ID");
  q.param("ID").setInt(good);
  q.open();
  EXPECT_EQ(q.fieldAt(0).asBlob(), jpg);  // byte for byte
  EXPECT_EQ(q.fieldAt(1).asBlob(), "{\\rtf1 b}");
}

TEST_F(CrmMasterGoods, HooksAnswerFromTheirTable) {
  auto hook = [&](const std::string& name) {
    db::Query q(*db_, tr, "SELECT p.ORESULT, p.OMESSAGE\nFROM " + name + "(:AIDKONFIMPORT) p");
    q.param("AIDKONFIMPORT").setInt(7);
    q.open();
    return std::make_pair(q.fieldAt(0).asInt(), q.fieldAt(1).asText());
  };
  EXPECT_EQ(hook("SP_ON_BEFORE_I_TOWARY"), std::make_pair(0, std::string()));
  run("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_TOWARY', 1, 'bez towar\xf3w')");
  EXPECT_EQ(hook("SP_ON_BEFORE_I_TOWARY"), std::make_pair(1, std::string("bez towar\xf3w")));
  EXPECT_EQ(hook("SP_ON_AFTER_I_TOWARY").first, 0);  // each hook answers for itself
  EXPECT_EQ(value("SELECT COUNT(*) FROM TEST_HOOKS_LOG WHERE AIDKONFIMPORT = 7"), 3);
  run("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_AFTER_I', 'awaria', 1)");
  EXPECT_THROW(hook("SP_ON_AFTER_I"), db::DbError);
}

TEST_F(CrmMasterGoods, LockPerObject) {
  run("INSERT INTO SESJE (IDSESJI, IDOPERATORA) VALUES (501, 1)");
  auto lock = [&](int object, int session) {
    db::StoredProc sp(*db_, tr, "SP_ZALOZBLOKADE");
    sp.input("ATYPOBIEKTU").setInt(100);
    sp.input("AIDOBIEKTU").setInt(object);
    sp.input("AIDSESJI").setInt(session);
    sp.execute();
    return std::make_tuple(sp.output("OIDBLOKADY").asInt(), sp.output("OIDSESJI").asInt(),
                           sp.output("OOPERATOR").asText());
  };
  const int id = std::get<0>(lock(1, 501));
  EXPECT_GT(id, 0);
  EXPECT_EQ(std::get<0>(lock(1, 501)), id);  // the same session keeps its lock
  auto [refused, holder, holderName] = lock(1, 502);
  EXPECT_LE(refused, 0);
  EXPECT_EQ(holder, 501);
  EXPECT_EQ(holderName, "Administrator");
  EXPECT_GT(std::get<0>(lock(2, 502)), 0);  // another configuration is free
  run("DELETE FROM BLOKADY WHERE IDBLOKADY=" + std::to_string(id));
  EXPECT_GT(std::get<0>(lock(1, 502)), 0);
}

TEST_F(CrmMasterGoods, OperatorSearch) {
  int jan = insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO, EXXLOGIN) VALUES ('JN', 'Jan', 'Nowak', 'jnowak') "
                   "RETURNING ID");
  insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO) VALUES ('AK1', 'Anna', 'Kos') RETURNING ID");
  insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO) VALUES ('AK2', 'Anna', 'Kos') RETURNING ID");
  insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO, AKTYWNY) VALUES ('PW', 'Piotr', 'Wr\xf3" "bel', 0) "
         "RETURNING ID");
  struct Case {
    const char* name;
    const char* login;
    int id;
  };
  const Case cases[] = {
      {"jan nowak", "", jan}, {"", "JNOWAK", jan}, {"Nikt Taki", "", -1}, {"", "", -1},
      {"Anna Kos", "", 0},  // two operators of that name
      {"Piotr Wr\xf3" "bel", "", -1},  // inactive
  };
  for (const auto& c : cases) {
    db::StoredProc sp(*db_, tr, "SP_SZUKAJOPERATORA");
    sp.input("AIMIENAZWISKO").setText(c.name);
    sp.input("AEXXLOGIN").setText(c.login);
    sp.input("AIDODDZIALU").setInt(1);
    sp.execute();
    EXPECT_EQ(sp.output("OID").asInt(), c.id) << c.name << "/" << c.login;
  }
}

TEST_F(CrmMasterGoods, WarehouseDictionaryEntries) {
  int a = warehouse("MAGAZYN G\xa3\xd3WNY");
  EXPECT_GT(a, 0);
  EXPECT_EQ(warehouse("magazyn g\xb3\xf3wny"), a);  // letter case ignored, Polish letters included
  EXPECT_NE(warehouse("HURT"), a);
  // the phase's update statement writes the number once
  db::Query upd(*db_, tr, "UPDATE SLOWNIK\nSET INFOSTRING = :INFOSTRING\nWHERE ID = :ID\nAND INFOSTRING <> :INFOSTRING");
  upd.param("INFOSTRING").setText("M1");
  upd.param("ID").setInt(a);
  upd.execute();
  EXPECT_EQ(upd.rowsAffected(), 1);
  upd.execute();
  EXPECT_EQ(upd.rowsAffected(), 0);
}

TEST_F(CrmMasterGoods, MessagesReachAddresseeAndGroup) {
  int jan = insert("INSERT INTO OPERATOR (LOGIN, IMIE, NAZWISKO) VALUES ('JN', 'Jan', 'Nowak') RETURNING ID");
  run("INSERT INTO OPERATORGRUPY (IDGRUPY, IDOPERATORA) VALUES (1, " + std::to_string(jan) + ")");
  auto send = [&](int addressee, int group) {
    db::StoredProc sp(*db_, tr, "SP_DODAJWIADOMOSC");
    const std::vector<std::pair<const char*, int>> ints = {
        {"AIDOPERATORA", -1}, {"AIDTYPU", 1}, {"AIDADRESATA", addressee}, {"AIDGRUPY", group},
        {"APRIORYTET", 0}, {"AIDOBIEKTU", -1}, {"AIDTABELI", -1}, {"AIDRODZAJU", 0}};
    for (const auto& [n, v] : ints) sp.input(n).setInt(v);
    sp.input("ADATAAKTYWACJI").setDateTime(DateTime::now());
    sp.input("ATEMAT").setText("Archiwizacja kontrahenta");
    sp.input("ATRESC").setText("Dokonano archiwizacji\r\n1/ABC/1/ABC");
    sp.execute();
  };
  send(jan, -1);
  send(-1, 1);  // the administrators' group: the administrator and Jan
  EXPECT_EQ(value("SELECT COUNT(*) FROM WIADOMOSC"), 2);
  EXPECT_EQ(value("SELECT COUNT(*) FROM WIADOMOSCADRESAT WHERE IDOPERATORA = " + std::to_string(jan)), 2);
  EXPECT_EQ(value("SELECT COUNT(*) FROM WIADOMOSCADRESAT WHERE IDOPERATORA = 1"), 1);
}

}  // namespace
}  // namespace kerv
