/*
 * Opens a separate attachment from a query's connection parameters and transaction options, and
 * runs a read in it that commits on success.
 */
#include "engine/read_ahead_connection.h"

namespace kerv::engine::detail {

TPolaczenieNaprzod::TPolaczenieNaprzod(const db::Query& wzor) {
  const db::Transaction& zrodlowa = wzor.transaction();
  baza = std::make_unique<db::Attachment>(zrodlowa.attachment().params());
  baza->connect();
  transakcja = std::make_unique<db::Transaction>(*baza, zrodlowa.options());
}

bool CzytajNaprzod(db::Transaction& transakcja, db::Query& zapytanie, const std::function<void()>& czytaj) noexcept {
  try {
    czytaj();
    if (transakcja.active()) transakcja.commit();
    return true;
  } catch (...) {
    // The query is closed before the rollback; a rollback that throws is swallowed so this
    // noexcept function lets nothing out.
    zapytanie.close();
    try {
      if (transakcja.active()) transakcja.rollback();
    } catch (...) {
    }
    return false;
  }
}

}  // namespace kerv::engine::detail
