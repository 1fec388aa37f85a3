#pragma once
// kerv-import-worker as a child process of the host: where the program is,
// the switches that point it at a CRM database, starting it with its output
// captured, noticing its end, and stopping it when it no longer answers.

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kerv::host {

/// The three pieces of a CRM database name that the worker joins again:
/// an embedded file gives no host, its absolute folder with a trailing "/" and
/// its file name; "host:path" (or "host/port:path") gives the host with its colon first.
struct CrmLocation {
  std::string host;
  std::string path;
  std::string file;
};
CrmLocation crmLocation(const std::string& crmDatabase);

/// The worker's command line (without the program): launch switch, CRM location, id.
std::vector<std::string> workerArguments(const CrmLocation& crm, const std::string& id);

/// The worker program: `given` when not empty, else $KERV_IMPORT_WORKER, else
/// kerv-import-worker next to this program, two folders up (the build tree), or
/// on the PATH. Throws HostError naming the places tried.
std::string findWorkerProgram(const std::string& given);

/// The caption of the worker's main window: its program's real path, "#" and the id.
std::string workerCaption(const std::string& program, const std::string& id);

/// A running worker. Its standard output and error are read line by line on a
/// thread of their own and handed to `onOutput`. It gets a process group of its
/// own, so that a Ctrl-C at the terminal reaches the host only (which stops the
/// run through the protocol), and a lifeline pipe tells it when the host has
/// ended, however it ended: it then stops its run and releases the configuration.
class WorkerProcess {
 public:
  /// Throws HostError when the program cannot be started. `recordsFd`, when not
  /// -1, is handed to the worker as its record channel (kHostRecordsVariable). With
  /// `dryRun` the worker's environment says so (its command line stays as it is).
  WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                std::function<void(const std::string&)> onOutput, int recordsFd = -1, bool dryRun = false);
  /// Kills a worker still running and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Without waiting: true once the process has ended (its status is then kept).
  bool ended();
  /// Waits up to `limit` for the end.
  bool waitEnd(std::chrono::milliseconds limit);
  /// "exited with code 3", "was killed by signal 9 (Killed)"; empty while running.
  std::string endDescription() const;
  /// The exit code of a process that exited normally.
  std::optional<int> exitCode() const;
  /// The peak resident memory of the ended process (its VmHWM) in KiB; 0 while it runs.
  long peakMemoryKb() const { return peakKb_; }
  /// SIGKILL (a worker that no longer answers); then waits for it.
  void kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  long peakKb_ = 0;
  int outputFd_ = -1;
  platform::UniqueFd lifeline_;  ///< the write end of the worker's lifeline
  std::thread reader_;
};

}  // namespace kerv::host
