#include "trafficrenderer.h"

#include "displaytable.h"
#include "entrylengths.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kSignificantDigits = 7;
// A microsecond is 10^-6 seconds.
constexpr int kMicrosDigits = 6;

// Places the decimal point into a row of significant digits whose first
// digit has the given power of ten, and drops trailing zeros after it.
QByteArray placePoint(const QByteArray &digits, int exponent) {
  QByteArray out;
  if (exponent < 0) {
    out.append('.');
    out.append(QByteArray(-exponent - 1, '0'));
    out.append(digits);
  } else if (exponent + 1 >= digits.size()) {
    out = digits;
    out.append(QByteArray(exponent + 1 - digits.size(), '0'));
    return out;
  } else {
    out = digits.left(exponent + 1);
    out.append('.');
    out.append(digits.mid(exponent + 1));
  }
  while (out.endsWith('0'))
    out.chop(1);
  if (out.endsWith('.'))
    out.chop(1);
  return out;
}

// Table entries of up to this many bytes (the presets' "XX " and such) are
// copied as one fixed-size block each, which costs far less than a copy of
// a length known only at run time.
constexpr qsizetype kSlot = EntryLengths::kShortEntry;

void copyShortEntries(QByteArray &out, qsizetype at, qsizetype length, const QByteArray &chunk,
                      const std::array<QByteArray, 256> &entries,
                      const std::array<qsizetype, 256> &shown) {
  std::array<std::array<char, kSlot>, 256> blocks{};
  for (size_t byte = 0; byte < blocks.size(); ++byte) {
    if (entries[byte].isEmpty())
      blocks[byte][0] = char(byte);
    else
      std::memcpy(blocks[byte].data(), entries[byte].constData(), size_t(shown[byte]));
  }
  // Each block may write past its entry into the room of the next one, and
  // past the end into a slack that is cut off again.
  out.resize(length + kSlot);
  char *dest = out.data() + at;
  for (const char c : chunk) {
    const auto byte = static_cast<unsigned char>(c);
    std::memcpy(dest, blocks[byte].data(), kSlot);
    dest += shown[byte];
  }
  out.resize(length);
}

} // namespace

QByteArray TrafficRenderer::formatStamp(qint64 elapsedMicros) {
  if (elapsedMicros == 0)
    return QByteArrayLiteral("[0]");
  // The count is a whole number that a double holds exactly (below 2^53, some
  // 285 years), so the exponent form rounds the exact value to 7 significant digits (and never
  // depends on the locale); it is then laid out again as a plain decimal in seconds.
  const quint64 magnitude =
      elapsedMicros < 0 ? quint64(0) - quint64(elapsedMicros) : quint64(elapsedMicros);
  const QByteArray text = QByteArray::number(double(magnitude), 'e', kSignificantDigits - 1);
  const qsizetype e = text.indexOf('e');
  QByteArray digits = text.left(e);
  digits.remove(1, 1); // the point after the first digit
  const int exponent = text.mid(e + 1).toInt() - kMicrosDigits;

  QByteArray out("[");
  if (elapsedMicros < 0)
    out.append('-');
  out.append(placePoint(digits, exponent));
  out.append(']');
  return out;
}

QByteArray TrafficRenderer::stampText(int noEcr, bool stampOn, qint64 now, StampState &state) {
  QByteArray out;
  if (stampOn) {
    if (noEcr != state.lastNoEcr) {
      out = formatStamp(now - state.lastStampTime);
      state.lastNoEcr = noEcr;
    }
    state.lastStampTime = now;
  }
  return out;
}

QByteArray TrafficRenderer::displayText(int noEcr, const QByteArray &chunk,
                                        const DisplayTable &table, bool stampOn, qint64 now,
                                        StampState &state) {
  QByteArray out = stampText(noEcr, stampOn, now, state);
  appendTranslation(out, chunk, table.entries(), EntryLengths(table.entries()));
  return out;
}

void TrafficRenderer::appendTranslation(QByteArray &out, const QByteArray &chunk,
                                        const Entries &entries, const EntryLengths &lengths) {
  // Measured first, then copied into place: this runs for every chunk of
  // traffic, and a per-byte append costs several times more.
  const qsizetype at = out.size();
  const qsizetype length = at + lengths.lengthOf(chunk);
  if (lengths.allShort) {
    copyShortEntries(out, at, length, chunk, entries, lengths.shown);
    return;
  }
  out.resize(length);
  char *dest = out.data() + at;
  for (const char c : chunk) {
    const QByteArray &entry = entries[static_cast<unsigned char>(c)];
    if (entry.isEmpty()) {
      *dest++ = c;
    } else {
      std::memcpy(dest, entry.constData(), size_t(entry.size()));
      dest += entry.size();
    }
  }
}

bool TrafficRenderer::mustEmpty(qint64 viewCount, qint64 textLength, double limit) {
  return double(viewCount + textLength) > limit;
}
