/*
 * Drives RelayEngine through opening its two sides and checks the state and reason that each
 * refusal leaves. Device-side cases go through INIT_SERIAL_DIRECT with a deviceAt address and
 * lineOf settings. Virtual-side cases go through INIT_SERIAL_DIRECT_VSP with port 1, then inspect
 * the link at linkPath() and its .COM1.lock record. Some tests reopen the fixture's
 * pseudo-terminal first, so that each case fails from an open device side.
 */
#include "deviceside.h"
#include "ptypair.h"
#include "relayengine.h"
#include "relayfixture.h"
#include "typedopen.h"
#include "virtualport.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What stands at the link's place, and is left alone, follows its path.
const QString kNotOurs = QStringLiteral(": exists and is not the monitor's own link");

TEST_F(RelayFixture, ADeviceNamingTheVirtualPortIsToldAndRefused) {
  openBoth();
  const QString slave = engine.virtualPort()->slavePath();
  struct Case {
    QString device;
    QString virtualBox;
    QString link; // where the virtual side's link stands, when it is told
    QString slave;
    bool names;
  };
  // "3", "COM3" and "COM03" all name COM3 by number. The link or the slave path counts once either
  // is known, and the "/./" path still reaches the link. None of these name the virtual port:
  // another pseudo-terminal, a different number, number 0 on both sides, or a remote address.
  const QList<Case> cases = {
      {"3", "COM3", {}, {}, true},
      {"COM3", "COM3", {}, {}, true},
      {"COM03", "COM3", {}, {}, true},
      {linkPath(), "COM1", {}, slave, true}, // the link leads to the slave
      {slave, "COM1", {}, slave, true},
      {linkPath(), "COM1", linkPath(), {}, true}, // before the slave is known
      {dir.path() + "/./COM1", "COM1", linkPath(), {}, true},
      {device->slavePath(), "COM1", linkPath(), slave, false},
      {"COM2", "COM1", {}, {}, false},
      {"COM0", "COM0", {}, {}, false},
      {"rfc2217://127.0.0.1:2217", "COM1", linkPath(), slave, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device.toStdString() + " / " + c.virtualBox.toStdString());
    EXPECT_EQ(deviceAt(c.device).namesVirtualPort(c.virtualBox, c.link, c.slave), c.names);
  }
  // A refused open shows why and leaves the device side as it was.
  engine.refuseDevice(deviceAt(linkPath()), "same port as the virtual side");
  EXPECT_EQ(engine.state(Side::Device), PortState::error("same port as the virtual side"));
  EXPECT_TRUE(engine.deviceSide()->isOpen());
}

TEST_F(RelayFixture, EachFailureShowsItsOwnReasonOnce) {
  QSignalSpy spy(&engine, &RelayEngine::stateChanged);
  engine.INIT_SERIAL_DIRECT(deviceAt("COM0"), lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Device), PortState::error("no such port"));
  engine.INIT_SERIAL_DIRECT(deviceAt("/dev/null"), lineOf(kSettings));
  EXPECT_EQ(engine.state(Side::Device), PortState::error("/dev/null: not a serial device"));
  // Two different failures give two spy entries, so each failure emitted stateChanged exactly
  // once.
  EXPECT_EQ(spy.count(), 2);
  // The same failure again tells nothing new.
  engine.INIT_SERIAL_DIRECT(deviceAt("/dev/null"), lineOf(kSettings));
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(RelayFixture, DevicePathsThatAreNotSerialPortsAreRefusedWithTheirReason) {
  struct Case {
    const char *path;
    const char *reason;
  };
  const Case cases[] = {{"/dev/null", "/dev/null: not a serial device"},
                        {"/dev/tty", "/dev/tty: not a serial device"},
                        {"/dev/console", "/dev/console: not a serial device"},
                        {"/dev/ptmx", "/dev/ptmx: not a serial device"},
                        {"/dev/tty1", "/dev/tty1: not a serial device"},
                        {"/etc/passwd", "/etc/passwd: not a serial device"},
                        // A path that is not there is no device of any kind.
                        {"/nonexistent", "/nonexistent: No such file or directory"}};
  for (const Case &c : cases) {
    // Reopening the fixture's pseudo-terminal first means no reason is left over from the previous
    // row.
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
    engine.INIT_SERIAL_DIRECT(deviceAt(c.path), lineOf(kSettings));
    // A missing path carries the system's error text instead of the not-a-serial-device wording.
    EXPECT_EQ(engine.state(Side::Device).reason, c.reason) << c.path;
  }
}

