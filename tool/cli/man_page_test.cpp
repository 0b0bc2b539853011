// ridgekit(1): the page written by "ridgekit --man" lists every command and
// option that the tool's own --help lists, and the generator writes nested
// commands, option groups and awkward texts as valid roff.
#include "cli/man_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tool_runner.h"
#include "testing/working_dir.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

// The roff of a page as text: escapes undone, so that names and
// descriptions can be compared with what --help prints.
std::string PlainText(std::string roff) {
  const std::pair<const char*, const char*> escapes[] = {
      {"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}};
  for (const auto& [from, to] : escapes)
    for (std::size_t at = roff.find(from); at != std::string::npos; at = roff.find(from, at))
      roff.replace(at, std::string(from).size(), to);
  return roff;
}

// The section of the page that describes one command: from its ".SS" line
// to the next section.
std::string CommandSection(const std::string& page, const std::string& path) {
  // A heading is the command's path, then its synopsis when it has one
  // ("SUBCOMMAND" for a command whose subcommands have sections of their
  // own); a heading that is the path alone wins over one that merely starts
  // with it.
  const std::string heading = ".SS \"" + path;
  std::size_t at = page.find(heading + "\"\n");
  for (std::size_t from = page.find(heading); at == std::string::npos && from != std::string::npos;
       from = page.find(heading, from + 1)) {
    if (page[from + heading.size()] == ' ') at = from;
  }
  if (at == std::string::npos) return "";
  const std::size_t end = page.find("\n.S", at + 1);
  return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// True when name stands in text as a word of its own: at a line's start or
// after a blank, and not followed by more of a name.
bool HasName(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool start = at == 0 || text[at - 1] == '\n' || text[at - 1] == ' ';
    const std::size_t end = at + name.size();
    const bool whole = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) ||
                                               text[end] == '-' || text[end] == '_');
    if (start && whole) return true;
  }
  return false;
}

struct HelpListing {
  std::vector<std::string> commands;         // names in the command list
  std::map<std::string, std::string> calls;  // each command's synopsis in that list
  std::vector<std::string> options;          // every -x and --name
  std::vector<std::vector<std::string>> optionNames;  // each option's names
  std::vector<std::string> descriptions;     // the option and operand texts
  std::vector<std::string> positionals;      // operand names
  std::string usage;                         // the usage lines
};

// What one --help page lists, section by section.
HelpListing ReadHelp(const std::string& help) {
  HelpListing listing;
  std::istringstream in(help);
  std::string section;
  const std::regex header(R"(^([A-Z][A-Za-z ]*):\s*$)");
  const std::regex command(R"(^  ([a-z][a-z0-9-]*)(\s|$))");
  const std::regex option(R"(^\s+(-[A-Za-z0-9](?:,--[a-z0-9-]+)*|--[a-z0-9-]+(?:,--[a-z0-9-]+)*)(.*)$)");
  const std::regex positional(R"(^\s+([A-Za-z][A-Za-z0-9_-]*)\s.*?\s{2,}(\S.*)$)");
  const std::regex usage(R"(^(usage: |       )\S.*$)");
  const std::regex continued(R"(^ {10}\S.*$)");  // a synopsis's next line
  bool inSynopsis = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      section = m[1];
      continue;
    }
    if (section.empty() && std::regex_match(line, usage)) listing.usage += line + "\n";
    if (section == "Subcommands" && std::regex_search(line, m, command)) {
      listing.commands.push_back(m[1]);
      listing.calls[m[1]] = line;
      inSynopsis = true;
    } else if (section == "Subcommands" && inSynopsis && std::regex_match(line, continued)) {
      listing.calls[listing.commands.back()] += line;
    } else if (section == "Subcommands") {
      inSynopsis = false;
    } else if (section == "Options" && std::regex_match(line, m, option)) {
      std::stringstream names(m[1].str());
      listing.optionNames.emplace_back();
      for (std::string name; std::getline(names, name, ',');) {
        listing.options.push_back(name);
        listing.optionNames.back().push_back(name);
      }
      // The description is what follows the name column.
      const std::string rest = m[2];
      const std::size_t gap = rest.find("  ");
      if (gap != std::string::npos) {
        const std::size_t text = rest.find_first_not_of(' ', gap);
        if (text != std::string::npos) listing.descriptions.push_back(rest.substr(text));
      }
    } else if (section == "Positionals" && std::regex_match(line, m, positional)) {
      listing.positionals.push_back(m[1]);
      listing.descriptions.push_back(m[2]);
    }
  }
  return listing;
}

