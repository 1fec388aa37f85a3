/*
 * Locates the worker program and runs it as a child process. `crmLocation` splits a database name
 * into the pieces that `workerArguments` turns into switches, and `findWorkerProgram` resolves the
 * executable. The `WorkerProcess` constructor builds the argument and environment arrays and forks
 * with three pipes: the lifeline, the output pipe and a status pipe that reports a failed exec. A
 * reader thread then hands each output line to the callback. `ended`, `waitEnd` and `kill` reap
 * the child and keep its status and peak memory; the destructor kills an unreaped child, joins the
 * reader and closes the output descriptor.
 */
#include "host/run/worker_process.h"

#include "host/cli/host_error.h"
#include "host/databases/create_db.h"
#include "platform/process.h"
#include "platform/runtime_dir.h"
#include "shell/host_requests.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkerName = "kerv-import-worker";

// Follows links; `access` checks execute permission for the real user id.
bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Resets to -1 so that a second call cannot close a descriptor number that has been reused since.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Marks every descriptor from `first` on close-on-exec. Async-signal-safe: runs
/// between fork and exec.
void closeOnExecFrom(int first) {
  // CLOSE_RANGE_CLOEXEC marks descriptors rather than closing them, so the lifeline and record
  // channel can be unmarked afterwards.
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel without close_range: each descriptor the limit allows.
  rlimit limit{};
  // The limit is capped at 1<<20 so the loop stays bounded; 65536 is used when the limit is
  // unknown or infinite.
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
                          : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd)
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

}  // namespace

// With a scheme, the split is at the first "/" after "://"; without one, it is at the first colon.
// Either way the host keeps that character: "srv:/data/crm.fdb" gives host "srv:", path "/data/"
// and file "crm.fdb". With no separator, the whole name becomes the host and the path and file
// stay empty.
CrmLocation crmLocation(const std::string& crmDatabase) {
  CrmLocation loc;
  std::string rest;
  if (isRemoteDatabase(crmDatabase)) {
    std::size_t scheme = crmDatabase.find("://");
    std::size_t split = scheme != std::string::npos ? crmDatabase.find('/', scheme + 3) : crmDatabase.find(':');
    if (split == std::string::npos) split = crmDatabase.size() - 1;
    loc.host = crmDatabase.substr(0, split + 1);
    rest = crmDatabase.substr(split + 1);
  } else {
    rest = clientDatabaseName(crmDatabase);
  }
  std::size_t slash = rest.find_last_of("/\\");
  if (slash == std::string::npos) {
    loc.file = rest;
  } else {
    loc.path = rest.substr(0, slash + 1);
    loc.file = rest.substr(slash + 1);
  }
  return loc;
}

std::vector<std::string> workerArguments(const CrmLocation& crm, const std::string& id) {
  return {"-torvin", "-DBHOST=" + crm.host, "-DBPATH=" + crm.path, "-DBFILE=" + crm.file, "-ID=" + id};
}

// A given name or KERV_IMPORT_WORKER must be runnable; either throws instead of falling back to
// the search.
std::string findWorkerProgram(const std::string& given) {
  if (!given.empty()) {
    if (!executable(given)) throw HostError("the worker program " + given + " does not exist or cannot be run");
    return fs::absolute(given).string();
  }
  if (const char* env = std::getenv("KERV_IMPORT_WORKER"); env && *env) {
    if (!executable(env))
      throw HostError(std::string("the worker program named by KERV_IMPORT_WORKER (") + env +
                      ") does not exist or cannot be run");
    return fs::absolute(env).string();
  }
  std::vector<fs::path> tried;
  fs::path self = fs::path(platform::programPath()).parent_path();
  tried.push_back(self / kWorkerName);
  tried.push_back(self.parent_path().parent_path() / kWorkerName);  // build tree: build/src/host -> build
  for (const auto& p : tried)
    if (executable(p)) return p.lexically_normal().string();
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    // The bound includes `all.size()`, so a last entry without a trailing colon is still tried;
    // empty entries are skipped.
    for (std::size_t start = 0; start <= all.size();) {
      std::size_t colon = all.find(':', start);
      std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      start = colon == std::string::npos ? all.size() + 1 : colon + 1;
      if (!dir.empty() && executable(fs::path(dir) / kWorkerName)) return (fs::path(dir) / kWorkerName).string();
    }
  }
  // The message names the build-tree folder, the last candidate tried.
  throw HostError(std::string("cannot find ") + kWorkerName + " (looked next to kerv-import, in " +
                  tried.back().parent_path().string() +
                  " and on the PATH); name it with --worker PATH or KERV_IMPORT_WORKER");
}

