#include "store/template_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "library/template_files.h"
#include "ridgekit.h"

namespace ridgekit::tool {

namespace {

// Single-view templates handed to the gallery at a time: a few MB.
constexpr std::size_t kBatchRows = 4096;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t EntryKey(std::uint64_t ordinal, int view) {
  return ordinal * kMaxTemplateViews + static_cast<std::uint64_t>(view);
}

// The gallery, destroyed on every way out.
struct Gallery {
  std::int32_t handle = 0;
  ~Gallery() {
    if (handle) FP_DestroyTemplateGallery(handle);
  }
};

// A row without a template, compared by its code.
struct CodeRow {
  std::uint64_t ordinal;
  std::int64_t key;
  std::uint8_t code[256];
};

// The rows without a template, as a source of their own for SearchRecords:
// the key of each row is its place among them.
class CodeRows : public RecordSource {
 public:
  explicit CodeRows(const std::vector<CodeRow>& rows) : rows_(rows) {}
  bool Next(ScanRow& row) override {
    if (at_ >= rows_.size()) return false;
    row = {};
    row.key = static_cast<std::int64_t>(at_);
    row.code = rows_[at_].code;
    row.codeSize = 256;
    ++at_;
    return true;
  }
  const std::string& error() const override { return none_; }
  bool Details(std::int64_t, RecordDetails&, std::string& error) override {
    error = "not kept";
    return false;
  }
  bool HasTemplateTable() const override { return false; }

 private:
  const std::vector<CodeRow>& rows_;
  std::size_t at_ = 0;
  std::string none_;
};

// Template rows: the record key of each row's place, in ascending places.
class RowKeys {
 public:
  void Add(std::uint64_t ordinal, std::int64_t key) { rows_.emplace_back(ordinal, key); }
  std::int64_t KeyOf(std::uint64_t ordinal) const {
    const auto found = std::lower_bound(
        rows_.begin(), rows_.end(), std::pair<std::uint64_t, std::int64_t>(
                                        ordinal, std::numeric_limits<std::int64_t>::min()));
    return found != rows_.end() && found->first == ordinal ? found->second : 0;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::int64_t>> rows_;
};

// Each view of a record of several, prepared and added one by one.
int AddViews(std::int32_t gallery, std::uint64_t ordinal, const std::uint8_t* bytes,
             std::size_t size, int views) {
  for (int v = 0; v < views; ++v) {
    std::int32_t prepared = 0;
    int result = FP_PrepareTemplateRecord(bytes, static_cast<std::int32_t>(size), v, &prepared);
    if (result == FP_ERR_RECORD) continue;  // it matches nothing
    if (result != 0) return result;
    result = FP_TemplateGalleryAdd(gallery, EntryKey(ordinal, v), prepared);
    FP_ReleaseTemplate(prepared);
    if (result != 0) return result;
  }
  return 0;
}

// Consecutive template rows on their way to the gallery, in row order.
class Batch {
 public:
  void Add(std::uint64_t ordinal, const std::uint8_t* bytes, std::size_t size, int views) {
    items_.push_back({ordinal, bytes_.size(), size, views});
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  bool full() const { return items_.size() >= kBatchRows; }
  bool empty() const { return items_.empty(); }

  // Adds the rows in their order: runs of single-view rows prepared on the
  // gallery's threads, a row of several views view by view. 0, or the
  // gallery's failure (a damaged record matches nothing: no failure).
  int AddTo(std::int32_t gallery) const {
    for (std::size_t i = 0; i < items_.size();) {
      if (items_[i].views > 1) {
        const Item& item = items_[i++];
        if (const int result = AddViews(gallery, item.ordinal, &bytes_[item.at], item.size,
                                        item.views))
          return result;
        continue;
      }
      std::vector<std::uint64_t> keys;
      std::vector<std::int32_t> lengths;
      const std::size_t first = i;
      for (; i < items_.size() && items_[i].views == 1; ++i) {
        keys.push_back(EntryKey(items_[i].ordinal, 0));
        lengths.push_back(static_cast<std::int32_t>(items_[i].size));
      }
      const int result = FP_TemplateGalleryAddRecords(
          gallery, static_cast<std::int32_t>(keys.size()), keys.data(), &bytes_[items_[first].at],
          lengths.data(), nullptr);
      if (result != 0 && result != FP_ERR_RECORD) return result;
    }
    return 0;
  }

 private:
  struct Item {
    std::uint64_t ordinal;
    std::size_t at, size;
    int views;
  };
  std::vector<Item> items_;
  std::vector<std::uint8_t> bytes_;
};

// Fills the gallery on a thread of its own while the rows are read: the
// library decodes each batch there and prepares it on the gallery's
// threads, while the reading thread steps through the next rows. At most
// two batches wait, so memory does not grow with the table. Without a
// thread to start, the reading thread adds each batch itself.
class GalleryFiller {
 public:
  explicit GalleryFiller(std::int32_t gallery) : gallery_(gallery) {
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (...) {
    }
  }
  ~GalleryFiller() { Finish(); }

