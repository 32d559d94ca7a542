// Peers of the attach library that are not the monitor: impostors, monitors
// of other users, monitors that appear late, never accept or never answer.
// The attached application must take none of their answers and never hang;
// the monitor, for its part, listens only in a folder no one else may enter.

#include "attachedpython.h"
#include "attachserver.h"
#include "ptypair.h"
#include "relayengine.h"
#include "typedopen.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Where a monitor of this user would answer for that pseudo-terminal; the
// folder is made as the monitor makes it.
QString ownName(const TestTty &tty) {
  struct stat st {};
  if (::stat(tty.slavePath().toLocal8Bit().constData(), &st) != 0)
    return {};
  QString error;
  const QString folder =
      AttachServer::socketFolder(qgetenv("XDG_RUNTIME_DIR"), ::geteuid(), &error);
  return folder.isEmpty() ? error : AttachServer::socketPath(folder, st.st_rdev);
}

// A monitor that listens but never accepts, as one that is stopped: its
// backlog is filled here, so that one more connection finds no room.
struct StuckListener {
  explicit StuckListener(const QString &name) {
    const QByteArray bytes = name.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    const auto len = socklen_t(sizeof addr);
    ::unlink(bytes.constData());
    path = bytes;
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::listen(listener, 1) != 0)
      return;
    for (int i = 0; i < 16; ++i) {
      const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (c < 0)
        return;
      clients.append(c);
      if (::connect(c, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        full = errno == EAGAIN;
        return;
      }
    }
  }
  ~StuckListener() {
    for (int c : clients)
      ::close(c);
    if (listener >= 0)
      ::close(listener);
    ::unlink(path.constData());
  }
  QByteArray path;
  int listener = -1;
  QList<int> clients;
  bool full = false;
};

// A peer of our user, in Python, that takes each connection and then does
// what the script says with it.
std::unique_ptr<QProcess> fakeMonitor(const QString &name, const QString &withConnection) {
  auto peer = std::make_unique<QProcess>();
  peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer->start("python3", {"-c",
                          QStringLiteral(R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
os.unlink(sys.argv[1]) if os.path.exists(sys.argv[1]) else None
s.bind(sys.argv[1]); s.listen(8); print('ready', flush=True)
held = []
while True:
    c, _ = s.accept()
    %1
)")
                              .arg(withConnection),
                          name});
  return peer;
}

} // namespace

// Something else of the same user holds the name and answers wrongly: the
// library takes none of it, and reads what the pseudo-terminal has.
TEST(AttachPeers, AWrongAnswerIsNeverTaken) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  QProcess impostor;
  impostor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  impostor.start("python3", {"-c", R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
os.unlink(sys.argv[1]) if os.path.exists(sys.argv[1]) else None
s.bind(sys.argv[1]); s.listen(4); print('ready', flush=True)
while True:
    c, _ = s.accept(); c.recv(64); c.sendall(b'\xff' * 20); c.close()
)",
                             ownName(pair)});
  ASSERT_TRUE(waitFor([&] { return impostor.canReadLine(); }, 20000));
  const QStringList got = AttachedPython::run(true, pair.slavePath(), {"get", "mget"})
                              .value_or(QStringList{"script failed"});
  impostor.kill();
  impostor.waitForFinished();
  ASSERT_EQ(got.size(), 2);
  EXPECT_TRUE(got[0].startsWith("cs8 parenb=0")) << got[0].toStdString();
  EXPECT_EQ(got[1], "EIO");
}

// A monitor that begins to answer for a pseudo-terminal after the
// application found none there is found too.
TEST(AttachPeers, AMonitorThatAppearsLaterIsFound) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  const auto python =
      AttachedPython::start(true, pair.slavePath(), {"mget", "mget-until-answered"});
  ASSERT_TRUE(waitFor([&] { return python->canReadLine(); }, 20000));
  QProcess monitor;
  monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  monitor.start("python3", {"-c", R"(
import os, socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
os.unlink(sys.argv[1]) if os.path.exists(sys.argv[1]) else None
s.bind(sys.argv[1]); s.listen(4)
while True:
    c, _ = s.accept(); r = c.recv(24)
    if len(r) == 24:
        magic, op = struct.unpack('II', r[:8])
        c.sendall(struct.pack('IIiII', magic, op, 0, 0x20, 0))
    c.close()
)",
                            ownName(pair)});
  const auto got = AttachedPython::finish(*python);
  monitor.kill();
  monitor.waitForFinished();
  ASSERT_TRUE(got && got->size() == 2);
  EXPECT_TRUE(got->at(0) == "EINVAL" || got->at(0) == "ENOTTY") << got->at(0).toStdString();
  EXPECT_EQ(got->at(1), QString::number(0x20));
}

