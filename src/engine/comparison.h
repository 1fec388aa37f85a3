#pragma once
// The frame of the phases that find CRM records whose source records are gone
// (removed contractors, removed goods): the ids the source still has are read
// whole through the query runner, then the CRM's pairings of the phase; every
// pairing of a CRM record none of whose pairings leads to a source id still
// present is handed to the phase, which archives the record. Both sides are
// compared in memory on sorted lists, so the phase costs two queries plus one
// call per vanished pairing. Everything runs in the CRM write transaction and
// is committed at the end; an error rolls back all of it.

#include "db/query.h"
#include "engine/import_context.h"
#include "engine/toolkit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kerv::engine {

/// One pairing of a CRM record with a source id (an IMPEKSP row).
struct TPowiazanie {
  std::string idZrodla;  ///< IDOUT, the text as the CRM keeps it
  std::int32_t idCrm = -1;
};

/// What a comparison phase tells the frame. Texts are CP1250.
struct TOpisPorownania {
  /// Label passed to the transaction operations.
  std::string etykieta;
  /// Info lines before the source query (the title and what is read).
  std::vector<std::string> tytul;
  /// Sets the source query's text; its first column holds the ids.
  std::function<void(db::Query&)> przygotujZrodlo;
  /// Info line before the CRM query.
  std::string pobieranieCrm;
  /// Sets the CRM query's text and parameters; its columns ID (the CRM
  /// record) and IDOUT (the source id) give the pairings.
  std::function<void(db::Query&)> przygotujCrm;
  /// Info line before the list of CRM records still present in the source.
  std::string budowanieWspolnych;
  /// Info line before the archiving.
  std::string budowanieDoArchiwizacji;
  /// Before the first archiving: the phase's own preparations.
  std::function<void()> przedArchiwizacja;
  /// Archives the record of one vanished pairing, in the order of the source
  /// ids' texts; a record with several vanished pairings comes once for each.
  std::function<void(const TPowiazanie&)> archiwizuj;
  /// After the last archiving, with their count, before the timing and summary lines.
  std::function<void(std::int64_t)> poArchiwizacji;
  /// The summary line: before the count, and after it.
  std::string podsumowanie;
  std::string podsumowanieJednostka;

  /// Each pairing is judged on its own, in the CRM query's order: the source
  /// ids are sorted without lines of their own, the pairings are not sorted,
  /// and no list of common records is built (nor its lines written).
  bool kazdePowiazanieOsobno = false;
  /// The closing commit precedes the timing and summary lines.
  bool zatwierdzPrzedPodsumowaniem = false;
};

struct TWynikPorownania {
  TStanFazy stan = TStanFazy::Zakonczona;  ///< Zakonczona or Bledna
  std::int64_t zarchiwizowane = 0;         ///< calls of archiwizuj
};

/// Runs a comparison phase on the source query `zrodlo` and the CRM query
/// `crm` (a query of the CRM write transaction):
///  - the title lines; the source query through the query runner (prefix of
///    four blanks, no title), its ids sorted ("  Sortowanie wyników" and the
///    time), the query closed;
///  - the transaction started, the CRM line, the CRM query opened with the
///    runner's lines of its own ("    - otwieranie zapytania" ...,
///    "    rekordów: " n, the progress total n, "  Przetwarzanie danych ..."),
///    the pairings sorted by source id, the query closed, a commit;
///  - the list of CRM records with a pairing still present, built and sorted;
///  - every other pairing archived (the time from the archiving line on);
///  - the time, the summary line with the count, and a commit.
/// The options at the end of TOpisPorownania change these steps as they say.
/// The stop request is not looked at. An error while the CRM pairings are read
/// rolls back and is reported as "Wyjątek(1)"; any other error rolls back all
/// the archiving of the call and is reported as "Wyjątek(2)"; either sets the
/// stop request and ends the phase.
TWynikPorownania WykonajPorownanie(TKontekstImportu& k, db::Query& zrodlo, db::Query& crm,
                                   const TOpisPorownania& opis);

}  // namespace kerv::engine
