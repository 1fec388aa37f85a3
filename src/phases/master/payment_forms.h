#pragma once
// The payment forms the CRM knows, and the lookup that turns the source's free
// text of a payment method into one of them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// Payment forms by id (CP1250): 0 none, 1 "Gotówka", 2 "Czek", 3 "Przelew",
/// 4 "Kredyt", 5 "Inne", 6 "Karta", 7 "Kompensata", 8 "Przedpłata", 9 "Pobranie".
const std::array<std::string, 10>& FormyPlatnosci();

/// The id of the first form (in id order) whose name occurs anywhere in the
/// text, letters compared upper-cased by CP1250; "ZA POBRANIEM" also gives 9.
/// `nazwa` becomes the form's name upper-cased; without a match the id is -1
/// and `nazwa` the text as given.
std::int32_t ZnajdzFormePlatnosci(std::string_view tekst, std::string& nazwa);
std::int32_t ZnajdzFormePlatnosci(std::string_view tekst);

}  // namespace kerv::phases
