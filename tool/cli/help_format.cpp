/*
 * Words the tool's help pages and parse errors on top of CLI11. HelpFormatter changes the usage
 * line and the command list that CLI11 puts into a page, and AnswerHelpCommand() walks down the
 * subcommands word by word to choose the page to print. AnswerParseError() has ParseMessage()
 * reduce the exception to one line, then reports it through PrintJson() and Fail(), so it follows
 * the same report stream and exit status as a command's own failure.
 */
#include "cli/help_format.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cli/command.h"

namespace ridgekit::tool {

namespace {

// A parse error in one line: unknown options and surplus operands named as
// the tool always named them.
std::string ParseMessage(const CLI::ParseError& e) {
  std::string text = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // CLI11 lists the surplus arguments after the colon; only the first is named. A lone "-"
    // counts as an operand, hence the size test.
    const std::size_t colon = text.find(": ");
    std::string first = colon == std::string::npos ? text : text.substr(colon + 2);
    first = first.substr(0, first.find(' '));
    return (first.size() > 1 && first[0] == '-' ? "unknown option " : "unexpected operand ") +
           first;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // "--output: 1 required FILE missing"
    const std::size_t colon = text.find(": ");
    // Other count mismatches, such as too many values, lack " missing" and fall through to the
    // general wording below.
    if (colon != std::string::npos && text.find(" missing") != std::string::npos) {
      // The option's type name, which CLI11 puts into the text, picks the wording: "--dpi: 1
      // required N missing" becomes "--dpi: the value is missing".
      const bool file = text.find("FILE") != std::string::npos ||
                        text.find("CODE") != std::string::npos ||
                        text.find("DIR") != std::string::npos;
      return text.substr(0, colon) +
             (file ? ": the file name is missing" : ": the value is missing");
    }
  }
  // This relies on NumberIn() starting its message with "wants"; CLI11 puts the option's name and
  // a colon before it.
  const std::size_t wants = text.find(": wants ");
  if (wants != std::string::npos) text.erase(wants, 1);  // "--dpi wants a resolution ..."
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The subcommand of command named name that the help lists, or null.
const CLI::App* ShownSubcommand(const CLI::App& command, const std::string& name) {
  // The empty filter makes CLI11 return all declared subcommands, not just those parsed. An empty
  // group marks one hidden from the help.
  for (const CLI::App* sub : command.get_subcommands({}))
    if (sub->get_name() == name && !sub->get_group().empty()) return sub;
  return nullptr;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Looks at the raw arguments because the parse has failed, so the command's own --json flag may
// not have been set. Only the exact word counts.
bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--json")) return true;
  return false;
}

}  // namespace

// CLI11's help with the lower-case "usage:" that the tool's messages use;
// the tool's own usage names each of its options, as its manual page does.
std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  // Only the tool itself has no parent. Its option lines are indented by seven blanks, the width
  // of "usage: ", so that the names line up.
  if (!app->get_parent()) {
    std::string usage = "usage: " + name + " COMMAND [ARGUMENTS...]\n";
    for (const CLI::Option* opt :
         app->get_options([](const CLI::Option* o) { return !o->get_group().empty(); }))
      usage += "       " + name + " " + opt->get_name() + "\n";
    return usage;
  }
  std::string usage = CLI::Formatter::make_usage(app, name);
  const std::size_t at = usage.find("Usage:");
  if (at != std::string::npos) usage.replace(at, 6, "usage:");
  return usage;
}

