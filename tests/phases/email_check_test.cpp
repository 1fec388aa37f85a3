// The e-mail check as a table: the state machine's accepted and refused texts.
#include "phases/master/email_check.h"

#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace kerv::phases {
namespace {

struct Przypadek {
  const char* utf8;
  bool poprawny;
  const char* dlaczego;
};

const Przypadek kPrzypadki[] = {
    {"jan.kowalski@firma.pl", true, "atoms with single dots, a domain with a dot"},
    {"JAN@FIRMA.PL", true, "capitals"},
    {"a@b.c", true, "shortest acceptable"},
    {"biuro@firma-x.com.pl", true, "hyphen inside a label, two dots"},
    {"biuro@firma--x.pl", true, "hyphens in a row inside a label"},
    {"o'brien+faktury@firma.pl", true, "apostrophe and plus are atom characters"},
    {"\xc3\xa4rger@firma.de", true, "a non-Polish national letter is an atom character"},
    {"\"Dzia\xc5\x82 Handlowy\"@firma.pl", true, "quoted local part holding a blank and a Polish letter"},
    {"\"a\\\"b\"@firma.pl", true, "escaped double quote inside quoted text"},
    {"\"jan\".kowalski@firma.pl", true, "quoted text followed by a dot and atoms"},
    {"jan.@firma.pl", true, "a dot right before the at sign, as tabled"},
    {"jan@.firma.pl", true, "a dot may open the domain, as tabled"},
    {"", false, "empty"},
    {"biuro@firma", false, "no dot after the at sign"},
    {"jan..kowalski@firma.pl", false, "two dots in the local part"},
    {"jan@firma..pl", false, "two dots in the domain"},
    {"jan@-firma.pl", false, "a label beginning with a hyphen"},
    {"jan@firma.pl-", false, "a domain ending with a hyphen"},
    {"jan@firma.pl.", false, "a domain ending with a dot"},
    {"ksi\xc4\x99gowo\xc5\x9b\xc4\x87@firma.pl", false, "Polish letters in the local part"},
    {"\xc5\xbc@firma.pl", false, "a Polish small letter alone"},
    {"jan@firm\xc4\x85.pl", false, "a Polish letter in the domain"},
    {"jan@@firma.pl", false, "two at signs"},
    {"jan kowalski@firma.pl", false, "blank outside quotes"},
    {"jan@firma.pl; faktury@firma.pl", false, "two addresses"},
    {"www.firma.pl", false, "no at sign"},
    {".jan@firma.pl", false, "a dot first"},
    {"jan@firma_x.pl", false, "underscore in the domain"},
    {"jan@firma.pl ", false, "trailing blank (the import trims before checking)"},
    {"\"jan\rkowalski\"@firma.pl", false, "carriage return inside quoted text"},
    {"\"jan\"kowalski@firma.pl", false, "atoms glued to the closing quote"},
    {"\"jan@firma.pl", false, "unterminated quote"},
    {"jan(biuro)@firma.pl", false, "parentheses are not atom characters"},
    {"jan@firma.pl\x7f", false, "DEL"},
};

TEST(PoprawnyEmail, TableOfCases) {
  for (const auto& p : kPrzypadki)
    EXPECT_EQ(PoprawnyEmail(utf8ToCp1250(p.utf8)), p.poprawny) << p.utf8 << " - " << p.dlaczego;
}

TEST(PoprawnyEmail, EveryPolishLetterIsRefusedInTheLocalPartAndAcceptedInQuotes) {
  for (const char* litera : {"Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż", "ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż"}) {
    const std::string l = utf8ToCp1250(litera);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_FALSE(PoprawnyEmail("a" + l + "@firma.pl")) << litera;
    EXPECT_TRUE(PoprawnyEmail("\"a" + l + "\"@firma.pl")) << litera;
  }
}

}  // namespace
}  // namespace kerv::phases
