#pragma once
#include "cli/a.h"
