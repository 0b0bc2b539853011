#include "store/store_copy.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "postgres_client.h"
#include "store/store_copy_stores.h"

namespace ridgekit::tool {

const std::array<const char*, kTexts> kTextColumns = {"name",    "telephone", "stamp_code",
                                                      "address", "relation",  "extern"};

namespace {

constexpr std::int64_t kHighestId = INT32_MAX;

std::unique_ptr<StoreSide> MakeSide(const std::string& where) {
  if (recordstore::IsPostgresUrl(where)) return MakePostgresSide(where);
  return MakeSqliteSide(where);
}

bool SameStore(const std::string& a, const std::string& b) {
  if (recordstore::IsPostgresUrl(a) || recordstore::IsPostgresUrl(b)) return a == b;
  std::error_code failure;
  return std::filesystem::equivalent(a, b, failure);
}

// Test support: RIDGEKIT_TEST_COPY_STOP_AFTER=N stops the copy for good once
// N records have been written, before their batch commits, so that a test
// can kill it there.
std::size_t StopAfter() {
  const char* value = std::getenv("RIDGEKIT_TEST_COPY_STOP_AFTER");
  return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : 0;
}

void StopForTest(std::size_t written) {
  std::fprintf(stderr, "ridgekit store copy: stopped after %zu records\n", written);
  std::fflush(stderr);
  for (;;) pause();
}

// Why a record cannot be a record of any store, or "".
std::string Unfit(const Record& r) {
  if (!r.idProblem.empty()) return r.idProblem;
  if (!r.finger) return "no code";
  if (r.finger->size() != 256)
    return "damaged code: " + std::to_string(r.finger->size()) + " bytes, not 256";
  return "";
}

CopyNote NoteOn(const Record& r, const char* what, std::string reason) {
  CopyNote note{static_cast<long long>(r.id), r.shownId, static_cast<long long>(r.row), what,
                std::move(reason)};
  return note;
}

std::string IdText(std::int64_t id) { return "ID " + std::to_string(id); }

// ---- numbers for renumbered records, as a desk's save chooses them: the
// smallest free number from 1, lowest first.

// Whether every number from low to high is taken.
bool AllTaken(StoreSide& destination, std::int64_t low, std::int64_t high, bool& taken,
              std::string& error) {
  std::int64_t count = 0;
  if (!destination.CountIds(low, high, count, error)) return false;
  taken = count == high - low + 1;
  return true;
}

// The smallest number from `from` on that no record has (past kHighestId
// when none is free): a search over counts of the index "ID" that widens
// the range until it holds a free number, then halves it.
bool FirstFree(StoreSide& destination, std::int64_t from, std::int64_t& free, std::string& error) {
  std::optional<std::int64_t> next;
  if (!destination.NextId(from - 1, next, error)) return false;
  if (!next || *next > from) {
    free = from;
    return true;
  }
  std::int64_t full = from;  // every number from `from` to full is taken
  std::int64_t width = 1;
  bool taken = true;
  std::int64_t top = full;
  while (taken) {
    width *= 2;
    top = from + width - 1;
    if (!AllTaken(destination, from, top, taken, error)) return false;
    if (taken) full = top;
  }
  std::int64_t low = full + 1;  // the answer lies from low to top
  while (low < top) {
    const std::int64_t middle = low + (top - low) / 2;
    if (!AllTaken(destination, low, middle, taken, error)) return false;
    if (taken)
      low = middle + 1;
    else
      top = middle;
  }
  free = low;
  return true;
}

bool TakeFreeNumbers(StoreSide& destination, std::size_t count, std::vector<std::int32_t>& numbers,
                     std::string& error) {
  numbers.clear();
  std::int64_t n = 1;
  while (numbers.size() < count) {
    if (!FirstFree(destination, n, n, error)) return false;
    if (n > kHighestId) {
      error = destination.Name() + ": no record number is free: every number from 1 to " +
              std::to_string(kHighestId) + " is taken";
      return false;
    }
    std::optional<std::int64_t> next;
    if (!destination.NextId(n, next, error)) return false;
    const std::int64_t end = next ? *next : kHighestId + 1;
    for (; n < end && numbers.size() < count; ++n) numbers.push_back(static_cast<std::int32_t>(n));
  }
  return true;
}

// The codes DEST holds, for renumber: the IDs whose code has a hash.
class CodeIndex {
 public:
  static std::size_t Hash(std::string_view code) { return std::hash<std::string_view>()(code); }
  static std::size_t Hash(const Bytes& code) {
    return Hash(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
  }
  void Add(std::size_t hash, std::int32_t id) { ids_.emplace(hash, id); }
  std::vector<std::int32_t> Candidates(const Bytes& code) const {
    std::vector<std::int32_t> found;
    const auto [first, last] = ids_.equal_range(Hash(code));
    for (auto at = first; at != last; ++at) found.push_back(at->second);
    return found;
  }

 private:
  std::unordered_multimap<std::size_t, std::int32_t> ids_;
};

// ---- one batch

enum class Action { kNone, kInsert, kReplace, kPicture };
enum class Tally { kCopied, kReplaced, kAlreadyThere };

// What the batch does with one record of the source that goes into DEST.
struct Step {
  const Record* record = nullptr;
  std::int32_t id = 0;  // in DEST (with renumber, chosen once the batch knows how many it needs)
  Action action = Action::kNone;
  Tally tally = Tally::kAlreadyThere;
  bool pictureCopied = false;
  bool pictureExpected = false;  // DEST must hold the source's picture afterwards
  bool templateWrite = false;     // the template alone goes in (a record already there)
  bool templateCopied = false;
  bool templateExpected = false;  // DEST must hold the source's template (or none) afterwards
};

void Add(CopyOutcome& to, CopyOutcome&& batch) {
  to.sourceRecords += batch.sourceRecords;
  to.copied += batch.copied;
  to.replaced += batch.replaced;
  to.alreadyThere += batch.alreadyThere;
  to.conflicts += batch.conflicts;
  to.skipped += batch.skipped;
  to.picturesCopied += batch.picturesCopied;
  to.picturesMissing += batch.picturesMissing;
  to.templatesCopied += batch.templatesCopied;
  to.checkedRecords += batch.checkedRecords;
  to.checkedPictures += batch.checkedPictures;
  to.checkedTemplates += batch.checkedTemplates;
  for (CopyNote& note : batch.notes) to.notes.push_back(std::move(note));
  for (CopyMove& move : batch.moves) to.moves.push_back(move);
}

class Copy {
 public:
  Copy(const CopyRequest& request, StoreSide& source, StoreSide& destination)
      : request_(request), source_(source), destination_(destination), stopAfter_(StopAfter()) {}

