/*
 * A single remembered save, guarded by one mutex, links the two functions: a save takes its token
 * first and reports its outcome with that same token afterwards, which fills or empties the
 * memory.
 */
#include "store/save_token.h"

#include <QUuid>

#include <mutex>
#include <optional>

namespace printdesk {
namespace {

struct UnsettledSave {
  QString store;
  FeatureCode code;
  QString token;
};

std::mutex unsettledLock;
std::optional<UnsettledSave> unsettled;

}  // namespace

QString SaveTokenFor(const QString& store, const FeatureCode& code) {
  const std::lock_guard<std::mutex> lock(unsettledLock);
  if (unsettled && unsettled->store == store && unsettled->code == code) return unsettled->token;
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void NoteSaveOutcome(const QString& store, const FeatureCode& code, const QString& token,
                     bool outcomeUnknown) {
  const std::lock_guard<std::mutex> lock(unsettledLock);
  if (outcomeUnknown) {
    unsettled = UnsettledSave{store, code, token};
  } else if (unsettled && unsettled->token == token) {
    // Reached only when the tokens match, so another save's settled outcome leaves the memory
    // alone.
    unsettled.reset();
  }
}

}  // namespace printdesk
