// ridgekit: the kit's command-line tool.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "man_page.h"
#include "reader_command.h"

#ifndef RIDGEKIT_VERSION
// Stands in when the build defines no version. The value has to be a string literal, since Run
// joins it to "ridgekit " by literal concatenation.
#define RIDGEKIT_VERSION "unknown"
#endif

namespace {

using namespace ridgekit::tool;

// CLI11's help with the lower-case "usage:" that the tool's messages use.
class Formatter : public CLI::Formatter {
 public:
  // Only the first "Usage:" is changed; when the base class writes none, its text goes back as it
  // came.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string usage = CLI::Formatter::make_usage(app, name);
    const std::size_t at = usage.find("Usage:");
    if (at != std::string::npos) usage.replace(at, 6, "usage:");
    return usage;
  }
  // The command list shows how each command is called, then what it does.
  std::string make_subcommand(const CLI::App* sub) const override {
    // Keyed by the name a command is registered under, so a renamed command needs its key changed
    // too. A command without an entry, such as the nested "copy", is shown by its name alone.
    static const std::map<std::string, std::string> kSynopsis = {
        {"convert", "IMAGE -o FILE [--dpi N] [--contrast MODE]"},
        {"extract",
         "IMAGE... [--json] [--code FILE] [--xyt FILE] [--overlay PNG] [--iso FILE]\n"
         "          [--ansi FILE] [--out-dir DIR] [--dpi N] [--contrast MODE]"},
        {"enroll", "IMAGE... -o FILE"},
        {"match", "PROBE ENROLLED... [--level N]"},
        {"identify", "PROBE --db FILE|URL [--name NAME] [--level N]"},
        {"import", "TEMPLATE -o CODE"},
        {"eval", "DIR [--json FILE] [--plots DIR] [--jobs N] [--dpi N] [--contrast MODE]"},
        {"store", "copy SOURCE DEST [--replace] [--json]"},
        {"reader",
         "--list | [--device N] [--out FILE] [--once [--timeout S]] [--hold MS]\n"
         "          [--dpi N] [--contrast MODE]"},
        {"help", "[COMMAND]"},
    };
    const auto synopsis = kSynopsis.find(sub->get_name());
    // The manual page reads this text back: it cuts the synopsis where the description begins and
    // drops the name from its front. Name, synopsis and description must therefore keep this
    // order.
    return "  " + sub->get_name() + (synopsis == kSynopsis.end() ? "" : " " + synopsis->second) +
           "\n      " + sub->get_description() + "\n";
  }
};

// A parse error in one line: unknown options and surplus operands named as
// the tool always named them.
std::string ParseMessage(const CLI::ParseError& e) {
  // CLI11 tells the kinds of error apart by exception type, the details only by wording, so the
  // rest of this function searches the text. A wording it does not recognise falls through and is
  // passed on nearly as it is.
  std::string text = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const std::size_t colon = text.find(": ");
    std::string first = colon == std::string::npos ? text : text.substr(colon + 2);
    // Surplus arguments are listed with blanks between them; only the first is reported. "...:
    // --foo bar" gives "unknown option --foo", while a lone "-" counts as an operand.
    first = first.substr(0, first.find(' '));
    return (first.size() > 1 && first[0] == '-' ? "unknown option " : "unexpected operand ") +
           first;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // "--output: 1 required FILE missing"
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos && text.find(" missing") != std::string::npos) {
      // The value name in CLI11's text decides the wording: a missing FILE, CODE or DIR is called
      // a file name, a missing N just a value.
      const bool file = text.find("FILE") != std::string::npos ||
                        text.find("CODE") != std::string::npos ||
                        text.find("DIR") != std::string::npos;
      return text.substr(0, colon) +
             (file ? ": the file name is missing" : ": the value is missing");
    }
  }
  const std::size_t wants = text.find(": wants ");
  if (wants != std::string::npos) text.erase(wants, 1);  // "--dpi wants a resolution ..."
  // Line breaks become blanks, so that the message stays on one line.
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// Searches the raw arguments, because after a failed parse the command's own flag may not have
// been set yet.
bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--json")) return true;
  return false;
}

