#pragma once
// The worker's connections to the source ERP database and its optional
// configuration database, plus the two CRM queries the host protocol uses for
// the configuration row and the run bookkeeping.

#include "db/attachment.h"
#include "db/options.h"
#include "db/query.h"
#include "db/transaction.h"

#include <functional>
#include <string>

namespace kerv::db {

class TDMIW;

/// Page cache of a source attachment opened in this process, in pages.
inline constexpr int kStronPamieciZrodla = 256;

class TDMImport {
 public:
  using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text)>;

  /// Not connected until PolaczZrodlo; `showMessageBox` follows the -SHOW=1 switch.
  TDMImport(TDMIW& crm, bool showMessageBox, MessageBoxFn messageBox = {});

  /// Connects the source (and the configuration database when the record has one).
  /// Returns true, or throws the connection error after the optional message box.
  bool PolaczZrodlo(const TOpcjeGImp& opcje);

  Attachment dbKervSQL;
  Attachment dbKonfigKervSQL;
  Transaction KervSQLT;
  Transaction KonfigKervSQLT;
  Query ibqKONFIMPORT;
  Transaction ibqPytanieT;
  Query ibqPytanie;
  Query quPytanie;

 private:
  /// Login, dialect, character set and page cache of a source attachment.
  void ustawPolaczenie(Attachment& att, const TOpcjeGImp& opcje);
  bool showMessageBox_;
  MessageBoxFn messageBox_;
};

}  // namespace kerv::db
