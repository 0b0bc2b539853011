#pragma once
#include "store/c.h"
