#pragma once
// The host's end of a worker's record channel in a test: a pipe whose write
// end the run's report gets, and the lines written to it so far, as fields.

#include "engine/record_format.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kerv::test {

class RecordChannel {
 public:
  RecordChannel() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_ = fds[0];
    write_ = fds[1];
  }
  ~RecordChannel() {
    ::close(read_);
    ::close(write_);
  }
  RecordChannel(const RecordChannel&) = delete;
  RecordChannel& operator=(const RecordChannel&) = delete;

  /// The descriptor for TRaportRekordow::UstawKanal.
  int fd() const { return write_; }

  /// The lines written since the last call, each as its fields.
  std::vector<std::vector<std::string>> lines() {
    char buf[4096];
    for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) pending_.append(buf, static_cast<std::size_t>(n));
    std::vector<std::vector<std::string>> out;
    std::size_t start = 0;
    for (std::size_t eol; (eol = pending_.find('\n', start)) != std::string::npos; start = eol + 1)
      out.push_back(engine::PolaRekordu(std::string_view(pending_).substr(start, eol - start)));
    pending_.erase(0, start);
    return out;
  }

 private:
  int read_ = -1, write_ = -1;
  std::string pending_;
};

}  // namespace kerv::test
