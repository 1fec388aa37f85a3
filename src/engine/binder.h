#pragma once
// Binds a stored procedure's inputs one after another, in their declared
// order, the way the import binders fill a procedure from a record.

#include "db/error.h"
#include "db/stored_proc.h"
#include "platform/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::engine {

class TWiazanie {
 public:
  /// Prepares the procedure and refuses one that does not take `wejscia` inputs:
  /// values bound by position would land in the wrong parameters.
  TWiazanie(db::StoredProc& sp, std::size_t wejscia) : sp_(sp) {
    sp_.prepare();
    if (sp_.inputCount() != wejscia)
      throw db::DbError(sp_.name() + " takes " + std::to_string(sp_.inputCount()) + " inputs, not " +
                        std::to_string(wejscia));
  }
  void i(std::int64_t v) { sp_.input(n_++).setInt(v); }
  void d(double v) { sp_.input(n_++).setDouble(v); }
  void s(std::string_view v) { sp_.input(n_++).setText(v); }
  void dt(DateTime v) { sp_.input(n_++).setDateTime(v); }
  /// A blob, also an empty one: an empty text is not NULL.
  void blob(std::string_view v) { sp_.input(n_++).setBlob(v); }
  /// A blob; an empty one goes as NULL.
  void blobLubNull(std::string_view v) {
    if (v.empty())
      sp_.input(n_++).setNull();
    else
      sp_.input(n_++).setBlob(v);
  }

 private:
  db::StoredProc& sp_;
  std::size_t n_ = 0;
};

}  // namespace kerv::engine
