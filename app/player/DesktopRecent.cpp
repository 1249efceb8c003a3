/*
 * Adds an opened file to the desktop's shared recently-used list. DesktopRecentFile picks where
 * the list lives. AddToDesktopRecent reads the whole XBEL document and finds or creates the
 * bookmark for the file's URL. It then updates that bookmark's stamps, its MIME type and the
 * player's application record with a use count, and writes the document back in one piece through
 * QSaveFile. The list is never created: a missing, oversized, unparsable or non-xbel file is left
 * untouched and reported as success.
 */
#include "player/DesktopRecent.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QUrl>
#include <cstdlib>

namespace tw::app {

namespace {

constexpr const char* kBookmarkNs = "http://www.freedesktop.org/standards/desktop-bookmarks";
constexpr const char* kMimeNs = "http://www.freedesktop.org/standards/shared-mime-info";
constexpr const char* kApplicationName = "Tarnwick Media Player";
// Written with its quotes into the exec attribute, and only when the application record is first
// created.
constexpr const char* kExec = "'tarnwick-player %u'";
// A list larger than this is not rewritten by the player.
constexpr qint64 kMaxListBytes = 32 * 1024 * 1024;

// Every stamp is converted to UTC first, so the ISO text ends in "Z" whatever time zone AWhen
// carries.
QString Stamp(const QDateTime& AWhen) { return AWhen.toUTC().toString(Qt::ISODateWithMs); }

// The first child element ATag, or a new empty one appended when there is none, so the caller can
// always fill it in.
QDomElement Child(QDomDocument& ADocument, QDomElement AParent, const QString& ATag) {
  QDomElement element = AParent.firstChildElement(ATag);
  if (element.isNull()) element = AParent.appendChild(ADocument.createElement(ATag)).toElement();
  return element;
}

}  // namespace

// Only an absolute XDG_DATA_HOME counts; an unset, empty or relative value falls back to the
// default under the home folder.
std::string DesktopRecentFile() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/recently-used.xbel";
  return QDir::homePath().toStdString() + "/.local/share/recently-used.xbel";
}

bool AddToDesktopRecent(const std::string& APath, const QDateTime& AWhen) {
  const QString listName = QFile::decodeName(QByteArray::fromStdString(DesktopRecentFile()));
  QFile list(listName);
  // True here means nothing was wrong to report: false is kept for a failed write. A list over
  // kMaxListBytes is skipped before any parsing.
  if (!list.open(QIODevice::ReadOnly) || list.size() > kMaxListBytes) return true;
  QDomDocument document;
  // Parsed namespace-aware, so the mime-type and applications elements below are found by
  // namespace URI whatever prefix the file gives them.
  if (!document.setContent(&list, true)) return true;
  list.close();
  QDomElement root = document.documentElement();
  if (root.tagName() != QLatin1String("xbel")) return true;
  // The href is the file's URL with every byte of its name that is no plain character escaped.
  const QByteArray path = QByteArray::fromStdString(APath);
  const QString href = QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/"));
  const QString stamp = Stamp(AWhen);

  QDomElement bookmark;
  // The loop keeps the last match, so when one href has several bookmarks only the last is
  // updated.
  for (QDomElement b = root.firstChildElement(QStringLiteral("bookmark")); !b.isNull();
       b = b.nextSiblingElement(QStringLiteral("bookmark")))
    if (b.attribute(QStringLiteral("href")) == href) bookmark = b;
  // "added" is set only when the bookmark is created; "modified" and "visited" move on every open.
  if (bookmark.isNull()) {
    bookmark = root.appendChild(document.createElement(QStringLiteral("bookmark"))).toElement();
    bookmark.setAttribute(QStringLiteral("href"), href);
    bookmark.setAttribute(QStringLiteral("added"), stamp);
  }
  bookmark.setAttribute(QStringLiteral("modified"), stamp);
  bookmark.setAttribute(QStringLiteral("visited"), stamp);

  QDomElement info = Child(document, bookmark, QStringLiteral("info"));
  QDomElement metadata;
  for (QDomElement m = info.firstChildElement(QStringLiteral("metadata")); !m.isNull();
       m = m.nextSiblingElement(QStringLiteral("metadata")))
    if (m.attribute(QStringLiteral("owner")) == QLatin1String("http://freedesktop.org")) metadata = m;
  if (metadata.isNull()) {
    metadata = info.appendChild(document.createElement(QStringLiteral("metadata"))).toElement();
    metadata.setAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
  }
  // An existing mime-type element is kept as it is. A new one is guessed from the name's extension
  // alone, so the file is never read.
  if (metadata.elementsByTagNameNS(QString::fromLatin1(kMimeNs), QStringLiteral("mime-type")).isEmpty()) {
    QDomElement mime = document.createElementNS(QString::fromLatin1(kMimeNs), QStringLiteral("mime:mime-type"));
    mime.setAttribute(QStringLiteral("type"),
                      QMimeDatabase().mimeTypeForFile(QFile::decodeName(path), QMimeDatabase::MatchExtension).name());
    metadata.appendChild(mime);
  }
  QDomNodeList lists = metadata.elementsByTagNameNS(QString::fromLatin1(kBookmarkNs), QStringLiteral("applications"));
  // Only the first applications element is used, even if the file holds several.
  QDomElement applications = lists.isEmpty() ? QDomElement() : lists.at(0).toElement();
  if (applications.isNull())
    applications = metadata
                       .appendChild(document.createElementNS(QString::fromLatin1(kBookmarkNs),
                                                             QStringLiteral("bookmark:applications")))
                       .toElement();
  QDomElement application;
  const QDomNodeList known = applications.elementsByTagNameNS(QString::fromLatin1(kBookmarkNs), QStringLiteral("application"));
  // Matched by name only: the exec of an existing record is not rewritten.
  for (int i = 0; i < known.size(); ++i)
    if (known.at(i).toElement().attribute(QStringLiteral("name")) == QLatin1String(kApplicationName))
      application = known.at(i).toElement();
  if (application.isNull()) {
    application = applications
                      .appendChild(document.createElementNS(QString::fromLatin1(kBookmarkNs),
                                                            QStringLiteral("bookmark:application")))
                      .toElement();
    application.setAttribute(QStringLiteral("name"), QString::fromLatin1(kApplicationName));
    application.setAttribute(QStringLiteral("exec"), QString::fromLatin1(kExec));
  }
  application.setAttribute(QStringLiteral("modified"), stamp);
  // A missing count starts from 0, so the first open writes 1; a count that is not a number also
  // reads as 0.
  application.setAttribute(QStringLiteral("count"), application.attribute(QStringLiteral("count"), QStringLiteral("0")).toInt() + 1);

  // QSaveFile writes a temporary file and replaces the list only in commit, so a failed write
  // leaves the old list whole.
  QSaveFile out(listName);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(document.toByteArray(2));
  return out.commit();
}

}  // namespace tw::app
