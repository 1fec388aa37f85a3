/*
 * Finds why the CRM lacks an invoice. Przyczyna returns nothing while the record channel is off,
 * then tries a rejected header, then its own per-document cache, and only then the source through
 * zeZrodla. zeZrodla uses one query, built on first use, that unions the four document tables. It
 * checks the row against the run's warehouses, look-back date and receipts contractor, in that
 * order, so the first matching check decides the cause.
 */
#include "phases/trade/missing_invoice.h"

#include "phases/master/warehouses.h"
#include "phases/trade/invoice_kinds.h"
#include "platform/cp1250.h"

#include <charconv>

namespace kerv::phases {

namespace {

/// The document behind an account document, each kind from its own table, with its warehouse.
std::string tekstDokumentu() {
  std::string s;
  // Each branch joins one document table under its own kinds; receipts live in GM_FS with sales
  // invoices, so that branch always lists them.
  const auto galaz = [&s](const char* tabela, const std::string& rodzaje) {
    if (!s.empty()) s += " UNION ALL ";
    s += std::string("SELECT AD.DOC_KIND_ID, D.MAGAZYNOWY, D.MAGNUM, M.NUMER, D.DATA_WYSTAWIENIA, M.ARCHIWALNY "
                     "FROM R3_ACCOUNT_DOCUMENTS AD JOIN ") +
         tabela + " D ON D.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN " + rodzaje +
         " LEFT JOIN GM_MAGAZYNY M ON M.ID = D.MAGNUM WHERE AD.ID = :ID";
  };
  galaz("GM_FS", ListaRodzajowSprzedazy(true));
  galaz("GM_KS", "(" + std::to_string(kRodzajKS) + ")");
  galaz("GM_FZ", "(" + std::to_string(kRodzajFZ) + ")");
  galaz("GM_KZ", "(" + std::to_string(kRodzajKZ) + ")");
  return s;
}

bool wybrany(const engine::TKontekstImportu& k, std::int32_t idMagazynu) {
  // With no warehouse list in the context, every warehouse counts as chosen.
  if (!k.Magazyny) return true;
  for (const auto& [nazwa, id] : k.Magazyny->Pary())
    if (id == idMagazynu) return true;
  return false;
}

}  // namespace

std::string TPrzyczynyBrakuFaktur::Przyczyna(const std::string& idDokumentu) {
  if (!k_.Rekordy.Wlaczony()) return {};
  if (std::string naglowek = k_.Rekordy.Odrzucony("R3_ACCOUNT_DOCUMENTS", idDokumentu); !naglowek.empty())
    return "header=" + naglowek;
  if (auto it = znane_.find(idDokumentu); it != znane_.end()) return it->second;
  std::string przyczyna;
  try {
    przyczyna = zeZrodla(idDokumentu);
  } catch (const std::exception&) {
    // Only the explanation is lost; the record is reported all the same.
  }
  // Empty causes are cached too, also after an exception, so each document is asked of the source
  // at most once.
  znane_.emplace(idDokumentu, przyczyna);
  return przyczyna;
}

std::string TPrzyczynyBrakuFaktur::zeZrodla(const std::string& idDokumentu) {
  std::int32_t id = 0;
  // An id that is not a whole number gives no cause and runs no query.
  if (std::from_chars(idDokumentu.data(), idDokumentu.data() + idDokumentu.size(), id).ec != std::errc()) return {};
  if (!q_) {
    q_.emplace(k_.Zrodlo.dbKervSQL, k_.Zrodlo.KervSQLT);
    q_->setSql(tekstDokumentu());
  }
  q_->close();
  q_->param("ID").setInt(id);
  q_->open();
  std::string przyczyna;
  // No row means the id is not an account document of one of the listed kinds: the cause stays
  // empty.
  if (!q_->eof()) {
    // An archived warehouse is never selected, whatever the configuration names.
    if (q_->fieldAt(1).asInt() == 1 && !wybrany(k_, q_->fieldAt(2).asInt()))
      przyczyna = (q_->fieldAt(5).asInt() == 0 ? "warehouse=" : "inactive-warehouse=") + trim(q_->fieldAt(3).asText());
    else if (!(k_.DataOd < q_->fieldAt(4).asDateTime()))
      przyczyna = "period";
    else if (q_->fieldAt(0).asInt() == kRodzajPA && k_.IdKontrahentaDomyslnego <= 0)
      przyczyna = "receipts";
  }
  q_->close();
  return przyczyna;
}

}  // namespace kerv::phases
