#pragma once
// The schema scripts of the development databases, built into the program:
// (file name, script text) pairs in file-name order, text as CP1250 bytes.

#include <string_view>
#include <vector>

namespace kerv::schema {

struct Script {
  std::string_view name;
  std::string_view text;
};

/// The CRM database (dialect 1).
const std::vector<Script>& crmScripts();
/// The source ERP database (dialect 3).
const std::vector<Script>& sourceScripts();
/// The source's configuration database (dialect 3).
const std::vector<Script>& configScripts();

}  // namespace kerv::schema
