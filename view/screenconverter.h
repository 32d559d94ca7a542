#pragma once

#include <QChar>
#include <QtGlobal>

// Turns display-text bytes into the characters the traffic view shows. The
// text arrives in pieces, so it remembers whether the last byte was a CR: a
// CR LF pair split across two pieces is still one line break.
class ScreenConverter {
public:
  // Forgets a CR that ended the previous piece.
  void reset() { m_lastWasCr = false; }

  // Writes the characters for `size` bytes to `out`, which has room for
  // `size` characters; returns how many were written. CR LF, a lone CR and a
  // lone LF each become one "\n"; the other control bytes show as their
  // pictures, so that no byte can disturb the layout; the rest goes through
  // the code page.
  qsizetype convert(const char *bytes, qsizetype size, QChar *out);

  // Takes the state that converting `bytes` would leave, at no cost: the
  // text that follows a skipped head then continues it exactly.
  void skip(const char *bytes, qsizetype size);

private:
  bool m_lastWasCr = false;
};
