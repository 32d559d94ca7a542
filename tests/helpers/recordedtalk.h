#pragma once

// Reading and checking a recording the program wrote, for the tests that
// record a conversation headless and from the window.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace RecordedTalk {

// The records of a JSON Lines file, one object per line; empty when it
// cannot be read.
QList<QJsonObject> read(const QString &path);
// Whether the file holds `text` now (the writer flushes as the session goes).
bool fileHolds(const QString &path, const QByteArray &text);
// The records `wanted` appear in `records` in that order, each with exactly
// the fields given besides "t" (an ISO 8601 UTC time to the microsecond),
// whatever else lies between them.
::testing::AssertionResult holdsInOrder(const QList<QJsonObject> &records,
                                        const QList<QJsonObject> &wanted);
// The application opens the port, sets 19200, sends "PING"; the device
// answers "PONG"; the application closes the port; the recording was
// stopped. The recording starts with a header describing a monitor that
// runs at 9600,N,8,1, nothing on record is older than the header, and the
// end record is the last. The application is on a plain pseudo-terminal,
// which shows its rate and stop bits but not its data bits and parity.
::testing::AssertionResult holdsPingPong(const QList<QJsonObject> &records);

} // namespace RecordedTalk
