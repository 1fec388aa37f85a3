#include "phases/master/payment_forms.h"

#include "platform/cp1250.h"

namespace kerv::phases {

const std::array<std::string, 10>& FormyPlatnosci() {
  static const std::array<std::string, 10> formy = {
      "",
      utf8ToCp1250("Gotówka"),
      "Czek",
      "Przelew",
      "Kredyt",
      "Inne",
      "Karta",
      "Kompensata",
      utf8ToCp1250("Przedpłata"),
      "Pobranie",
  };
  return formy;
}

std::int32_t ZnajdzFormePlatnosci(std::string_view tekst, std::string& nazwa) {
  // Upper-cased names, computed once: the lookup runs for every source row.
  static const std::array<std::string, 10> wielkie = [] {
    std::array<std::string, 10> w;
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = upperCase(FormyPlatnosci()[i]);
    return w;
  }();
  static const std::array<bool, 10> puste = [] {
    std::array<bool, 10> p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = trim(FormyPlatnosci()[i]).empty();
    return p;
  }();

  nazwa.assign(tekst);
  const std::string duze = upperCase(tekst);
  for (std::size_t i = 0; i < wielkie.size(); ++i) {
    if (puste[i]) continue;
    bool pasuje = duze.find(wielkie[i]) != std::string::npos;
    if (!pasuje && i == 9) pasuje = duze.find("ZA POBRANIEM") != std::string::npos;
    if (pasuje) {
      nazwa = wielkie[i];
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::int32_t ZnajdzFormePlatnosci(std::string_view tekst) {
  std::string nazwa;
  return ZnajdzFormePlatnosci(tekst, nazwa);
}

}  // namespace kerv::phases
