// A window test may drive the whole desk.
#include "window/d.h"
#include "store/c.h"