// Opens the device as a user without the powers of root would: the thread
// gives up overriding file modes and device locks while it lives.
class WithoutRootPowers {
public:
  // capget fills both 32-bit words of the thread's capability sets. A copy with three effective
  // bits cleared is then passed to capset, and ok() is true only if both calls succeeded.
  WithoutRootPowers() {
    m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_SYS_ADMIN})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    m_ok = m_ok && ::syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~WithoutRootPowers() { ::syscall(SYS_capset, &m_header, m_saved); }
  bool ok() const { return m_ok; }

private:
  // Version 3 of the header pairs with two data structs, and pid 0 means the calling thread.
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2]{};
  bool m_ok = false;
};

TEST_F(RelayFixture, ADeviceThatCannotBeOpenedSaysWhyInTheSystemsWords) {
  const QString slave = device->slavePath();
  const QByteArray node = QFile::encodeName(slave);
  // The node's owner and mode are saved so that the end of the test can put them back.
  struct stat before {};
  ASSERT_EQ(::stat(node.constData(), &before), 0);
  // Held by another program in exclusive mode.
  const int other = ::open(node.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // TIOCEXCL makes further opens of the terminal fail with EBUSY unless the opener has
  // CAP_SYS_ADMIN, which WithoutRootPowers removes.
  ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
  {
    WithoutRootPowers user;
    ASSERT_TRUE(user.ok());
    engine.INIT_SERIAL_DIRECT(deviceAt(slave), lineOf(kSettings));
    EXPECT_EQ(engine.state(Side::Device).reason, slave + ": Device or resource busy");
    // Not the user's to open.
    ASSERT_EQ(::chmod(node.constData(), 0600), 0);
    // With CAP_DAC_OVERRIDE gone, mode 0600 on a node owned by another uid denies the open, and
    // the reason gains the dialout hint.
    ASSERT_EQ(::chown(node.constData(), 65534, 65534), 0);
    engine.INIT_SERIAL_DIRECT(deviceAt(slave), lineOf("19200,N,8,1"));
    EXPECT_EQ(engine.state(Side::Device).reason,
              slave + ": Permission denied (serial devices usually need the user in the "
                      "dialout group)");
  }
  ::close(other);
  // Exclusive mode is dropped and the powers are restored before the node is handed back. st_mode
  // & 07777 keeps only the bits that chmod accepts.
  ASSERT_EQ(::chown(node.constData(), before.st_uid, before.st_gid), 0);
  ASSERT_EQ(::chmod(node.constData(), before.st_mode & 07777), 0);
}

TEST_F(RelayFixture, BadSettingsFailTheOpen) {
  // Each setting breaks one field of the baud,parity,data,stop form.
  for (const char *settings : {"abc,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3"}) {
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(kSettings));
    // The good open just before means the failing open must also close a port that was carrying
    // bytes.
    engine.INIT_SERIAL_DIRECT(deviceAt(device->slavePath()), lineOf(settings));
    EXPECT_TRUE(engine.state(Side::Device).isError()) << settings;
    EXPECT_TRUE(engine.state(Side::Device).reason.contains(settings)) << settings;
    EXPECT_FALSE(engine.deviceSide()->isOpen()) << "an error shown is no port still carrying bytes";
  }
}

