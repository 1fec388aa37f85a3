#pragma once
// The commands of kerv-import; main.cpp lists them and dispatches.

#include "host/cli.h"

namespace kerv::host {

extern const Command kCreateCrmCommand;
extern const Command kCreateSourceCommand;
extern const Command kGenerateCommand;
extern const Command kAddConfigCommand;

}  // namespace kerv::host
