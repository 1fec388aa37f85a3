// The command lines of kerv-import: mistakes are usage errors (exit 2) with a
// message naming them.
#include "host/cli/cli.h"

#include "host/cli/commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kerv::host {
namespace {

// Each case runs one command on bad arguments and expects three things: the kExitUsage code, the
// case's message somewhere in the error stream, and a hint naming "kerv-import <command> --help"
// for that same command.
TEST(CommandLine, MistakesAreUsageErrors) {
  struct Case {
    const Command* command;
    std::vector<std::string> args;
    const char* message;
  };
  // A message is matched as a substring, so a case such as "--config needs positive configuration
  // ids" also passes when the error goes on to quote the rejected text.
  const Case cases[] = {
      {&kCreateCrmCommand, {}, "missing the CRM database"},
      {&kCreateCrmCommand, {"a.fdb", "b.fdb"}, "unexpected argument b.fdb"},
      {&kCreateSourceCommand, {"a.fdb", "--config-db"}, "option --config-db needs a value"},
      {&kCreateSourceCommand, {"a.fdb", "--config-db", "a.fdb"}, "another database than the source"},
      {&kGenerateCommand, {"a.fdb"}, "missing --scale"},
      {&kGenerateCommand, {"a.fdb", "--scale", "0"}, "--scale must be above 0"},
      {&kGenerateCommand, {"a.fdb", "--scale", "1", "--seed", "x"}, "--seed needs a whole number"},
      {&kGenerateCommand, {"a.fdb", "--scale", "1", "--end-date", "June"}, "--end-date needs a date"},
      {&kGenerateCommand, {"a.fdb", "--scale", "1", "--scale", "2"}, "--scale given twice"},
      {&kGenerateCommand, {"a.fdb", "-x"}, "unknown option -x"},
      {&kScheduleCommand, {}, "missing the CRM database"},
      {&kScheduleCommand, {"a.fdb", "--config", "1,x"}, "--config needs positive configuration ids, not '1,x'"},
      {&kScheduleCommand, {"a.fdb", "--config", "0"}, "--config needs positive configuration ids"},
      {&kScheduleCommand, {"a.fdb", "--once=1"}, "option --once takes no value"},
      {&kStatusCommand, {"a.fdb", "b.fdb"}, "unexpected argument b.fdb"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // The case's message is streamed as the failure note so a failing exit-code check shows which
    // case broke.
    EXPECT_EQ(c.command->run(c.args, out, err), kExitUsage) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(std::string("kerv-import ") + c.command->name + " --help"), std::string::npos);
  }
}

// A source file that is absent is not a usage error: the arguments parse, so the command gets as
// far as the database and reports kExitFailed with the full path.
TEST(CommandLine, GenerateNeedsAnExistingSource) {
  std::ostringstream out, err;
  EXPECT_EQ(kGenerateCommand.run({"/tmp/kerv-no-such-source.fdb", "--scale", "1"}, out, err), kExitFailed);
  EXPECT_NE(err.str().find("the database does not exist: /tmp/kerv-no-such-source.fdb"), std::string::npos) << err.str();
}

// "--set" is given once as a separate value and once as "--set=B=2", and both are collected in
// order; "--" ends option parsing, so "--literal" after it becomes a positional argument.
TEST(Args, ValuesInBothFormsAndRepeated) {
  Args a({"db", "--set", "A=1", "--set=B=2", "--flag", "--", "--literal"},
         {{"set", true, true}, {"flag", false}});
  EXPECT_EQ(a.positional(), (std::vector<std::string>{"db", "--literal"}));
  EXPECT_EQ(a.values("set"), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(a.has("flag"));
  // A value attached to an option declared without one is rejected while Args is being built, not
  // when it is queried.
  EXPECT_THROW(Args({"--flag=1"}, {{"flag", false}}), UsageError);
}

}  // namespace
}  // namespace kerv::host
