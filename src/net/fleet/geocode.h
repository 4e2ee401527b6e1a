#pragma once
// The map service's geocoding lookup for the directory's "Location": one
// request, its answer saved in a temporary file in the program's folder and
// read from there, the file removed again whatever happened.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkReply;

namespace tarn::net {

struct LatLng {
  QString lat;  // as received
  QString lng;
};

// "GeocodeResponse" / "result" / "geometry" / "location" / "lat" and "lng"
// of the first result that has both; nothing for any other document.
std::optional<LatLng> ParseGeocodeAnswer(const QByteArray& xml);

class GeocodeLookup : public QObject {
  Q_OBJECT
 public:
  explicit GeocodeLookup(QObject* parent = nullptr);
  ~GeocodeLookup() override;

  // Starts the request base + "/maps/api/geocode/xml?address=<query>".
  // False (and no signal) when one is already running.
  bool start(const QString& serviceBase, const QString& queryUtf8, const QString& tempFolder);
  bool isRunning() const { return !reply_.isNull(); }
  // Milliseconds a request may take before it counts as failed.
  int timeoutMs = 15000;
  // A geocoding answer is a few kilobytes; one announced or grown past this
  // is not read on but dropped, and the lookup counts as failed.
  qint64 maxAnswerBytes = 1 << 20;

 signals:
  // The place, or nothing when the service could not be asked, did not
  // answer or gave an answer without one.
  void finished(const std::optional<tarn::net::LatLng>& place);

 private:
  void onFinished();

  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  QString tempFolder_;
};

}  // namespace tarn::net
