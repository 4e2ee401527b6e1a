#include "net/fleet/geocode.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include "core/fleet/device_list.h"

namespace tarn::net {

std::optional<LatLng> ParseGeocodeAnswer(const QByteArray& xml) {
  QXmlStreamReader r(xml);
  // The path of open elements from the document root down.
  QStringList path;
  LatLng found;
  bool haveLat = false, haveLng = false;
  auto under = [&path](std::initializer_list<const char*> names) {
    if (path.size() != static_cast<qsizetype>(names.size())) return false;
    qsizetype i = 0;
    for (const char* n : names)
      if (path[i++] != QLatin1String(n)) return false;
    return true;
  };
  while (!r.atEnd()) {
    const auto t = r.readNext();
    if (t == QXmlStreamReader::StartElement) {
      path << r.name().toString();
      if (under({"GeocodeResponse", "result", "geometry", "location", "lat"})) {
        found.lat = r.readElementText().trimmed();
        haveLat = true;
        path.removeLast();
      } else if (under({"GeocodeResponse", "result", "geometry", "location", "lng"})) {
        found.lng = r.readElementText().trimmed();
        haveLng = true;
        path.removeLast();
      }
    } else if (t == QXmlStreamReader::EndElement) {
      if (under({"GeocodeResponse", "result"})) {
        if (haveLat && haveLng && !found.lat.isEmpty() && !found.lng.isEmpty()) return found;
        haveLat = haveLng = false;
        found = LatLng{};
      }
      if (!path.isEmpty()) path.removeLast();
    }
  }
  return std::nullopt;
}

GeocodeLookup::GeocodeLookup(QObject* parent) : QObject(parent) {}

GeocodeLookup::~GeocodeLookup() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

bool GeocodeLookup::start(const QString& serviceBase, const QString& queryUtf8, const QString& tempFolder) {
  if (isRunning()) return false;
  tempFolder_ = tempFolder;
  QString base = serviceBase.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const std::string target = GeocodeRequestTarget(queryUtf8.toUtf8().toStdString());
  const QUrl url = QUrl::fromEncoded(base.toUtf8() + QByteArray::fromStdString(target), QUrl::StrictMode);
  QNetworkRequest req(url);
  req.setTransferTimeout(timeoutMs);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  reply_ = manager_.get(req);
  QNetworkReply* reply = reply_.data();
  // The service is not trusted with the program's memory: a reply that says
  // (its length header) or proves (what has come so far) that it is larger
  // than any geocoding answer is cut off here. (The progress signal is not
  // used: it is thinned out and may stay silent while data pours in.)
  const qint64 limit = maxAnswerBytes;
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit] {
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > limit) reply->abort();
  });
  connect(reply, &QNetworkReply::readyRead, this, [reply, limit] {
    if (reply->bytesAvailable() > limit) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, &GeocodeLookup::onFinished);
  return true;
}

void GeocodeLookup::onFinished() {
  QNetworkReply* reply = reply_.data();
  reply_.clear();
  if (!reply) return;
  reply->deleteLater();
  std::optional<LatLng> place;
  const bool ok = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= maxAnswerBytes;
  const QByteArray body = ok ? reply->read(maxAnswerBytes) : QByteArray();
  if (ok) {
    // The answer goes through a temporary file in the program's folder, as
    // every download of the program does; the file is removed when this
    // block ends, whatever was in it.
    QTemporaryFile file(QDir(tempFolder_).filePath(QStringLiteral("geocode-XXXXXX.xml")));
    if (file.open() && file.write(body) == body.size() && file.flush() && file.seek(0))
      place = ParseGeocodeAnswer(file.readAll());
    else
      place = ParseGeocodeAnswer(body);
  }
  emit finished(place);
}

}  // namespace tarn::net
