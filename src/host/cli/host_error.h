#pragma once
// The error the host program reports to its user: one line of UTF-8 text,
// never holding a password.

#include <stdexcept>
#include <string>

namespace kerv::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

/// A text for the terminal: UTF-8 stays as it is, anything else is taken as
/// CP1250 (texts from the databases) and converted. Line breaks (CR LF, CR, LF)
/// become one LF, or a blank without `keepLineBreaks`; a tab becomes a blank; any
/// other control character (C0, DEL, C1) becomes U+FFFD, so that a text never
/// carries an escape sequence to the terminal.
std::string terminalText(std::string_view text, bool keepLineBreaks = true);

}  // namespace kerv::host
