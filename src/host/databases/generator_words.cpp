// The vocabulary of the sample data: Polish names, places, streets, company
// names, job titles and remarks. Written here in UTF-8, held as CP1250 bytes.
#include "host/databases/generator_internal.h"

#include <initializer_list>

namespace kerv::host::gen {

namespace {

// Converts each UTF-8 literal with cp and keeps the results in the order given; reserve sizes the
// vector once for the whole list.
std::vector<std::string> list(std::initializer_list<const char*> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const char* i : items) out.push_back(cp(i));
  return out;
}

// Fills every list of Words. words() calls it a single time and keeps the result, so the order of
// the entries here is the order every caller sees.
Words build() {
  Words w;
  // Entries are plain literals. An entry written twice would weigh a pick that treats entries
  // equally toward it, as the repeats in streetPrefixes and companyKinds do.
  w.maleFirst = list({"Adam", "Andrzej", "Piotr", "Krzysztof", "Stanisław", "Tomasz", "Paweł", "Józef", "Marcin",
                      "Marek", "Michał", "Grzegorz", "Jerzy", "Tadeusz", "Łukasz", "Zbigniew", "Ryszard", "Dariusz",
                      "Henryk", "Mariusz", "Kazimierz", "Wojciech", "Robert", "Mateusz", "Marian", "Rafał", "Jacek",
                      "Janusz", "Mirosław", "Maciej", "Sławomir", "Jarosław", "Kamil", "Wiesław", "Roman", "Władysław",
                      "Jakub", "Artur", "Zdzisław", "Edward", "Mieczysław", "Damian", "Dawid", "Przemysław",
                      "Sebastian", "Czesław", "Leszek", "Daniel", "Bogdan", "Jan"});
  // Names with Polish letters and pure ASCII names go through the same cp conversion, so every
  // stored string has the same encoding.
  w.femaleFirst = list({"Anna", "Maria", "Katarzyna", "Małgorzata", "Agnieszka", "Barbara", "Ewa", "Krystyna",
                        "Elżbieta", "Magdalena", "Joanna", "Zofia", "Aleksandra", "Monika", "Teresa", "Danuta",
                        "Natalia", "Karolina", "Marta", "Beata", "Dorota", "Janina", "Jadwiga", "Halina", "Irena",
                        "Grażyna", "Bożena", "Jolanta", "Urszula", "Justyna", "Renata", "Paulina", "Hanna", "Iwona",
                        "Agata", "Sylwia", "Żaneta", "Wiesława", "Łucja", "Bogumiła", "Stanisława", "Genowefa",
                        "Izabela", "Ewelina", "Dominika", "Marzena", "Edyta", "Alicja", "Weronika", "Kinga"});
  // Entries here also start with Polish capitals, which cp has to convert just like the letters
  // inside a word.
  w.surnames = list({"Nowak", "Kowalski", "Wiśniewski", "Wójcik", "Kowalczyk", "Kamiński", "Lewandowski",
                     "Zieliński", "Szymański", "Woźniak", "Dąbrowski", "Kozłowski", "Jankowski", "Mazur",
                     "Kwiatkowski", "Krawczyk", "Piotrowski", "Grabowski", "Nowakowski", "Pawłowski", "Michalski",
                     "Nowicki", "Adamczyk", "Dudek", "Zając", "Wieczorek", "Jabłoński", "Król", "Majewski",
                     "Olszewski", "Jaworski", "Wróbel", "Malinowski", "Pawlak", "Witkowski", "Walczak", "Stępień",
                     "Górski", "Rutkowski", "Michalak", "Sikora", "Ostrowski", "Baran", "Duda", "Szewczyk",
                     "Tomaszewski", "Pietrzak", "Marciniak", "Wróblewski", "Zalewski", "Jakubowski", "Jasiński",
                     "Zawadzki", "Sadowski", "Bąk", "Chmielewski", "Włodarczyk", "Borkowski", "Czarnecki",
                     "Sawicki", "Sokołowski", "Urbański", "Kubiak", "Maciejewski", "Szczepański", "Kucharski",
                     "Wilk", "Kalinowski", "Lis", "Mazurek", "Wysocki", "Adamski", "Kaźmierczak", "Wasilewski",
                     "Sobczak", "Czerwiński", "Andrzejewski", "Cieślak", "Głowacki", "Zakrzewski", "Kołodziej",
                     "Sikorski", "Krajewski", "Gajewski", "Szymczak", "Szulc", "Baranowski", "Laskowski",
                     "Brzeziński", "Makowski", "Ziółkowski", "Przybylski", "Gołębiowski", "Łuczak", "Żak",
                     "Śliwiński", "Ślusarczyk", "Żurawski", "Łęcki", "Źródłowski"});

  // Raw pointers to string literals, which live for the whole program, let the table below be a
  // static array of plain aggregates that needs no construction at run time.
  struct P {
    const char *name, *zip, *province, *county, *commune, *post, *area;
  };
  // Each row gives name, zip, province, county, commune, post and area in the order of P's
  // members. A row's county, commune or post may differ from its name, and the loop below copies
  // every row into w.places.
  static const P places[] = {
      {"Warszawa", "02", "mazowieckie", "Warszawa", "Warszawa", "Warszawa", "22"},
      {"Kraków", "31", "małopolskie", "Kraków", "Kraków", "Kraków", "12"},
      {"Łódź", "91", "łódzkie", "Łódź", "Łódź", "Łódź", "42"},
      {"Wrocław", "50", "dolnośląskie", "Wrocław", "Wrocław", "Wrocław", "71"},
      {"Poznań", "61", "wielkopolskie", "Poznań", "Poznań", "Poznań", "61"},
      {"Gdańsk", "80", "pomorskie", "Gdańsk", "Gdańsk", "Gdańsk", "58"},
      {"Szczecin", "71", "zachodniopomorskie", "Szczecin", "Szczecin", "Szczecin", "91"},
      {"Bydgoszcz", "85", "kujawsko-pomorskie", "Bydgoszcz", "Bydgoszcz", "Bydgoszcz", "52"},
      {"Lublin", "20", "lubelskie", "Lublin", "Lublin", "Lublin", "81"},
      {"Białystok", "15", "podlaskie", "Białystok", "Białystok", "Białystok", "85"},
      {"Katowice", "40", "śląskie", "Katowice", "Katowice", "Katowice", "32"},
      {"Gdynia", "81", "pomorskie", "Gdynia", "Gdynia", "Gdynia", "58"},
      {"Częstochowa", "42", "śląskie", "Częstochowa", "Częstochowa", "Częstochowa", "34"},
      {"Radom", "26", "mazowieckie", "Radom", "Radom", "Radom", "48"},
      {"Toruń", "87", "kujawsko-pomorskie", "Toruń", "Toruń", "Toruń", "56"},
      {"Kielce", "25", "świętokrzyskie", "Kielce", "Kielce", "Kielce", "41"},
      {"Rzeszów", "35", "podkarpackie", "Rzeszów", "Rzeszów", "Rzeszów", "17"},
      {"Gliwice", "44", "śląskie", "Gliwice", "Gliwice", "Gliwice", "32"},
      {"Olsztyn", "10", "warmińsko-mazurskie", "Olsztyn", "Olsztyn", "Olsztyn", "89"},
      {"Bielsko-Biała", "43", "śląskie", "Bielsko-Biała", "Bielsko-Biała", "Bielsko-Biała", "33"},
      {"Zielona Góra", "65", "lubuskie", "Zielona Góra", "Zielona Góra", "Zielona Góra", "68"},
      {"Opole", "45", "opolskie", "Opole", "Opole", "Opole", "77"},
      {"Gorzów Wielkopolski", "66", "lubuskie", "Gorzów Wielkopolski", "Gorzów Wielkopolski",
       "Gorzów Wielkopolski", "95"},
      {"Elbląg", "82", "warmińsko-mazurskie", "Elbląg", "Elbląg", "Elbląg", "55"},
      {"Płock", "09", "mazowieckie", "Płock", "Płock", "Płock", "24"},
      {"Wałbrzych", "58", "dolnośląskie", "Wałbrzych", "Wałbrzych", "Wałbrzych", "74"},
      {"Włocławek", "87", "kujawsko-pomorskie", "Włocławek", "Włocławek", "Włocławek", "54"},
      {"Tarnów", "33", "małopolskie", "Tarnów", "Tarnów", "Tarnów", "14"},
      {"Koszalin", "75", "zachodniopomorskie", "Koszalin", "Koszalin", "Koszalin", "94"},
      {"Kalisz", "62", "wielkopolskie", "Kalisz", "Kalisz", "Kalisz", "62"},
      {"Legnica", "59", "dolnośląskie", "Legnica", "Legnica", "Legnica", "76"},
      {"Grudziądz", "86", "kujawsko-pomorskie", "Grudziądz", "Grudziądz", "Grudziądz", "56"},
      {"Słupsk", "76", "pomorskie", "Słupsk", "Słupsk", "Słupsk", "59"},
      {"Jastrzębie-Zdrój", "44", "śląskie", "Jastrzębie-Zdrój", "Jastrzębie-Zdrój", "Jastrzębie-Zdrój", "32"},
      {"Nowy Sącz", "33", "małopolskie", "Nowy Sącz", "Nowy Sącz", "Nowy Sącz", "18"},
      {"Jelenia Góra", "58", "dolnośląskie", "Jelenia Góra", "Jelenia Góra", "Jelenia Góra", "75"},
      {"Siedlce", "08", "mazowieckie", "Siedlce", "Siedlce", "Siedlce", "25"},
      {"Piotrków Trybunalski", "97", "łódzkie", "Piotrków Trybunalski", "Piotrków Trybunalski",
       "Piotrków Trybunalski", "44"},
      {"Ostrów Wielkopolski", "63", "wielkopolskie", "ostrowski", "Ostrów Wielkopolski", "Ostrów Wielkopolski",
       "62"},
      {"Suwałki", "16", "podlaskie", "Suwałki", "Suwałki", "Suwałki", "87"},
      {"Gniezno", "62", "wielkopolskie", "gnieźnieński", "Gniezno", "Gniezno", "61"},
      {"Głogów", "67", "dolnośląskie", "głogowski", "Głogów", "Głogów", "76"},
      {"Zamość", "22", "lubelskie", "Zamość", "Zamość", "Zamość", "84"},
      {"Łomża", "18", "podlaskie", "Łomża", "Łomża", "Łomża", "86"},
      {"Żory", "44", "śląskie", "Żory", "Żory", "Żory", "32"},
      {"Świdnica", "58", "dolnośląskie", "świdnicki", "Świdnica", "Świdnica", "74"},
      {"Ełk", "19", "warmińsko-mazurskie", "ełcki", "Ełk", "Ełk", "87"},
      {"Zakopane", "34", "małopolskie", "tatrzański", "Zakopane", "Zakopane", "18"},
      {"Sopot", "81", "pomorskie", "Sopot", "Sopot", "Sopot", "58"},
      {"Żyrardów", "96", "mazowieckie", "żyrardowski", "Żyrardów", "Żyrardów", "46"},
      {"Łańcut", "37", "podkarpackie", "łańcucki", "Łańcut", "Łańcut", "17"},
      {"Kłodzko", "57", "dolnośląskie", "kłodzki", "Kłodzko", "Kłodzko", "74"},
      {"Świnoujście", "72", "zachodniopomorskie", "Świnoujście", "Świnoujście", "Świnoujście", "91"},
      {"Oświęcim", "32", "małopolskie", "oświęcimski", "Oświęcim", "Oświęcim", "33"},
      // Villages served by the post office of a neighbouring town.
      {"Zalesie Górne", "05", "mazowieckie", "piaseczyński", "Piaseczno", "Piaseczno", "22"},
      {"Wólka Kosowska", "05", "mazowieckie", "piaseczyński", "Lesznowola", "Lesznowola", "22"},
      {"Michałowice", "05", "mazowieckie", "pruszkowski", "Michałowice", "Komorów", "22"},
      {"Zielonki", "32", "małopolskie", "krakowski", "Zielonki", "Kraków", "12"},
      {"Dąbrówka Wielka", "95", "łódzkie", "zgierski", "Zgierz", "Zgierz", "42"},
      {"Kiełczów", "55", "dolnośląskie", "wrocławski", "Długołęka", "Długołęka", "71"},
      {"Skórzewo", "60", "wielkopolskie", "poznański", "Dopiewo", "Poznań", "61"},
      {"Żukowo Wielkie", "83", "pomorskie", "kartuski", "Żukowo", "Żukowo", "58"},
  };
  // Name, province, county, commune and post are converted with cp. Zip and area hold only ASCII
  // digits and are stored as they are.
  for (const auto& p : places)
    w.places.push_back({cp(p.name), p.zip, cp(p.province), cp(p.county), cp(p.commune), cp(p.post), p.area});

  // Street names only. The prefix comes from streetPrefixes, so a name here must not carry its own
  // prefix.
  w.streets = list({"Długa", "Krótka", "Kościuszki", "Mickiewicza", "Słowackiego", "Sienkiewicza", "Piłsudskiego",
                    "Żeromskiego", "Kopernika", "Jana Pawła II", "Wojska Polskiego", "3 Maja", "Kolejowa",
                    "Przemysłowa", "Fabryczna", "Składowa", "Magazynowa", "Hurtowa", "Polna", "Leśna", "Łąkowa",
                    "Ogrodowa", "Kwiatowa", "Słoneczna", "Szkolna", "Kościelna", "Rynek", "Zielona", "Parkowa",
                    "Lipowa", "Brzozowa", "Klonowa", "Jesionowa", "Dębowa", "Wiśniowa", "Źródlana", "Świerkowa",
                    "Żwirki i Wigury", "Grunwaldzka", "Chrobrego", "Łokietka", "Królowej Jadwigi", "Żółkiewskiego",
                    "Gdańska", "Toruńska", "Poznańska", "Warszawska", "Krakowska", "Łódzka", "Wrocławska",
                    "Jerozolimskie", "Solidarności", "Niepodległości", "Armii Krajowej", "Bohaterów Westerplatte",
                    "Obrońców Pokoju", "Młyńska", "Wodna", "Spółdzielcza", "Rzemieślnicza"});
  // Four of the seven entries are "ul. ", two are empty and one is "al. ", so a pick that treats
  // entries equally gives "ul. " 4 times in 7 and no prefix 2 times in 7. Each non-empty prefix
  // ends in a space, so it can stand directly before a street name.
  w.streetPrefixes = list({"ul. ", "ul. ", "ul. ", "ul. ", "", "", "al. "});

  // Several stems hold Polish letters, so they too need the cp conversion before being combined
  // with anything else.
  w.companyStems = list({"Pol", "Maz", "Elek", "Agro", "Drew", "Trans", "Hydro", "Stal", "Bud", "Term", "Inter", "Eko",
                         "Tech", "Med", "Auto", "Chem", "Geo", "Kom", "Las", "Mlecz", "Wod", "Gaz", "Sil", "Met",
                         "Tar", "Kop", "Żel", "Łącz", "Świat", "Zdrój", "Ziel", "Bór", "Dąb", "Wis", "Od", "Bałt"});
  // Suffixes are all lower-case ASCII, and cp leaves their text unchanged.
  w.companySuffixes = list({"bud", "met", "pol", "ex", "max", "tech", "trans", "plast", "serwis", "tex", "mar", "rol",
                            "pak", "gaz", "hurt", "bet", "stal", "drew", "kom", "med", "lux", "sped", "mot", "san"});
  // The short form "Sp. z o.o." fills three of the eleven entries and two entries are empty, so a
  // uniform pick uses that form 3 times in 11 and no legal form 2 times in 11.
  w.companyKinds = list({"Sp. z o.o.", "Sp. z o.o.", "Sp. z o.o.", "S.A.", "s.c.", "Sp. j.", "Sp. k.",
                         "Spółka z ograniczoną odpowiedzialnością", "Spółka Jawna", "", ""});
  // Longer trade descriptions, some with a hyphen and some abbreviated with full stops. All of
  // them are fixed text.
  w.companyTrades = list({"Przedsiębiorstwo Handlowo-Usługowe", "Firma Handlowa", "F.H.U.", "P.H.U.",
                          "Zakład Usług Remontowo-Budowlanych", "Hurtownia Elektryczna", "Hurtownia Budowlana",
                          "Skład Opału i Materiałów Budowlanych", "Przedsiębiorstwo Produkcyjno-Handlowe",
                          "Zakład Stolarski", "Usługi Transportowe", "Sklep Wielobranżowy", "Pracownia Projektowa",
                          "Biuro Rachunkowe", "Gospodarstwo Ogrodnicze", "Zakład Instalacji Sanitarnych"});
  // Single nouns, each starting with a capital, several of them with Polish letters.
  w.companyNouns = list({"Żubr", "Orzeł", "Sokół", "Bóbr", "Jodła", "Wrzos", "Kłos", "Źródło", "Świt", "Łabędź",
                         "Bażant", "Gryf", "Tęcza", "Pszczółka", "Mrówka", "Kogucik", "Dębina", "Zorza", "Promień",
                         "Wiarus", "Sąsiad", "Gospodarz", "Fachowiec", "Majster", "Kowal", "Zdrowie", "Oaza"});
  // Each title is a single entry, even when it holds several words or an abbreviation such as
  // "ds.".
  w.jobTitles = list({"Prezes Zarządu", "Właściciel", "Współwłaściciel", "Kierownik działu zakupów",
                      "Specjalista ds. zaopatrzenia", "Główna księgowa", "Księgowa", "Kierownik magazynu",
                      "Przedstawiciel handlowy", "Dyrektor handlowy", "Asystentka zarządu",
                      "Specjalista ds. logistyki", "Kierownik budowy", "Inspektor BHP", "Zaopatrzeniowiec",
                      "Kierownik sklepu", "Sekretarka", "Dyrektor finansowy", "Technolog", "Majster"});
  // Department names; one entry joins two words with "i" and still counts as one.
  w.departments = list({"Zarząd", "Zakupy", "Księgowość", "Magazyn", "Sprzedaż", "Logistyka", "Produkcja",
                        "Administracja", "Serwis", "Kadry i płace"});
  // Free-text notes of a full sentence or more. Some hold a dash or other punctuation beyond
  // ASCII, which cp converts along with the letters.
  w.contractorNotes = list({"Stały klient od wielu lat.", "Preferuje kontakt telefoniczny przed południem.",
                            "Uwaga: płatności często opóźnione, pilnować terminów.",
                            "Faktury wysyłać wyłącznie pocztą elektroniczną.",
                            "Dostawy tylko od poniedziałku do piątku, 7:00–15:00.",
                            "Rabat uzgodniony z dyrektorem handlowym, obowiązuje do odwołania.",
                            "Klient sezonowy – zamówienia głównie wiosną.", "Wymaga potwierdzenia zamówień na piśmie.",
                            "Zamówienia składa przez przedstawiciela.", "Odbiór własny z magazynu głównego."});
  // issueForSale puts one of these on about 5 percent of the issues it writes for sales.
  w.documentRemarks = list({"Dostawa na koszt sprzedającego.", "Towar odebrany osobiście.",
                            "Płatność zgodnie z umową ramową.", "Zamówienie telefoniczne.",
                            "Proszę o kontakt przed dostawą.", "Faktura do paragonu.",
                            "Towar wydano kierowcy przewoźnika.", "Zwrot opakowań zwrotnych w ciągu 14 dni.",
                            "Wysyłka kurierem, płatne przy odbiorze.", "Dotyczy zamówienia z targów budowlanych."});
  // receipt and issue each put one of these on about 3 percent of their lines.
  w.itemRemarks = list({"kolor biały", "odcień szary", "pakowane po 10 szt.", "z atestem", "wydanie częściowe",
                        "towar promocyjny", "z magazynu zewnętrznego", "na zamówienie"});
  // Domains are ASCII only, but they go through cp like the other lists.
  w.freeMailDomains = list({"wp.pl", "onet.pl", "interia.pl", "o2.pl", "poczta.fm", "gazeta.pl", "op.pl", "tlen.pl"});
  // Full sentences, each ending in a full stop, so any one of them can stand on its own; several
  // contain Polish letters or a dash.
  w.descriptionSentences =
      list({"Wykonany z wysokiej jakości stali chromowo-wanadowej.", "Przeznaczony do użytku profesjonalnego i domowego.",
            "Gwarancja producenta: 24 miesiące.", "Odporny na korozję i działanie czynników atmosferycznych.",
            "Łatwy w montażu – w zestawie instrukcja w języku polskim.", "Produkt posiada atest PZH.",
            "Opakowanie nadaje się do recyklingu.", "Przechowywać w suchym miejscu, chronić przed mrozem.",
            "Zgodny z normą PN-EN ISO 9001.", "Wydajność: około 10 m2 z jednego litra.",
            "Nie zawiera rozpuszczalników organicznych.", "Dostępny również w innych rozmiarach.",
            "Ergonomiczny uchwyt zmniejsza zmęczenie dłoni.", "Produkt polski, wyprodukowany w Świętokrzyskiem.",
            "Zalecany do pomieszczeń o podwyższonej wilgotności.", "Uwaga: łatwopalny – trzymać z dala od ognia."});
  // Short labels of one to two words each.
  w.leadSources = list({"Targi branżowe", "Polecenie", "Strona internetowa", "Telefon", "Akwizytor", "Reklama prasowa"});
  // Group labels that split customers from suppliers and, among the suppliers, domestic from
  // foreign.
  w.contactGroups = list({"Hurtownie", "Sklepy detaliczne", "Klienci instytucjonalni", "Firmy budowlane",
                          "Dostawcy krajowi", "Dostawcy zagraniczni", "Serwisy i warsztaty", "Klienci indywidualni"});
  // The finished vocabulary is returned by value and kept by words() as its static copy.
  return w;
}

}  // namespace

// A function-local static is built on the first call and, under C++ rules for such statics, only
// once even with several threads. Later calls return the same object, so references to it stay
// valid for the rest of the program.
const Words& words() {
  static const Words w = build();
  return w;
}

}  // namespace kerv::host::gen
