// The other process of the cross-process tests of the message windows and
// atoms. Commands:
//   window <caption>        open a window with the test behaviour, print its handle, run until it closes
//   add <text>              add an atom, print its number
//   hold <text>             add an atom, print its number, live until killed
//   add-many <text> <n>     add the text n times with alternating letter case; print the atom, 0 if they
//                           differed; then live until killed (its references last as long as it does)
//   name <atom>             print the atom's text, or "-" when there is none
//   delete <atom>           print 1 when the atom existed, else 0
//   post <handle> <msg>     post the message (wparam 1, lparam 2), print 1 when it was taken, else 0
//   queue <handle> <n>      queue posts of kSequence 0..n-1 (stream 9) and end at once

#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/message_loop.h"
#include "platform/window.h"
#include "window_peer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kerv::platform;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::string arg = argv[2];
  if (command == "window") {
    MessageLoop loop;
    peer::Behaviour behaviour;
    Window window(loop, arg, [&](MessageId m, WParam w, LParam l) { return behaviour(m, w, l); });
    behaviour.attach(window);
    std::printf("%lld\n", static_cast<long long>(window.handle()));
    std::fflush(stdout);
    loop.run(window);
    return 0;
  }
  if (command == "add") {
    std::printf("%u\n", static_cast<unsigned>(globalAddAtom(arg)));
  } else if (command == "hold") {
    std::printf("%u\n", static_cast<unsigned>(globalAddAtom(arg)));
    std::fflush(stdout);
    for (;;) ::pause();
  } else if (command == "add-many" && argc > 3) {
    const int n = std::atoi(argv[3]);
    Atom first = 0;
    bool same = true;
    for (int i = 0; i < n; ++i) {
      const Atom a = globalAddAtom(i % 2 == 0 ? kerv::upperCase(arg) : kerv::lowerCase(arg));
      if (i == 0) first = a;
      same = same && a == first && a != 0;
    }
    std::printf("%u\n", same ? static_cast<unsigned>(first) : 0u);
    std::fflush(stdout);
    for (;;) ::pause();
  } else if (command == "name") {
    const auto name = globalGetAtomName(static_cast<Atom>(std::atoi(arg.c_str())));
    std::printf("%s\n", name ? name->c_str() : "-");
  } else if (command == "post" && argc > 3) {
    const bool taken = postMessage(std::atoll(arg.c_str()), static_cast<MessageId>(std::atoi(argv[3])), 1, 2);
    std::printf("%d\n", taken ? 1 : 0);
  } else if (command == "queue" && argc > 3) {
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) postMessageQueued(std::atoll(arg.c_str()), peer::kSequence, i, 9);
  } else if (command == "delete") {
    std::printf("%d\n", globalDeleteAtom(static_cast<Atom>(std::atoi(arg.c_str()))) ? 1 : 0);
  } else {
    return 2;
  }
  return 0;
}
