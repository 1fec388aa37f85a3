#pragma once
// What an earlier import leaves in a CRM once records are deleted in the
// source: CRM goods, contractors, invoices and warehouse documents still
// paired with source ids that the source no longer holds. The demo adds a few
// to its fresh CRM, so that its first run has something to archive, to remove
// and to delete.

#include "db/attachment.h"

namespace kerv::host {

struct EarlierImport {
  int goods = 0;
  int contractors = 0;
  int warehouseDocuments = 0;
  int invoices = 0;
};

/// Adds CRM goods and contractors (caretaker: the administrator operator,
/// id 1), each paired in IMPEKSP (source system 10, data version `version`)
/// with a source id above the highest one of the source's GM_TOWARY or
/// R3_CONTACTS, and as many warehouse documents of today, receipts and issues
/// in turn, paired with "PZ" / "WZ" and an id above the highest of GM_PZ and
/// GM_WZ; about ten of each at scale 1, at least two. Adds as many CRM sales
/// invoices of branch 1, paired with register ids above the highest of
/// R3_ACCOUNT_DOCUMENTS and dated in the eleven months up to the source's
/// latest sales invoice, and one more of a contractor deleted in the CRM.
EarlierImport addEarlierImport(db::Attachment& crm, db::Attachment& source, int version, double scale);

}  // namespace kerv::host