  bool Run(CopyOutcome& out, std::string& error) {
    if (request_.renumber && !IndexDestination(error)) return false;
    std::vector<Record> records;
    for (;;) {
      if (!source_.ReadBatch(records, error)) return Failed(out, error, "");
      if (records.empty()) break;
      DropUnfitTemplates(records, out);
      CopyOutcome batch;
      if (!CopyBatch(records, batch, error)) return Failed(out, error, BatchName(records));
      Add(out, std::move(batch));
    }
    if (!destination_.Count(out.destinationRecords, error)) return false;
    if (out.destinationRecords < present_) {
      error = destination_.Name() + ": holds " + std::to_string(out.destinationRecords) +
              " records, fewer than the " + std::to_string(present_) + " copied or found there";
      return false;
    }
    return true;
  }

 private:
  // With renumber: the records of a batch that go in under new IDs, by code.
  using NewCodes = std::unordered_multimap<std::size_t, const Record*>;

  bool IndexDestination(std::string& error) {
    return destination_.ReadCodes(
        [this](std::int32_t id, std::string_view code) { index_.Add(CodeIndex::Hash(code), id); },
        error);
  }

  static std::string BatchName(const std::vector<Record>& records) {
    std::optional<std::int64_t> first, last;
    for (const Record& r : records) {
      if (!r.shownId.empty()) continue;
      if (!first) first = r.id;
      last = r.id;
    }
    if (!first) return "the batch";
    return "the batch of source IDs " + std::to_string(*first) + " to " + std::to_string(*last);
  }

  // The error says what failed and what committed before it.
  bool Failed(const CopyOutcome& out, std::string& error, const std::string& batch) const {
    if (destination_.CommitUncertain())
      error +=
          "; whether " + batch + " was stored is not known (a second run copies what is missing)";
    else if (!batch.empty())
      error += "; nothing of " + batch + " was kept";
    error += "; before it " + std::to_string(out.copied) + " records were copied and " +
             std::to_string(out.replaced) + " replaced";
    return false;
  }

