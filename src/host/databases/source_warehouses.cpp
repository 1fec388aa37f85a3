#include "host/databases/source_warehouses.h"

#include "db/options.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/host_error.h"
#include "platform/cp1250.h"

#include <cstdlib>

namespace kerv::host {

std::vector<SourceWarehouse> sourceWarehouses(const std::string& source, const DbLogin& login) {
  auto att = openDatabase(source, 3, login);
  db::TransactionOptions o;
  o.readOnly = true;
  db::Transaction tr(*att, o);
  std::vector<SourceWarehouse> out;
  try {
    db::Query q(*att, tr, "SELECT M.NUMER, M.NAZWA FROM GM_MAGAZYNY M WHERE M.ARCHIWALNY = 0 ORDER BY M.NUMER");
    q.open();
    for (; !q.eof(); q.next())
      out.push_back({cp1250ToUtf8(trim(q.fieldAt(0).asText())), cp1250ToUtf8(trim(q.fieldAt(1).asText()))});
    tr.commit();
  } catch (const std::exception& e) {
    throw HostError("cannot read the warehouses of " + source + ": " + terminalText(e.what()));
  }
  return out;
}

std::vector<std::string> configuredWarehouses(const std::string& magazynDef) {
  std::vector<std::string> out;
  const std::string t = trim(utf8ToCp1250(magazynDef));
  if (t.empty() || t == ",") return out;
  for (const std::string& item : db::podzielTekstPrzecinkowy(t)) {
    bool seen = false;
    for (const std::string& o : out) seen = seen || sameText(utf8ToCp1250(o), item);
    if (!seen) out.push_back(cp1250ToUtf8(item));
  }
  return out;
}

std::vector<std::string> unknownWarehouses(const std::vector<std::string>& numbers,
                                           const std::vector<SourceWarehouse>& active) {
  std::vector<std::string> out;
  for (const std::string& n : numbers) {
    bool found = false;
    for (const SourceWarehouse& w : active) found = found || sameText(utf8ToCp1250(w.number), utf8ToCp1250(n));
    if (!found) out.push_back(n);
  }
  return out;
}

std::string warehouseListText(const std::vector<SourceWarehouse>& active) {
  if (active.empty()) return "none (the source has no active warehouse)";
  std::string s;
  for (const SourceWarehouse& w : active)
    s += (s.empty() ? "" : ", ") + w.number + (w.name.empty() ? "" : " (" + w.name + ")");
  return s;
}

DbLogin sourceLogin(const std::string& user, const std::string& password) {
  DbLogin l{user, password};
  if (l.user.empty())
    if (const char* u = std::getenv("KERV_SOURCE_USER")) l.user = u;
  if (l.password.empty())
    if (const char* p = std::getenv("KERV_SOURCE_PASSWORD")) l.password = p;
  return l;
}

}  // namespace kerv::host
