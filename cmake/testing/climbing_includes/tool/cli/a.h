// The command line reaching up into a command: climbs.
#pragma once
#include "commands/b.h"
