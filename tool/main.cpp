// ridgekit: the kit's command-line tool. main only dispatches: each command
// declares its options and runs in its own file (commands/), the help and the
// parse errors speak as cli/help_format.h says.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/help_format.h"
#include "cli/man_page.h"

#ifndef RIDGEKIT_VERSION
// Stands in when the build defines no version. The value has to be a string literal, since Run
// joins it to "ridgekit " by literal concatenation.
#define RIDGEKIT_VERSION "unknown"
#endif

namespace {

using namespace ridgekit::tool;

int Run(int argc, char** argv) {
  CLI::App app(
      "ridgekit: fingerprint extraction, enrollment, matching and evaluation from the "
      "command line.",
      "ridgekit");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", "ridgekit " RIDGEKIT_VERSION);
  app.footer(
      "Exit status: 0 success (a code, an enrolled code, a match); 1 no code, no grade or no\n"
      "match: a picture that was read but gave no code, impressions that gave no grade, a\n"
      "probe that matched nothing (store copy: records skipped or in conflict); 2 an error:\n"
      "bad usage, a file that cannot be read or written, a damaged code, also when other\n"
      "inputs succeeded.\n"
      "'ridgekit help COMMAND' or 'ridgekit COMMAND --help' describes a command and what its\n"
      "exit statuses mean.");

  std::vector<Command> commands = {
      AddConvertCommand(app),  AddExtractCommand(app), AddEnrollCommand(app), AddMatchCommand(app),
      AddIdentifyCommand(app), AddImportCommand(app),  AddEvalCommand(app),
      AddStoreCommand(app),    AddReaderCommand(app),
  };
  CLI::App* help = app.add_subcommand("help", "describe a command: ridgekit help COMMAND");
  help->footer(
      "Prints the help of COMMAND, or of its SUBCOMMAND ('ridgekit help store copy'), as\n"
      "'ridgekit COMMAND [SUBCOMMAND] --help' prints it; without COMMAND the tool's own.\n"
      "Exit status 0, 2 for a command the tool does not have.");
  std::vector<std::string> topic;
  help->add_option("COMMAND", topic, "the command, and the subcommand, to describe");
  // "ridgekit --man" writes the manual page from the commands above (the
  // build installs it as ridgekit(1)); it is left out of --help.
  if (argc == 2 && !std::strcmp(argv[1], "--man")) {
    std::fputs(ManPage(app, RIDGEKIT_VERSION).c_str(), stdout);
    return kExitOk;
  }
  // "help COMMAND" is answered before parsing: the parser would take the
  // topic for the command it names.
  if (argc >= 2 && !std::strcmp(argv[1], "help"))
    return AnswerHelpCommand(app, std::vector<std::string>(argv + 2, argv + argc));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return AnswerParseError(app, e, argc, argv);
  }

  for (const Command& command : commands)
    if (command.app->parsed()) return command.run();
  std::fputs(app.help().c_str(), stderr);
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  // No exception leaves the tool: whatever a command did not expect is one
  // line and status 2.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception and so has to be caught first.
    std::fputs("ridgekit: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ridgekit: unexpected failure: %s\n", e.what());
  } catch (...) {
    std::fputs("ridgekit: unexpected failure\n", stderr);
  }
  return kExitError;
}
