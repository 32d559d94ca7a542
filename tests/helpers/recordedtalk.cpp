/*
 * Loads a JSON Lines recording and checks it with gtest assertion results. read yields one object
 * per non-empty line. holdsInOrder matches wanted records as an ordered subsequence and checks
 * each match's time format. holdsPingPong checks the header, the times and the final record, then
 * builds the expected ping-pong sequence on top of holdsInOrder.
 */
#include "recordedtalk.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace RecordedTalk {

QList<QJsonObject> read(const QString &path) {
  QFile file(path);
  QList<QJsonObject> records;
  if (!file.open(QIODevice::ReadOnly))
    return records;
  for (const QByteArray &line : file.readAll().split('\n')) {
    // Skips the empty piece after the final newline; a line that is not valid JSON still adds an
    // empty object.
    if (!line.isEmpty())
      records.append(QJsonDocument::fromJson(line).object());
  }
  return records;
}

bool fileHolds(const QString &path, const QByteArray &text) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

::testing::AssertionResult holdsInOrder(const QList<QJsonObject> &records,
                                        const QList<QJsonObject> &wanted) {
  static const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z$");
  qsizetype at = 0;
  for (const QJsonObject &want : wanted) {
    bool found = false;
    // at is shared across wanted records and its increment also runs after a match, so the next
    // search starts just past it: wanted [A, B] over records [B, A] finds A at index 1, then fails
    // to find B.
    for (; at < records.size() && !found; ++at) {
      QJsonObject got = records[at];
      const QString t = got.take("t").toString();
      // t is taken out first so only the other fields compare, and they must form exactly the same
      // set: a record with one extra field does not match.
      if (got != want)
        continue;
      if (!iso.match(t).hasMatch())
        return ::testing::AssertionFailure() << "time " << t.toStdString();
      found = true;
    }
    if (!found)
      return ::testing::AssertionFailure()
             << "missing in order: " << QJsonDocument(want).toJson(QJsonDocument::Compact).data();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult holdsPingPong(const QList<QJsonObject> &records) {
  if (records.isEmpty())
    return ::testing::AssertionFailure() << "no records";
  const QJsonObject &header = records.first();
  if (header.value("type") != "recording" || header.value("program") != "ostrel-monitor" ||
      header.value("settings") != "9600,N,8,1")
    return ::testing::AssertionFailure()
           << "header " << QJsonDocument(header).toJson(QJsonDocument::Compact).data();
  // What happened before the recording started is not on it: the same-width
  // ISO times compare as text.
  const QString start = header.value("t").toString();
  // A record without "t" reads as an empty string here.
  for (const QJsonObject &record : records) {
    if (record.value("t").toString() < start)
      return ::testing::AssertionFailure()
             << "before the start " << start.toStdString() << ": "
             << QJsonDocument(record).toJson(QJsonDocument::Compact).data();
  }
  const QJsonObject settings19200 = {
      {"type", "settings"}, {"baud", 19200}, {"stop", 1}, {"by", "app"}};
  // holdsInOrder alone would accept more records after the end record; this check makes end the
  // very last.
  if (records.last().value("type") != "end")
    return ::testing::AssertionFailure()
           << "last " << QJsonDocument(records.last()).toJson(QJsonDocument::Compact).data();
  return holdsInOrder(records, {{{"type", "open"}},
                                settings19200,
                                {{"type", "data"}, {"side", "app"}, {"hex", "50494E47"}},
                                {{"type", "data"}, {"side", "device"}, {"hex", "504F4E47"}},
                                {{"type", "close"}},
                                {{"type", "end"}}});
}

} // namespace RecordedTalk
