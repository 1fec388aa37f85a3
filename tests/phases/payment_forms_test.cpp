// The payment-form lookup: the first form of the table found in the text wins.
#include "phases/master/payment_forms.h"

#include "phases/master/contractors.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

namespace kerv::phases {
namespace {

TEST(FormyPlatnosci, TableInIdOrder) {
  const auto& f = FormyPlatnosci();
  EXPECT_EQ(f[0], "");
  EXPECT_EQ(f[1], utf8ToCp1250("Gotówka"));
  EXPECT_EQ(f[3], "Przelew");
  EXPECT_EQ(f[5], "Inne");
  EXPECT_EQ(f[8], utf8ToCp1250("Przedpłata"));
  EXPECT_EQ(f[9], "Pobranie");
}

TEST(ZnajdzFormePlatnosci, TableOfCases) {
  struct P {
    const char* tekst;
    std::int32_t id;
    const char* nazwa;
  };
  const P przypadki[] = {
      {"przelew 14 dni", 3, "PRZELEW"},
      {"PRZELEW 60 DNI", 3, "PRZELEW"},
      {"Gotówka", 1, "GOTÓWKA"},
      {"gotówka", 1, "GOTÓWKA"},
      {"czek", 2, "CZEK"},
      {"kredyt kupiecki 30 dni", 4, "KREDYT"},
      {"Karta kredytowa", 4, "KREDYT"},  // "KREDYT" comes before "KARTA" in the table
      {"karta płatnicza", 6, "KARTA"},
      {"przelew/karta", 3, "PRZELEW"},
      {"kompensata", 7, "KOMPENSATA"},
      {"Przedpłata 100%", 8, "PRZEDPŁATA"},
      {"pobranie", 9, "POBRANIE"},
      {"za pobraniem", 9, "POBRANIE"},
      {"Za pobraniem (kurier)", 9, "POBRANIE"},
      {"inne", 5, "INNE"},
      {"gotowka", -1, "gotowka"},  // without the accent it is not the cash form
      {"barter", -1, "barter"},
      {"inna", -1, "inna"},
      {"", -1, ""},
  };
  for (const auto& p : przypadki) {
    std::string nazwa = "?";
    EXPECT_EQ(ZnajdzFormePlatnosci(utf8ToCp1250(p.tekst), nazwa), p.id) << p.tekst;
    EXPECT_EQ(nazwa, utf8ToCp1250(p.nazwa)) << p.tekst;
  }
}

TEST(IdFormyPlatnosci, BlankIsNoneAndAnUnknownNameIsOther) {
  EXPECT_EQ(IdFormyPlatnosci(""), 0);
  EXPECT_EQ(IdFormyPlatnosci("   "), 0);
  EXPECT_EQ(IdFormyPlatnosci(" Przelew 7 dni "), 3);
  EXPECT_EQ(IdFormyPlatnosci("za pobraniem"), 9);
  EXPECT_EQ(IdFormyPlatnosci("barter"), 5);
  EXPECT_EQ(IdFormyPlatnosci("BLIK"), 5);
}

}  // namespace
}  // namespace kerv::phases