// The folder the attach sockets go into is taken only when it is a folder of
// the user's own that nobody else may enter: otherwise another user could put
// a socket there in the monitor's name.
TEST(AttachFolder, OnlyAPrivateFolderOfTheUsersOwnIsTaken) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const uid_t own = ::geteuid();
  const QString folder = runtime.path() + "/ostrel-attach";
  const QByteArray native = QFile::encodeName(folder);
  const QString elsewhere = runtime.path() + "/elsewhere";
  struct Case {
    const char *name;
    std::function<bool()> prepare; // leaves what stands at `folder`
    bool taken;
    bool needsRoot = false;
  };
  const auto folderWithMode = [&](mode_t mode) {
    return ::mkdir(native.constData(), 0700) == 0 && ::chmod(native.constData(), mode) == 0;
  };
  const Case cases[] = {
      {"none yet: made private", [] { return true; }, true},
      {"mode 0700", [&] { return folderWithMode(0700); }, true},
      {"mode 0755", [&] { return folderWithMode(0755); }, false},
      {"mode 0701", [&] { return folderWithMode(0701); }, false},
      {"another owner",
       [&] { return folderWithMode(0700) && ::chown(native.constData(), 65534, 65534) == 0; },
       false, true},
      {"a symlink to a private folder",
       [&] {
         return ::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0 &&
                QFile::link(elsewhere, folder);
       },
       false},
      {"a plain file",
       [&] {
         QFile file(folder);
         return file.open(QIODevice::WriteOnly) &&
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
       },
       false},
  };
  bool skipped = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && own != 0) {
      skipped = true;
      continue;
    }
    ASSERT_TRUE(c.prepare());
    QString error;
    const QString got = AttachServer::socketFolder(QFile::encodeName(runtime.path()), own, &error);
    if (c.taken) {
      EXPECT_EQ(got.toStdString(), folder.toStdString());
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      struct stat st {};
      ASSERT_EQ(::lstat(native.constData(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    } else {
      EXPECT_TRUE(got.isEmpty()) << got.toStdString();
      EXPECT_EQ(error.toStdString(),
                (folder + ": not a private folder of user " + QString::number(own)).toStdString());
    }
    ::unlink(native.constData());
    ::rmdir(native.constData());
    ::rmdir(QFile::encodeName(elsewhere).constData());
  }
  if (skipped)
    GTEST_SKIP() << "a folder of another owner needs root to make";
}

// A listener of another user is not taken for the monitor, however right it answers.
TEST(AttachPeers, AMonitorOfAnotherUserIsRefused) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to listen as another user";
  QProcess other;
  other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  other.start("python3", {"-c", R"(
import os, socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
os.unlink(sys.argv[1]) if os.path.exists(sys.argv[1]) else None
s.bind(sys.argv[1])
os.setgid(65534); os.setuid(65534)
s.listen(4); print('ready', flush=True)
while True:
    c, _ = s.accept(); r = c.recv(24)
    if len(r) < 8:
        c.close(); continue
    magic, op = struct.unpack('II', r[:8])
    c.sendall(struct.pack('IIiII', magic, op, 0, 0x1ff, 0)); c.close()
)",
                          ownName(pair)});
  ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }, 20000));
  const QStringList got = AttachedPython::run(true, pair.slavePath(), {"mbis:DTR", "mget"})
                              .value_or(QStringList{"script failed"});
  other.kill();
  other.waitForFinished();
  ASSERT_EQ(got.size(), 2);
  EXPECT_TRUE(got[0] == "EINVAL" || got[0] == "ENOTTY") << got[0].toStdString();
  EXPECT_TRUE(got[1] == "EINVAL" || got[1] == "ENOTTY") << got[1].toStdString();
}

// A stopped monitor accepts nothing; once its backlog is full, the attached
// application must not wait for room: the call goes to the pseudo-terminal.
TEST(AttachPeers, AMonitorThatNeverAcceptsDoesNotHoldTheApplication) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  StuckListener stuck(ownName(pair));
  ASSERT_TRUE(stuck.full);
  QElapsedTimer took;
  took.start();
  const auto got = AttachedPython::run(true, pair.slavePath(), {"mget"}, 10000);
  ASSERT_TRUE(got) << "the application hung";
  ASSERT_EQ(got->size(), 1);
  EXPECT_TRUE(got->at(0) == "EINVAL" || got->at(0) == "ENOTTY") << got->at(0).toStdString();
  EXPECT_LT(took.elapsed(), 5000);
}

