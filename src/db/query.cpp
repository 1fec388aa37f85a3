#include "db/query.h"

#include "db/attachment.h"
#include "db/error.h"
#include "db/named_params.h"
#include "db/transaction.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace kerv::db {

namespace {
constexpr unsigned kSegment = 32768;
}

// ---------------------------------------------------------------- ParamRef

ParamRef& ParamRef::setNull() {
  for (std::size_t i = 0; i < n_; ++i) field::setNull(q_.in_.field(pos_[i]), q_.inBuf_.data());
  return *this;
}

ParamRef& ParamRef::setInt(std::int64_t v) {
  for (std::size_t i = 0; i < n_; ++i) field::setInt64(q_.in_.field(pos_[i]), q_.inBuf_.data(), v);
  return *this;
}

ParamRef& ParamRef::setIntMax() {
  for (std::size_t i = 0; i < n_; ++i) {
    const FieldInfo& f = q_.in_.field(pos_[i]);
    const std::int64_t v = f.type == SQL_SHORT  ? std::numeric_limits<std::int16_t>::max()
                           : f.type == SQL_LONG ? std::numeric_limits<std::int32_t>::max()
                                                : std::numeric_limits<std::int64_t>::max();
    field::setInt64(f, q_.inBuf_.data(), v);
  }
  return *this;
}

ParamRef& ParamRef::setDouble(double v) {
  for (std::size_t i = 0; i < n_; ++i) field::setDouble(q_.in_.field(pos_[i]), q_.inBuf_.data(), v);
  return *this;
}

ParamRef& ParamRef::setText(std::string_view v) {
  for (std::size_t i = 0; i < n_; ++i) {
    const FieldInfo& f = q_.in_.field(pos_[i]);
    if (f.type == SQL_BLOB) {
      setBlob(v);
      return *this;
    }
    field::setText(f, q_.inBuf_.data(), v);
  }
  return *this;
}

ParamRef& ParamRef::setDateTime(DateTime v) {
  for (std::size_t i = 0; i < n_; ++i) field::setDateTime(q_.in_.field(pos_[i]), q_.inBuf_.data(), v);
  return *this;
}

ParamRef& ParamRef::setBlob(std::string_view bytes) {
  for (std::size_t i = 0; i < n_; ++i) {
    unsigned p = pos_[i];
    const FieldInfo& f = q_.in_.field(p);
    if (f.type != SQL_BLOB) {
      field::setText(f, q_.inBuf_.data(), bytes);
      continue;
    }
    auto it = std::find_if(q_.pendingBlobs_.begin(), q_.pendingBlobs_.end(), [&](auto& b) { return b.first == p; });
    if (it == q_.pendingBlobs_.end())
      q_.pendingBlobs_.emplace_back(p, std::string(bytes));
    else
      it->second.assign(bytes);
    // Marked not-null now; the blob id is written when the statement runs.
    std::memset(q_.inBuf_.data() + f.nullOffset, 0, sizeof(short));
  }
  return *this;
}

// ---------------------------------------------------------------- FieldRef

bool FieldRef::isNull() const { return field::isNull(f_, row_); }
std::int64_t FieldRef::asInt64() const { return field::getInt64(f_, row_); }
std::int32_t FieldRef::asInt() const { return static_cast<std::int32_t>(field::getInt64(f_, row_)); }
double FieldRef::asDouble() const { return field::getDouble(f_, row_); }
DateTime FieldRef::asDateTime() const { return field::getDateTime(f_, row_); }

std::string FieldRef::asText() const {
  if (f_.type == SQL_BLOB) return asBlob();
  return field::getText(f_, row_);
}

std::string FieldRef::asBlob() const {
  if (f_.type != SQL_BLOB) return field::getText(f_, row_);
  if (field::isNull(f_, row_)) return {};
  if (q_.blobIds_) return q_.readBlob(row_ + f_.offset);
  std::uint64_t idx = 0;
  std::memcpy(&idx, row_ + f_.offset, sizeof idx);
  return idx < q_.blobs_.size() ? q_.blobs_[idx] : std::string();
}

