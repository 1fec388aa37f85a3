#include "shell/worker.h"

#include "db/error.h"
#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/message_box.h"
#include "platform/process.h"

#include <iostream>

namespace kerv::shell {

Worker::Worker(platform::MessageLoop& loop, const CommandLine& args) : loop_(loop), args_(args) {
  main_ = std::make_unique<TIWKervSQLMain>(
      loop_, args_, [this](platform::MessageId m, platform::WParam w, platform::LParam l) { return handle(m, w, l); });
  source_ = nullptr;
  crm_ = std::make_unique<db::TDMIW>(main_->crmLocation());
  source_ = std::make_unique<db::TDMImport>(*crm_, args_.value("SHOW") == "1");
  try {
    crm_->Utworz();
  } catch (const std::exception& e) {
    // Start-up goes on without a CRM connection; later requests report their own errors.
    platform::showException(e);
  }
  if (platform::fileExists("debug2.txt") && args_.value("SHOW") == "1") main_->show();
}

Worker::~Worker() = default;

void Worker::run() { loop_.run(main_->window()); }

platform::LResult Worker::handle(platform::MessageId msg, platform::WParam w, platform::LParam l) {
  switch (msg) {
    case WM_INIPLIK:
      main_->memo("INIPLIK");
      onIniPlik(w, l);
      return 6666;
    case WM_INI:
      main_->memo("INI");
      onIni(w, l);
      return 0;
    case WM_START:
      main_->memo("START");
      return onStart(l);
    case WM_TERMINATE:
      main_->memo("TERMINATE");
      return 0;
    case WM_TERMINATED:
      main_->memo("TERMINATED");
      threadRegistered_ = false;
      return 0;
    case WM_CLOSE_WORKER:
      main_->memo("CLOSE");
      onClose();
      return 0;
    case WM_LPODDZIALU:
      main_->memo("LPODDZIALU");
      branchFlag_ = w == 1;
      main_->memo(branchFlag_ ? "1" : "0");
      return 6666;
    default:
      return 0;
  }
}

void Worker::onIniPlik(platform::WParam w, platform::LParam l) {
  auto atom = static_cast<platform::Atom>(l & 0xFFFF);
  std::string text = platform::globalGetAtomName(atom).value_or("");
  platform::globalDeleteAtom(atom);
  main_->iniText = cut(text, 512);
  main_->iniFlag = w == 1;
  main_->memo(main_->iniText);
}

void Worker::onIni(platform::WParam w, platform::LParam l) {
  db::TOpcjeGImp& o = main_->opcje;
  o.IdSesji = static_cast<std::int32_t>(w);
  o.IdKonfImport = static_cast<std::int32_t>(l);
  o.CzcionkaOpisu = std::make_shared<db::TCzcionka>();
  try {
    db::Query& q = source_->ibqKONFIMPORT;
    q.param("aIDKONFIMPORT").setInt(o.IdKonfImport);
    q.open();
    if (q.rowCount() > 0) db::WczytajKonfiguracje(o, q);
    q.close();
  } catch (const std::exception& e) {
    platform::showException(e);
  }
}

platform::LResult Worker::onStart(platform::LParam) {
  // The run itself comes with the import engine; until then START only connects the source.
  source_->PolaczZrodlo(main_->opcje);
  main_->memo("BAZA OK");
  return -1;
}

void Worker::onClose() {
  if (!threadRegistered_) main_->window().close();
}

int workerMain(int argc, const char* const* argv) {
  CommandLine args(argc, argv);
  if (args.count() < 2 || !args.has("torvin")) return 0;
  platform::MessageLoop loop;
  Worker worker(loop, args);
  worker.run();
  return 0;
}

}  // namespace kerv::shell
