#pragma once

#include <QByteArray>

// Turns a typed send string into the bytes that go out: "^value^" escapes
// become one byte each (decimal, or binary/hexadecimal with a B/H suffix),
// then "[[* ... *]]" comments are dropped.
class SendComposer {
public:
  static QByteArray compose(const QByteArray &source);
};
