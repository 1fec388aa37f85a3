/*
 * Wraps one Firebird attachment: it builds the database parameter block, then attaches, creates,
 * detaches or drops the database, and checks or interrupts the connection. dpb collects dialect,
 * credentials, character set and cache size through a builder that disposes of itself. connect and
 * create pass that block to the dispatcher provider and store the handle through attached. Before
 * the handle is given up, every registered Query and Transaction is told to forget its own. Errors
 * go through the member status, except in cancelRunning, which uses a status of its own.
 */
#include "db/attachment.h"

#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"

#include <ibase.h>

#include <algorithm>

namespace kerv::db {

namespace {

// Owns a builder from the utility interface and disposes of it on destruction; copying is deleted
// so it is disposed of once. Each insert checks its status and throws on failure.
struct XpbBuilder {
  explicit XpbBuilder(unsigned kind) {
    Status st;
    b = util()->getXpbBuilder(st.get(), kind, nullptr, 0);
    st.check();
  }
  ~XpbBuilder() { b->dispose(); }
  XpbBuilder(const XpbBuilder&) = delete;
  XpbBuilder& operator=(const XpbBuilder&) = delete;

  void str(unsigned char tag, const std::string& v) {
    Status st;
    b->insertString(st.get(), tag, v.c_str());
    st.check();
  }
  void num(unsigned char tag, int v) {
    Status st;
    b->insertInt(st.get(), tag, v);
    st.check();
  }
  std::vector<unsigned char> bytes() {
    Status st;
    const unsigned char* p = b->getBuffer(st.get());
    unsigned n = b->getBufferLength(st.get());
    st.check();
    // The bytes are copied out, so the block outlives the builder that holds its buffer.
    return {p, p + n};
  }
  Firebird::IXpbBuilder* b;
};

}  // namespace

bool isRemoteDatabase(std::string_view database) {
  // An explicit protocol prefix means a server. Otherwise the text before the first colon is a
  // host: "srv:/db/crm.fdb" is remote, "C:\crm.fdb" has a one-letter drive and is local, and
  // "/data/a:b" starts with '/' and is local.
  for (std::string_view scheme : {"inet://", "inet4://", "inet6://", "wnet://", "xnet://"})
    if (database.substr(0, scheme.size()) == scheme) return true;
  std::size_t colon = database.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = database.substr(0, colon);
  if (host.front() == '/' || host.front() == '.' || host.front() == '~') return false;
  return host.size() > 1;  // a single letter would be a drive
}

Attachment::~Attachment() { disconnect(); }

std::vector<unsigned char> Attachment::dpb(bool forCreate) const {
  XpbBuilder b(Firebird::IXpbBuilder::DPB);
  b.num(isc_dpb_sql_dialect, static_cast<int>(params_.dialect));
  if (!params_.user.empty()) b.str(isc_dpb_user_name, params_.user);
  if (!params_.password.empty()) b.str(isc_dpb_password, params_.password);
  if (!params_.charset.empty()) b.str(isc_dpb_lc_ctype, params_.charset);
  // The cache size is sent only for a file this process opens, as the header explains.
  if (params_.pageBuffers > 0 && !isRemoteDatabase(params_.database)) b.num(isc_dpb_num_buffers, params_.pageBuffers);
  if (forCreate) {
    // Page size and default character set matter only when the database is created.
    b.num(isc_dpb_page_size, 8192);
    if (!params_.charset.empty()) b.str(isc_dpb_set_db_charset, params_.charset);
  }
  return b.bytes();
}

void Attachment::attached(Firebird::IAttachment* att) { att_ = att; }

void Attachment::connect() {
  if (att_) return;
  auto d = dpb(false);
  Firebird::IProvider* prov = master()->getDispatcher();
  Firebird::IAttachment* att =
      prov->attachDatabase(status_.get(), params_.database.c_str(), static_cast<unsigned>(d.size()), d.data());
  // The provider is released before the status is checked, so it is released on failure as well.
  prov->release();
  status_.check();
  attached(att);
}

void Attachment::create() {
  // Unlike connect, create refuses to run on an attachment that is already connected.
  if (att_) throw DbError("already connected to " + params_.database);
  auto d = dpb(true);
  Firebird::IProvider* prov = master()->getDispatcher();
  Firebird::IAttachment* att =
      prov->createDatabase(status_.get(), params_.database.c_str(), static_cast<unsigned>(d.size()), d.data());
  prov->release();
  status_.check();
  attached(att);
}

void Attachment::forgetHandles() noexcept {
  // The loops run over copies of the lists, so forget calls cannot disturb the iteration.
  for (Query* q : std::vector<Query*>(queries_)) q->forget();
  for (Transaction* t : std::vector<Transaction*>(transactions_)) t->forget();
}

void Attachment::disconnect() noexcept {
  if (!att_) return;
  forgetHandles();
  att_->detach(status_.get());
  if (status_.failed()) {
    // The detach error is taken and discarded, as this method may not throw.
    status_.takeMessage();
    // The connection is gone or refuses to detach: drop our reference anyway.
    att_->release();
  }
  att_ = nullptr;
}

void Attachment::drop() {
  if (!att_) throw DbError("not connected to " + params_.database);
  forgetHandles();
  att_->dropDatabase(status_.get());
  status_.check();
  // A dropped database leaves nothing to detach from, so the handle is simply cleared.
  att_ = nullptr;
}

bool Attachment::answers() {
  if (!att_) return false;
  att_->ping(status_.get());
  if (status_.failed()) {
    // A failed ping clears its message and reports the connection as not answering.
    status_.takeMessage();
    return false;
  }
  return true;
}

void Attachment::cancelRunning() noexcept {
  if (!att_) return;
  try {
    Status st;
    att_->cancelOperation(st.get(), fb_cancel_raise);
    // Nothing running to cancel is no failure here.
    if (st.failed()) st.takeMessage();
  } catch (...) {
  }
}

}  // namespace kerv::db
