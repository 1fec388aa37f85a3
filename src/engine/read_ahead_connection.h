#pragma once
// What the reads ahead share: a source connection of their own, made like the
// one of the query they read for, and the read itself in its transaction.

#include "db/attachment.h"
#include "db/query.h"
#include "db/transaction.h"

#include <functional>
#include <memory>

namespace kerv::engine::detail {

/// A connection of its own to `wzor`'s database (same connection parameters),
/// with a transaction of `wzor`'s transaction's options. Errors reach the caller.
struct TPolaczenieNaprzod {
  explicit TPolaczenieNaprzod(const db::Query& wzor);
  std::unique_ptr<db::Attachment> baza;
  std::unique_ptr<db::Transaction> transakcja;
};

/// Runs `czytaj` (the queries' opens, every row fetched) and commits the
/// transaction; true then. When anything fails, `zapytanie`'s rows and the
/// transaction are let go: false.
bool CzytajNaprzod(db::Transaction& transakcja, db::Query& zapytanie, const std::function<void()>& czytaj) noexcept;

}  // namespace kerv::engine::detail
