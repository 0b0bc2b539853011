// `ridgekit identify` on a PostgreSQL record store whose server has the
// extension ridgekit: the search runs on the server (fp_identify_first,
// fp_identify_best, fp_identify_top, on its parallel workers or its
// shards), one query a probe, and only the records found come back. The
// answers are the engine's over the same records in ID order, the order of
// the client-side search of a server store (record_search.h), and are
// given as that search gives them, so that identify reports them alike.
//
// Not thread-safe: one thread searches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/record_search.h"

namespace ridgekit::tool {

enum class ServerSearchRun {
  kRan,          // outcome holds the answers
  kNoExtension,  // the server has no extension ridgekit: search here instead
  kFailed,       // error says why (a shard down, a lost connection, ...)
  kNotTried,     // a file, or a selection by name: searched here as always
};

// Runs the search of each 256-byte primary code of probes on the server of
// url, in one read-only snapshot. outcome gets the hits of each probe (key:
// the record's ID), rowsRead and codedRows the records of table1 and those
// with a code, and every probe's scanned count all rows (the server
// compares every record).
ServerSearchRun SearchOnServer(const std::string& url,
                               const std::vector<const std::uint8_t*>& probes,
                               const RecordSearch& search, RecordSearchOutcome& outcome,
                               std::string& error);

}  // namespace ridgekit::tool
