// F2 on a PostgreSQL store whose server has the extension ridgekit: the
// server finds the first record its level accepts (fp_identify_first, on
// its parallel workers or its shards), in the order of the desk's scan of a
// server store (ascending ID), and sends back that record alone. The desk
// then holds no gallery of the store: its memory does not grow with it.
#pragma once

#include <QString>

#include <cstdint>

#include "library/feature_code.h"
#include "store/record_scan.h"

namespace printdesk {

enum class ServerIdentifyOutcome {
  kNoExtension,  // not a server store, or its server has no extension ridgekit
  kNoRecords,
  kNoMatch,
  kMatch,    // *matched holds the record
  kFailed,   // *error says why (a shard down, the connection lost, ...)
};

// One query on its own connection, which lives on the calling thread (call
// it on a thread of its own while the window handles its events).
ServerIdentifyOutcome IdentifyOnServer(const QString& databasePath, const FeatureCode& primaryCode,
                                       std::int32_t level, ScannedRecord* matched, QString* error);

}  // namespace printdesk
