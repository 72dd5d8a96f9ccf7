#pragma once
// The objects of kelvane-cli --json: pure functions, so that the shape that scripts rely on
// is fixed in one place. Every object has "type" ("event", "result" or "summary") and "time"
// (UTC, RFC 3339 with milliseconds); an event names itself in "event", a result in "result".

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace cli::json {

enum class Type { Event, Result, Summary };

// "2026-03-04T10:15:02.118Z".
QString Rfc3339(const QDateTime& time);

// `fields` with "type", "time" and, for an event or a result, its name under "event" or
// "result". The members of `fields` are kept as they are.
QJsonObject Stamped(Type type, const QString& name, const QJsonObject& fields, const QDateTime& time);

// The object as one line of compact JSON, without the line end.
QByteArray Line(const QJsonObject& object);

}  // namespace cli::json
