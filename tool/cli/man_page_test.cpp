// ridgekit(1): the page written by "ridgekit --man" lists every command and
// option that the tool's own --help lists, and the generator writes nested
// commands, option groups and awkward texts as valid roff.
#include "cli/man_page.h"

#include <gtest/gtest.h>

#include <cctype>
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
  // A heading is the command's path, then its synopsis when it has one. A
  // parent's synopsis may begin with its subcommand's name ("ridgekit store
  // copy SOURCE DEST" heads the section of "store"), so a heading that is
  // the path alone wins over one that merely starts with it.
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
  std::vector<std::string> options;          // every -x and --name
  std::vector<std::string> descriptions;     // the option and operand texts
  std::vector<std::string> positionals;      // operand names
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
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      section = m[1];
      continue;
    }
    if (section == "Subcommands" && std::regex_search(line, m, command)) {
      listing.commands.push_back(m[1]);
    } else if (section == "Options" && std::regex_match(line, m, option)) {
      std::stringstream names(m[1].str());
      for (std::string name; std::getline(names, name, ',');) listing.options.push_back(name);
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
    if (path == "help") continue;  // main answers "ridgekit help ..." itself, before parsing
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
