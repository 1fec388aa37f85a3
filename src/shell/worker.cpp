#include "shell/worker.h"

#include "db/error.h"
#include "engine/host_messages.h"
#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"
#include "platform/window.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "shell/host_requests.h"
#include "shell/host_watch.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace kerv::shell {

Worker::Worker(platform::MessageLoop& loop, const CommandLine& args, engine::TRejestrFaz phases)
    : loop_(loop), args_(args), phases_(std::move(phases)) {
  main_ = std::make_unique<TIWKervSQLMain>(
      loop_, args_, [this](platform::MessageId m, platform::WParam w, platform::LParam l) { return handle(m, w, l); });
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

Worker::~Worker() {
  // The import threads go before the modules they use.
  thread_.reset();
  retired_.clear();
}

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
      if (thread_) thread_->Zatrzymaj();
      return 0;
    case WM_TERMINATED:
      main_->memo("TERMINATED");
      if (thread_) {
        if (thread_->Wznowiony() && !thread_->Zakonczony()) thread_->Zatrzymaj();
        retired_.push_back(std::shared_ptr<engine::TThImp>(std::move(thread_)));
        loop_.runOnLoop([this] { retired_.clear(); });
      }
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

namespace {

// Line breaks become single spaces and the text is cut to what one atom of the report carries.
std::string startErrorText(const std::string& message) {
  std::string t;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
      t.push_back(' ');
      ++i;
    } else if (message[i] == '\n' || message[i] == '\r') {
      t.push_back(' ');
    } else {
      t.push_back(message[i]);
    }
  }
  return cut(t, 250);
}

void sendText(platform::Handle host, platform::MessageId msg, const std::string& text) {
  std::string t = text.empty() ? std::string(" ") : text;
  platform::Atom a = platform::globalAddAtom(t);
  platform::sendMessage(host, msg, a, static_cast<platform::LParam>(t.size()));
}

/// The record channel named by the environment, when it names a descriptor open for
/// writing; the variable goes, so that nothing the worker starts inherits it.
platform::UniqueFd takeRecordsChannel() {
  const char* value = std::getenv(kHostRecordsVariable);
  if (!value) return {};
  const std::string text = value;
  ::unsetenv(kHostRecordsVariable);
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text.c_str(), &end, 10);
  const int flags = !text.empty() && *end == '\0' && errno == 0 && fd >= 3 && fd <= 65535
                        ? ::fcntl(static_cast<int>(fd), F_GETFL)
                        : -1;
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    std::cerr << "kerv-import-worker: " << kHostRecordsVariable << "=" << text
              << " does not name a descriptor open for writing; no records are listed" << std::endl;
    return {};
  }
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return platform::UniqueFd(static_cast<int>(fd));
}

}  // namespace

platform::LResult Worker::onStart(platform::LParam hostWindow) {
  db::TOpcjeGImp& o = main_->opcje;
  platform::LResult result = -1;
  blokadaZalozona_ = false;
  zwolniona_ = false;
  try {
    source_->PolaczZrodlo(o);
    main_->memo("BAZA OK");

    thread_ = std::make_unique<engine::TThImp>(static_cast<platform::Handle>(hostWindow), *crm_, *source_, phases_,
                                               loop_);
    thread_->UstawIdOddzialu(o.IDODDZIALU);
    thread_->Kontekst().Rekordy.UstawKanal(recordsFd_);
    thread_->UstawPoZakonczeniu([this] {
      // Runs inside the thread's end handler: the rest waits until that has returned.
      if (endSignal_ != 0) loop_.runOnLoop([this] { finishFromOutside(); });
    });
    thread_->UstawFlageOddzialu(branchFlag_);
    thread_->UstawProbe(dryRun_);

    o.CzasStartu = DateTime::now();
    db::Query& q = source_->quPytanie;
    q.setSql("select current_timestamp from rdb$database");
    q.open();
    o.CzasStartu = q.fieldAt(0).asDateTime();
    main_->memo("CZAS SERWERA: " + dateTimeToStr(o.CzasStartu));

    db::CommitTransakcji(source_->ibqPytanieT);
    if (dryRun_) {
      innyImportUruchomiony_ = !startDryRun(o);
    } else {
      innyImportUruchomiony_ = !recordStart(o);
      int lock = o.IdBlokady;
      blokadaZalozona_ = crm_->ZalozBlokade(100, o.IdKonfImport, o.IdSesji, true, lock);
      if (!blokadaZalozona_) innyImportUruchomiony_ = true;
      o.IdBlokady = lock;
    }
    if (innyImportUruchomiony_) thread_->Zatrzymaj();
    result = o.IdBlokady;
    q.close();
    thread_->UstawOpcje(o);
    thread_->UstawInnyImportUruchomiony(innyImportUruchomiony_);
    thread_->Wznow();
    main_->memo("START_");
  } catch (const std::exception& e) {
    sendText(static_cast<platform::Handle>(hostWindow), engine::KOMUNIKAT_BLAD, startErrorText(e.what()));
  }
  return result;
}

