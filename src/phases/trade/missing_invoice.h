#pragma once
// Why the CRM lacks an invoice that an invoice line or payment of this run
// refers to, for the record channel: the run rejected its header, or the
// configuration keeps it out (a warehouse left out of MAGAZYNDEF, a date
// before the look-back period, a receipt while the CRM lacks the contractor of
// receipts). Only asked while a host reads the records; each invoice is looked
// up once in the source.

#include "db/query.h"
#include "engine/import_context.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace kerv::phases {

class TPrzyczynyBrakuFaktur {
 public:
  explicit TPrzyczynyBrakuFaktur(engine::TKontekstImportu& k) : k_(k) {}

  /// The cause (record_format.h) for the source account document `idDokumentu`
  /// (R3_ACCOUNT_DOCUMENTS.ID): "header=<reason>", "warehouse=<number>" (left
  /// out of MAGAZYNDEF), "inactive-warehouse=<number>" (archived in the source),
  /// "period", "receipts"; empty when nothing else can be told.
  std::string Przyczyna(const std::string& idDokumentu);

  /// The invoice is left out on purpose (a warehouse, the period, receipts), not
  /// for a rejection: what refers to it is skipped rather than rejected.
  static bool Celowo(const std::string& przyczyna) {
    return !przyczyna.empty() && !przyczyna.starts_with("header=");
  }

 private:
  std::string zeZrodla(const std::string& idDokumentu);

  engine::TKontekstImportu& k_;
  std::optional<db::Query> q_;
  std::unordered_map<std::string, std::string> znane_;
};

}  // namespace kerv::phases
