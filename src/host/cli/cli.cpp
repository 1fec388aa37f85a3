/*
 * Splits one command's words into positional arguments and (name, value) option pairs, checked
 * against the command's OptionSpec list, then answers typed lookups over those pairs. An Args is
 * filled once by its constructor and afterwards only read: has, value, values, integer and number
 * all scan given_, which keeps options in the order they were given. guarded wraps a command body
 * and turns each kind of exception it throws into one message on err and an exit code.
 */
#include "host/cli/cli.h"

#include "db/error.h"

#include <charconv>
#include <cstdlib>

namespace kerv::host {

Args::Args(const std::vector<std::string>& words, const std::vector<OptionSpec>& options) {
  bool onlyPositional = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A word is an option only if it starts with "--", has at least one more character and comes
    // before a bare "--". After "--", every word is positional, dashes included.
    if (onlyPositional || w.size() < 3 || w.compare(0, 2, "--") != 0) {
      if (w == "--") {
        onlyPositional = true;
        continue;
      }
      // There are no short options, so "-v" is refused, while a lone "-" is kept as a positional
      // argument.
      if (!onlyPositional && w.size() > 1 && w[0] == '-' && w != "-") throw UsageError("unknown option " + w);
      positional_.push_back(w);
      continue;
    }
    std::string name = w.substr(2), value;
    bool inlineValue = false;
    // "--wait=30" gives name "wait" and value "30"; "--wait=" gives an empty value that still
    // counts as inline.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (const auto& o : options)
      if (o.name == name) spec = &o;
    if (!spec) throw UsageError("unknown option --" + name);
    const auto number = [](const std::string& word) {
      return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    };
    // With "--wait 30", "30" is consumed as the value. With "--wait foo", "foo" stays positional
    // and the value is empty. "-5" is not taken, since only digits count as a number.
    if (spec->takesValue && spec->valueOptional && !inlineValue) {
      if (i + 1 < words.size() && number(words[i + 1])) value = words[++i];
    } else if (spec->takesValue && !inlineValue) {
      if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
      value = words[++i];
    } else if (!spec->takesValue && inlineValue) {
      throw UsageError("option --" + name + " takes no value");
    }
    // has runs before the pair is added, so only a second occurrence is caught; repeatable options
    // simply pile up in given_.
    if (!spec->repeatable && has(name)) throw UsageError("option --" + name + " given twice");
    given_.emplace_back(name, value);
  }
}

void Args::expectPositional(std::size_t count, std::string_view what) const {
  if (positional_.size() < count) throw UsageError("missing " + std::string(what));
  if (positional_.size() > count) throw UsageError("unexpected argument " + positional_[count]);
}

bool Args::has(std::string_view name) const {
  for (const auto& [n, v] : given_)
    if (n == name) return true;
  return false;
}

std::string Args::value(std::string_view name, std::string_view fallback) const {
  // Searching from the end makes the last occurrence win, e.g. "--n 1 --n 2" gives "2".
  for (auto it = given_.rbegin(); it != given_.rend(); ++it)
    if (it->first == name) return it->second;
  return std::string(fallback);
}

std::vector<std::string> Args::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : given_)
    if (n == name) out.push_back(v);
  return out;
}

long long Args::integer(std::string_view name, long long fallback) const {
  if (!has(name)) return fallback;
  std::string v = value(name);
  long long r = 0;
  // from_chars refuses a leading '+' or blank, and an out-of-range value reports an error. The end
  // check rejects trailing text such as "12abc".
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
  if (ec != std::errc() || p != v.data() + v.size())
    throw UsageError("option --" + std::string(name) + " needs a whole number, not '" + v + "'");
  return r;
}

double Args::number(std::string_view name, double fallback) const {
  if (!has(name)) return fallback;
  std::string v = value(name);
  char* end = nullptr;
  double r = std::strtod(v.c_str(), &end);
  // strtod on "" leaves end at the terminating NUL, so *end alone would accept it; the empty check
  // is what rejects "--x=".
  if (v.empty() || !end || *end) throw UsageError("option --" + std::string(name) + " needs a number, not '" + v + "'");
  return r;
}

// UsageError must be caught before HostError, which it derives from. Database and other exception
// texts go through terminalText because they may carry database content; HostError text is printed
// as it is.
int guarded(std::ostream& err, const char* command, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    err << "kerv-import " << command << ": " << e.what() << "\n"
        << "Try 'kerv-import " << command << " --help'.\n";
    return kExitUsage;
  } catch (const HostError& e) {
    err << "kerv-import " << command << ": " << e.what() << "\n";
    return kExitFailed;
  } catch (const db::DbError& e) {
    err << "kerv-import " << command << ": " << terminalText(e.what()) << "\n";
    return kExitFailed;
  } catch (const std::exception& e) {
    err << "kerv-import " << command << ": " << terminalText(e.what()) << "\n";
    return kExitFailed;
  }
}

}  // namespace kerv::host