bool Worker::recordStart(const db::TOpcjeGImp& o) {
  const DateTime now = DateTime::now();
  DateTime next = o.DATANASTEPNEGO;
  if (now > next) next = now;
  next = next + o.INTERWALAUTOIMP.value;
  db::Query& u = source_->ibqPytanie;
  u.setSql(
      "UPDATE KONFIMPORT SET \n  DATAOSTATNIEGO   = :aDATAOSTATNIEGO, \n  DATANASTEPNEGO   = :aDATANASTEPNEGO, \n"
      "  DATAURUCHOMIENA  = :aDATAURUCHOMIENA \nWHERE IdKonfImport = :aIdKonfImport");
  try {
    u.param("aDATAOSTATNIEGO").setDateTime(now);
    u.param("aDATANASTEPNEGO").setDateTime(next);
    u.param("aDATAURUCHOMIENA").setDateTime(now);
    u.param("aIdKonfImport").setInt(o.IdKonfImport);
    u.execute();
    db::CommitTransakcji(source_->ibqPytanieT);
    main_->memo("CZAS SERWERA ZAPISANO DO BAZY DANYCH");
    return true;
  } catch (const std::exception&) {
    try {
      db::RollbackTransakcji(source_->ibqPytanieT);
    } catch (const std::exception&) {
    }
    return false;
  }
}

bool Worker::startDryRun(db::TOpcjeGImp& o) {
  if (!dryRunScope_) {
    // INI read the configuration in the write transaction; nothing was written in any of them.
    for (db::Transaction* t : {&crm_->Transaction, &crm_->TransactionR, &crm_->T_BLOKADY, &source_->ibqPytanieT})
      db::RollbackTransakcji(*t);
    dryRunScope_ = std::make_unique<db::UncommittedRun>(
        crm_->BazaDanych,
        std::vector<db::Transaction*>{&crm_->Transaction, &crm_->TransactionR, &crm_->T_BLOKADY, &source_->ibqPytanieT});
  }
  // The run's transaction waits on conflicts, as the import's write transaction does: another
  // dry run holding the configuration's row would keep this START waiting until it ends.
  if (db::KonfiguracjaZajeta(crm_->BazaDanych, o.IdKonfImport)) return false;
  // The configurations of its data version keep the same pairings: their rows are this
  // run's too until it ends, so that no real run of any of them starts meanwhile (a host
  // refuses a configuration whose row another transaction holds).
  if (db::KonfiguracjeWersjiZajete(crm_->BazaDanych, o.WERSJAZRODLA)) return false;
  try {
    db::ZablokujKonfiguracjeWersji(crm_->BazaDanych, source_->ibqPytanieT, o.WERSJAZRODLA);
    db::CommitTransakcji(source_->ibqPytanieT);
  } catch (const std::exception&) {
    try {
      db::RollbackTransakcji(source_->ibqPytanieT);
    } catch (const std::exception&) {
    }
    return false;
  }
  // From here on the row is this run's until it ends, and so is the lock: a real run
  // meeting either is refused as another import, without waiting.
  const bool zapisano = recordStart(o);
  int lock = o.IdBlokady;
  const bool zalozona = crm_->ZalozBlokade(100, o.IdKonfImport, o.IdSesji, true, lock);
  o.IdBlokady = lock;
  // The lock procedure hands a session its own lock: one committed under this session
  // belongs to a real run, which a dry run must not share.
  if (zalozona && db::BlokadaZatwierdzona(crm_->BazaDanych, lock)) {
    o.IdBlokady = 0;
    return false;
  }
  return zapisano && zalozona;
}

bool Worker::runGoingOn() const {
  const auto going = [](const engine::TThImp& t) { return t.Wznowiony() && !t.Zakonczony(); };
  if (thread_ && going(*thread_)) return true;
  for (const auto& t : retired_)
    if (going(*t)) return true;
  return false;
}

