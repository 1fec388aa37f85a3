#pragma once
// The next page of a paged phase, read on a source attachment of its own while
// the import thread handles the current page's rows, so that the source query
// and the CRM's procedures run side by side. The page is read exactly as the
// frame would read it (its key query, then its query with the key as its upper
// bound), in a read-committed transaction like the frame's, which is committed
// once the rows are fetched. Anything that goes wrong here only means the frame
// reads that page itself, as it does without reading ahead: an error of the
// page then comes from that read, as it would have.

#include "db/query.h"
#include "engine/read_ahead_connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace kerv::engine {

struct TOpisStron;
struct TStrona;

class TOdczytStrony {
 public:
  /// Pages of `strony`, read like `zapytanie` (its attachment's connection
  /// parameters, its transaction's options).
  TOdczytStrony(db::Query& zapytanie, const TOpisStron& strony);
  /// Waits for a page still being read and lets it go.
  ~TOdczytStrony();
  TOdczytStrony(const TOdczytStrony&) = delete;
  TOdczytStrony& operator=(const TOdczytStrony&) = delete;

  /// Sets the queries of `strona` here and starts reading it in the
  /// background. Nothing starts when the attachment or the queries cannot be
  /// set up; the page is then read by the frame.
  void zacznij(const TStrona& strona);
  /// Waits for the page being read. When it is `strona` (same cursor and
  /// limit) and was read whole, its rows become `zapytanie`'s (prepared by the
  /// caller with that page's text) and `klucz` holds what its key query found;
  /// true then. Otherwise false: the caller reads the page itself.
  bool wez(const TStrona& strona, std::optional<std::int64_t>& klucz);

 private:
  void czekaj();
  void czytaj() noexcept;

  db::Query& zapytanie_;
  const TOpisStron& strony_;
  std::unique_ptr<detail::TPolaczenieNaprzod> polaczenie_;
  std::unique_ptr<db::Query> granica_, strona_;
  std::thread watek_;
  bool trwa_ = false;           // a page was started and not taken yet
  std::int64_t kursor_ = 0, limit_ = 0, oknoDo_ = 0;
  bool przeczytana_ = false;    // the page's rows were fetched whole
  std::optional<std::int64_t> klucz_;
  bool niedostepny_ = false;    // setting up failed once: not tried again for this phase
};

}  // namespace kerv::engine