  // A template of a length the tables cannot hold stays behind with a note;
  // its record is copied without it.
  static void DropUnfitTemplates(std::vector<Record>& records, CopyOutcome& out) {
    for (Record& r : records) {
      if (!r.fingerTemplate) continue;
      const std::size_t size = r.fingerTemplate->size();
      if (size >= kTemplateMinBytes && size <= kTemplateMaxBytes) continue;
      r.fingerTemplate.reset();
      out.notes.push_back(NoteOn(r, "template skipped",
                                 "its " + std::to_string(size) + " bytes are outside the " +
                                     std::to_string(kTemplateMinBytes) + " to " +
                                     std::to_string(kTemplateMaxBytes) +
                                     " a template holds; the record goes without it"));
    }
  }

  bool CopyBatch(const std::vector<Record>& records, CopyOutcome& batch, std::string& error) {
    batch.sourceRecords = records.size();
    std::vector<const Record*> fit = Fit(records, batch);
    if (fit.empty()) return true;
    if (!destination_.Begin(error)) return false;
    std::vector<Step> steps;
    if (!Plan(fit, steps, batch, error) || !Write(steps, error) || !ReadBack(steps, batch, error) ||
        !destination_.Commit(error)) {
      destination_.Rollback();
      return false;
    }
    Settle(steps, batch);
    return true;
  }

  // The records that can go into DEST; the others are skipped with a note.
  std::vector<const Record*> Fit(const std::vector<Record>& records, CopyOutcome& batch) {
    std::vector<const Record*> fit;
    for (const Record& r : records) {
      std::string why = Unfit(r);
      if (why.empty() && !seen_.insert(r.id).second)
        why = "the source holds this ID more than once";
      if (why.empty()) why = destination_.Refuses(r);
      if (!why.empty()) {
        ++batch.skipped;
        batch.notes.push_back(NoteOn(r, "skipped", why));
        continue;
      }
      fit.push_back(&r);
    }
    return fit;
  }

  // ---- what to do with each record, under the batch's lock

  bool Plan(const std::vector<const Record*>& fit, std::vector<Step>& steps, CopyOutcome& batch,
            std::string& error) {
    std::map<std::int64_t, Record> there;
    if (!LookUpCounterparts(fit, there, error)) return false;
    NewCodes inserted;
    std::size_t numbersWanted = 0;
    for (const Record* r : fit) {
      const Record* theirs = nullptr;
      if (!Counterpart(*r, there, inserted, theirs, batch)) continue;
      Step step;
      step.record = r;
      if (!theirs) {
        step.id = static_cast<std::int32_t>(r->id);
        step.action = Action::kInsert;
        step.tally = Tally::kCopied;
        step.pictureCopied = step.pictureExpected = r->picture.has_value();
        step.templateExpected = true;
        step.templateCopied = r->fingerTemplate.has_value();
        if (request_.renumber) {
          ++numbersWanted;
          inserted.emplace(CodeIndex::Hash(*r->finger), r);
        }
      } else {
        step.id = static_cast<std::int32_t>(theirs->id);
        if (!Decide(*r, *theirs, step, batch)) continue;
      }
      if (!r->picture) {
        ++batch.picturesMissing;
        batch.notes.push_back(NoteOn(*r, "picture missing", r->pictureProblem));
      }
      steps.push_back(step);
    }
    return !request_.renumber || Number(steps, numbersWanted, error);
  }

  // The record of DEST that r is (none when DEST lacks it): the one with its
  // ID, or with renumber the one with its code. False when r is skipped, as
  // a code another record of the source has already brought.
  bool Counterpart(const Record& r, const std::map<std::int64_t, Record>& there,
                   const NewCodes& inserted, const Record*& theirs, CopyOutcome& batch) {
    if (!request_.renumber) {
      const auto found = there.find(r.id);
      theirs = found != there.end() ? &found->second : nullptr;
      return true;
    }
    if (const Record* earlier = SameCodeIn(inserted, r)) {
      Skip(r, "the source holds this code also under " + IdText(earlier->id), batch);
      return false;
    }
    theirs = WithSameCode(there, r);
    if (!theirs) return true;
    const auto [claim, fresh] = claimed_.emplace(static_cast<std::int32_t>(theirs->id), r.id);
    if (fresh || claim->second == r.id) return true;
    Skip(r, "the source holds this code also under " + IdText(claim->second), batch);
    return false;
  }

