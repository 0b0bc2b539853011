// The template matcher as a user meets it in match and identify: the codes
// stay the default, byte for byte; an image matches template records of any
// origin and an impostor is refused at level 1; identify searches the
// records' templates, compares the records without one by their codes, and
// names a damaged template instead of failing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/score_scale.h"
#include "ridgekit.h"
#include "testing/desk_files.h"
#include "testing/tool_runner.h"

namespace ridgekit::tool {
namespace {

using namespace ridgekit::tool::testing;
using Json = nlohmann::json;

std::string Data(const std::string& name) { return TestDataPath(name).string(); }

class TemplateMatcher : public WorkingDirTest {
 protected:
  // NAME.tpl (extract --template) and NAME.enrolled (enroll) of testdata's NAME.bmp.
  void MakeFiles(const std::string& name) {
    const ToolRun extract = RunTool("extract " + Data(name + ".bmp") + " --template " + name + ".tpl");
    ASSERT_EQ(extract.status, 0) << extract.err;
    const ToolRun enroll = RunTool("enroll " + Data(name + ".bmp") + " -o " + name + ".enrolled");
    ASSERT_EQ(enroll.status, 0) << enroll.err;
  }
};

TEST_F(TemplateMatcher, CodesStayTheDefaultByteForByte) {
  MakeFiles("101_1");
  WriteDesk("db1.mdb", {{1, ReadBytes("101_1.enrolled"), "One", {}, {}}});
  const std::string probe = Data("101_2.bmp"), impostor = Data("103_5.bmp");
  const std::vector<std::string> commands = {
      "match " + probe + " 101_1.enrolled " + Data("101_1.bmp"),
      "match " + impostor + " 101_1.enrolled --json",
      "match " + probe + " 101_1.enrolled --level 30",
      "identify " + probe + " " + impostor + " --db db1.mdb",
      "identify " + probe + " --db db1.mdb --top 3 --json",
      "identify " + probe + " --db db1.mdb --best",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ToolRun plain = RunTool(command);
    const ToolRun codes = RunTool(command + " --matcher codes");
    EXPECT_EQ(plain.status, codes.status);
    EXPECT_EQ(plain.out, codes.out);
    EXPECT_EQ(plain.err, codes.err);
    EXPECT_FALSE(plain.out.empty());
    EXPECT_EQ(plain.out.find("template"), std::string::npos) << plain.out;
  }
}

TEST_F(TemplateMatcher, AnImageMatchesTemplateRecordsAndAnImpostorIsRefusedAtLevelOne) {
  MakeFiles("101_1");
  MakeFiles("101_2");
  const Bytes own = ReadBytes("101_1.tpl");
  float self = 0;
  ASSERT_EQ(FP_CompareTemplateRecords(own.data(), static_cast<std::int32_t>(own.size()), own.data(),
                                      static_cast<std::int32_t>(own.size()), &self),
            FP_OK);
  float genuine = 0;
  const Bytes other = ReadBytes("101_2.tpl");
  ASSERT_EQ(FP_CompareTemplateRecords(other.data(), static_cast<std::int32_t>(other.size()),
                                      own.data(), static_cast<std::int32_t>(own.size()), &genuine),
            FP_OK);
  // An ANSI record of the same finger from import: another format, the same finger.
  ASSERT_EQ(RunTool("extract " + Data("101_1.bmp") + " --ansi 101_1.ansi").status, 0);
  const struct {
    std::string probe, enrolled;
    int status;
    std::optional<float> score;  // the library's score for the pair, when known
  } cases[] = {
      {Data("101_1.bmp"), "101_1.tpl", 0, self},      // an image and its own record
      {Data("101_2.bmp"), "101_1.tpl", 0, genuine},  // another impression
      {"101_2.tpl", Data("101_1.bmp"), 0, genuine},  // a record against an image
      {Data("101_2.bmp"), "101_1.ansi", 0, std::nullopt},
      {Data("103_5.bmp"), "101_1.tpl", 1, std::nullopt},  // an impostor
      {Data("108_5.bmp"), Data("101_1.bmp"), 1, std::nullopt},
  };
  const int needed = TemplateTenths(TemplateLevelThreshold(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe + " against " + c.enrolled);
    const ToolRun run = RunTool("match --matcher templates " + c.probe + " " + c.enrolled + " --json");
    ASSERT_EQ(run.status, c.status) << run.out << run.err;
    const Json report = Json::parse(run.out);
    EXPECT_EQ(report["threshold"], TenthsValue(needed));
    const Json& pair = report["comparisons"][0];
    EXPECT_EQ(pair["match"], c.status == 0);
    const double score = pair["score"];
    EXPECT_EQ(score >= TenthsValue(needed), c.status == 0);
    if (c.score) {
      EXPECT_EQ(score, TenthsValue(TemplateTenths(*c.score)));
    }
  }
}

TEST_F(TemplateMatcher, IdentifySearchesTemplatesAndComparesTheOthersByCode) {
  const char* const fingers[] = {"102_1", "104_1", "101_1", "106_1"};
  std::vector<Row> rows;
  for (int k = 0; k < 4; ++k) {
    MakeFiles(fingers[k]);
    rows.push_back({k + 1, ReadBytes(std::string(fingers[k]) + ".enrolled"),
                    std::string("Person ") + fingers[k], {}, {}});
  }
  MakeFiles("101_2");
  // A damaged template: a record's header whose length says more than there is.
  Bytes damaged = ReadBytes("101_1.tpl");
  damaged.resize(40);
  const auto templatesOf = [](std::vector<long long> ids) {
    const char* const names[] = {"102_1", "104_1", "101_1", "106_1"};
    std::vector<std::pair<long long, Bytes>> out;
    for (long long id : ids) out.push_back({id, ReadBytes(std::string(names[id - 1]) + ".tpl")});
    return out;
  };
  const struct {
    const char* what;
    bool oldDesk;                                       // table1 alone, as an older desk has it
    std::vector<std::pair<long long, Bytes>> templates;
    std::string probe, options;
    int status;
    std::optional<int> id;  // the record found
    const char* matcher;    // by which matcher
    const char* stderrHas;
  } cases[] = {
      {"every record has a template", false, templatesOf({1, 2, 3, 4}), Data("101_2.bmp"), "", 0,
       3, "templates", ""},
      {"best", false, templatesOf({1, 2, 3, 4}), Data("101_2.bmp"), " --best", 0, 3, "templates",
       ""},
      {"the finger's record has none", false, templatesOf({1, 2, 4}), Data("101_2.bmp"), "", 0, 3,
       "codes", ""},
      {"an older desk's store", true, {}, Data("101_2.bmp"), " --best", 0, 3, "codes", ""},
      {"a damaged template", false, {{1, ReadBytes("102_1.tpl")}, {3, damaged}},
       Data("101_2.bmp"), "", 0, 3, "codes", "the template of record 3 skipped"},
      {"a template probe has no code", false, templatesOf({1, 2, 4}), "101_2.tpl", "", 1,
       std::nullopt, "", "1 records without a template not compared"},
      {"an impostor", false, templatesOf({1, 2, 4}), "101_2.tpl", " --level 8", 1, std::nullopt,
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("db1.mdb");
    WriteDesk("db1.mdb", rows, !c.oldDesk);
    PutTemplates("db1.mdb", c.templates);
    const ToolRun run =
        RunTool("identify --matcher templates " + c.probe + " --db db1.mdb --json" + c.options);
    ASSERT_EQ(run.status, c.status) << run.out << run.err;
    const Json report = Json::parse(run.out);
    EXPECT_EQ(report["matcher"], "templates");
    if (c.id) {
      EXPECT_EQ(report["matched"]["id"], *c.id) << run.out;
      EXPECT_EQ(report["matched"]["matcher"], c.matcher);
    } else {
      EXPECT_TRUE(report["matched"].is_null()) << run.out;
    }
    // The same search as text says which matcher found the record, and
    // what was left out.
    const ToolRun text =
        RunTool("identify --matcher templates " + c.probe + " --db db1.mdb" + c.options);
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.err.find(c.stderrHas), std::string::npos) << text.err;
    if (c.id) {
      EXPECT_NE(text.out.find("ID " + std::to_string(*c.id) + " matched by " +
                              (std::string(c.matcher) == "templates" ? "template" : "code")),
                std::string::npos)
          << text.out;
    }
  }

  // Top K ranks the accepted records first, template records before code
  // records: 101's record (a template) first, every record once.
  std::filesystem::remove("db1.mdb");
  WriteDesk("db1.mdb", rows);
  PutTemplates("db1.mdb", templatesOf({1, 3, 4}));
  const ToolRun top =
      RunTool("identify --matcher templates " + Data("101_2.bmp") + " --db db1.mdb --top 4 --json");
  ASSERT_EQ(top.status, 0) << top.err;
  const Json candidates = Json::parse(top.out)["candidates"];
  ASSERT_EQ(candidates.size(), 4u) << top.out;
  EXPECT_EQ(candidates[0]["id"], 3);
  EXPECT_EQ(candidates[0]["accepted"], true);
  std::vector<int> ids;
  for (const Json& c : candidates) ids.push_back(c["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  for (const Json& c : candidates)
    EXPECT_EQ(c["matcher"], c["id"] == 2 ? "codes" : "templates") << c;
}

// A view of a record as FP_ReadTemplateRecord reads it: its minutiae, and
// false when there is no such view.
bool ReadView(const Bytes& record, int view, std::vector<FP_TemplateMinutia>& minutiae,
              int& views) {
  FP_RecordInfo info{};
  minutiae.assign(255, {});
  std::int32_t count = 0;
  const int result = FP_ReadTemplateRecord(record.data(), static_cast<std::int32_t>(record.size()),
                                           view, &info, minutiae.data(), 255, &count);
  minutiae.resize(static_cast<std::size_t>(count));
  views = info.views;
  return result == FP_OK;
}

// enroll --template keeps every impression's template as a view of one
// record, a template file among the impressions taken as it is; the record
// compares by its best view, and an impression without a template writes
// nothing.
TEST_F(TemplateMatcher, EnrollKeepsEveryImpressionsTemplateAsAView) {
  for (const char* name : {"101_1", "101_2", "101_3", "101_6"}) MakeFiles(name);
  const ToolRun enroll = RunTool("enroll " + Data("101_1.bmp") + " 101_2.tpl " + Data("101_3.bmp") +
                                 " --template finger.tpl");
  ASSERT_EQ(enroll.status, 0) << enroll.err;
  EXPECT_NE(enroll.out.find("template of 3 finger views written to finger.tpl"), std::string::npos)
      << enroll.out;
  const Bytes joined = ReadBytes("finger.tpl");
  const char* const impressions[] = {"101_1", "101_2", "101_3"};
  float best = 0;
  const Bytes probe = ReadBytes("101_6.tpl");
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(impressions[v]);
    std::vector<FP_TemplateMinutia> inJoined, alone;
    int views = 0, one = 0;
    ASSERT_TRUE(ReadView(joined, v, inJoined, views));
    EXPECT_EQ(views, 3);
    const Bytes single = ReadBytes(std::string(impressions[v]) + ".tpl");
    ASSERT_TRUE(ReadView(single, 0, alone, one));
    ASSERT_EQ(inJoined.size(), alone.size());
    for (std::size_t m = 0; m < alone.size(); ++m) {
      EXPECT_EQ(inJoined[m].x, alone[m].x);
      EXPECT_EQ(inJoined[m].y, alone[m].y);
      EXPECT_EQ(inJoined[m].type, alone[m].type);
      EXPECT_EQ(inJoined[m].quality, alone[m].quality);
    }
    float score = 0;
    ASSERT_EQ(FP_CompareTemplateRecords(probe.data(), static_cast<std::int32_t>(probe.size()),
                                        single.data(), static_cast<std::int32_t>(single.size()),
                                        &score),
              FP_OK);
    best = std::max(best, score);
  }
  std::vector<FP_TemplateMinutia> none;
  int views = 0;
  EXPECT_FALSE(ReadView(joined, 3, none, views));
  const ToolRun match = RunTool("match --matcher templates 101_6.tpl finger.tpl --json");
  ASSERT_EQ(match.status, 0) << match.err;
  const Json pair = Json::parse(match.out)["comparisons"][0];
  EXPECT_EQ(pair["score"], TenthsValue(TemplateTenths(best)));
  EXPECT_EQ(pair["views"], 3);

  // A blank frame gives no template: nothing is written.
  const ToolRun blank =
      RunTool("enroll " + Data("101_1.bmp") + " " + Data("blank.bmp") + " --template blank.tpl");
  EXPECT_EQ(blank.status, 1) << blank.out << blank.err;
  EXPECT_FALSE(std::filesystem::exists("blank.tpl"));
}

TEST_F(TemplateMatcher, LevelsWithoutATemplateThresholdAreRefused) {
  MakeFiles("101_1");
  WriteDesk("db1.mdb", {{1, ReadBytes("101_1.enrolled"), "One", {}, {}}});
  for (const std::string& command :
       {"match --matcher templates " + Data("101_2.bmp") + " 101_1.tpl --level 30",
        "identify --matcher templates " + Data("101_2.bmp") + " --db db1.mdb --level 0",
        std::string("identify --matcher templates 101_1.enrolled --db db1.mdb")}) {
    SCOPED_TRACE(command);
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("ridgekit "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace ridgekit::tool
