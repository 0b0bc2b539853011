/*
 * Turns the ini file's match entry into a Matcher and keeps one choice for the whole process.
 * Loading only returns the parsed value; the current choice changes when a caller hands it to
 * SetMatchSetting.
 */
#include "commands/match_setting.h"

#include <QDir>
#include <QSettings>

#include "store/store_location.h"

namespace printdesk {
namespace {

Matcher& Current() {
  static Matcher matcher = Matcher::kCodes;
  return matcher;
}

}  // namespace

std::optional<Matcher> ParseMatcher(const QString& value, QString* error) {
  // Blanks around the word are dropped but case counts: " codes " parses, "Codes" is refused.
  const QString text = value.trimmed();
  if (text == QLatin1String("codes")) return Matcher::kCodes;
  if (text == QLatin1String("templates")) return Matcher::kTemplates;
  *error = QStringLiteral("unknown match setting '%1' in printdesk.ini: use match=codes or "
                          "match=templates")
               .arg(value);
  return std::nullopt;
}

std::optional<Matcher> LoadMatchSetting(const QString& folder, QString* error) {
  const QSettings ini(QDir(folder).filePath(QString::fromLatin1(kSettingsFile)),
                      QSettings::IniFormat);
  // The default covers a missing key only; a value that is present must parse.
  return ParseMatcher(ini.value(QString::fromLatin1(kMatchKey), QStringLiteral("codes")).toString(),
                      error);
}

void SetMatchSetting(Matcher matcher) { Current() = matcher; }
Matcher CurrentMatchSetting() { return Current(); }
bool MatchesByTemplates() { return Current() == Matcher::kTemplates; }

}  // namespace printdesk
