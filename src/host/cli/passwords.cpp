/*
 * Obtains database passwords from a file or from standard input, never from a password given on
 * the command line. loginOption first refuses --password, then resolves the login for --user, and
 * only afterwards replaces its password with the first line read from --password-file.
 */
#include "host/cli/passwords.h"

#include "platform/safe_files.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kerv::host {

namespace {

// Keeps the first line only, dropping the CR of a CRLF ending; text with no newline is kept whole.
std::string firstLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

/// A line from standard input; asked for without echo when it is a terminal.
std::string readStandardInput(const std::string& prompt) {
  termios before{};
  // If tcgetattr fails, input is read as from a pipe: no prompt is shown and echo is left
  // unchanged.
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    std::cerr << prompt << ": " << std::flush;
    termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still echoes the Enter key, so the line after the prompt ends even though the
    // password itself is hidden.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  ssize_t n;
  // Reading one byte at a time consumes nothing past the line. EINTR is retried, while EOF or
  // another error ends the line with what has been read.
  while ((n = ::read(STDIN_FILENO, &c, 1)) == 1 || (n < 0 && errno == EINTR))
    if (n == 1) {
      if (c == '\n') break;
      line.push_back(c);
    }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  return firstLine(line);
}

}  // namespace

std::string readPasswordFile(const std::string& file, const std::string& option, const std::string& prompt) {
  if (file == "-") return readStandardInput(prompt);
  const std::optional<std::string> text = platform::readRegularFile(file, 1 << 16, true);
  if (!text) throw UsageError("--" + option + ": cannot read " + file + " (a readable regular file is needed)");
  struct stat st {};
  // World-readable files are only warned about, not refused; if stat fails, the warning is
  // skipped.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0)
    std::cerr << "kerv-import: note: " << file << " can be read by every user of this machine\n";
  return firstLine(*text);
}

void refusePasswordOption(const Args& args, const std::string& option, const std::string& safe) {
  if (!args.has(option)) return;
  throw UsageError("--" + option +
                   " is not taken: every local user can read a command line (ps). Give the password with " + safe);
}

DbLogin loginOption(const Args& args) {
  refusePasswordOption(args, "password", "--password-file FILE (- reads it from standard input) or KERV_DB_PASSWORD");
  DbLogin l = resolveLogin(args.value("user"), {});
  if (args.has("password-file"))
    l.password = readPasswordFile(args.value("password-file"), "password-file", "Password of the database login");
  return l;
}

}  // namespace kerv::host
