// A search of codes given in memory, without a gallery: the codes are
// compared once each, in their order, with a prepared probe, and nothing is
// kept. Each comparison builds only what it reads of its stored code, which
// costs less than preparing the codes for a gallery when each is compared
// once (a stream of records read for one probe, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gallery.h"
#include "engine/prepared_code.h"
#include "result_code.h"

namespace ridgekit {

// Exactly what Gallery::Identify gives for a gallery to which the count
// scrambled enrolled codes at codes (256 bytes each, one after another) were
// added in that order, code i under key i: the same modes, results and
// ranking. Runs on the calling thread (re-entrant: each thread uses its own
// alignment context).
ResultCode IdentifyCodes(const PreparedCode& probe, const std::uint8_t* codes, std::size_t count,
                         std::int32_t level, SearchMode mode, std::size_t k,
                         std::vector<Candidate>* found);

}  // namespace ridgekit
