/*
 * Sends warnings through one process-wide handler pointer that is never null: it starts as the
 * standard error writer, and a null handler restores that writer.
 */
#include "extract/warning.h"

#include <cstdio>

namespace ridgekit {

namespace {

void WriteToStandardError(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

WarningHandler CurrentHandler = WriteToStandardError;

}  // namespace

void SetWarningHandler(WarningHandler handler) {
  CurrentHandler = handler ? handler : WriteToStandardError;
}

void ShowWarning(const char* caption, const char* text) { CurrentHandler(caption, text); }

}  // namespace ridgekit
