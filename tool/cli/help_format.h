// How the tool's command line speaks: the help in the tool's own words (a
// lower-case "usage:", each command listed with how it is called), the help
// command, and a parse error as one line that names the command.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace ridgekit::tool {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
};

// Answers "ridgekit help WORDS...": the page of the command (and
// subcommand) that WORDS name, as "ridgekit WORDS --help" prints it, the
// tool's own page without WORDS, help's own for "--help"; returns the exit
// status.
int AnswerHelpCommand(const CLI::App& app, const std::vector<std::string>& words);

// Answers a parse error of app's command line: one line on standard error
// ("ridgekit COMMAND: ..." with a pointer to the command's help), and with
// --json one JSON document as well; returns the exit status.
int AnswerParseError(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv);

}  // namespace ridgekit::tool