// Every command the tool's --help lists (subcommands of subcommands too,
// as "store copy"), each with its own --help, checked against the page.
TEST(ManPage, ListsEveryCommandAndOptionOfTheHelp) {
  ridgekit::testing::ScopedWorkingDir dir;
  const auto man = RunTool("--man");
  ASSERT_EQ(man.status, 0) << man.err;
  const std::string page = man.out;
  ASSERT_EQ(page.rfind(".\\\"", 0), 0u);
  EXPECT_NE(page.find(".TH RIDGEKIT 1 "), std::string::npos);

  const auto top = RunTool("--help");
  ASSERT_EQ(top.status, 0);
  const HelpListing topListing = ReadHelp(top.out);
  ASSERT_FALSE(topListing.commands.empty()) << "no command list in:\n" << top.out;
  for (const std::string& option : topListing.options)
    EXPECT_TRUE(HasName(PlainText(page), option)) << option;

  std::vector<std::string> paths(topListing.commands.begin(), topListing.commands.end());
  std::size_t checkedOptions = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    SCOPED_TRACE("ridgekit " + path);
    const std::string section = CommandSection(page, "ridgekit " + path);
    ASSERT_FALSE(section.empty()) << "the page has no section for ridgekit " << path;
    const std::string text = PlainText(section);
    const auto help = RunTool(path + " --help");
    ASSERT_EQ(help.status, 0) << help.err;
    const HelpListing listing = ReadHelp(help.out);
    for (const std::string& option : listing.options) {
      EXPECT_TRUE(HasName(text, option)) << option << " in:\n" << section;
      ++checkedOptions;
    }
    for (const std::string& name : listing.positionals)
      EXPECT_TRUE(HasName(text, name)) << name << " in:\n" << section;
    for (const std::string& description : listing.descriptions)
      EXPECT_NE(text.find(description), std::string::npos) << description << " in:\n" << section;
    for (const std::string& sub : listing.commands) paths.push_back(path + " " + sub);
  }
  EXPECT_GT(checkedOptions, 0u) << "no command's --help listed an option";
}