// A monitor that takes the call and then never answers: a timed break is
// given up once its length and the usual budget have passed.
TEST(AttachPeers, ABreakTheMonitorNeverAnswersEndsWithEio) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  const auto peer = fakeMonitor(ownName(pair), "held.append(c)");
  ASSERT_TRUE(waitFor([&] { return peer->canReadLine(); }, 20000));
  const auto got = AttachedPython::run(true, pair.slavePath(), {"break"}, 10000);
  peer->kill();
  peer->waitForFinished();
  EXPECT_EQ(got.value_or(QStringList{"hung"}), QStringList{"EIO"});
}

// A monitor that hangs up mid-call: the settings still reach the
// pseudo-terminal, and errno stays as the successful call leaves it.
TEST(AttachPeers, ErrnoIsKeptWhenTheMonitorFailsASuccessfulCall) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  const auto peer = fakeMonitor(ownName(pair), "c.close()");
  ASSERT_TRUE(waitFor([&] { return peer->canReadLine(); }, 20000));
  const auto got = AttachedPython::run(true, pair.slavePath(), {"errno-after-set:CS8"});
  peer->kill();
  peer->waitForFinished();
  EXPECT_EQ(got.value_or(QStringList{"script failed"}), QStringList{"0 EDOM"});
}

// A monitor that takes calls and never answers (one that is stopped: the
// kernel still accepts for it) costs the application its time budget once,
// not on every call.
TEST(AttachPeers, AMonitorThatDoesNotAnswerIsNotAskedOnEveryCall) {
  TestTty pair = TestTty::createPair();
  ASSERT_TRUE(pair.isValid());
  const auto peer = fakeMonitor(ownName(pair), "held.append(c)");
  ASSERT_TRUE(waitFor([&] { return peer->canReadLine(); }, 20000));
  QElapsedTimer took;
  took.start();
  const auto got = AttachedPython::run(true, pair.slavePath(), QStringList(6, "get"), 30000);
  const qint64 elapsed = took.elapsed();
  peer->kill();
  peer->waitForFinished();
  ASSERT_TRUE(got) << "the application hung";
  EXPECT_EQ(*got, QStringList(6, "cs8 parenb=0 parodd=0 cstopb=0 B38400"));
  // One budget of 2 s, not six.
  EXPECT_LT(elapsed, 7000);
}

// Another user binds the names an attach socket would have had in the
// abstract namespace for the next pseudo-terminals, before the monitor
// starts: attached applications are still served by the monitor.
TEST(AttachPeers, NamesTakenByAnotherUserFirstDoNotLockTheMonitorOut) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  int nextMinor = 0;
  {
    TestTty probe = TestTty::createPair();
    struct stat st {};
    ASSERT_EQ(::stat(probe.slavePath().toLocal8Bit().constData(), &st), 0);
    nextMinor = int(minor(st.st_rdev));
  }
  QProcess squatter;
  squatter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  squatter.start("python3", {"-c", R"(
import os, socket, sys, time
os.setgid(65534); os.setuid(65534)
held = []
for n in range(int(sys.argv[1]), int(sys.argv[1]) + 64):
    for name in ('ostrel-attach/0/136:%d' % n, 'ostrel-attach/%d/136:%d' % (os.geteuid(), n)):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.bind('\0' + name); s.listen(4); held.append(s)
        except OSError:
            s.close()
# And anything it can make where the monitor's sockets would go.
for folder in ('/tmp/ostrel-attach-0', os.environ.get('XDG_RUNTIME_DIR', '/nonexistent') + '/ostrel-attach'):
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(folder + '/136:%d' % int(sys.argv[1])); s.listen(4); held.append(s)
    except OSError:
        pass
print('ready', flush=True)
time.sleep(60)
)",
                             QString::number(nextMinor)});
  ASSERT_TRUE(waitFor([&] { return squatter.canReadLine(); }, 20000));
  QTemporaryDir dir;
  RelayEngine engine;
  engine.setLinkDirectory(dir.path() + "/");
  engine.INIT_SERIAL_DIRECT_VSP(1, lineOf("9600,N,8,1"));
  engine.startPolling();
  ASSERT_TRUE(engine.attachServer()->isListening())
      << engine.attachServer()->lastError().toStdString();
  const auto got =
      AttachedPython::run(true, dir.path() + "/COM1", {"set:B19200:CS7,PARENB", "get"});
  squatter.kill();
  squatter.waitForFinished();
  EXPECT_EQ(got.value_or(QStringList{"script failed"}),
            QStringList({"ok", "cs7 parenb=1 parodd=0 cstopb=0 B19200"}));
}
