#include "sendcomposer.h"

#include "leadingnumber.h"
#include "module1.h"

namespace {

// The byte an escape token stands for, or -1 when its value has no byte.
int escapeValue(const QByteArray &token) {
  double value = 0.0;
  const char suffix = token.isEmpty() ? '\0' : token.back();
  if (suffix == 'B' || suffix == 'b')
    value = Module1::BASE_TO_NUMBER(token.chopped(1), 2);
  else if (suffix == 'H' || suffix == 'h')
    value = Module1::BASE_TO_NUMBER(token.chopped(1), 16);
  else
    value = LeadingNumber::read(token);
  const qint64 rounded = Module1::roundHalfEven(value);
  if (rounded < 0 || rounded > 255)
    return -1;
  return int(rounded);
}

// One scan for opening/closing marker pairs. Escapes turn into their byte,
// comments into nothing; an opening marker without a closing one ends the
// scan with the rest copied as typed. An empty result gives the input back,
// so a text that consists of one vanishing construct is sent literally.
QByteArray pass(const QByteArray &input, const char *open, const char *close, bool escapes) {
  const qsizetype width = qsizetype(qstrlen(open));
  QByteArray result;
  qsizetype pos = 0;
  while (input.size() >= 2) {
    const qsizetype start = input.indexOf(open, pos);
    // The closing marker may share characters with the opening one: "[[*]]"
    // is a complete, empty comment.
    const qsizetype end = start < 0 ? -1 : input.indexOf(close, start + 1);
    if (end < 0) {
      result.append(input.mid(pos));
      break;
    }
    result.append(input.mid(pos, start - pos));
    if (escapes) {
      const qsizetype tokenStart = start + width;
      const int value = escapeValue(input.mid(tokenStart, qMax<qsizetype>(0, end - tokenStart)));
      if (value >= 0)
        result.append(char(value));
    }
    pos = end + width;
  }
  return result.isEmpty() ? input : result;
}

} // namespace

QByteArray SendComposer::compose(const QByteArray &source) {
  const QByteArray escaped = pass(source, "^", "^", true);
  return pass(escaped, "[[*", "*]]", false);
}
