#pragma once
// An executable stored procedure called as "EXECUTE PROCEDURE NAME(?, ...)".
// Inputs are bound by position in the procedure's declared order (read from the
// database when it is prepared) or by name; outputs are read by name.

#include "db/query.h"

#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

class StoredProc {
 public:
  StoredProc(Attachment& db, Transaction& tr, std::string name = {});

  /// A different name drops the prepared call.
  void setName(std::string name);
  const std::string& name() const { return name_; }

  /// Reads the declared inputs and prepares the call; inputs start as NULL.
  void prepare();
  bool prepared() const { return q_.prepared(); }
  std::size_t inputCount() const { return inputs_.size(); }
  const std::vector<std::string>& inputNames() const { return inputs_; }

  /// Input by position (0 = the first declared parameter) or by name.
  ParamRef input(std::size_t position) {
    prepare();
    return q_.paramAt(position);
  }
  ParamRef input(std::string_view name);
  /// Every input to NULL.
  void clearInputs() { q_.clearParams(); }

  /// Executes in the procedure's transaction, starting it when it is not active.
  void execute() {
    prepare();
    q_.execute();
  }
  /// An output of the last call, by name.
  FieldRef output(std::string_view name) const { return q_.field(name); }
  int outputIndex(std::string_view name) const { return q_.fieldIndex(name); }
  FieldRef outputAt(std::size_t i) const { return q_.fieldAt(i); }

  Query& query() { return q_; }

 private:
  Query q_;
  std::string name_;
  std::vector<std::string> inputs_;
};

}  // namespace kerv::db
