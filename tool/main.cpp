// ridgekit: the kit's command-line tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"

namespace {

constexpr const char* kUsage =
    "usage: ridgekit <command> [options]\n"
    "\n"
    "commands:\n"
    "  convert IMAGE -o FILE [--dpi N]     image of any common format to the reader's input.bmp\n"
    "  extract IMAGE... [--json] [--code FILE] [--xyt FILE] [--overlay PNG]\n"
    "                                      primary code and minutiae of each image\n"
    "  enroll IMAGE... -o FILE             enrolled code from one or several impressions\n"
    "  match PROBE ENROLLED... [--level N] compare a probe (image or code) with enrolled codes\n"
    "  identify PROBE --db FILE [--name NAME] [--level N]\n"
    "                                      first record of a desk database that matches\n"
    "  eval DIR [--json FILE] [--plots DIR] [--jobs N]\n"
    "                                      verification test of FINGER_IMPRESSION images: FTX,\n"
    "                                      FTE, FMR and FNMR per level, EER, DET and score plots\n"
    "\n"
    "'ridgekit <command> --help' describes a command.\n";

struct Command {
  const char* name;
  int (*run)(ridgekit::tool::Arguments&);
};

constexpr Command kCommands[] = {
    {"convert", ridgekit::tool::RunConvert}, {"extract", ridgekit::tool::RunExtract},
    {"enroll", ridgekit::tool::RunEnroll},   {"match", ridgekit::tool::RunMatch},
    {"identify", ridgekit::tool::RunIdentify}, {"eval", ridgekit::tool::RunEval},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? ridgekit::tool::kExitError : ridgekit::tool::kExitOk;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      ridgekit::tool::Arguments args(argc, argv, 2);
      return command.run(args);
    }
  }
  std::fprintf(stderr, "ridgekit: unknown command '%s'\n%s", argv[1], kUsage);
  return ridgekit::tool::kExitError;
}
