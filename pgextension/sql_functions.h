/*
 * What the SQL functions' files share (server side only).
 */
#ifndef RIDGEKIT_SQL_FUNCTIONS_H
#define RIDGEKIT_SQL_FUNCTIONS_H

#include "postgres.h"

#include "fmgr.h"

#include "row_compare.h"

/* Compares the code in argument codeArgument with the probe in argument
 * probeArgument (both bytea, not NULL) at a level, the probe prepared once
 * per call site (fn_extra) while its bytes stay the same. Errors for a
 * probe that is no primary code and a level outside FP_CodeMatch's table.
 * False when the stored value is no code (not 256 bytes). */
bool RkCompareSqlRow(FunctionCallInfo fcinfo, int codeArgument, int probeArgument, int32 level,
                     RkCodeComparison *comparison);

#endif /* RIDGEKIT_SQL_FUNCTIONS_H */
