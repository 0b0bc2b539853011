// The template search of identify gives, for every probe and mode and on
// any number of threads, what a plain scan of template and code comparisons
// of every row gives: rows with a template of one view or several (the
// gallery is filled on a thread of its own while the rows are read, in
// batches), rows without one compared by code, damaged templates and codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/score_scale.h"
#include "ridgekit.h"
#include "store/record_source.h"
#include "store/template_search.h"
#include "testing/desk_files.h"
#include "testing/tool_runner.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;

class TemplateSearchThreads : public WorkingDirTest {};

// What a plain scan finds for one row.
struct Scanned {
  long long id;
  bool byTemplate, accepted;
  float score;
  RecordHit code;
};

std::string Data(const std::string& name) { return TestDataPath(name).string(); }

// The prepared views of a record (released at the end).
struct Views {
  std::vector<std::int32_t> handles;
  ~Views() {
    for (std::int32_t h : handles) FP_ReleaseTemplate(h);
  }
};

TEST_F(TemplateSearchThreads, EveryModeAnswersAsAPlainScanOnAnyNumberOfThreads) {
  const char* const fingers[] = {"101_1", "102_1", "103_1", "104_1", "105_1", "106_1",
                                 "107_1", "108_1", "109_1", "110_1", "107_3", "108_8"};
  std::vector<Bytes> templates, codes;
  for (const char* f : fingers) {
    ASSERT_EQ(RunTool("enroll " + Data(std::string(f) + ".bmp") + " -o f.enrolled --template f.tpl")
                  .status,
              0);
    templates.push_back(ReadBytes("f.tpl"));
    codes.push_back(ReadBytes("f.enrolled"));
  }
  ASSERT_EQ(RunTool("enroll " + Data("107_1.bmp") + " " + Data("107_3.bmp") + " " +
                    Data("107_5.bmp") + " --template several.tpl")
                .status,
            0);
  const Bytes several = ReadBytes("several.tpl");
  Bytes damaged = templates[0];
  damaged.resize(damaged.size() - 3);
  // More rows than a batch of the gallery's filling holds.
  std::vector<Row> rows;
  std::vector<std::pair<long long, Bytes>> rowTemplates;
  for (int k = 0; k < 4500; ++k) {
    const std::size_t f = static_cast<std::size_t>(k * 5 % 12);
    Row row{k + 1, codes[f], "P", {}, {}};
    if (k % 301 == 7) row.finger->resize(255);  // not a code
    rows.push_back(row);
    if (k % 7 == 3) continue;  // no template: compared by code
    rowTemplates.push_back({k + 1, k % 401 == 17 ? damaged : k % 11 == 4 ? several : templates[f]});
  }
  WriteDesk("db1.mdb", rows, false);
  ASSERT_TRUE(ExecDesk("db1.mdb", "CREATE TABLE templates (ID INTEGER PRIMARY KEY, template BLOB)"));
  PutTemplates("db1.mdb", rowTemplates);

  // The plain scan, with the probe's template and code.
  ASSERT_EQ(RunTool("extract " + Data("107_5.bmp") + " --template probe.tpl --code probe.code").status, 0);
  const Bytes probeTemplate = ReadBytes("probe.tpl"), probeCode = ReadBytes("probe.code");
  std::int32_t prepared = 0, probe = 0;
  ASSERT_EQ(FP_PrepareTemplateRecord(probeTemplate.data(),
                                     static_cast<std::int32_t>(probeTemplate.size()), 0, &prepared),
            FP_OK);
  ASSERT_EQ(FP_PrepareProbe(probeCode.data(), &probe), FP_OK);
  for (int level : {6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    float threshold = 0;
    ASSERT_EQ(FP_TemplateLevelThreshold(level, &threshold), FP_OK);
    std::vector<Scanned> scan;
    std::map<Bytes, float> scores;  // each distinct template's, compared once
    std::size_t t = 0;
    for (const Row& row : rows) {
      Scanned s{row.id, false, false, 0, {}};
      const bool hasTemplate = t < rowTemplates.size() && rowTemplates[t].first == row.id;
      const Bytes* record = hasTemplate ? &rowTemplates[t++].second : nullptr;
      // The library's own reading tells a record from a damaged one.
      FP_RecordInfo info{};
      std::int32_t count = 0;
      const bool readable =
          record && FP_ReadTemplateRecord(record->data(), static_cast<std::int32_t>(record->size()),
                                          0, &info, nullptr, 0, &count) != FP_ERR_RECORD;
      const int views = readable ? info.views : 0;
      if (readable) {
        s.byTemplate = true;
        auto known = scores.find(*record);
        if (known == scores.end()) {
          float best = 0;
          for (int v = 0; v < views; ++v) {
            Views one;
            one.handles.push_back(0);
            ASSERT_EQ(FP_PrepareTemplateRecord(record->data(),
                                               static_cast<std::int32_t>(record->size()), v,
                                               &one.handles[0]),
                      FP_OK);
            float score = 0;
            ASSERT_EQ(FP_CompareTemplates(prepared, one.handles[0], &score), FP_OK);
            best = std::max(best, score);
          }
          known = scores.emplace(*record, best).first;
        }
        s.score = known->second;
        s.accepted = s.score >= threshold;
      } else if (row.finger->size() == 256) {
        std::int32_t reported = 0;
        s.code.result = FP_CodeMatch(probeCode.data(), row.finger->data(), level, &reported);
        s.code.reported = reported;
        s.accepted = s.code.result == 0;
      } else {
        continue;  // compared by neither
      }
      scan.push_back(s);
    }
    // The answers a scan gives.
    // Template records of equal score may rank either way (the gallery
    // ranks by the similarity behind the score): checked by score below.
    const auto ranks = [](const Scanned& a, const Scanned& b) {
      if (a.accepted != b.accepted) return a.accepted;
      if (a.byTemplate != b.byTemplate) return a.byTemplate;
      if (a.byTemplate && a.score != b.score) return a.score > b.score;
      if (!a.byTemplate && RankingScore(a.code) != RankingScore(b.code))
        return RankingScore(a.code) > RankingScore(b.code);
      return a.id < b.id;
    };
    std::map<long long, const Scanned*> byId;
    for (const Scanned& s : scan) byId[s.id] = &s;
    std::vector<Scanned> ranked = scan;
    std::stable_sort(ranked.begin(), ranked.end(), ranks);
    const auto first = std::find_if(scan.begin(), scan.end(), [](const Scanned& s) { return s.accepted; });
    ASSERT_NE(first, scan.end());
    ASSERT_TRUE(ranked[0].accepted);

    for (int threads : {1, 0}) {
      for (IdentifyMode mode : {IdentifyMode::kFirst, IdentifyMode::kBest, IdentifyMode::kTop}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", mode " +
                     std::to_string(static_cast<int>(mode)));
        std::string error;
        auto source = OpenRecordSource("db1.mdb", std::nullopt, error, true);
        ASSERT_TRUE(source) << error;
        TemplateSearch search;
        search.mode = mode;
        search.level = level;
        search.top = 25;
        search.threads = threads;
        const TemplateSearchOutcome outcome =
            SearchTemplateRecords(*source, {{prepared, probe}}, search);
        ASSERT_EQ(outcome.engineResult, 0);
        ASSERT_EQ(outcome.rowsRead, rows.size());
        ASSERT_EQ(outcome.hits.size(), 1u);
        const std::vector<TemplateHit>& hits = outcome.hits[0];
        if (mode == IdentifyMode::kFirst) {
          ASSERT_EQ(hits.size(), 1u);
          EXPECT_EQ(hits[0].key, first->id);
          EXPECT_EQ(outcome.scanned[0], static_cast<std::size_t>(first->id));  // IDs are row numbers
        } else {
          const std::size_t wanted = mode == IdentifyMode::kTop ? 25 : 1;
          ASSERT_EQ(hits.size(), wanted);
          std::vector<long long> seen;
          for (std::size_t k = 0; k < wanted; ++k) {
            EXPECT_EQ(hits[k].byTemplate, ranked[k].byTemplate) << k;
            EXPECT_EQ(hits[k].accepted, ranked[k].accepted) << k;
            ASSERT_EQ(byId.count(hits[k].key), 1u) << k;
            const Scanned& own = *byId[hits[k].key];  // what the scan found for that record
            EXPECT_EQ(own.byTemplate, hits[k].byTemplate) << k;
            if (ranked[k].byTemplate) {
              EXPECT_EQ(hits[k].score, ranked[k].score) << k;
              EXPECT_EQ(own.score, hits[k].score) << k;
            } else {
              EXPECT_EQ(hits[k].key, ranked[k].id) << k;  // code ranks tie by row
            }
            seen.push_back(hits[k].key);
          }
          std::sort(seen.begin(), seen.end());
          EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record twice";
        }
      }
    }
  }
  FP_ReleaseTemplate(prepared);
  FP_ReleaseProbe(probe);
}

}  // namespace
}  // namespace ridgekit::tool
