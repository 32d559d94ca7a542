/*
 * Checks that PortAddress::fromText keeps the box text and fills in the kind, path, number and
 * target() from it, one row per text.
 */
#include "portaddress.h"

#include <gtest/gtest.h>

namespace {

// What a device box text asks the device side to open.
TEST(PortAddress, BoxTextsNameANodeByNumberOrPathOrARemotePort) {
  using K = PortAddress::Kind;
  struct Case {
    const char *text;
    K kind;
    const char *path;
    int number;
    const char *target;
  };
  // COM1 and COM33 get device paths, while COM0 and COM100 keep their numbers but get none. A
  // remote text is kept whole as its target, even with a space in it.
  const Case cases[] = {
      {"COM1", K::Path, "/dev/ttyS0", 1, "/dev/ttyS0"},
      {"COM33", K::Path, "/dev/ttyUSB0", 33, "/dev/ttyUSB0"},
      {"COM0", K::Path, "", 0, ""}, // no device: nothing to open or wait for
      {"COM100", K::Path, "", 100, ""},
      {"/dev/serial/by-id/usb-x", K::Path, "/dev/serial/by-id/usb-x", 0, "/dev/serial/by-id/usb-x"},
      {"rfc2217://127.0.0.1:2217", K::Remote, "", 0, "rfc2217://127.0.0.1:2217"},
      {"rfc2217://bad host", K::Remote, "", 0, "rfc2217://bad host"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const PortAddress a = PortAddress::fromText(c.text);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.number, c.number);
    EXPECT_EQ(a.target(), c.target);
  }
}

} // namespace