  void Push(Batch batch) {
    if (batch.empty()) return;
    if (!worker_.joinable()) {
      Fail(batch.AddTo(gallery_));
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return pending_.size() < 2; });
    pending_.push_back(std::move(batch));
    ready_.notify_one();
  }

  // Waits for every batch: 0, or the first failure.
  int Finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      ready_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    return failure_.load();
  }

  bool failed() const { return failure_.load() != 0; }

 private:
  void Work() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !pending_.empty(); });
        if (pending_.empty()) return;
        batch = std::move(pending_.front());
        pending_.pop_front();
        room_.notify_one();
      }
      // After a failure the batches are dropped: the search will not run.
      if (!failed()) {
        try {
          Fail(batch.AddTo(gallery_));
        } catch (...) {
          Fail(FP_ERR_NO_MEMORY);
        }
      }
    }
  }

  void Fail(int result) {
    int none = 0;
    if (result != 0) failure_.compare_exchange_strong(none, result);
  }

  std::int32_t gallery_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Batch> pending_;
  bool closed_ = false;
  std::atomic<int> failure_{0};
  std::thread worker_;  // last: it starts once the rest is made
};

// The template records one probe finds: at most one for first and best,
// the top records (each by its best view) for top.
int FindByTemplate(std::int32_t gallery, std::int32_t probe, float threshold,
                   const TemplateSearch& search, std::size_t entries, const RowKeys& keys,
                   std::vector<TemplateHit>& hits) {
  if (!probe || entries == 0) return 0;
  // For top, enough entries for search.top records whatever their views.
  const std::size_t wanted =
      search.mode == IdentifyMode::kTop
          ? std::min(entries, static_cast<std::size_t>(search.top) * kMaxTemplateViews)
          : 1;
  std::vector<FP_TemplateCandidate> found(wanted);
  std::int32_t count = 0;
  const int result =
      FP_IdentifyTemplate(gallery, probe, threshold, EngineMode(search.mode), found.data(),
                          static_cast<std::int32_t>(wanted), &count);
  if (result != 0 && result != FP_NO_MATCH) return result;
  for (std::int32_t c = 0; c < count; ++c) {
    const std::uint64_t ordinal = found[c].key / kMaxTemplateViews;
    if (std::any_of(hits.begin(), hits.end(),
                    [ordinal](const TemplateHit& h) { return h.ordinal == ordinal; }))
      continue;  // a later view of a record already ranked
    TemplateHit hit;
    hit.ordinal = ordinal;
    hit.key = keys.KeyOf(ordinal);
    hit.byTemplate = true;
    hit.accepted = found[c].accepted != 0;
    hit.score = found[c].score;
    hits.push_back(hit);
    if (hits.size() == static_cast<std::size_t>(search.top)) break;
  }
  return 0;
}

// Accepted first; template records before code records. Within each, a
// stable sort keeps each search's own ranking: the gallery's by similarity
// (finer than the score shown, which saturates at 0 and 99), the earlier
// row on equal similarity; the code search's by score, the earlier row on
// equal scores.
bool RanksBefore(const TemplateHit& a, const TemplateHit& b) {
  if (a.accepted != b.accepted) return a.accepted;
  return a.byTemplate && !b.byTemplate;
}

std::vector<TemplateHit> Combine(std::vector<TemplateHit> byTemplate,
                                 const std::vector<TemplateHit>& byCode,
                                 const TemplateSearch& search) {
  std::vector<TemplateHit> all = std::move(byTemplate);
  all.insert(all.end(), byCode.begin(), byCode.end());
  if (search.mode == IdentifyMode::kFirst) {
    std::sort(all.begin(), all.end(),
              [](const TemplateHit& a, const TemplateHit& b) { return a.ordinal < b.ordinal; });
  } else {
    std::stable_sort(all.begin(), all.end(), RanksBefore);
  }
  const std::size_t keep =
      search.mode == IdentifyMode::kTop ? static_cast<std::size_t>(search.top) : 1;
  if (all.size() > keep) all.resize(keep);
  return all;
}

}  // namespace

