/*
 * Runs a relay on pseudo-terminals through an open, two failed opens of a missing path and a
 * reopen of the real device. Meanwhile a side-state log writes to an in-memory stream, and the
 * test checks that there is exactly one line per change of state.
 */
#include "relayonpty.h"
#include "sidestatelog.h"
#include "typedopen.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdio>

namespace {

// What a monitor without windows says of its sides, one line per change.
TEST(SideStateLog, EachChangeOfASideIsOneLineWithItsReason) {
  RelayOnPty rig;
  char *text = nullptr;
  size_t size = 0;
  // open_memstream grows a malloc'd buffer, and text and size describe it only after fflush or
  // fclose.
  std::FILE *out = ::open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    // The log lives in an inner scope, so it is gone before the stream is closed.
    SideStateLog log(&rig.relay, out);
    const QString absent = rig.dir.path() + "/absent";
    rig.open("9600,N,8,1", true);
    rig.relay.sync();
    rig.relay.command(&RelayEngine::INIT_SERIAL_DIRECT, deviceAt(absent), lineOf("9600,N,8,1"));
    rig.relay.sync();
    // The same failure again is no change.
    rig.relay.command(&RelayEngine::INIT_SERIAL_DIRECT, deviceAt(absent), lineOf("9600,N,8,1"));
    rig.relay.sync();
    rig.relay.command(&RelayEngine::INIT_SERIAL_DIRECT, deviceAt(rig.device.slavePath()),
                      lineOf("9600,N,8,1"));
    rig.relay.sync();
    std::fflush(out);
    // The final empty string comes from the newline that ends the last line.
    const QStringList lines = QString::fromLocal8Bit(text, qsizetype(size)).split('\n');
    EXPECT_EQ(lines,
              (QStringList{"virtual side: PORT OPEN", "device side: PORT OPEN",
                           "device side: ERROR: " + absent +
                               ": No such file or directory; waiting for " + absent + " to appear",
                           "device side: PORT OPEN", ""}));
  }
  std::fclose(out);
  std::free(text);
}

} // namespace