TEST_F(RelayFixture, ForeignThingsAtTheLinkPlaceAreNeverReplaced) {
  QFile file(linkPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep me");
  file.close();
  // Opening virtual port 1 tries to publish the link, so here it must fail and leave the file's
  // content untouched.
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  EXPECT_EQ(engine.state(Side::Virtual), PortState::error(linkPath() + kNotOurs));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me");
  file.close();

  ASSERT_TRUE(QFile::remove(linkPath()));
  // A symlink to the fixture's own live terminal, with no lock record beside it, is kept as well.
  ASSERT_TRUE(QFile::link(device->slavePath(), linkPath()));
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  EXPECT_EQ(engine.state(Side::Virtual), PortState::error(linkPath() + kNotOurs));
  EXPECT_EQ(QFile::symLinkTarget(linkPath()), device->slavePath());
}

// A link to a live terminal is taken over only when .COM1.lock is a regular file that no one holds
// a flock on and that records the same target. Each other row breaks one of these conditions.
TEST_F(RelayFixture, LinkLeftByADeadRunIsReclaimedOnlyThroughItsFreeLock) {
  enum class Lock { FreeAndRecordsTheTarget, HeldByALiveProcess, Missing, RecordsAnother, Symlink };
  struct Case {
    Lock lock;
    bool reclaimed;
  };
  const Case cases[] = {{Lock::FreeAndRecordsTheTarget, true},
                        {Lock::HeldByALiveProcess, false},
                        {Lock::Missing, false},
                        {Lock::RecordsAnother, false},
                        {Lock::Symlink, false}};
  const QString lockPath = dir.path() + "/.COM1.lock";
  const QString elsewhere = dir.path() + "/elsewhere";
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.lock));
    // A live terminal that is not ours took the number the link names.
    TestTty unrelated = TestTty::createPair();
    const QString target = unrelated.slavePath();
    for (const QString &file : {linkPath(), lockPath, elsewhere})
      QFile::remove(file);
    ASSERT_TRUE(QFile::link(target, linkPath()));
    const QByteArray record =
        c.lock == Lock::RecordsAnother ? QByteArray("/dev/pts/987654") : target.toLocal8Bit();
    // In the Symlink row the record goes to elsewhere and the lock path links to it, so its
    // content would match.
    QFile recordFile(c.lock == Lock::Symlink ? elsewhere : lockPath);
    if (c.lock != Lock::Missing) {
      ASSERT_TRUE(recordFile.open(QIODevice::WriteOnly));
      recordFile.write(record);
      recordFile.close();
    }
    if (c.lock == Lock::Symlink) {
      ASSERT_TRUE(QFile::link(elsewhere, lockPath));
    }
    int holder = -1;
    if (c.lock == Lock::HeldByALiveProcess) {
      holder = ::open(lockPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
      // This separate open file description holds a flock that conflicts with the engine's own
      // attempt, even within one process.
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
    if (holder >= 0)
      ::close(holder);
    if (!c.reclaimed) {
      EXPECT_EQ(engine.state(Side::Virtual), PortState::error(linkPath() + kNotOurs));
      EXPECT_EQ(QFile::symLinkTarget(linkPath()), target);
      // In the Missing row the file cannot be opened, and readAll on it gives empty bytes.
      ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly) || c.lock == Lock::Missing);
      EXPECT_EQ(recordFile.readAll(), c.lock == Lock::Missing ? QByteArray() : record);
      recordFile.close();
      continue;
    }
    ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
    // After reclaiming, both the link and the lock record name the engine's own slave.
    const QString ours = engine.virtualPort()->slavePath();
    EXPECT_EQ(QFile::symLinkTarget(linkPath()), ours);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(recordFile.readAll(), ours.toLocal8Bit());
    recordFile.close();
    // Closing removes both the link and the lock file.
    engine.virtualPort()->close();
    EXPECT_FALSE(QFileInfo(linkPath()).isSymLink());
    EXPECT_FALSE(QFile::exists(lockPath));
  }
}

TEST_F(RelayFixture, StaleLinkIsReplacedAndClosingRemovesTheLink) {
  // A link whose target is no live node counts as stale and is replaced without any lock record.
  ASSERT_TRUE(QFile::link("/dev/pts/987654", linkPath()));
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings));
  ASSERT_EQ(engine.state(Side::Virtual), PortState::open());
  EXPECT_EQ(QFile::symLinkTarget(linkPath()), engine.virtualPort()->slavePath());
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf(kSettings)); // our own link: replaced on reopen
  EXPECT_EQ(engine.state(Side::Virtual), PortState::open());
  engine.virtualPort()->close();
  EXPECT_FALSE(QFileInfo(linkPath()).isSymLink());
}

} // namespace
