/*
 * Builds a JSON object in two steps: Stamped adds type, name and time to a copy of the caller's
 * fields, and Line turns the result into bytes.
 */
#include "JsonLine.h"

#include <QJsonDocument>

namespace cli::json {

// Converted first because Qt writes a local time without its offset; in UTC the text ends in Z.
QString Rfc3339(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QJsonObject Stamped(Type type, const QString& name, const QJsonObject& fields, const QDateTime& time) {
  // The stamps go in after this copy, so a "type" or "time" already among the fields is replaced.
  QJsonObject object = fields;
  switch (type) {
    case Type::Event:
      object.insert(QStringLiteral("type"), QStringLiteral("event"));
      object.insert(QStringLiteral("event"), name);
      break;
    case Type::Result:
      object.insert(QStringLiteral("type"), QStringLiteral("result"));
      object.insert(QStringLiteral("result"), name);
      break;
    case Type::Summary: object.insert(QStringLiteral("type"), QStringLiteral("summary")); break;
  }
  object.insert(QStringLiteral("time"), Rfc3339(time));
  return object;
}

QByteArray Line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace cli::json
