#include "db/script.h"

#include "db/attachment.h"
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"

#include <cctype>

namespace kerv::db {

namespace {

bool startsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return s.size() == word.size() || !std::isalnum(static_cast<unsigned char>(s[word.size()]));
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<std::string> splitScript(std::string_view s) {
  std::vector<std::string> out;
  std::string term = ";";
  std::string cur;
  std::size_t i = 0, n = s.size();
  auto flush = [&] {
    std::string t = trim(cur);
    cur.clear();
    if (t.empty()) return;
    if (startsWithWord(t, "SET")) {
      std::string rest = trim(std::string_view(t).substr(3));
      if (startsWithWord(rest, "TERM")) {
        term = trim(std::string_view(rest).substr(4));
        if (term.empty()) throw DbError("SET TERM without a terminator");
        return;
      }
    }
    out.push_back(std::move(t));
  };
  while (i < n) {
    char c = s[i];
    if (c == '\'' || c == '"') {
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
      cur.append(s.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      std::size_t j = s.find('\n', i);
      i = j == std::string_view::npos ? n : j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t j = s.find("*/", i + 2);
      i = j == std::string_view::npos ? n : j + 2;
      cur.push_back(' ');
    } else if (s.compare(i, term.size(), term) == 0) {
      i += term.size();
      // "SET TERM x y" ends with the old terminator y; the new one applies after it.
      flush();
    } else {
      cur.push_back(c);
      ++i;
    }
  }
  flush();
  return out;
}

void runScript(Attachment& db, std::string_view script) {
  Transaction tr(db, TransactionOptions::clientDefault());
  for (const std::string& stmt : splitScript(script)) {
    if (startsWithWord(stmt, "COMMIT")) {
      CommitTransakcji(tr);
      continue;
    }
    Firebird::ITransaction* t = tr.handle();
    Status st;
    db.handle()->execute(st.get(), t, static_cast<unsigned>(stmt.size()), stmt.c_str(), db.dialect(), nullptr,
                         nullptr, nullptr, nullptr);
    st.check(stmt);
    // Metadata changes must be committed before later statements can use them.
    tr.commit();
  }
  CommitTransakcji(tr);
}

}  // namespace kerv::db
