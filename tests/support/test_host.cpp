#include "support/test_host.h"

#include "platform/atoms.h"
#include "platform/message_loop.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace kerv::test {

TestHost::TestHost(std::vector<platform::MessageId> textMessages, std::function<void(const HostMessage&)> react)
    : textMessages_(std::move(textMessages)), react_(std::move(react)) {
  std::promise<platform::Handle> ready;
  auto f = ready.get_future();
  thread_ = std::thread([this, &ready] {
    platform::MessageLoop loop;
    platform::Window w(loop, "kerv-test-host", [this](platform::MessageId m, platform::WParam wp, platform::LParam lp) {
      HostMessage h{m, wp, lp, {}};
      if (std::find(textMessages_.begin(), textMessages_.end(), m) != textMessages_.end()) {
        auto atom = static_cast<platform::Atom>(wp);
        h.text = platform::globalGetAtomName(atom).value_or("");
        platform::globalDeleteAtom(atom);
      }
      if (react_) react_(h);
      {
        std::lock_guard<std::mutex> g(mu_);
        got_.push_back(std::move(h));
      }
      cv_.notify_all();
      return platform::LResult{0};
    });
    ready.set_value(w.handle());
    loop.run(w);
  });
  handle_ = f.get();
}

TestHost::~TestHost() {
  platform::closeWindow(handle_);
  thread_.join();
}

std::vector<HostMessage> TestHost::messages() const {
  std::lock_guard<std::mutex> g(mu_);
  return got_;
}

bool TestHost::waitFor(platform::MessageId msg, int timeoutMs) {
  std::unique_lock<std::mutex> g(mu_);
  return cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(got_.begin(), got_.end(), [&](const HostMessage& h) { return h.msg == msg; });
  });
}

}  // namespace kerv::test
