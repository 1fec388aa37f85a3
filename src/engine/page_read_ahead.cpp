#include "engine/page_read_ahead.h"

#include "engine/toolkit.h"

#include <exception>

namespace kerv::engine {

TOdczytStrony::TOdczytStrony(db::Query& zapytanie, const TOpisStron& strony) : zapytanie_(zapytanie), strony_(strony) {}

TOdczytStrony::~TOdczytStrony() { czekaj(); }

void TOdczytStrony::czekaj() {
  if (watek_.joinable()) watek_.join();
}

void TOdczytStrony::zacznij(const TStrona& strona) {
  czekaj();
  trwa_ = false;
  if (niedostepny_ || !strony_.przygotuj) return;
  try {
    if (!polaczenie_) {
      polaczenie_ = std::make_unique<detail::TPolaczenieNaprzod>(zapytanie_);
      strona_ = std::make_unique<db::Query>(*polaczenie_->baza, *polaczenie_->transakcja);
      if (strony_.przygotujGranice) granica_ = std::make_unique<db::Query>(*polaczenie_->baza, *polaczenie_->transakcja);
    }
    strony_.przygotuj(*strona_, strona);
    if (granica_) strony_.przygotujGranice(*granica_, strona);
  } catch (const std::exception&) {
    // The frame reads its pages itself for the rest of the phase.
    niedostepny_ = true;
    return;
  }
  kursor_ = strona.kursor;
  limit_ = strona.limit;
  oknoDo_ = strona.oknoDo;
  przeczytana_ = false;
  klucz_.reset();
  trwa_ = true;
  try {
    watek_ = std::thread([this] { czytaj(); });
  } catch (const std::exception&) {
    trwa_ = false;
  }
}

void TOdczytStrony::czytaj() noexcept {
  przeczytana_ = detail::CzytajNaprzod(*polaczenie_->transakcja, *strona_, [this] {
    if (granica_) klucz_ = detail::kluczStrony(*granica_, *strona_, oknoDo_);
    strona_->open();
  });
}

bool TOdczytStrony::wez(const TStrona& strona, std::optional<std::int64_t>& klucz) {
  czekaj();
  if (!trwa_) return false;
  trwa_ = false;
  bool wziete = false;
  if (przeczytana_ && strona.kursor == kursor_ && strona.limit == limit_) {
    // Preparing is the first step of the page's own open: its error is the open's.
    zapytanie_.prepare();
    try {
      wziete = zapytanie_.takeRows(*strona_);
    } catch (const std::exception&) {
    }
  }
  strona_->close();  // what was not taken goes
  if (wziete) klucz = klucz_;
  return wziete;
}

}  // namespace kerv::engine