  bool LookUpCounterparts(const std::vector<const Record*>& fit,
                          std::map<std::int64_t, Record>& there, std::string& error) {
    std::vector<std::int32_t> ids;
    for (const Record* r : fit) {
      if (!request_.renumber) {
        ids.push_back(static_cast<std::int32_t>(r->id));
        continue;
      }
      const std::vector<std::int32_t> candidates = index_.Candidates(*r->finger);
      ids.insert(ids.end(), candidates.begin(), candidates.end());
    }
    return destination_.Lookup(ids, there, error);
  }

  // Of the records DEST holds, the one with the lowest ID whose code is r's.
  static const Record* WithSameCode(const std::map<std::int64_t, Record>& there, const Record& r) {
    for (const auto& [id, theirs] : there)
      if (theirs.finger == r.finger) return &theirs;
    return nullptr;
  }

  static const Record* SameCodeIn(const NewCodes& records, const Record& r) {
    const auto [first, last] = records.equal_range(CodeIndex::Hash(*r.finger));
    for (auto at = first; at != last; ++at)
      if (at->second->finger == r.finger) return at->second;
    return nullptr;
  }

  static void Skip(const Record& r, std::string why, CopyOutcome& batch) {
    ++batch.skipped;
    batch.notes.push_back(NoteOn(r, "skipped", std::move(why)));
  }

  // A record DEST holds already: left alone, completed with its picture, a
  // conflict, or (with replace) put in place. False for a conflict kept.
  bool Decide(const Record& r, const Record& theirs, Step& step, CopyOutcome& batch) const {
    const std::string where = request_.renumber ? " under " + IdText(theirs.id) : "";
    if (!SameDetails(r, theirs)) {
      if (!request_.replace) {
        return Conflict(r,
                        request_.renumber
                            ? "the destination holds this code" + where +
                                  " with other details (kept; --replace replaces them)"
                            : "the destination holds another record with this ID (kept; "
                              "--replace replaces it)",
                        batch);
      }
      step.action = Action::kReplace;
      step.tally = Tally::kReplaced;
      step.pictureCopied = step.pictureExpected = r.picture.has_value();
      step.templateExpected = true;
      step.templateCopied = r.fingerTemplate.has_value();
      return true;
    }
    step.tally = Tally::kAlreadyThere;
    if (!DecideTemplate(r, theirs, step, batch)) return false;
    if (!r.picture) return true;
    if (theirs.picture == r.picture) {
      step.pictureExpected = true;
      return true;
    }
    if (!theirs.picture && !theirs.pictureBlocked) {
      step.action = Action::kPicture;
      step.pictureCopied = step.pictureExpected = true;
      return true;
    }
    if (!request_.replace) {
      return Conflict(r,
                      theirs.pictureBlocked
                          ? "the destination's " + theirs.pictureProblem + where +
                                " (kept; --replace replaces it)"
                          : "the destination holds another picture for this record" + where +
                                " (kept; --replace replaces it)",
                      batch);
    }
    step.action = Action::kPicture;
    step.tally = Tally::kReplaced;
    step.pictureCopied = step.pictureExpected = true;
    return true;
  }

  // The template of a record DEST holds already with the same details: left
  // alone, added, a conflict, or (with replace) put in place.
  bool DecideTemplate(const Record& r, const Record& theirs, Step& step, CopyOutcome& batch) const {
    if (!r.fingerTemplate) return true;
    step.templateExpected = true;
    if (theirs.fingerTemplate == r.fingerTemplate) return true;
    if (theirs.fingerTemplate && !request_.replace) {
      const std::string where = request_.renumber ? " under " + IdText(theirs.id) : "";
      return Conflict(r,
                      "the destination holds another template for this record" + where +
                          " (kept; --replace replaces it)",
                      batch);
    }
    if (theirs.fingerTemplate) step.tally = Tally::kReplaced;
    step.templateWrite = step.templateCopied = true;
    return true;
  }

  static bool Conflict(const Record& r, std::string why, CopyOutcome& batch) {
    ++batch.conflicts;
    batch.notes.push_back(NoteOn(r, "conflict", std::move(why)));
    return false;
  }

  // The renumbered records' new IDs, in the source's order.
  bool Number(std::vector<Step>& steps, std::size_t wanted, std::string& error) {
    std::vector<std::int32_t> numbers;
    if (!TakeFreeNumbers(destination_, wanted, numbers, error)) return false;
    std::size_t next = 0;
    for (Step& step : steps)
      if (step.action == Action::kInsert) step.id = numbers[next++];
    return true;
  }