// ---------------------------------------------------------------- Query

Query::Query(Attachment& db, Transaction& tr, std::string sql) : db_(db), tr_(tr) {
  db_.queries_.push_back(this);
  setSql(std::move(sql));
}

Query::~Query() {
  forget();
  auto& v = db_.queries_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void Query::forget() noexcept {
  close();
  if (stmt_) {
    stmt_->free(status_.get());
    if (status_.failed()) {
      status_.takeMessage();
      stmt_->release();
    }
    stmt_ = nullptr;
  }
  in_.reset();
  out_.reset();
  inText_.reset();
  inBuf_.clear();
  inTextBuf_.clear();
  pendingBlobs_.clear();
}

void Query::setSql(std::string sql) {
  if (sql == sql_ && (stmt_ || sql.empty())) return;
  forget();
  sql_ = std::move(sql);
  names_.clear();
  distinctNames_.clear();
  namePositions_.clear();
}

void Query::fail(Status& st) { st.check(sql_); throw DbError("unexpected failure", 0, sql_); }

void Query::failPrepared() {
  // Letting the statement go reuses the status: the error is taken first, or
  // it would be lost (a connection cut just after the prepare said only
  // "unexpected failure" instead of why).
  long code = 0;
  std::string text = status_.takeMessage(&code);
  forget();
  throw DbError(std::move(text), code, sql_);
}

void Query::prepare() {
  if (stmt_) return;
  if (sql_.empty()) throw DbError("no SQL text to prepare");
  if (!db_.connected()) throw DbError("database " + db_.params().database + " is not connected", 0, sql_);
  NamedSql parsed = parseNamedParams(sql_);
  // Preparing does not start the caller's transaction: without an active one,
  // a short read-only transaction of our own serves the prepare.
  std::optional<Transaction> own;
  if (!tr_.active()) {
    TransactionOptions ro;
    ro.readOnly = true;
    own.emplace(db_, ro);
  }
  Firebird::IStatement* stmt =
      db_.handle()->prepare(status_.get(), own ? own->handle() : tr_.handle(), static_cast<unsigned>(parsed.sql.size()), parsed.sql.c_str(),
                            db_.dialect(), Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  if (status_.failed()) fail(status_);
  stmt_ = stmt;
  stmtType_ = stmt_->getType(status_.get());
  if (status_.failed()) failPrepared();
  Firebird::IMessageMetadata* im = stmt_->getInputMetadata(status_.get());
  if (status_.failed()) failPrepared();
  in_.load(im, true);
  if (in_.hasBlobs()) {
    try {
      inText_.loadBlobsAsText(in_);
    } catch (...) {
      forget();
      throw;
    }
    inTextBuf_.assign(inText_.size(), 0);
  }
  Firebird::IMessageMetadata* om = stmt_->getOutputMetadata(status_.get());
  if (status_.failed()) failPrepared();
  out_.load(om, false);

  names_ = std::move(parsed.names);
  if (!names_.empty() && names_.size() != in_.count()) {
    forget();
    throw DbError("named and positional parameters are mixed", 0, sql_);
  }
  for (unsigned i = 0; i < names_.size(); ++i) {
    auto it = std::find(distinctNames_.begin(), distinctNames_.end(), names_[i]);
    if (it == distinctNames_.end()) {
      distinctNames_.push_back(names_[i]);
      namePositions_.push_back({i});
    } else {
      namePositions_[static_cast<std::size_t>(it - distinctNames_.begin())].push_back(i);
    }
  }
  identity_.resize(in_.count());
  for (unsigned i = 0; i < identity_.size(); ++i) identity_[i] = i;
  inBuf_.assign(in_.size(), 0);
  clearParams();
}

void Query::ensurePrepared() {
  if (!stmt_) prepare();
}

bool Query::hasParam(std::string_view name) const {
  std::string up(name);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return std::find(distinctNames_.begin(), distinctNames_.end(), up) != distinctNames_.end();
}

std::optional<std::string> Query::parameterValues() {
  ensurePrepared();
  if (in_.hasBlobs()) return std::nullopt;
  std::string values;
  for (std::size_t i = 0; i < in_.count(); ++i) {
    const FieldInfo& f = in_.field(i);
    if (field::isNull(f, inBuf_.data())) {
      values += '\0';
      continue;
    }
    values += '\1';
    const unsigned char* p = inBuf_.data() + f.offset;
    std::size_t n = f.length;
    if (f.type == SQL_VARYING) {
      std::uint16_t len = 0;
      std::memcpy(&len, p, sizeof len);
      n = sizeof len + len;
    }
    values.append(reinterpret_cast<const char*>(p), n);
  }
  return values;
}

ParamRef Query::param(std::string_view name) {
  ensurePrepared();
  std::string up(name);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  auto it = std::find(distinctNames_.begin(), distinctNames_.end(), up);
  if (it == distinctNames_.end()) throw DbError("no parameter named " + up, 0, sql_);
  const auto& v = namePositions_[static_cast<std::size_t>(it - distinctNames_.begin())];
  return ParamRef(*this, v.data(), v.size());
}

ParamRef Query::paramAt(std::size_t position) {
  ensurePrepared();
  if (position >= identity_.size())
    throw DbError("no parameter at position " + std::to_string(position + 1), 0, sql_);
  return ParamRef(*this, &identity_[position], 1);
}

void Query::clearParams() {
  for (std::size_t i = 0; i < in_.count(); ++i) field::setNull(in_.field(i), inBuf_.data());
  pendingBlobs_.clear();
}

std::pair<Firebird::IMessageMetadata*, unsigned char*> Query::inputMessage() {
  if (pendingBlobs_.empty()) return {in_.meta(), inBuf_.data()};
  const bool fit = std::all_of(pendingBlobs_.begin(), pendingBlobs_.end(),
                               [](const auto& b) { return b.second.size() <= kBlobAsTextMax; });
  if (!fit) {
    writeBlobs();
    return {in_.meta(), inBuf_.data()};
  }
  // The same values in the text layout: each blob's contents as a VARCHAR,
  // every other field copied as it is.
  unsigned char* t = inTextBuf_.data();
  for (std::size_t i = 0; i < in_.count(); ++i) {
    const FieldInfo& f = in_.field(i);
    const FieldInfo& g = inText_.field(i);
    std::memcpy(t + g.nullOffset, inBuf_.data() + f.nullOffset, sizeof(short));
    if (field::isNull(f, inBuf_.data())) continue;
    if (f.type == SQL_BLOB) {
      auto it = std::find_if(pendingBlobs_.begin(), pendingBlobs_.end(), [i](const auto& b) { return b.first == i; });
      field::setText(g, t, it == pendingBlobs_.end() ? std::string_view() : std::string_view(it->second));
      continue;
    }
    std::size_t n = f.length;
    if (f.type == SQL_VARYING) {
      std::uint16_t len = 0;
      std::memcpy(&len, inBuf_.data() + f.offset, sizeof len);
      n = sizeof len + len;
    }
    std::memcpy(t + g.offset, inBuf_.data() + f.offset, n);
  }
  return {inText_.meta(), t};
}

void Query::writeBlobs() {
  for (auto& [pos, bytes] : pendingBlobs_) {
    const FieldInfo& f = in_.field(pos);
    if (field::isNull(f, inBuf_.data())) continue;
    ISC_QUAD id{};
    Firebird::IBlob* blob = db_.handle()->createBlob(status_.get(), tr_.handle(), &id, 0, nullptr);
    if (status_.failed()) fail(status_);
    for (std::size_t off = 0; off < bytes.size(); off += kSegment) {
      auto len = static_cast<unsigned>(std::min<std::size_t>(kSegment, bytes.size() - off));
      blob->putSegment(status_.get(), len, bytes.data() + off);
      if (status_.failed()) {
        Status st2;
        blob->cancel(st2.get());
        if (st2.failed()) blob->release();
        fail(status_);
      }
    }
    blob->close(status_.get());
    if (status_.failed()) {
      blob->release();
      fail(status_);
    }
    field::setBlobId(f, inBuf_.data(), id);
  }
}

std::string Query::readBlob(const unsigned char* idBytes) const {
  ISC_QUAD id;
  std::memcpy(&id, idBytes, sizeof id);
  Status st;
  auto failed = [&] {
    st.check(sql_);
    throw DbError("unexpected failure", 0, sql_);
  };
  Firebird::IBlob* blob = db_.handle()->openBlob(st.get(), tr_.handle(), &id, 0, nullptr);
  if (st.failed()) failed();
  std::string data;
  char buf[kSegment];
  for (;;) {
    unsigned got = 0;
    int r = blob->getSegment(st.get(), sizeof buf, buf, &got);
    if (st.failed()) {
      blob->release();
      failed();
    }
    if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT)
      data.append(buf, got);
    else
      break;
  }
  blob->close(st.get());
  if (st.failed()) {
    blob->release();
    failed();
  }
  return data;
}

void Query::loadBlobs(unsigned char* row) {
  for (std::size_t i = 0; i < out_.count(); ++i) {
    const FieldInfo& f = out_.field(i);
    if (f.type != SQL_BLOB || field::isNull(f, row)) continue;
    std::uint64_t idx = blobs_.size();
    blobs_.push_back(readBlob(row + f.offset));
    std::memcpy(row + f.offset, &idx, sizeof idx);
  }
}

void Query::execute() {
  ensurePrepared();
  if (stmtType_ == isc_info_sql_stmt_select || stmtType_ == isc_info_sql_stmt_select_for_upd) {
    open();
    return;
  }
  close();
  const auto [inMeta, inBuf] = inputMessage();
  Firebird::ITransaction* tra = tr_.handle();
  unsigned char* outBuf = nullptr;
  if (out_.count() > 0) {
    rowBuf_.assign(out_.size(), 0);
    outBuf = rowBuf_.data();
  }
  stmt_->execute(status_.get(), tra, inMeta, inBuf, out_.count() ? out_.meta() : nullptr, outBuf);
  if (status_.failed()) fail(status_);
  if (outBuf) {
    if (out_.hasBlobs()) loadBlobs(outBuf);
    pack(outBuf);
    rows_ = 1;
    cur_ = 0;
  }
  affected_ = -1;
  if (stmtType_ == isc_info_sql_stmt_insert || stmtType_ == isc_info_sql_stmt_update ||
      stmtType_ == isc_info_sql_stmt_delete) {
    affected_ = static_cast<std::int64_t>(stmt_->getAffectedRecords(status_.get()));
    if (status_.failed()) fail(status_);
  }
}

void Query::open() {
  ensurePrepared();
  close();
  const auto [inMeta, inBuf] = inputMessage();
  Firebird::IResultSet* rs = stmt_->openCursor(status_.get(), tr_.handle(), inMeta, inBuf, out_.meta(), 0);
  if (status_.failed()) fail(status_);
  rowBuf_.assign(out_.size(), 0);
  blobIds_ = blobsOnDemand_;
  try {
    for (;;) {
      int r = rs->fetchNext(status_.get(), rowBuf_.data());
      if (status_.failed()) fail(status_);
      if (r != Firebird::IStatus::RESULT_OK) break;
      if (out_.hasBlobs() && !blobIds_) loadBlobs(rowBuf_.data());
      pack(rowBuf_.data());
      ++rows_;
    }
    rs->close(status_.get());
    if (status_.failed()) fail(status_);
  } catch (...) {
    Status st;
    rs->close(st.get());
    if (st.failed()) rs->release();
    close();
    throw;
  }
  cur_ = 0;
  open_ = true;
}

void Query::close() {
  // The memory goes too: a query kept for the whole run must not hold on to
  // the room its largest result took.
  std::vector<std::unique_ptr<unsigned char[]>>().swap(blocks_);
  blockNext_ = nullptr;
  blockFree_ = 0;
  std::vector<const unsigned char*>().swap(rowStarts_);
  std::vector<std::string>().swap(blobs_);
  blobIds_ = false;
  unpacked_ = SIZE_MAX;
  rows_ = 0;
  cur_ = 0;
  open_ = false;
}

bool Query::takeRows(Query& other) {
  if (&other == this || !other.open_ || other.blobIds_) return false;
  ensurePrepared();
  if (out_.size() != other.out_.size() || out_.count() != other.out_.count()) return false;
  for (std::size_t i = 0; i < out_.count(); ++i) {
    const FieldInfo &a = out_.field(i), &b = other.out_.field(i);
    if (a.name != b.name || a.type != b.type || a.subType != b.subType || a.length != b.length ||
        a.scale != b.scale || a.charSet != b.charSet || a.offset != b.offset || a.nullOffset != b.nullOffset)
      return false;
  }
  close();
  blocks_.swap(other.blocks_);
  std::swap(blockNext_, other.blockNext_);
  std::swap(blockFree_, other.blockFree_);
  rowStarts_.swap(other.rowStarts_);
  blobs_.swap(other.blobs_);
  rows_ = other.rows_;
  cur_ = 0;
  open_ = true;
  other.close();
  return true;
}

// A packed row holds, per field in order, a NULL flag byte and, for a value,
// its bytes: a VARCHAR its two length bytes and its own characters, any other
// type its whole width (a blob the index of its contents in blobs_, or its id
// when blobs are read on demand).

void Query::pack(const unsigned char* row) {
  // A row never takes more than its flags and every field's whole width.
  constexpr std::size_t kBlock = 256 * 1024;
  const std::size_t worst = out_.size() + out_.count();
  if (blocks_.empty() || blockFree_ < worst) {
    const std::size_t size = std::max(kBlock, worst);
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
    blockNext_ = blocks_.back().get();
    blockFree_ = size;
  }
  unsigned char* const start = blockNext_;
  unsigned char* d = start;
  for (std::size_t i = 0; i < out_.count(); ++i) {
    const FieldInfo& f = out_.field(i);
    const bool null = field::isNull(f, row);
    *d++ = null ? 1 : 0;
    if (null) continue;
    const unsigned char* p = row + f.offset;
    std::size_t n = f.length;
    if (f.type == SQL_VARYING) {
      std::uint16_t len = 0;
      std::memcpy(&len, p, sizeof len);
      n = sizeof len + std::min<std::size_t>(len, f.length);
    }
    std::memcpy(d, p, n);
    d += n;
  }
  rowStarts_.push_back(start);
  blockFree_ -= static_cast<std::size_t>(d - start);
  blockNext_ = d;
}

const unsigned char* Query::currentRow() const {
  if (cur_ >= rows_) throw DbError("no current row", 0, sql_);
  if (unpacked_ != cur_) {
    current_.assign(out_.size(), 0);
    const unsigned char* p = rowStarts_[cur_];
    for (std::size_t i = 0; i < out_.count(); ++i) {
      const FieldInfo& f = out_.field(i);
      const short flag = *p++ ? -1 : 0;
      std::memcpy(current_.data() + f.nullOffset, &flag, sizeof flag);
      if (flag) continue;
      std::size_t n = f.length;
      if (f.type == SQL_VARYING) {
        std::uint16_t len = 0;
        std::memcpy(&len, p, sizeof len);
        n = sizeof len + len;
      }
      std::memcpy(current_.data() + f.offset, p, n);
      p += n;
    }
    unpacked_ = cur_;
  }
  return current_.data();
}

FieldRef Query::field(std::string_view name) const { return fieldAt(fieldPosition(name)); }

std::size_t Query::fieldPosition(std::string_view name) const {
  const int i = out_.find(name);
  if (i < 0) throw DbError("no field named " + std::string(name), 0, sql_);
  return static_cast<std::size_t>(i);
}

FieldRef Query::fieldAt(std::size_t i) const {
  if (i >= out_.count()) throw DbError("no field at position " + std::to_string(i + 1), 0, sql_);
  return FieldRef(*this, out_.field(i), currentRow());
}

std::string sqlLines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& line : lines) {
    if (!s.empty()) s += "\r\n";
    s += line;
  }
  return s;
}

}  // namespace kerv::db
