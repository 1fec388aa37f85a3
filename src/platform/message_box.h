#pragma once
// Message boxes without a desktop: one clear line (or a few, for a text with
// line breaks) on standard error.

#include <exception>
#include <string_view>

namespace kerv::platform {

/// Writes "caption: text" (CP1250 in, UTF-8 out) and a line break to standard
/// error in one write, so lines of several threads do not mix. An empty caption
/// writes the text alone.
void messageBox(std::string_view caption, std::string_view text);

/// The standard error box for an exception nobody else handled: the program's
/// name as caption and the exception's message as text.
void showException(const std::exception& error);

}  // namespace kerv::platform