int Run(int argc, char** argv) {
  CLI::App app(
      "ridgekit: fingerprint extraction, enrollment, matching and evaluation from the "
      "command line.",
      "ridgekit");
  // Set before the commands are added: a CLI11 subcommand copies its parent's formatter when it is
  // created.
  app.formatter(std::make_shared<Formatter>());
  app.set_version_flag("--version", "ridgekit " RIDGEKIT_VERSION);
  app.footer(
      "Exit status: 0 success (a match, a code), 1 no match or no code, 2 an error.\n"
      "'ridgekit help COMMAND' or 'ridgekit COMMAND --help' describes a command.");

  // A braced list is evaluated from left to right, so this is also the order in which the commands
  // are registered and listed.
  std::vector<Command> commands = {
      AddConvertCommand(app),  AddExtractCommand(app), AddEnrollCommand(app), AddMatchCommand(app),
      AddIdentifyCommand(app), AddImportCommand(app),  AddEvalCommand(app),
      AddStoreCommand(app),    ridgekit::reader::AddReaderCommand(app),
  };
  // Registered only to be listed: it has no entry in commands, and "help" as the first argument is
  // answered below.
  app.add_subcommand("help", "describe a command: ridgekit help COMMAND");
  // "ridgekit --man" writes the manual page from the commands above (the
  // build installs it as ridgekit(1)); it is left out of --help.
  if (argc == 2 && !std::strcmp(argv[1], "--man")) {
    std::fputs(ManPage(app, RIDGEKIT_VERSION).c_str(), stdout);
    return kExitOk;
  }
  // "help COMMAND" is answered before parsing: the parser would take the
  // topic for the command it names.
  if (argc >= 2 && !std::strcmp(argv[1], "help")) {
    if (argc == 2) {
      std::fputs(app.help().c_str(), stdout);
      return kExitOk;
    }
    for (const Command& command : commands)
      if (command.app->get_name() == argv[2]) {
        // The argument is put before the command's name, so the usage line starts with "ridgekit
        // match" and not with "match".
        std::fputs(command.app->help("ridgekit").c_str(), stdout);
        return kExitOk;
      }
    std::fprintf(stderr, "ridgekit help: unknown command '%s'\n", argv[2]);
    return kExitError;
  }

  try {
    // The help and version requests are exceptions derived from ParseError. Their handlers must
    // stay ahead of that one, or "--help" would be reported as an error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Empty when parsing failed before any command was recognised; the message then comes from the
    // tool itself, not from a command.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string name = chosen.empty() ? "" : chosen.back()->get_name();
    const std::string message = ParseMessage(e) + " (see 'ridgekit help " + name + "')";
    // eval is left out because its --json takes a file name and does not ask for a report in JSON.
    if (!name.empty() && name != "eval" && WantsJson(argc, argv))
      PrintJson(Json{{"command", name}, {"status", kExitError}, {"error", ParseMessage(e)}});
    if (name.empty()) {
      std::string text = ParseMessage(e);
      // 19 is the length of "unexpected operand ". With no command chosen, a surplus operand is a
      // mistyped command: "ridgekit foo" gives "unknown command 'foo'".
      if (text.rfind("unexpected operand ", 0) == 0)
        text = "unknown command '" + text.substr(19) + "' (see 'ridgekit --help')";
      std::fprintf(stderr, "ridgekit: %s\n", text.c_str());
      return kExitError;
    }
    return Fail(name, message);
  }

  // Commands run only after the whole line has parsed, so their options are complete. At most one
  // runs, the first in list order that was parsed.
  for (const Command& command : commands)
    if (command.app->parsed()) return command.run();
  // Reached when the line parses but names no command, as with "ridgekit" alone. The help goes to
  // stderr with an error status, so a script does not take it for output.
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
