#pragma once
// TThImp: the thread that performs one import run. It is created suspended,
// receives a copy of the options and the host window, and once resumed writes
// the run header, tests the source connection, asks the CRM whether the run may
// proceed, runs the phase groups in their order and asks the CRM to
// post-process the run. Its end handler (closing lines, final log, the
// end-of-run message) runs on the main thread.

#include "db/crm_module.h"
#include "db/options.h"
#include "db/source_module.h"
#include "engine/import_context.h"
#include "engine/run_order.h"
#include "platform/window.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kerv::platform {
class MessageLoop;
}

namespace kerv::engine {

/// True when a server version text is a dot-separated sequence of integers.
bool RozpoznanaWersjaSerwera(std::string_view wersja);

class TThImp {
 public:
  /// Hands work to the main thread, in order with its messages.
  using TNaWatekGlowny = std::function<void(std::function<void()>)>;

  /// Suspended: nothing runs until Wznow. The end handler goes through
  /// `naWatekGlowny` (which may also run it at once, on the import thread).
  TThImp(platform::Handle oknoHosta, db::TDMIW& crm, db::TDMImport& zrodlo, TRejestrFaz fazy,
         TNaWatekGlowny naWatekGlowny);
  /// The same, with the end handler queued on the main thread's message loop.
  TThImp(platform::Handle oknoHosta, db::TDMIW& crm, db::TDMImport& zrodlo, TRejestrFaz fazy,
         platform::MessageLoop& petlaGlowna);
  /// Waits for the run to return. Destroy it on the main thread: an end handler
  /// still queued there for a destroyed thread does nothing.
  ~TThImp();
  TThImp(const TThImp&) = delete;
  TThImp& operator=(const TThImp&) = delete;

  /// A copy of the options; also sets the log directory, the detailed log and
  /// the branch id of the file names from them.
  void UstawOpcje(const db::TOpcjeGImp& opcje) { k_.UstawOpcje(opcje); }
  /// START could not claim the configuration: the run only says so and ends.
  void UstawInnyImportUruchomiony(bool on) { innyImport_ = on; }
  /// Branch id of the log file names.
  void UstawIdOddzialu(std::int32_t id) { k_.Log.UstawIdOddzialu(id); }
  /// The host's branch flag; kept, no step of the run reads it.
  void UstawFlageOddzialu(bool on) { flagaOddzialu_ = on; }
  bool FlagaOddzialu() const { return flagaOddzialu_; }
  /// A dry run: its run log says so in its header, and its files are named apart.
  void UstawProbe(bool on) {
    proba_ = on;
    k_.Log.UstawProbe(on);
  }
  /// Called on the main thread after the end handler.
  void UstawPoZakonczeniu(std::function<void()> f) { poZakonczeniu_ = std::move(f); }

  /// Starts the run (once; later calls do nothing).
  void Wznow();
  /// The stop request; any thread. Takes effect at the next stop test.
  void Zatrzymaj() { k_.Zatrzymaj(); }
  bool Zatrzymano() const { return k_.Zatrzymano(); }
  bool Wznowiony() const { return watek_.joinable(); }
  /// The end handler has run.
  bool Zakonczony() const { return zakonczony_.load(); }

  TKontekstImportu& Kontekst() { return k_; }

 private:
  void Execute();
  bool naglowek();  // false: the connection test or the version query failed
  bool przebieg();  // phases and closing; true when "Execute 5" is due
  void koniec();    // the end handler, on the main thread

  TKontekstImportu k_;
  TRejestrFaz fazy_;
  TNaWatekGlowny naWatekGlowny_;
  std::function<void()> poZakonczeniu_;
  bool innyImport_ = false;
  bool flagaOddzialu_ = false;
  bool proba_ = false;
  std::atomic<bool> zakonczony_{false};
  std::shared_ptr<int> zyje_ = std::make_shared<int>(0);
  std::thread watek_;
};

}  // namespace kerv::engine
