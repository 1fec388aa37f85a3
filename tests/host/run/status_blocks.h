#pragma once
// What `kerv-import status` printed, by configuration: its row and the lines
// below it (those that start with four blanks), each line at most 80 characters.

#include "host/run/run_summary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>

namespace kerv::host::test_run {

inline std::map<int, std::string> statusBlocks(const std::string& output) {
  std::map<int, std::string> blocks;
  int current = 0;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find('/') == std::string::npos) {
      EXPECT_LE(displayWidth(line), 80u) << line;  // a path may be longer than any terminal
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && first < 4 && std::isdigit(static_cast<unsigned char>(line[first])))
      current = std::stoi(line.substr(first));
    if (current) blocks[current] += line + "\n";
  }
  return blocks;
}

}  // namespace kerv::host::test_run
