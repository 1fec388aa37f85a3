#include "engine/query_read_ahead.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace kerv::engine {

TOdczytZapytania::~TOdczytZapytania() { Porzuc(); }

void TOdczytZapytania::Porzuc() noexcept {
  if (watek_.joinable()) {
    // A cancel that comes before the statement has started finds nothing to
    // cancel: it is asked again until the thread is done.
    while (!skonczone_.load()) {
      if (polaczenie_) polaczenie_->baza->cancelRunning();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    watek_.join();
  }
  trwa_ = false;
  // A cancelled attachment is not used again: the next read connects anew.
  zapytanie_.reset();
  polaczenie_.reset();
}

void TOdczytZapytania::Zacznij(const db::Query& wzor, const std::function<void(db::Query&)>& przygotuj) {
  Porzuc();
  try {
    polaczenie_ = std::make_unique<detail::TPolaczenieNaprzod>(wzor);
    zapytanie_ = std::make_unique<db::Query>(*polaczenie_->baza, *polaczenie_->transakcja);
    przygotuj(*zapytanie_);
    std::optional<std::string> parametry = zapytanie_->parameterValues();
    if (!parametry) return Porzuc();
    tekst_ = zapytanie_->sql();
    parametry_ = std::move(*parametry);
    przeczytane_ = false;
    skonczone_ = false;
    try {
      watek_ = std::thread([this] { czytaj(); });
    } catch (...) {
      skonczone_ = true;
      throw;
    }
    trwa_ = true;
  } catch (const std::exception&) {
    // The phase reads its query itself.
    Porzuc();
  }
}

void TOdczytZapytania::czytaj() noexcept {
  przeczytane_ = detail::CzytajNaprzod(*polaczenie_->transakcja, *zapytanie_, [this] { zapytanie_->open(); });
  skonczone_ = true;
}

bool TOdczytZapytania::Wez(db::Query& zapytanie) {
  if (!trwa_ || zapytanie.sql() != tekst_) return false;
  // Preparing the query is the first step of its open: an error here is the
  // open's error (the first call on a lost connection is the one that says so).
  const std::optional<std::string> parametry = zapytanie.parameterValues();
  if (!parametry || *parametry != parametry_) return false;
  watek_.join();
  trwa_ = false;
  bool wziete = false;
  if (przeczytane_) {
    try {
      wziete = zapytanie.takeRows(*zapytanie_);
    } catch (const std::exception&) {
    }
  }
  Porzuc();
  return wziete;
}

void TOdczytyNaprzod::Zacznij(std::size_t faza, const db::Query& wzor,
                              const std::function<void(db::Query&)>& przygotuj) {
  auto odczyt = std::make_unique<TOdczytZapytania>();
  odczyt->Zacznij(wzor, przygotuj);
  odczyty_.emplace_back(faza, std::move(odczyt));
}

void TOdczytyNaprzod::ZostawTylko(const std::vector<std::size_t>& fazy) noexcept {
  std::erase_if(odczyty_,
                [&fazy](const auto& o) { return std::find(fazy.begin(), fazy.end(), o.first) == fazy.end(); });
}

bool TOdczytyNaprzod::Czyta(std::size_t faza) const {
  return std::any_of(odczyty_.begin(), odczyty_.end(), [faza](const auto& o) { return o.first == faza; });
}

bool TOdczytyNaprzod::Wez(db::Query& zapytanie) {
  for (auto& o : odczyty_)
    if (o.second->Wez(zapytanie)) {
      wziete_.push_back(o.first);
      return true;
    }
  return false;
}

void TOdczytyNaprzod::Porzuc() noexcept { odczyty_.clear(); }

}  // namespace kerv::engine
