// A command using the command line: allowed.
#include "cli/a.h"
#include "commands/b.h"