bool Worker::releaseConfiguration() {
  if (dryRunScope_) {
    // A dry run releases nothing: its bookkeeping and lock go with everything else
    // it did, once no run works in its transaction any more.
    if (runGoingOn()) return true;
    dryRunScope_.reset();
    zwolniona_ = true;
    return true;
  }
  if (!innyImportUruchomiony_) {
    try {
      db::Query& u = source_->ibqPytanie;
      u.setSql("UPDATE KONFIMPORT SET JESTURUCHOMIONY  = null \nWHERE IdKonfImport = :aIdKonfImport");
      u.param("aIdKonfImport").setInt(main_->opcje.IdKonfImport);
      u.execute();
      db::CommitTransakcji(source_->ibqPytanieT);
    } catch (const std::exception& e) {
      try {
        db::RollbackTransakcji(source_->ibqPytanieT);
      } catch (const std::exception&) {
      }
      platform::showException(e);
      return false;
    }
    crm_->UsunBlokade(main_->opcje.IdBlokady, true);
  } else if (blokadaZalozona_) {
    // The run was refused after its own lock was taken (the KONFIMPORT update failed):
    // the lock is this run's, and nobody else would ever remove it.
    crm_->UsunBlokade(main_->opcje.IdBlokady, true);
  }
  zwolniona_ = true;
  return true;
}

void Worker::onClose() {
  // The CRM cannot be reached: the window stays open.
  if (!releaseConfiguration()) return;
  // The window may close only when no import thread is registered.
  if (!thread_) {
    crm_->Rozlacz();
    main_->window().close();
  }
}

void Worker::endFromOutside(int signal) {
  if (endSignal_ != 0) return;
  endSignal_ = signal;
  const char* name = ::sigabbrev_np(signal);
  std::cerr << "kerv-import-worker: "
            << (signal == SIGHUP ? std::string("its host has gone (or SIGHUP)")
                                 : std::string("SIG") + (name ? name : std::to_string(signal)) + " received")
            << "; stopping the import and releasing the configuration" << std::endl;
  if (thread_ && thread_->Wznowiony() && !thread_->Zakonczony()) {
    // As TERMINATE: the run stops at its next record, and its end handler goes on from there.
    thread_->Zatrzymaj();
    return;
  }
  finishFromOutside();
}

void Worker::finishFromOutside() {
  if (thread_) {
    // As TERMINATED: the thread object goes once the main thread is done with it.
    retired_.push_back(std::shared_ptr<engine::TThImp>(std::move(thread_)));
  }
  // Only what this worker's START took, and not twice: a worker ended before START holds
  // nothing, and a CLOSE that ran already has released it.
  if (blokadaZalozona_ && !zwolniona_) releaseConfiguration();
  crm_->Rozlacz();
  main_->window().close();
}

int workerMain(int argc, const char* const* argv, engine::TRejestrFaz phases) {
  CommandLine args(argc, argv);
  if (args.count() < 2 || !args.has("torvin")) return 0;
  // One malloc arena for every thread: the import thread and the reads ahead
  // allocate and free rows by the hundred thousand, and with an arena per
  // thread each kept what the others could have used (scale 100: 175 MB at
  // the peak, 147 MB with one arena, at the same speed).
  ::mallopt(M_ARENA_MAX, 1);
  // Before any thread starts: the end signals stay blocked everywhere and are read by the watch.
  HostWatch watch;
  // A host that has gone leaves the worker's output with no reader: writing to it must not end the worker.
  ::signal(SIGPIPE, SIG_IGN);
  if (!watch.lifelineProblem().empty())
    std::cerr << "kerv-import-worker: " << watch.lifelineProblem() << "; the host's end is not watched" << std::endl;
  // A worker its host started takes messages from that host only (the host's
  // window, and the requests it sends, live in the host's own process).
  if (watch.hasHost()) platform::setMessageSender(::getppid());
  const platform::UniqueFd records = takeRecordsChannel();
  platform::MessageLoop loop;
  Worker worker(loop, args, std::move(phases));
  worker.setRecordsChannel(records ? records.get() : -1);
  if (const char* dry = std::getenv(kDryRunVariable); dry && *dry && std::string_view(dry) != "0") {
    worker.setDryRun(true);
    std::cerr << "kerv-import-worker: dry run (" << kDryRunVariable
              << "): nothing the import does is kept in the CRM" << std::endl;
  }
  watch.start([&loop, &worker](int signal) { loop.runOnLoop([&worker, signal] { worker.endFromOutside(signal); }); });
  worker.run();
  watch.stop();  // before the loop it hands its news to goes
  return worker.exitCode();
}

}  // namespace kerv::shell
