/*
 * Asks the system for its online processors and falls back to 1.
 */
#include "library/parallel_map.h"

#include <unistd.h>

namespace ridgekit::tool {

int ProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace ridgekit::tool
