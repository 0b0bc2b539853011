// The store reaching up into the window: climbs.
#include "window/d.h"
#include "store/c.h"
