#include "engine/record_report.h"

#include <unistd.h>

#include <cerrno>

namespace kerv::engine {

void TRaportRekordow::Zglos(TRekord r) {
  if (!Wlaczony()) return;
  r.faza = faza_;
  if (naZadanie_) {
    r.liczony = false;
    // An import on demand meets the same record again and again: it is listed once.
    if (!r.idZrodla.empty() && odrzucone_.contains(r.tabela + ":" + r.idZrodla)) return;
  }
  if (!r.idZrodla.empty()) odrzucone_.emplace(r.tabela + ":" + r.idZrodla, r.powod);
  zapisz(r);
}

void TRaportRekordow::ZglosPoZatwierdzeniu(TRekord r) {
  if (!Wlaczony()) return;
  r.faza = faza_;
  oczekujace_.push_back(std::move(r));
}

void TRaportRekordow::Zatwierdzono() {
  std::vector<TRekord> gotowe;
  gotowe.swap(oczekujace_);
  for (const TRekord& r : gotowe) zapisz(r);
}

std::string TRaportRekordow::Odrzucony(const std::string& tabela, const std::string& idZrodla) const {
  const auto it = odrzucone_.find(tabela + ":" + idZrodla);
  return it == odrzucone_.end() ? std::string() : it->second;
}

void TRaportRekordow::zapisz(const TRekord& r) {
  std::string linia(kFormatRekordu);
  const char los[2] = {static_cast<char>(r.los), '\0'};
  for (const std::string& pole : {r.faza, std::string(los), std::string(r.liczony ? "1" : "0"), r.powod,
                                  r.przyczyna, r.tabela, r.idZrodla, r.idCrm, r.nazwa, r.tekst}) {
    linia.push_back('\t');
    linia += PoleRekordu(pole);
  }
  linia.push_back('\n');
  // One write per line, so that a reader never sees half of one unless the writer died in it.
  std::size_t zapisane = 0;
  while (zapisane < linia.size()) {
    const ssize_t n = ::write(fd_, linia.data() + zapisane, linia.size() - zapisane);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The host's side is gone or full: the run goes on without the channel.
      fd_ = -1;
      return;
    }
    zapisane += static_cast<std::size_t>(n);
  }
}

}  // namespace kerv::engine
