#pragma once
// The commands of kerv-import; main.cpp lists them and dispatches.

#include "host/cli/cli.h"

namespace kerv::host {

extern const Command kCreateCrmCommand;
extern const Command kCreateSourceCommand;
extern const Command kGenerateCommand;
extern const Command kAddConfigCommand;
extern const Command kConfigCommand;
extern const Command kRunCommand;
extern const Command kDemoCommand;
extern const Command kScheduleCommand;
extern const Command kStatusCommand;
extern const Command kUnlockCommand;

}  // namespace kerv::host
