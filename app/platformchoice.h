#pragma once

#include <QString>

// Which of Qt's window systems the program runs on. The two windows are kept
// together by placing one under the other, and only a window system that
// lets a program place its own windows allows that: X does (XWayland on a
// Wayland desktop included), Wayland does not.
namespace PlatformChoice {

// Before the application object exists: asks Qt for X when the user named no
// platform (QT_QPA_PLATFORM) and an X display is there (DISPLAY), and for
// Wayland after it where a Wayland display is there too. A named platform is
// always obeyed.
void preferX();

// The note to print once at start when the windows cannot be kept together
// on the platform in use; empty where they can.
QString pairingNote(const QString &platformName);

} // namespace PlatformChoice
