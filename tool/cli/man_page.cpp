#include "cli/man_page.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace ridgekit::tool {
namespace {

// The lines of a text, without the trailing empty ones.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
    lines.pop_back();
  return lines;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Text as roff paragraphs: a blank line starts a new paragraph, the lines
// of a paragraph are filled (the help wraps them at its own width), and a
// line that starts with blanks keeps its own line and indentation.
std::string RoffLines(const std::string& text, const char* paragraph = ".PP") {
  std::string out;
  for (const std::string& raw : Lines(text)) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) {
      if (!out.empty()) out += std::string(paragraph) + "\n";
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t')
      out += " " + RoffText(Trim(line)) + "\n";  // a leading blank: roff breaks the line
    else
      out += RoffText(line) + "\n";
  }
  return out;
}

// Options and operands of one command as --help lists them: operands first,
// then the options of each group in the app's order, option groups (nameless
// subcommands) included.
void CollectOptions(const CLI::App& app, std::vector<const CLI::Option*>& positionals,
                    std::vector<const CLI::Option*>& options) {
  for (const CLI::Option* opt :
       app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
    if (opt->get_positional() && !opt->nonpositional())
      positionals.push_back(opt);
    else
      options.push_back(opt);
  }
  for (const CLI::App* group : app.get_subcommands({}))
    if (group->get_name().empty() && !group->get_group().empty())
      CollectOptions(*group, positionals, options);
}

// One operand or option: its name and value part in bold and italics, the
// description below.
std::string OptionEntry(const CLI::Formatter& formatter, const CLI::Option* opt, bool positional) {
  std::string name = formatter.make_option_name(opt, positional);
  // "-o,--output" as "-o, --output", as a reader expects it.
  for (std::size_t at = name.find(','); at != std::string::npos; at = name.find(',', at + 2))
    name.replace(at, 1, ", ");
  std::string entry = ".TP\n\\fB" + RoffText(name) + "\\fR";
  const std::string opts = Trim(formatter.make_option_opts(opt));
  if (!opts.empty()) entry += " \\fI" + RoffText(opts) + "\\fR";
  entry += "\n";
  const std::string description = formatter.make_option_desc(opt);
  entry += description.empty() ? "\\&\n" : RoffLines(description, ".IP");
  return entry;
}

// How --help's command list shows a command: "name OPERANDS [OPTIONS]" on
// its first line (the formatter may give a synopsis of its own).
std::string CommandSynopsis(const CLI::Formatter& formatter, const CLI::App& command) {
  const std::vector<std::string> lines = Lines(formatter.make_subcommand(&command));
  const std::string description = Trim(command.get_description());
  std::string synopsis;
  for (const std::string& line : lines) {
    std::string part = Trim(line);
    const std::size_t at = description.empty() ? std::string::npos : part.find(description);
    if (at != std::string::npos) part = Trim(part.substr(0, at));
    if (!part.empty()) synopsis += (synopsis.empty() ? "" : " ") + part;
    if (at != std::string::npos) break;  // the description follows the synopsis
  }
  return synopsis.empty() ? command.get_name() : synopsis;
}

bool Shown(const CLI::App* command) {
  return !command->get_name().empty() && !command->get_group().empty();
}

bool HasShownSubcommands(const CLI::App& command) {
  const std::vector<const CLI::App*> subs = command.get_subcommands({});
  return std::any_of(subs.begin(), subs.end(), Shown);
}

// A command's section, then those of its own subcommands.
void WriteCommand(std::ostringstream& page, const CLI::Formatter& formatter, const CLI::App& command,
                  const std::string& parents) {
  const std::string path = parents + " " + command.get_name();
  // A command of subcommands is headed as its usage says it is called: the
  // synopsis of the list (one subcommand's call) is that subcommand's heading.
  std::string synopsis = " SUBCOMMAND";
  if (!HasShownSubcommands(command))
    synopsis = CommandSynopsis(formatter, command).substr(command.get_name().size());
  page << ".SS \"" << RoffText(path + synopsis) << "\"\n";
  page << RoffLines(command.get_description());

  std::vector<const CLI::Option*> positionals;
  std::vector<const CLI::Option*> options;
  CollectOptions(command, positionals, options);
  for (const CLI::Option* opt : positionals) page << OptionEntry(formatter, opt, true);
  for (const CLI::Option* opt : options) page << OptionEntry(formatter, opt, false);

  const std::string footer = command.get_footer();
  if (!Trim(footer).empty()) page << ".PP\n" << RoffLines(footer);

  for (const CLI::App* sub : command.get_subcommands({}))
    if (Shown(sub)) WriteCommand(page, formatter, *sub, path);
}

}  // namespace

std::string RoffText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool option = false;  // the word began with '-': all its hyphens are minus signs
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool wordStart = i == 0 || std::string(" \t([{/|'\",=").find(text[i - 1]) != std::string::npos;
    if (wordStart) option = c == '-';
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && option)
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManPage(const CLI::App& app, const std::string& version) {
  auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
  if (!formatter) formatter = std::make_shared<CLI::Formatter>();
  const std::string name = app.get_name();

  // "ridgekit: what it does." as the NAME line's "what it does".
  std::string summary = app.get_description();
  if (summary.rfind(name + ":", 0) == 0) summary = Trim(summary.substr(name.size() + 1));
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  std::ostringstream page;
  page << ".\\\" Written by \"" << name << " --man\" from the program's own command definitions.\n";
  page << ".TH " << upper << " 1 \"\" \"" << RoffText(name + " " + version)
       << "\" \"User Commands\"\n";
  page << ".SH NAME\n" << RoffText(name) << " \\- " << RoffText(summary) << "\n";

  page << ".SH SYNOPSIS\n";
  page << ".B " << RoffText(name) << "\n.I COMMAND\n.RI [ ARGUMENTS ...]\n.br\n";
  std::vector<const CLI::Option*> positionals;
  std::vector<const CLI::Option*> options;
  CollectOptions(app, positionals, options);
  for (const CLI::Option* opt : options)
    page << ".B " << RoffText(name) << "\n.B " << RoffText(opt->get_name()) << "\n.br\n";

  page << ".SH DESCRIPTION\n" << RoffLines(app.get_description());
  const std::string footer = app.get_footer();
  if (!Trim(footer).empty()) page << ".PP\n" << RoffLines(footer);

  if (!options.empty()) {
    page << ".SH OPTIONS\n";
    for (const CLI::Option* opt : options) page << OptionEntry(*formatter, opt, false);
  }

  page << ".SH COMMANDS\n";
  for (const CLI::App* command : app.get_subcommands({}))
    if (Shown(command)) WriteCommand(page, *formatter, *command, name);

  page << ".SH SEE ALSO\n.BR printdesk (1)\n";
  return page.str();
}

}  // namespace ridgekit::tool
