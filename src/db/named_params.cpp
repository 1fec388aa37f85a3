#include "db/named_params.h"

namespace kerv::db {

namespace {
bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool namePart(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
}  // namespace

NamedSql parseNamedParams(std::string_view s) {
  NamedSql out;
  out.sql.reserve(s.size());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      // A quoted text ends at the next lone quote of the same kind; doubled quotes stay inside.
      std::size_t j = i + 1;
      while (j < n) {
        if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = j < n ? j + 1 : n;
      out.sql.append(s.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      std::size_t j = s.find('\n', i);
      j = j == std::string_view::npos ? n : j;
      out.sql.append(s.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t j = s.find("*/", i + 2);
      j = j == std::string_view::npos ? n : j + 2;
      out.sql.append(s.substr(i, j - i));
      i = j;
    } else if (c == ':' && i + 1 < n && nameStart(s[i + 1])) {
      std::size_t j = i + 1;
      while (j < n && namePart(s[j])) ++j;
      std::string name(s.substr(i + 1, j - i - 1));
      for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      out.names.push_back(std::move(name));
      out.sql.push_back('?');
      i = j;
    } else {
      out.sql.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace kerv::db
