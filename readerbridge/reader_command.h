// "ridgekit reader": the reader bridge as a command of the tool.
#pragma once

#include "cli.h"

namespace ridgekit::reader {

tool::Command AddReaderCommand(CLI::App& parent);

}  // namespace ridgekit::reader
