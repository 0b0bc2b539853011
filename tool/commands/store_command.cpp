// ridgekit store copy: records and pictures from one record store to another.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "postgres_client.h"
#include "store/store_copy.h"

namespace ridgekit::tool {

namespace {

constexpr const char* kCopyHelp =
    "Copies every record and picture of SOURCE into DEST. Each is a desk database file\n"
    "(db1.mdb, its pictures in the folder res beside it) or a PostgreSQL record store\n"
    "(postgresql://HOST:PORT/DATABASE?user=USER; the password from ~/.pgpass or PGPASSFILE).\n"
    "DEST is created when missing (the file, its res folder, the tables).\n"
    "Records are matched by ID: one DEST lacks is copied with its picture; one DEST holds\n"
    "with the same content is left alone; one DEST holds with other content is a conflict,\n"
    "reported and kept as DEST has it unless --replace. With --renumber records are matched\n"
    "by their code instead, and one DEST lacks gets the next free ID there (the report maps\n"
    "old IDs to new), so desks merge into one store. Records with an ID that is no whole\n"
    "number of 32 bits or a code that is not 256 bytes are skipped and reported, as are\n"
    "missing pictures (their records are copied). Records go in transactions of 200 with\n"
    "their pictures and are read back and compared byte for byte, so a second run, or a\n"
    "run after an interrupted one, leaves every record exactly once.\n"
    "Each record's whole-finger template (the table templates beside table1) goes with it\n"
    "as its picture does: copied with the record, added to a record DEST holds without\n"
    "one, a conflict when DEST holds another (unless --replace); a record copied without\n"
    "one leaves none of DEST's under its ID.\n"
    "Exit status 0 when every record of SOURCE is in DEST as it is in SOURCE, 1 when some\n"
    "were skipped or in conflict, 2 on an error.";

struct CopyOptions {
  CopyRequest request;
  bool json = false;
};

// A note's record as the source holds it: its ID, or the row of an ID that
// is no whole number.
std::string NotedRecord(const CopyNote& note) {
  // An empty sourceId marks a record whose ID is a usable number. So id 12 gives "ID 12", while
  // row 3 with the source ID "4x" gives "row 3 (ID 4x)", since its id field names no record there.
  if (note.sourceId.empty()) return "ID " + std::to_string(note.id);
  return "row " + std::to_string(note.row) + " (ID " + note.sourceId + ")";
}

// Starting from Json::array() makes an empty list come out as [] and not as null, so a reader of
// the report can loop over it without a special case.
Json NotesJson(const std::vector<CopyNote>& notes) {
  Json all = Json::array();
  for (const CopyNote& note : notes) {
    Json one{{"id", note.id}, {"what", note.what}, {"reason", note.reason}};
    if (!note.sourceId.empty()) {
      // This overwrites the number set above, so the key "id" is in each entry but is null when
      // the source's ID is unusable; source_id and row then identify the record.
      one["id"] = nullptr;
      one["source_id"] = note.sourceId;
      one["row"] = note.row;
    }
    all.push_back(std::move(one));
  }
  return all;
}

// Pairs each old ID with its new one. Copy puts this list in the report only for --renumber.
Json MovesJson(const std::vector<CopyMove>& moves) {
  Json all = Json::array();
  for (const CopyMove& move : moves)
    all.push_back({{"source_id", move.sourceId}, {"id", move.id}, {"what", move.what}});
  return all;
}

// The text form of the outcome: first the single records that need attention, then the renumbered
// ones, then the totals, so the summary ends up last on the screen. Copy calls it only after a
// copy that succeeded and without --json.
void PrintReport(const CopyOutcome& out) {
  std::FILE* to = ReportStream();
  for (const CopyNote& note : out.notes)
    std::fprintf(to, "%s: %s: %s\n", note.what.c_str(), NotedRecord(note).c_str(),
                 note.reason.c_str());
  // The two IDs differ in width: the source's is printed as a long long, the destination's as an
  // int. The format must change with the field types.
  for (const CopyMove& move : out.moves)
    std::fprintf(to, "renumbered: ID %lld is ID %d in the destination (%s)\n", move.sourceId,
                 move.id, move.what.c_str());
  std::fprintf(to,
               "%zu records in the source: %zu copied, %zu replaced, %zu already there, %zu "
               "conflicts, %zu skipped; %zu pictures copied, %zu missing\n",
               out.sourceRecords, out.copied, out.replaced, out.alreadyThere, out.conflicts,
               out.skipped, out.picturesCopied, out.picturesMissing);
  std::fprintf(to,
               "checked: %zu records and %zu pictures read back from the destination, byte for "
               "byte; it holds %zu records\n",
               out.checkedRecords, out.checkedPictures, out.destinationRecords);
  // Only where templates were there to copy: a store of older desks has none.
  if (out.templatesCopied || out.checkedTemplates)
    std::fprintf(to, "templates: %zu copied; %zu read back from the destination, byte for byte\n",
                 out.templatesCopied, out.checkedTemplates);
}

int Copy(const CopyOptions& o) {
  RunReport report("store copy", o.json);
  // Both places enter the report in redacted form, because the report is output that may be stored
  // or passed on.
  report["source"] = recordstore::RedactedUrl(o.request.source);
  report["destination"] = recordstore::RedactedUrl(o.request.destination);
  // Looping over pointers avoids copying the strings. Source and destination are checked
  // separately, so two URLs with passwords give two notes; with --json none is printed.
  for (const std::string* where : {&o.request.source, &o.request.destination})
    if (recordstore::IsPostgresUrl(*where) && recordstore::UrlCarriesPassword(*where) && !o.json)
      std::fprintf(stderr,
                   "ridgekit store copy: note: the URL carries a password; ~/.pgpass or PGPASSFILE "
                   "keeps it out of command lines\n");
  CopyOutcome out;
  std::string error;
  // The result is kept instead of returning at once, so that the counts below get into the report
  // after a failed copy too.
  const bool ok = CopyStore(o.request, out, error);
  report["source_records"] = out.sourceRecords;
  report["copied"] = out.copied;
  report["replaced"] = out.replaced;
  report["already_there"] = out.alreadyThere;
  report["conflicts"] = out.conflicts;
  report["skipped"] = out.skipped;
  report["pictures_copied"] = out.picturesCopied;
  report["pictures_missing"] = out.picturesMissing;
  report["checked_records"] = out.checkedRecords;
  report["checked_pictures"] = out.checkedPictures;
  report["templates_copied"] = out.templatesCopied;
  report["checked_templates"] = out.checkedTemplates;
  report["destination_records"] = out.destinationRecords;
  if (o.json) {  // built only when wanted: a million notes take a lot of memory as JSON
    report["notes"] = NotesJson(out.notes);
    // The key is there only with --renumber; an empty list then means that no move was recorded,
    // and a missing key that renumbering was not asked for.
    if (o.request.renumber) report["renumbered"] = MovesJson(out.moves);
  }
  // After a failure only the failure is said: it tells what committed.
  if (!ok) return report.Finish(kExitError, error);
  if (!o.json) PrintReport(out);
  // One skipped or conflicting record is enough for kExitNoMatch: 10 records with 9 copied and 1
  // skipped do not give kExitOk. Missing pictures alone leave the status at kExitOk; they show
  // only in the counts and notes.
  return report.Finish(out.skipped || out.conflicts ? kExitNoMatch : kExitOk);
}

}  // namespace

Command AddStoreCommand(CLI::App& parent) {
  // Shared with the returned callback because the options refer to its fields until parsing is
  // done and Copy has run.
  auto o = std::make_shared<CopyOptions>();
  CLI::App* app = parent.add_subcommand("store", "record stores: copy records between them");
  app->footer(
      "'ridgekit help store copy' or 'ridgekit store copy --help' describes the copy.\n"
      "Exit status that of the subcommand; 2 without one.");
  // Exactly one subcommand is needed, so a bare "store" fails in the parser and Copy does not run
  // with an empty source and destination.
  app->require_subcommand(1);
  CLI::App* copy = app->add_subcommand("copy", "every record and picture of SOURCE into DEST");
  copy->footer(kCopyHelp);
  // Names without dashes make these positional, and they are filled in the order they are added:
  // SOURCE must stay before DEST, or the copy would run the other way.
  copy->add_option("SOURCE", o->request.source, "db1.mdb or a PostgreSQL URL")->required();
  copy->add_option("DEST", o->request.destination, "db1.mdb or a PostgreSQL URL")->required();
  copy->add_flag("--replace", o->request.replace,
                 "put SOURCE's record in place of a different one with its ID");
  copy->add_flag("--renumber", o->request.renumber,
                 "give records the next free IDs in DEST; a record is known by its code");
  copy->add_flag("--json", o->json, "report as one JSON document");
  // The command returned is "store", not "copy". Its callback can call Copy directly because copy
  // is the only subcommand; a second one would need a choice here.
  return {app, [o] { return Copy(*o); }};
}

}  // namespace ridgekit::tool
