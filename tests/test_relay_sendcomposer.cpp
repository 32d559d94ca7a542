#include "sendcomposer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
  QByteArray source;
  QByteArray sent;
};

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (const int v : values)
    out.append(char(v));
  return out;
}

TEST(SendComposer, ComposesEscapesAndCommentsExactly) {
  const std::vector<Case> cases = {
      // the three escape forms, suffix in either case
      {"^13^", "\r"},
      {"^0Dh^", "\r"},
      {"^0DH^", "\r"},
      {"^1101b^", "\r"},
      {"^1101B^", "\r"},
      // text around escapes
      {"AT^13^", "AT\r"},
      {"^13^X", "\rX"},
      {"^65^^66^", "AB"},
      {"A^66^C^68^E", "ABCDE"},
      // tokens that read as 0
      {"^^", bytes({0})},
      {"^word^", bytes({0})},
      {"^0dh^", bytes({0})}, // lower-case hexadecimal digits are no digits
      {"^2b^", bytes({0})},  // not a binary digit
      {"^h^", bytes({0})},
      // the leading number of a decimal token
      {"^ 1 3^", "\r"},
      {"^13abc^", "\r"},
      {"^1E2^", "d"},
      {"^&H41^", "A"},
      {"^&O101^", "A"},
      {"^94^", "^"},
      // rounding halves to the even neighbour
      {"^12.5^", bytes({12})},
      {"^13.5^", bytes({14})},
      {"^254.5^", bytes({254})},
      {"^-0.4^", bytes({0})},
      {"^255^", "\xff"},
      {"^0^", bytes({0})},
      // values without a byte vanish; a result left empty falls back to the input
      {"X^300^", "X"},
      {"A^-1^B", "AB"},
      {"A^255.5^", "A"},
      {"^300^", "^300^"},
      {"^-1^", "^-1^"},
      // unmatched carets go out as typed
      {"A^B", "A^B"},
      {"^65^^B", "A^B"},
      {"^^^", bytes({0, '^'})},
      // comments
      {"ATZ[[* reset the modem *]]^13^", "ATZ\r"},
      {"[[* only a comment *]]", "[[* only a comment *]]"},
      {"A[[*]]B", "AB"},
      {"A[[*x[[*y*]]z*]]B", "Az*]]B"},
      {"A[[*B", "A[[*B"},
      {"A*]]B", "A*]]B"},
      {"[[*a*]]B[[*c*]]", "B"},
      {"^300^[[*c*]]", "[[*c*]]"},
      // an escape can build a comment marker, which the second pass then sees
      {"A[[^42^x*]]", "A"},
      // short texts go out unchanged
      {"^", "^"},
      {"A", "A"},
      {"", ""},
      {"AB", "AB"},
      // bytes beyond ASCII pass through
      {"\xe9^233^", "\xe9\xe9"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SendComposer::compose(c.source), c.sent)
        << "source \"" << c.source.constData() << "\" gave "
        << SendComposer::compose(c.source).toHex().constData();
}

} // namespace
