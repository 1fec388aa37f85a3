#include "db/stored_proc.h"

#include "db/attachment.h"
#include "db/error.h"
#include "db/transaction.h"

#include <algorithm>

namespace kerv::db {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

StoredProc::StoredProc(Attachment& db, Transaction& tr, std::string name) : q_(db, tr), name_(std::move(name)) {}

void StoredProc::setName(std::string name) {
  if (name == name_) return;
  name_ = std::move(name);
  inputs_.clear();
  q_.setSql({});
}

void StoredProc::prepare() {
  if (q_.prepared()) return;
  if (name_.empty()) throw DbError("no procedure name");
  // The name becomes part of the statement text: only a plain identifier is accepted.
  for (char c : name_)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
      throw DbError("not a procedure name: " + name_);
  Attachment& db = q_.transaction().attachment();
  // The declared inputs, read in a short transaction of our own so that the
  // caller's transaction is not started by a mere prepare.
  {
    Transaction meta(db, TransactionOptions{TransactionOptions::Isolation::ReadCommitted, true, true, false, 0});
    Query q(db, meta,
            "select rdb$parameter_name from rdb$procedure_parameters "
            "where rdb$procedure_name = :NAME and rdb$parameter_type = 0 "
            "order by rdb$parameter_number");
    q.param("NAME").setText(upper(name_));
    q.open();
    inputs_.clear();
    for (; !q.eof(); q.next()) inputs_.push_back(trimRight(q.fieldAt(0).asText()));
    meta.commit();
  }
  std::string sql = "EXECUTE PROCEDURE " + upper(name_);
  if (!inputs_.empty()) {
    sql += "(";
    for (std::size_t i = 0; i < inputs_.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  q_.setSql(std::move(sql));
  q_.prepare();
}

ParamRef StoredProc::input(std::string_view name) {
  prepare();
  std::string u = upper(name);
  auto it = std::find(inputs_.begin(), inputs_.end(), u);
  if (it == inputs_.end()) throw DbError("procedure " + name_ + " has no input " + u);
  return q_.paramAt(static_cast<std::size_t>(it - inputs_.begin()));
}

}  // namespace kerv::db
