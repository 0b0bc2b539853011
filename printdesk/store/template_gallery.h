// The stored records' whole-finger templates prepared for the library's
// template galleries, so that the match command (with match=templates) finds
// the best-scoring record among all of them on every core.
//
// Built as the code gallery is (record_gallery.h): when the first match
// needs it, then following the desk's own changes (NoteAdded, NoteRemoved);
// whatever else changed the store is found by the store's signature, and
// only the entries from the first difference on are prepared again. Every
// record keeps its place in the scan's order; a record without a template,
// or with one the library cannot read (cut short, damaged: skipped with a
// line in the desk's log), is left to the code comparison (CodeOnly).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "library/feature_code.h"
#include "store/record_gallery.h"
#include "store/record_scan.h"
#include "store/store_connection.h"

namespace printdesk {

class TemplateGallery {
 public:
  enum class Outcome { kNoRecords, kSearched, kUnavailable };

  struct Found {
    bool matched = false;
    std::int32_t id = 0;  // the best-scoring record at or above the threshold
    float score = 0;
  };

  TemplateGallery() = default;
  ~TemplateGallery();
  TemplateGallery(const TemplateGallery&) = delete;
  TemplateGallery& operator=(const TemplateGallery&) = delete;

  // On the thread that owns the program's database connections: reads the
  // records again when the gallery has not seen the store as it is now.
  StoreResult ReadChanges(const QString& databasePath);

  // On any one thread, while nothing else uses this object: brings the
  // library's gallery in step with what ReadChanges read and searches it
  // with the prepared template `probe` for the best-scoring record whose
  // score reaches `threshold`. kUnavailable: the library has no template
  // galleries, or it failed (out of memory); the caller compares the
  // records one by one instead.
  Outcome Search(std::int32_t probe, float threshold, Found* found);

  // The records the templates cannot decide, in the scan's order: those
  // without a template or with an unreadable one (after a Search).
  std::vector<StoredCode> CodeOnly() const;

  // The desk's own changes, applied to a built gallery; the next
  // ReadChanges still checks them against the store.
  void NoteAdded(std::int32_t id, const FeatureCode& code, const QByteArray& record);
  void NoteRemoved(std::int32_t id);

  // Entries of the library's gallery (records with a readable template), or
  // -1 when none is built.
  std::int32_t Count() const;

 private:
  struct Entry {
    StoredTemplate stored;
    bool inGallery = false;  // its template is readable and in the library's gallery
  };

  bool Built() const;
  void Drop();
  bool BringInStep();
  bool AddRead(std::size_t first);
  bool RemoveFrom(std::size_t first);

  std::int32_t gallery_ = 0;
  std::uint64_t generation_ = 0;  // of the library binding the gallery belongs to
  QString databasePath_;
  std::vector<Entry> entries_;  // every record, in the scan's order
  StoreSignature signature_;    // of the store as entries_ reflects it

  PendingRead<StoredTemplate> read_;  // what ReadChanges read and Search has not taken in
};

}  // namespace printdesk
