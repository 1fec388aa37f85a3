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
/// CP1250 (texts from the databases) and converted.
std::string terminalText(std::string_view text);

}  // namespace kerv::host
