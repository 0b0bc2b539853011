// The tool's manual page, ridgekit(1), written from the tool's own command
// definitions: every command (subcommands of subcommands too), its operands
// and its options, with the texts and value names that --help shows, so that
// the page and the help cannot drift apart. The build writes the installed
// page with "ridgekit --man".
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace ridgekit::tool {

// The page in man(7) roff. Options and commands hidden from --help (no
// group) are left out; descriptions, value names and defaults are taken from
// the app's formatter, as --help prints them. version goes into the header.
std::string ManPage(const CLI::App& app, const std::string& version);

// Text made safe for a roff line: backslashes written as \e, the hyphens of a
// word that starts with '-' (an option) as \-, so that they show and copy as
// minus signs, and a leading '.' or '\'' guarded.
std::string RoffText(const std::string& text);

}  // namespace ridgekit::tool