  // ---- writing and reading back

  bool Write(const std::vector<Step>& steps, std::string& error) {
    if (!destination_.StartWrites(error)) return false;
    for (const Step& step : steps) {
      bool ok = true;
      if (step.templateWrite &&
          !destination_.PutTemplate(step.id, step.record->fingerTemplate, error))
        return false;
      switch (step.action) {
        case Action::kNone:
          continue;
        case Action::kInsert:
        case Action::kReplace:
          ok = destination_.Write(*step.record, step.id, step.action == Action::kReplace, error);
          if (ok && stopAfter_ && ++written_ == stopAfter_) StopForTest(written_);
          break;
        case Action::kPicture:
          ok = destination_.PutPicture(step.id, *step.record->picture, error);
          break;
      }
      if (!ok) return false;
    }
    return destination_.FinishWrites(error);
  }

  // Every record of the batch that DEST now holds has the source's columns,
  // code and (where it should) picture, before anything commits.
  bool ReadBack(const std::vector<Step>& steps, CopyOutcome& batch, std::string& error) {
    std::vector<std::int32_t> ids;
    for (const Step& step : steps) ids.push_back(step.id);
    std::map<std::int64_t, Record> back;
    if (!destination_.Lookup(ids, back, error)) return false;
    for (const Step& step : steps) {
      const auto found = back.find(step.id);
      if (found == back.end() || !SameDetails(found->second, *step.record)) {
        error = destination_.Name() + ": record " + std::to_string(step.id) +
                " does not read back as it was copied";
        return false;
      }
      ++batch.checkedRecords;
      if (step.templateExpected) {
        if (found->second.fingerTemplate != step.record->fingerTemplate) {
          error = destination_.Name() + ": the template of record " + std::to_string(step.id) +
                  " does not read back as it was copied";
          return false;
        }
        if (step.record->fingerTemplate) ++batch.checkedTemplates;
      }
      if (!step.pictureExpected) continue;
      if (found->second.picture != step.record->picture) {
        error = destination_.Name() + ": the picture of record " + std::to_string(step.id) +
                " does not read back as it was copied";
        return false;
      }
      ++batch.checkedPictures;
    }
    return true;
  }

  // After the commit: the counts, the moves, and the new codes for the index.
  void Settle(const std::vector<Step>& steps, CopyOutcome& batch) {
    static const char* const kMoved[] = {"copied", "replaced", "already there"};
    for (const Step& step : steps) {
      ++present_;
      batch.picturesCopied += step.pictureCopied;
      batch.templatesCopied += step.templateCopied;
      switch (step.tally) {
        case Tally::kCopied:
          ++batch.copied;
          break;
        case Tally::kReplaced:
          ++batch.replaced;
          break;
        case Tally::kAlreadyThere:
          ++batch.alreadyThere;
          break;
      }
      if (!request_.renumber) continue;
      batch.moves.push_back(
          {static_cast<long long>(step.record->id), step.id, kMoved[static_cast<int>(step.tally)]});
      if (step.action == Action::kInsert) {
        index_.Add(CodeIndex::Hash(*step.record->finger), step.id);
        claimed_.emplace(step.id, step.record->id);
      }
    }
  }

  const CopyRequest& request_;
  StoreSide& source_;
  StoreSide& destination_;
  const std::size_t stopAfter_;
  std::size_t written_ = 0;
  std::size_t present_ = 0;                // records of the source now in DEST
  std::unordered_set<std::int64_t> seen_;  // IDs met in the source
  CodeIndex index_;                        // renumber: the codes DEST holds
  // renumber: the records of DEST that records of the source turned out to be
  std::unordered_map<std::int32_t, std::int64_t> claimed_;
};

}  // namespace

bool CopyStore(const CopyRequest& request, CopyOutcome& out, std::string& error) {
  if (SameStore(request.source, request.destination)) {
    error = "SOURCE and DEST are the same store";
    return false;
  }
  const std::unique_ptr<StoreSide> source = MakeSide(request.source);
  const std::unique_ptr<StoreSide> destination = MakeSide(request.destination);
  if (!source->OpenSource(error) || !destination->OpenDestination(error)) return false;
  return Copy(request, *source, *destination).Run(out, error);
}

}  // namespace ridgekit::tool
