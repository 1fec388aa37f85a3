#pragma once
// Calls an import procedure of the CRM the way the phases do, from the values
// of an ordinary record plus the few a test changes.

#include "db/stored_proc.h"
#include "platform/datetime.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kerv::schema_test {

using Value = std::variant<std::monostate, std::int64_t, double, std::string, DateTime>;
using Args = std::vector<std::pair<std::string, Value>>;

inline void bind(db::StoredProc& sp, const std::string& name, const Value& v) {
  auto p = sp.input(name);
  if (std::holds_alternative<std::monostate>(v)) p.setNull();
  else if (auto* i = std::get_if<std::int64_t>(&v)) p.setInt(*i);
  else if (auto* d = std::get_if<double>(&v)) p.setDouble(*d);
  else if (auto* s = std::get_if<std::string>(&v)) p.setBlob(*s);  // a plain text for text parameters
  else p.setDateTime(std::get<DateTime>(v));
}

inline Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Outcome {
  int action;
  int id;
};

// One import procedure with the values of an ordinary record; a call names
// only what differs from them.
class Import {
 public:
  Import(db::Attachment& db, db::Transaction& tr, std::string name, const Args& base, std::string idOutput)
      : sp_(db, tr, std::move(name)), base_(base), idOutput_(std::move(idOutput)) {}

  Outcome operator()(const Args& changes = {}) {
    sp_.clearInputs();
    for (const auto& [n, v] : base_) bind(sp_, n, v);
    for (const auto& [n, v] : changes) bind(sp_, n, v);
    sp_.execute();
    return {sp_.output("OAKCJA").asInt(), idOutput_.empty() ? 0 : sp_.output(idOutput_).asInt()};
  }
  int output(const char* name) const { return sp_.output(name).asInt(); }

 private:
  db::StoredProc sp_;
  Args base_;
  std::string idOutput_;
};

}  // namespace kerv::schema_test
