// kerv-import-worker: started by a host with the switches of its command line,
// driven by the host's messages.
#include "shell/worker.h"

int main(int argc, char** argv) { return kerv::shell::workerMain(argc, argv); }
