#pragma once
// The source databases as the import may take them to be: only the tables and
// columns that its statements name. A source made from the development schema
// and then narrowed to them shows that a whole import needs nothing more.

#include "db/attachment.h"

#include <string>
#include <vector>

namespace kerv::host {

/// A table and the columns of it the import's statements name.
struct ContractTable {
  std::string name;
  std::vector<std::string> columns;
};

/// What the import's statements name in the source ERP database: its tables
/// and, of each, the columns read, joined or filtered on.
const std::vector<ContractTable>& sourceContract();
/// The same for the source's configuration database.
const std::vector<ContractTable>& configContract();

/// Narrows a database made from the development schema (still empty) to
/// `contract`: every column no statement of the contract names goes, and every
/// table none of whose columns is left, with the keys, indexes and triggers
/// that stood on them. The database's own procedures keep what they read:
/// what they compute from is theirs, as the contract promises only their
/// results. Each change is committed on its own.
void narrowToContract(db::Attachment& db, const std::vector<ContractTable>& contract);

}  // namespace kerv::host