// True when a synopsis calls the option by one of its names: a word of its
// own, or the first word in brackets or after a '|' ("[--level N]", "| --top K").
bool CallsOption(const std::string& synopsis, const std::vector<std::string>& names) {
  const std::regex word(R"(-[A-Za-z0-9]|--[a-z0-9-]+)");
  for (auto at = std::sregex_iterator(synopsis.begin(), synopsis.end(), word);
       at != std::sregex_iterator(); ++at) {
    const std::size_t begin = static_cast<std::size_t>(at->position());
    const std::size_t end = begin + at->str().size();
    const bool starts = begin == 0 || std::strchr(" [|\n", synopsis[begin - 1]);
    const bool whole = end == synopsis.size() || std::strchr(" ]\n", synopsis[end]);
    if (starts && whole && std::find(names.begin(), names.end(), at->str()) != names.end())
      return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Every page of the help is true to the command it describes: "ridgekit help
// PATH" is "ridgekit PATH --help", the usage and each command's synopsis in
// its parent's list name all its options, and its exit statuses are its own.
TEST(HelpPages, EachPageIsTheCommandsOwnAndNamesAllItsOptions) {
  ridgekit::testing::ScopedWorkingDir dir;
  const auto top = RunTool("--help");
  ASSERT_EQ(top.status, 0);
  const HelpListing topListing = ReadHelp(top.out);
  for (const std::vector<std::string>& names : topListing.optionNames)
    EXPECT_TRUE(CallsOption(topListing.usage, names)) << Joined(names) << " in:\n" << top.out;
  const std::string topFooter = top.out.substr(top.out.find("\nExit status"));
  EXPECT_EQ(RunTool("help").out, top.out);

  std::vector<std::pair<std::string, HelpListing>> parents = {{"", topListing}};
  for (std::size_t i = 0; i < parents.size(); ++i) {
    const auto [parent, listing] = parents[i];
    for (const std::string& name : listing.commands) {
      const std::string path = parent.empty() ? name : parent + " " + name;
      SCOPED_TRACE("ridgekit " + path);
      const auto help = RunTool(path + " --help");
      EXPECT_EQ(help.status, 0) << help.err;
      const auto asked = RunTool("help " + path);
      EXPECT_EQ(asked.status, 0) << asked.err;
      EXPECT_EQ(asked.out, help.out);
      EXPECT_NE(help.out.find("usage: ridgekit " + path), std::string::npos) << help.out;
      EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
      EXPECT_EQ(help.out.find(topFooter), std::string::npos) << help.out;
      const HelpListing own = ReadHelp(help.out);
      for (const std::vector<std::string>& names : own.optionNames) {
        if (names.back() == "--help") continue;
        EXPECT_TRUE(CallsOption(listing.calls.at(name), names))
            << Joined(names) << " in:\n" << listing.calls.at(name);
      }
      if (!own.commands.empty()) parents.push_back({path, own});
    }
  }
  EXPECT_EQ(RunTool("help --help").out, RunTool("help help").out);
  const auto unknown = RunTool("help store frobnicate");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'store frobnicate'"), std::string::npos)
      << unknown.err;
}

// A small app with what the tool's commands may bring: a subcommand of a
// subcommand, an option group, hidden options and commands, and texts that
// roff would misread (a leading dot, a backslash, options inside prose).
TEST(ManPage, WritesNestedCommandsGroupsAndAwkwardTexts) {
  CLI::App app("demo: does things to records.", "demo");
  app.set_version_flag("--version", "demo 1");
  app.footer("Exit status: 0 done, 2 an error.");
  CLI::App* store = app.add_subcommand("store", "work on the record store");
  CLI::App* copy = store->add_subcommand("copy", "copy every record to URL");
  std::string url, hidden;
  int level = 1;
  bool dry = false;
  copy->add_option("url", url, ".pgpass is read for the password")->required();
  copy->add_option("-l,--level", level, "a back\\slash and --dry-run in the text");
  copy->add_option("--internal", hidden, "not for users")->group("");
  copy->add_option_group("checks", "what to check")->add_flag("--dry-run", dry, "only show it");
  app.add_subcommand("secret", "a hidden command")->group("");

  const std::string page = ManPage(app, "1.0");
  EXPECT_NE(page.find(".TH DEMO 1 \"\" \"demo 1.0\""), std::string::npos) << page;
  EXPECT_NE(page.find(".SH NAME\ndemo \\- does things to records\n"), std::string::npos) << page;
  const std::string section = CommandSection(page, "demo store copy");
  ASSERT_FALSE(section.empty()) << page;
  EXPECT_FALSE(CommandSection(page, "demo store").empty()) << page;
  EXPECT_NE(section.find("\\&.pgpass is read"), std::string::npos) << section;
  EXPECT_NE(section.find("\\fB\\-l, \\-\\-level\\fR"), std::string::npos) << section;
  EXPECT_NE(section.find("a back\\eslash and \\-\\-dry\\-run in the text"), std::string::npos)
      << section;
  EXPECT_NE(section.find("\\fB\\-\\-dry\\-run\\fR"), std::string::npos) << section;
  EXPECT_NE(page.find("\\-\\-version"), std::string::npos) << page;
  EXPECT_NE(page.find("Exit status: 0 done, 2 an error."), std::string::npos) << page;
  EXPECT_EQ(page.find("internal"), std::string::npos) << page;
  EXPECT_EQ(page.find("secret"), std::string::npos) << page;
  // No line of roff starts with a character roff would take for a request.
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '.') {
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(^\.(\\".*|[A-Za-z]{1,2}( .*)?)$)"))) << line;
    }
  }
}

TEST(ManPage, RoffTextEscapesWhatRoffWouldMisread) {
  const std::pair<std::string, std::string> cases[] = {
      {"--out-dir DIR", "\\-\\-out\\-dir DIR"},
      {"a well-known -o value", "a well-known \\-o value"},
      {"(--json) and [-x]", "(\\-\\-json) and [\\-x]"},
      {".hidden", "\\&.hidden"},
      {"'quoted'", "\\&'quoted'"},
      {"C:\\path", "C:\\epath"},
      {"score 0..100000", "score 0..100000"},
  };
  for (const auto& [text, roff] : cases) EXPECT_EQ(RoffText(text), roff) << text;
}

}  // namespace
}  // namespace ridgekit::tool