// The command list shows how each command is called, then what it does.
std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  // Keyed by the bare name, so "copy" under "store" has an entry of its own beside the top-level
  // commands. A command added without an entry is still listed, but with its name and description
  // alone.
  static const std::map<std::string, std::string> kSynopsis = {
      {"convert", "IMAGE -o FILE [--dpi N] [--contrast MODE] [--json]"},
      {"extract",
       "IMAGE... [--json] [--code FILE] [--xyt FILE] [--overlay PNG] [--iso FILE]\n"
       "          [--ansi FILE] [--template FILE] [--out-dir DIR] [--dpi N] [--contrast MODE]"},
      {"enroll", "IMAGE... [-o FILE] [--template FILE] [--dpi N] [--contrast MODE] [--json]"},
      {"match",
       "PROBE ENROLLED... [--level N] [--matcher codes|templates] [--dpi N]\n"
       "          [--contrast MODE] [--json]"},
      {"identify",
       "PROBE... --db FILE|URL [--name NAME] [--level N] [--best | --top K]\n"
       "          [--threads N] [--matcher codes|templates] [--stats] [--dpi N]\n"
       "          [--contrast MODE] [--json]"},
      {"import", "TEMPLATE [-o CODE] [--template FILE] [--json]"},
      {"eval",
       "DIR [--json FILE] [--plots DIR] [--jobs N] [--name TEXT] [--check-levels]\n"
       "          [--matcher codes|templates|both] [--probes DIR] [--dpi N] [--contrast MODE]"},
      {"store", "copy SOURCE DEST [--replace] [--renumber] [--json]"},
      {"copy", "SOURCE DEST [--replace] [--renumber] [--json]"},
      {"reader",
       "--list | [--device N] [--out FILE] [--once [--timeout S]] [--hold MS]\n"
       "          [--dpi N] [--contrast MODE]"},
      {"help", "[COMMAND [SUBCOMMAND]]"},
  };
  const auto synopsis = kSynopsis.find(sub->get_name());
  // CommandSynopsis() in man_page.cpp reads this text back when this formatter is the app's: it
  // takes what precedes the description and expects the name first, so keep that order.
  return "  " + sub->get_name() + (synopsis == kSynopsis.end() ? "" : " " + synopsis->second) +
         "\n      " + sub->get_description() + "\n";
}

int AnswerHelpCommand(const CLI::App& app, const std::vector<std::string>& words) {
  std::vector<std::string> topic;
  for (const std::string& word : words)
    if (word != "-h" && word != "--help") topic.push_back(word);
  // "ridgekit help --help" asks about help itself.
  if (topic.empty() && !words.empty()) topic.push_back("help");
  const CLI::App* page = &app;
  std::string parents;
  for (const std::string& word : topic) {
    const CLI::App* sub = ShownSubcommand(*page, word);
    if (!sub) {
      std::fprintf(stderr, "ridgekit help: unknown command '%s' (see 'ridgekit --help')\n",
                   Joined(topic).c_str());
      return kExitError;
    }
    // Collects the names above the page, which help() puts before the page's own in the usage. For
    // "store copy" under an app named ridgekit, parents ends as "ridgekit store".
    parents += (parents.empty() ? "" : " ") + page->get_name();
    page = sub;
  }
  std::fputs(page == &app ? app.help().c_str() : page->help(parents).c_str(), stdout);
  return kExitOk;
}

int AnswerParseError(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  // Without a filter CLI11 returns the subcommands parsed so far. The list is empty when the error
  // came before a command was recognised.
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const std::string name = chosen.empty() ? "" : chosen.back()->get_name();
  const std::string message = ParseMessage(e) + " (see 'ridgekit help " + name + "')";
  // eval is left out because its --json takes a file name instead of asking for a document on the
  // report stream.
  if (!name.empty() && name != "eval" && WantsJson(argc, argv))
    PrintJson(Json{{"command", name}, {"status", kExitError}, {"error", ParseMessage(e)}});
  if (name.empty()) {
    std::string text = ParseMessage(e);
    // With no command chosen, a surplus operand is taken for a mistyped command. The prefix is 19
    // characters long, so "unexpected operand foo" becomes "unknown command 'foo'".
    if (text.rfind("unexpected operand ", 0) == 0)
      text = "unknown command '" + text.substr(19) + "' (see 'ridgekit --help')";
    std::fprintf(stderr, "ridgekit: %s\n", text.c_str());
    return kExitError;
  }
  return Fail(name, message);
}

}  // namespace ridgekit::tool
