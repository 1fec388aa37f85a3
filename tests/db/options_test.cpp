#include "db/options.h"

#include "db/query.h"
#include "db/transaction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kerv::db {
namespace {

TEST(Options, CommaTextSplitsOnCommasAndBlanksAndHonoursQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(podzielTekstPrzecinkowy("a=1,b=2"), (V{"a=1", "b=2"}));
  EXPECT_EQ(podzielTekstPrzecinkowy("a=1 b=2\r\nc=3"), (V{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(podzielTekstPrzecinkowy("\"f=Arial Black,10\",x=\"\"q\"\""), (V{"f=Arial Black,10", "x=\"\"q\"\""}));
  EXPECT_EQ(podzielTekstPrzecinkowy("\"say \"\"hi\"\"\""), (V{"say \"hi\""}));
  EXPECT_EQ(podzielTekstPrzecinkowy(""), V{});
}

TEST(Options, InfoBlobPricesMaskAndDescriptionTarget) {
  TOpcjeGImp o;
  o.ImportOpisow = true;
  WczytajInfoBlob(o, "C_CENY_IMPORT_A=3,C_OPIS_TOWARU_DO=0");
  EXPECT_EQ(o.C_CENY_IMPORT_A, 3);
  EXPECT_EQ(o.C_CENY_IMPORT_DETAL, -1);
  EXPECT_EQ(o.C_CENY_IMPORT_B, -1);
  EXPECT_EQ(o.C_OPIS_TOWARU_DO, 0);
  EXPECT_EQ(o.MaskaCenOpisu, (1 << 1) | (1 << 2));  // bit 6 comes with the whole configuration load

  WczytajInfoBlob(o, "c_ceny_import_detal=x, C_CENY_IMPORT_D=, C_OPIS_TOWARU_DO=abc");
  EXPECT_EQ(o.C_CENY_IMPORT_DETAL, -1) << "a value that is not an integer gives -1";
  EXPECT_EQ(o.MaskaCenOpisu, (1 << 0) | (1 << 1)) << "present though unreadable; an empty value counts as absent";
  EXPECT_EQ(o.C_OPIS_TOWARU_DO, 1) << "an unreadable value keeps the default";
}

TEST(Options, QuotesAndCommasEverywhereNeverBreakTheLoad) {
  const char* texts[] = {"\"", "\"\"\"", ",,,", "\",\",\"", "C_CENY_IMPORT_A=\"3", "\"C_CENY_IMPORT_A=3,\"\"x",
                         "=,=,=", "C_OPIS_FONT=\",,,\"", "\"C_OPIS_FONT=,,,,\"", "a\"b\"c=1 \"d"};
  for (const char* t : texts) {
    TOpcjeGImp o;
    EXPECT_NO_THROW(WczytajInfoBlob(o, t)) << t;
    EXPECT_GE(o.C_CENY_IMPORT_A, -1) << t;
    EXPECT_NO_THROW(podzielTekstPrzecinkowy(t)) << t;
  }
  TOpcjeGImp o;
  WczytajInfoBlob(o, "\"C_CENY_IMPORT_A=3,\"\"x");
  EXPECT_EQ(o.C_CENY_IMPORT_A, -1) << "\"3,\\\"x\" is not an integer";
}

TEST(Options, FontSpecifications) {
  struct Case {
    const char* infoBlob;
    std::string name;
    int size, style;
    std::int64_t color;
  };
  const Case cases[] = {
      {"", "MS Sans Serif", 8, 0, 0},
      {"C_OPIS_FONT=Arial,10,1,255", "", 9, 0, TCzcionka::kButtonText},  // cut at the first comma
      {"\"C_OPIS_FONT=Arial,10,1,255\"", "Arial", 10, 1, 255},
      {"\"C_OPIS_FONT=Times New Roman,x,3\"", "Times New Roman", 9, 3, TCzcionka::kButtonText},
      {"C_OPIS_FONT=Verdana", "", 9, 0, TCzcionka::kButtonText},
      // numbers beyond an int are not numbers here: no size 8 or bold style wrapped out of them
      {"\"C_OPIS_FONT=Arial,4294967304,4294967297,1\"", "Arial", 9, 0, 1},
      {"\"C_OPIS_FONT=Arial,2147483647,-2147483648,-1\"", "Arial", 2147483647, INT32_MIN, -1},
  };
  for (const auto& c : cases) {
    TOpcjeGImp o;
    WczytajInfoBlob(o, c.infoBlob);
    EXPECT_EQ(o.CzcionkaOpisu->name, c.name) << c.infoBlob;
    EXPECT_EQ(o.CzcionkaOpisu->size, c.size) << c.infoBlob;
    EXPECT_EQ(o.CzcionkaOpisu->style, c.style) << c.infoBlob;
    EXPECT_EQ(o.CzcionkaOpisu->color, c.color) << c.infoBlob;
  }
}

class ConfigurationLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    crm = test::createCrm(dir.file("crm.fdb"));
    tr = std::make_unique<Transaction>(*crm);
  }
  TOpcjeGImp load(const std::string& columns, const std::string& values) {
    Query ins(*crm, *tr, "insert into KONFIMPORT (IDKONFIMPORT, " + columns + ") values (7, " + values + ")");
    ins.execute();
    Query q(*crm, *tr, "select * from KONFIMPORT WHERE IDKONFIMPORT = :aIDKONFIMPORT");
    q.param("aIDKONFIMPORT").setInt(7);
    q.open();
    TOpcjeGImp o;
    WczytajKonfiguracje(o, q);
    tr->rollback();
    return o;
  }
  test::TempDir dir;
  std::unique_ptr<Attachment> crm;
  std::unique_ptr<Transaction> tr;
};

TEST_F(ConfigurationLoad, DescriptionOffForcesImportOpisowOffAndSetsMaskBit6) {
  TOpcjeGImp o = load("OPCJEIMPORTU, INFOBLOB, SCIEZKA, OPCJE",
                      std::to_string(1 << 30) + ", 'C_CENY_IMPORT_A=3,C_OPIS_TOWARU_DO=0', '   ', 1");
  EXPECT_FALSE(o.ImportOpisow);
  EXPECT_EQ(o.MaskaCenOpisu, (1 << 1) | (1 << 2) | (1 << 6));
  EXPECT_FALSE(o.MaBazeKonfig);
  EXPECT_EQ(o.SCIEZKA, "");
  EXPECT_TRUE(o.LogSzczegolowy);
}

TEST_F(ConfigurationLoad, OnlyBit31GivesKontrahenciBezNip) {
  TOpcjeGImp o = load("OPCJEIMPORTU", "-2147483648");
  EXPECT_TRUE(o.KontrahenciBEZNIP);
  EXPECT_FALSE(o.ImportTowarow || o.ImportKontrahentow || o.ImportKontaktow || o.ImportDokumentowHandlowych ||
               o.ImportDokumentowWM || o.ImportStanow || o.ImportZdjec || o.ImportOpisow || o.KontrahenciManager ||
               o.ArchiwizacjaTowarow || o.ArchiwizacjaKontrahentow);
  EXPECT_EQ(o.SZUKACNIPSKROT + o.SZUKACNIP + o.SZUKACSKROT + o.SZUKACNAZWA + o.SZUKACFAKTKLUCZ + o.NIEDODAJNOWEGO, 0);
}

TEST_F(ConfigurationLoad, ColumnsAndBitsReachTheirFields) {
  TOpcjeGImp o = load(
      "OPCJEIMPORTU, OPCJEAKTUALIZACJI, KATALOG1, WERSJAZRODLA, SERWER, SCIEZKA, LOGIN, HASLO, IDODDZIALU, "
      "MAGAZYNDEF, OKRESANALIZY, DATAOSTATNIEGO",
      std::to_string((1 << 1) | (1 << 2) | (1 << 9) | (1 << 13) | (1 << 22)) + ", " +
          std::to_string((1 << 0) | (1 << 16)) +
          ", '/var/log/kerv', 3, 'srv:/db/erp.fdb', ' srv:/db/conf.fdb ', 'jan', 'sekret', 2, '1,2', 30, "
          "'2024-03-05 10:20:30'");
  EXPECT_TRUE(o.ImportTowarow);
  EXPECT_TRUE(o.ImportKontrahentow);
  EXPECT_TRUE(o.ImportStanow);
  EXPECT_FALSE(o.ImportKontaktow);
  EXPECT_EQ(o.SZUKACNIP, 1);
  EXPECT_EQ(o.NIEDODAJNOWEGO, 1);
  EXPECT_EQ(o.SZUKACSKROT, 0);
  EXPECT_TRUE(o.KontrahenciWszystkieDane);
  EXPECT_TRUE(o.TowaryWszystkieDane);
  EXPECT_FALSE(o.KontrahenciLimitKredytu);
  EXPECT_EQ(o.KATALOG1, "/var/log/kerv");
  EXPECT_EQ(o.WERSJAZRODLA, 3);
  EXPECT_EQ(o.SCIEZKA, "srv:/db/conf.fdb");
  EXPECT_TRUE(o.MaBazeKonfig);
  EXPECT_EQ(o.LOGIN, "jan");
  EXPECT_EQ(o.IDODDZIALU, 2);
  EXPECT_EQ(o.MAGAZYNDEF, "1,2");
  EXPECT_EQ(o.OKRESANALIZY, 30);
  EXPECT_EQ(o.DATAOSTATNIEGO, DateTime::encode(2024, 3, 5, 10, 20, 30));
  EXPECT_EQ(o.DATANASTEPNEGO, DateTime()) << "NULL reads as the zero date-time";
}

}  // namespace
}  // namespace kerv::db
