#include "platformchoice.h"

#include <QtGlobal>

namespace PlatformChoice {

void preferX() {
  // Qt itself picks Wayland on a Wayland desktop even when XWayland is there.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
    return;
  // An X display that does not answer (XWayland turned off, a display left
  // over in the environment) must not keep the program from starting where
  // Wayland is there: Qt tries the platforms of the list in turn.
  qputenv("QT_QPA_PLATFORM",
          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland");
}

QString pairingNote(const QString &platformName) {
  if (!platformName.startsWith(QLatin1String("wayland")))
    return {};
  return QStringLiteral(
      "ostrel-monitor: Wayland does not let a program place its own windows, so the monitor "
      "window cannot be kept under the top window here. Start it with an X display (XWayland: "
      "DISPLAY set) to keep the two windows together.");
}

} // namespace PlatformChoice
