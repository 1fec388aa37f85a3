#pragma once
// A query read ahead on a source attachment of its own while the import thread
// writes to the CRM, so that the second core reads what comes next: the query
// of a phase still to come, or of the next step of the phase running. The one
// who then opens a query takes those rows in place of opening it only when it
// is that very query: the same text with the same parameter values, set from
// what the run knows when it gets there. In any other case (a query set
// otherwise, a read that failed or was not set up) the query is opened as it
// always is, and the rows read ahead are let go unused. The source is read
// committed: rows read a little earlier are those of a source that changed a
// little earlier.

#include "db/query.h"
#include "engine/read_ahead_connection.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kerv::engine {

class TOdczytZapytania {
 public:
  TOdczytZapytania() = default;
  /// Stops a read still running and lets it go.
  ~TOdczytZapytania();
  TOdczytZapytania(const TOdczytZapytania&) = delete;
  TOdczytZapytania& operator=(const TOdczytZapytania&) = delete;

  /// Lets go of an earlier read not taken, then sets the query `przygotuj`
  /// gives (its text and parameters) on a source attachment of its own,
  /// connected as `wzor`'s with its transaction's options, and starts reading
  /// it in the background. Nothing starts when that cannot be set up.
  void Zacznij(const db::Query& wzor, const std::function<void(db::Query&)>& przygotuj);
  /// When `zapytanie` (text and parameters set) is the query being read, waits
  /// for it; when it was read whole its rows become `zapytanie`'s: true. Any
  /// other query gets false at once, and the read goes on for its own phase.
  /// `zapytanie` is prepared to compare its parameters: an error in preparing
  /// it reaches the caller, as it would from its open.
  bool Wez(db::Query& zapytanie);
  /// Stops a read still running (its statement is cancelled) and lets it go.
  void Porzuc() noexcept;

 private:
  void czytaj() noexcept;

  std::unique_ptr<detail::TPolaczenieNaprzod> polaczenie_;
  std::unique_ptr<db::Query> zapytanie_;
  std::thread watek_;
  bool trwa_ = false;         // a read was started and not taken or let go
  bool przeczytane_ = false;  // its rows were fetched whole (set by the reading thread before it ends)
  std::atomic<bool> skonczone_{true};  // the reading thread has nothing left to do
  std::string tekst_, parametry_;
};

/// The reads ahead of a run, each under the phase it was started for: a later
/// phase's read goes on while the current phase takes the one started for it.
class TOdczytyNaprzod {
 public:
  /// Starts reading ahead for phase `faza` (see TOdczytZapytania::Zacznij).
  void Zacznij(std::size_t faza, const db::Query& wzor, const std::function<void(db::Query&)>& przygotuj);
  /// Lets go of every read but those of `fazy`.
  void ZostawTylko(const std::vector<std::size_t>& fazy) noexcept;
  /// A read was started for phase `faza` and not let go (taken or not).
  bool Czyta(std::size_t faza) const;
  /// Takes the rows of the read whose query `zapytanie` is (see TOdczytZapytania::Wez).
  bool Wez(db::Query& zapytanie);
  /// Lets go of every read.
  void Porzuc() noexcept;
  /// The phases whose rows read ahead were taken, in order.
  const std::vector<std::size_t>& Wziete() const { return wziete_; }

 private:
  std::vector<std::pair<std::size_t, std::unique_ptr<TOdczytZapytania>>> odczyty_;
  std::vector<std::size_t> wziete_;
};

}  // namespace kerv::engine
