#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The text box shows a CR LF, a lone CR and a lone LF alike, as one line
// break. These are the line ends an entry really holds, one per break the box
// shows, carried through the user's edits: a break outside the edited stretch
// keeps the line end it stood for, a break the user types is CR LF.
class LineEnds {
public:
  // A character of the text box that ends a line.
  static bool isBreak(QChar ch);
  // The entry's line ends in order: CR LF counts once, a lone CR or LF once each.
  static QList<QByteArray> of(const QByteArray &entry);
  // The line ends of `after`, an edit of `before` whose breaks stood for
  // `ends`. The common start and end of the two texts are untouched; breaks
  // between them are new. Breaks with no known line end are CR LF.
  static QList<QByteArray> afterEdit(const QString &before, const QList<QByteArray> &ends,
                                     const QString &after);
};
