/*
 * Decides which record store the desk opens: a PostgreSQL server named by URL, or the database
 * file in the program's folder. ChooseStore takes the command line first, then the settings file,
 * then the local file, and hands back either a location or an error text. A server URL must get
 * through ParseServerUrl, which lets libpq split it into the parts Qt's driver takes separately.
 * ShownServer uses the same parser to build a form of the URL fit for display.
 */
#include "store/store_location.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <libpq-fe.h>

#include <memory>

#include "postgres_url.h"
#include "server_limits.h"

namespace printdesk {
namespace {

// The option array comes from libpq's own allocator, so PQconninfoFree has to release it; the
// unique_ptr then covers the early returns too.
struct OptionsDeleter {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// A value as libpq's key=value syntax quotes it.
QString Quoted(const QString& value) {
  // Backslashes are doubled first. The other way round, the backslash put before a quote would
  // itself be doubled and the quote would end the value early. For example, a'b becomes 'a\'b'.
  QString quoted = value;
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

bool IsServerStore(const QString& location) {
  return location.startsWith(QLatin1String("postgresql://")) ||
         location.startsWith(QLatin1String("postgres://"));
}

// Returns false with a reason in error. The address is cleared first but may be partly filled on
// failure, so use it only after true.
bool ParseServerUrl(const QString& url, ServerAddress* address, QString* error) {
  *address = {};
  char* message = nullptr;
  const QByteArray text = url.toUtf8();
  std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
      PQconninfoParse(text.constData(), &message));
  if (!options) {
    *error = QStringLiteral("the store URL cannot be read: %1")
                 .arg(QString::fromStdString(ridgekit::recordstore::UnreadableUrlReason(message)));
    // libpq allocated the message, so it is freed here, after the reason has been built from it.
    PQfreemem(message);
    return false;
  }
  QStringList rest;
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    // libpq lists every keyword it knows, with a null value for those the URL does not set. Such
    // fields keep their cleared state, which ShownServer relies on.
    if (!option->val) continue;
    const QString keyword = QString::fromUtf8(option->keyword);
    const QString value = QString::fromUtf8(option->val);
    if (keyword == u"host") {
      address->host = value;
    } else if (keyword == u"port") {
      bool number = false;
      address->port = value.toInt(&number);
      // Port 0 is refused here because ShownServer takes it to mean that the URL names no port;
      // 70000 fails the upper bound.
      if (!number || address->port <= 0 || address->port > 65535) {
        *error = QStringLiteral("the port %1 of the store URL is not a port number").arg(value);
        return false;
      }
    } else if (keyword == u"dbname") {
      address->database = value;
    } else if (keyword == u"user") {
      address->user = value;
    } else if (keyword == u"password") {
      // Only the presence of a password is recorded, so its text reaches neither the address nor
      // the option string.
      address->hasPassword = true;
    } else if (value.contains(QLatin1Char(';'))) {
      // Qt's driver splits its options at ';'.
      *error = QStringLiteral("the parameter %1 of the store URL holds a ';'").arg(keyword);
      return false;
    } else if (keyword != u"options") {
      // Parameters without a field of their own are passed on, such as sslmode='require'. The
      // URL's options value is not copied here; the loop below gets the whole URL text.
      rest << keyword + QLatin1Char('=') + Quoted(value);
    }
  }
  // The desk's limits where the URL sets none of its own; the session's
  // settings come before the URL's own `options`.
  for (const ridgekit::recordstore::ConnectionParameter& limit :
       ridgekit::recordstore::ConnectionParameters(ridgekit::recordstore::StoreClient::kDesk,
                                                   text.toStdString())) {
    rest << QString::fromStdString(limit.keyword) + QLatin1Char('=') +
                Quoted(QString::fromStdString(limit.value));
  }
  address->options = rest.join(QLatin1Char(';'));
  return true;
}

QString ShownServer(const QString& url) {
  ServerAddress address;
  QString error;
  if (!ParseServerUrl(url, &address, &error)) return QStringLiteral("(unreadable URL)");
  QString shown = QStringLiteral("postgresql://");
  if (!address.user.isEmpty()) shown += address.user + QLatin1Char('@');
  shown += address.host.isEmpty() ? QStringLiteral("localhost") : address.host;
  if (address.port > 0) shown += QLatin1Char(':') + QString::number(address.port);
  shown += QLatin1Char('/') + address.database;
  return shown;
}

bool PlainConnectionAllowed(const QString& folder) {
  const QString settingsPath = QDir(folder).filePath(QString::fromLatin1(kSettingsFile));
  if (!QFileInfo(settingsPath).isFile()) return false;
  const QSettings settings(settingsPath, QSettings::IniFormat);
  // Only a lower-case yes, with surrounding blanks ignored, allows it; a missing file, a missing
  // key or Yes does not.
  return settings.value(QString::fromLatin1(kAllowPlainKey)).toString().trimmed() == u"yes";
}

StoreChoice ChooseStore(const QString& folder, const QString& commandLine) {
  const QString settingsPath = QDir(folder).filePath(QString::fromLatin1(kSettingsFile));
  QString url = commandLine;
  QString from = QStringLiteral("--store");
  if (url.isEmpty() && QFileInfo(settingsPath).isFile()) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    // Without this check a damaged settings file could look like one without a store entry, and
    // the desk would quietly open the local database instead.
    if (settings.status() != QSettings::NoError) {
      return {{}, QStringLiteral("The settings file %1 cannot be read").arg(settingsPath)};
    }
    // QSettings splits an unquoted value at commas (a URL naming several hosts).
    const QVariant value = settings.value(QString::fromLatin1(kStoreKey));
    url = (value.typeId() == QMetaType::QStringList
               ? value.toStringList().join(QLatin1Char(','))
               : value.toString())
              .trimmed();
    from = QStringLiteral("store= in %1").arg(settingsPath);
  }
  if (url.isEmpty()) return {QDir(folder).filePath(QStringLiteral("db1.mdb")), {}};
  if (!IsServerStore(url)) {
    // A URL of another scheme may hold a password after it.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    return {{},
            QStringLiteral("The record store of %1 is not a PostgreSQL URL"
                           " (postgresql://host:port/database?user=name): %2")
                .arg(from, scheme < 0 ? url : url.left(scheme + 3) + QStringLiteral("..."))};
  }
  ServerAddress address;
  QString error;
  if (!ParseServerUrl(url, &address, &error)) {
    return {{}, QStringLiteral("The record store of %1 is refused: %2").arg(from, error)};
  }
  if (address.hasPassword) {
    return {{},
            QStringLiteral("The record store URL of %1 holds a password; it is refused, since"
                           " others could read it there. Remove the password from the URL and"
                           " give it to libpq instead: a line host:port:database:user:password"
                           " in ~/.pgpass (chmod 600), or in the file named by PGPASSFILE.")
                .arg(from)};
  }
  // The URL is returned as given; the parsed address served only to check it.
  return {url, {}};
}

}  // namespace printdesk
