#pragma once
// The warehouses of a source database as a configuration names them
// (MAGAZYNDEF: their numbers): the active ones the warehouses phase reads, and
// the numbers of a configuration that are not among them.

#include "host/databases/create_db.h"

#include <string>
#include <vector>

namespace kerv::host {

/// An active warehouse of the source (GM_MAGAZYNY), UTF-8.
struct SourceWarehouse {
  std::string number;
  std::string name;
};

/// The active warehouses of the source database, by number. A HostError when it cannot be read.
std::vector<SourceWarehouse> sourceWarehouses(const std::string& source, const DbLogin& login);

/// The warehouse numbers of a MAGAZYNDEF text (comma text; "," alone is none).
std::vector<std::string> configuredWarehouses(const std::string& magazynDef);

/// The numbers of `numbers` that are not active warehouses of the source (letter case ignored).
std::vector<std::string> unknownWarehouses(const std::vector<std::string>& numbers,
                                           const std::vector<SourceWarehouse>& active);

/// "M1 (Hurtownia), M2 (Sklep)": the warehouses a configuration can name.
std::string warehouseListText(const std::vector<SourceWarehouse>& active);

/// The login for reading a source: the configuration's LOGIN and HASLO, else the
/// worker's own settings in the environment (KERV_SOURCE_USER, KERV_SOURCE_PASSWORD).
DbLogin sourceLogin(const std::string& user, const std::string& password);

}  // namespace kerv::host