// When the path cannot be resolved, the program name is used as given.
std::string workerCaption(const std::string& program, const std::string& id) {
  std::error_code ec;
  fs::path real = fs::canonical(program, ec);
  return (ec ? program : real.string()) + "#" + id;
}

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::function<void(const std::string&)> onOutput, int recordsFd, bool dryRun) {
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The lifeline: the worker gets the read end, only this process holds the write end. When
  // this process ends, however it ends, the worker sees the pipe hang up and stops its run.
  int life[2];
  // If moving the read end fails, `moved` is -1, so `lifeRead` is empty and the check below
  // throws. The write end already belongs to `lifeline_` and is closed with it.
  if (::pipe2(life, O_CLOEXEC) != 0) throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (life[0] <= STDERR_FILENO) {  // keep clear of the standard descriptors the child sets up
    const int moved = ::fcntl(life[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(life[0]);
    life[0] = moved;
  }
  platform::UniqueFd lifeRead(life[0]);
  lifeline_ = platform::UniqueFd(life[1]);
  if (!lifeRead) throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
  std::vector<std::string> environment;
  const std::string lifelinePrefix = std::string(shell::kHostLifelineVariable) + "=";
  // The worker's windows live in this program's message folder, a private one made in
  // place of an unusable default included.
  const std::string windowsPrefix = "KERV_WINDOWS_DIR=";
  std::string windows;
  try {
    windows = platform::runtimeDir();
  } catch (const std::exception&) {
    // The worker finds out for itself, and says so.
  }
  // Only this run says whether it is a dry run and where its records go: values this
  // process inherited do not count.
  const std::string dryRunPrefix = std::string(shell::kDryRunVariable) + "=";
  const std::string recordsPrefix = std::string(shell::kHostRecordsVariable) + "=";
  // The four variables this run sets are dropped from the inherited environment; the windows
  // variable is dropped only when a runtime folder is known, so otherwise the inherited one passes
  // through.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with(lifelinePrefix) || entry.starts_with(dryRunPrefix) || entry.starts_with(recordsPrefix) ||
        (!windows.empty() && entry.starts_with(windowsPrefix)))
      continue;
    environment.emplace_back(entry);
  }
  environment.push_back(lifelinePrefix + std::to_string(lifeRead.get()));
  if (!windows.empty()) environment.push_back(windowsPrefix + windows);
  if (dryRun) environment.push_back(dryRunPrefix + "1");
  if (recordsFd > STDERR_FILENO) environment.push_back(recordsPrefix + std::to_string(recordsFd));
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Copied before fork so that the child only touches a plain int.
  const int lifelineFd = lifeRead.get();

  int out[2], status[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw HostError(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  // The child compares this with getppid: a parent that ended before PR_SET_PDEATHSIG took hold
  // would never send the hang-up.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {out[0], out[1], status[0], status[1]}) ::close(fd);
    throw HostError(std::string("cannot start the worker: ") + std::strerror(e));
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::setpgid(0, 0);
    // Also told by the kernel, as a hang-up, should the lifeline not reach it.
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != parent) ::_exit(127);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The /dev/null descriptor is close-on-exec, but dup2 clears that flag on descriptor 0.
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    // The worker gets its standard descriptors, the lifeline and the record channel,
    // nothing else: a descriptor
    // opened in this process without close-on-exec (by a library, or by a thread while
    // this one forked) is closed at exec.
    closeOnExecFrom(STDERR_FILENO + 1);
    ::fcntl(lifelineFd, F_SETFD, 0);
    if (recordsFd > STDERR_FILENO) ::fcntl(recordsFd, F_SETFD, 0);
    ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails: errno goes to the parent through the status pipe. On
    // success, the close-on-exec write end closes at exec instead.
    int e = errno;
    [[maybe_unused]] ssize_t n = ::write(status[1], &e, sizeof e);
    ::_exit(127);
  }
  pid_ = pid;
  ::close(out[1]);
  ::close(status[1]);
  // End of file (n 0) means the exec succeeded; a whole int is the child's errno, and the child is
  // reaped before throwing.
  int execError = 0;
  ssize_t n;
  while ((n = ::read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (n == static_cast<ssize_t>(sizeof execError)) {
    ::close(out[0]);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
    throw HostError("cannot start " + program + ": " + std::strerror(execError));
  }
  outputFd_ = out[0];
  // Reads until every writer has closed the pipe. Lines are split on "\n" with a trailing "\r"
  // removed, and an unterminated last piece is delivered at the end.
  reader_ = std::thread([fd = outputFd_, onOutput = std::move(onOutput)] {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buf, static_cast<std::size_t>(got));
      for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (onOutput) onOutput(line);
      }
    }
    if (!pending.empty() && onOutput) onOutput(pending);
  });
}

// The kill comes first, so the join below does not wait on a live worker; descendants that still
// hold the pipe can keep it waiting.
WorkerProcess::~WorkerProcess() {
  if (!reaped_ && pid_ > 0) kill();
  // The reader ends when the last writer (the worker and anything it started) closes the pipe.
  if (reader_.joinable()) reader_.join();
  closeFd(outputFd_);
}

// WNOHANG returns 0 while the child runs; `ru_maxrss` is given in KiB on Linux.
bool WorkerProcess::ended() {
  if (reaped_) return true;
  int st = 0;
  struct rusage use {};
  pid_t r = ::wait4(pid_, &st, WNOHANG, &use);
  if (r == pid_) {
    status_ = st;
    peakKb_ = use.ru_maxrss;
    reaped_ = true;
  }
  return reaped_;
}

// Polls every 20 ms; a zero limit checks once.
bool WorkerProcess::waitEnd(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Statuses that are neither an exit nor a signal are reported as "ended".
std::string WorkerProcess::endDescription() const {
  if (!reaped_) return {};
  if (WIFEXITED(status_)) return "exited with code " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) {
    int sig = WTERMSIG(status_);
    const char* name = ::strsignal(sig);
    return "was killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
  }
  return "ended";
}

std::optional<int> WorkerProcess::exitCode() const {
  if (reaped_ && WIFEXITED(status_)) return WEXITSTATUS(status_);
  return std::nullopt;
}

// SIGKILL cannot be caught, so the blocking wait that follows returns; it is retried when a signal
// interrupts it.
void WorkerProcess::kill() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  struct rusage use {};
  while (::wait4(pid_, &st, 0, &use) < 0 && errno == EINTR) {
  }
  status_ = st;
  peakKb_ = use.ru_maxrss;
  reaped_ = true;
}

}  // namespace kerv::host
