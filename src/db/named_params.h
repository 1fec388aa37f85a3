#pragma once
// Turns ":NAME" parameters into the client's positional "?" markers. Text in
// quotes and comments ("--" to the end of the line, "/* */") is left alone.

#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

struct NamedSql {
  std::string sql;                  ///< with every :NAME replaced by ?
  std::vector<std::string> names;   ///< the name of each ? in order, upper case
};

NamedSql parseNamedParams(std::string_view sql);

}  // namespace kerv::db