TemplateSearchOutcome SearchTemplateRecords(RecordSource& source,
                                            const std::vector<TemplateProbe>& probes,
                                            const TemplateSearch& search) {
  TemplateSearchOutcome outcome;
  const Clock::time_point loadStart = Clock::now();
  float threshold = 0;
  if (FP_TemplateLevelThreshold(search.level, &threshold) != 0) {
    outcome.engineResult = FP_ERR_MATCH_LEVEL;
    return outcome;
  }
  Gallery gallery{FP_CreateTemplateGallery(search.threads)};
  if (!gallery.handle) {
    outcome.engineResult = FP_ERR_NO_MEMORY;
    return outcome;
  }
  std::vector<CodeRow> codeRows;
  RowKeys keys;
  int failure = 0;
  GalleryFiller filler(gallery.handle);
  Batch batch;
  ScanRow row;
  try {
    while (!filler.failed() && source.Next(row)) {
      const std::uint64_t ordinal = outcome.rowsRead++;
      if (row.fingerViews > 0) {
        ++outcome.templateRows;
        keys.Add(ordinal, row.key);
        batch.Add(ordinal, row.finger, row.fingerSize, row.fingerViews);
        if (batch.full()) filler.Push(std::exchange(batch, Batch()));
      } else if (row.codeSize == 256) {
        ++outcome.codeRows;
        CodeRow& kept = codeRows.emplace_back();
        kept.ordinal = ordinal;
        kept.key = row.key;
        std::copy(row.code, row.code + 256, kept.code);
      }
    }
    filler.Push(std::move(batch));
  } catch (...) {  // memory for the rows ran out
    failure = FP_ERR_NO_MEMORY;
  }
  if (const int filled = filler.Finish(); failure == 0) failure = filled;
  if (failure == 0) outcome.readError = source.error();
  const std::int32_t entries = FP_TemplateGalleryCount(gallery.handle);
  outcome.views = entries > 0 ? static_cast<std::size_t>(entries) : 0;
  FP_TemplateGalleryMemory(gallery.handle, &outcome.galleryBytes);
  outcome.loadSeconds = SecondsSince(loadStart);
  if (failure != 0 || !outcome.readError.empty()) {
    outcome.engineResult = failure;
    return outcome;
  }

  const Clock::time_point searchStart = Clock::now();
  // The code search of the rows without a template, for the probes with a code.
  std::vector<std::int32_t> codeProbes;
  for (const TemplateProbe& p : probes)
    if (p.code) codeProbes.push_back(p.code);
  RecordSearchOutcome byCode;
  if (!codeRows.empty() && !codeProbes.empty()) {
    CodeRows rows(codeRows);
    RecordSearch codeSearch;
    codeSearch.mode = search.mode;
    codeSearch.level = search.level;
    codeSearch.top = search.top;
    codeSearch.threads = search.threads;
    byCode = SearchRecords(rows, codeProbes, codeSearch);
    if (byCode.engineResult != 0) {
      outcome.engineResult = byCode.engineResult;
      return outcome;
    }
  }
  for (std::size_t p = 0, c = 0; p < probes.size(); ++p) {
    std::vector<TemplateHit> templateHits, codeHits;
    const int result = FindByTemplate(gallery.handle, probes[p].prepared, threshold, search,
                                      outcome.views, keys, templateHits);
    if (result != 0) {
      outcome.engineResult = result;
      return outcome;
    }
    if (probes[p].code) {
      if (c < byCode.hits.size())
        for (const RecordHit& found : byCode.hits[c]) {
          const CodeRow& kept = codeRows[static_cast<std::size_t>(found.key)];
          TemplateHit hit;
          hit.ordinal = kept.ordinal;
          hit.key = kept.key;
          hit.accepted = found.result == 0;
          hit.code = found;
          hit.code.ordinal = kept.ordinal;
          hit.code.key = kept.key;
          codeHits.push_back(hit);
        }
      ++c;
    }
    outcome.hits.push_back(Combine(std::move(templateHits), codeHits, search));
    const bool found = search.mode == IdentifyMode::kFirst && !outcome.hits.back().empty();
    outcome.scanned.push_back(found ? outcome.hits.back()[0].ordinal + 1 : outcome.rowsRead);
  }
  outcome.searchSeconds = SecondsSince(searchStart);
  return outcome;
}

}  // namespace ridgekit::tool
