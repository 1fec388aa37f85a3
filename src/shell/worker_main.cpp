// kerv-import-worker: started by a host with the switches of its command line,
// driven by the host's messages.
#include "phases/registry.h"
#include "shell/worker.h"

int main(int argc, char** argv) {
  kerv::engine::TRejestrFaz registry;
  kerv::phases::ZarejestrujFazy(registry);
  return kerv::shell::workerMain(argc, argv, registry);
}
