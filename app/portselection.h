#pragma once

#include "moniteur.h"

#include <QObject>

class QComboBox;
class Relay;
class Session;
struct StartOptions;

// Binds the port boxes and line-setting boxes of the monitor window to the
// session's port settings: what the boxes hold is the session's, every
// change reopens the side concerned, the port lists show the ports that
// exist, and what the session mirrors of the application's own settings
// shows in the boxes.
class PortSelection : public QObject {
  Q_OBJECT
public:
  PortSelection(Moniteur *monitor, const Moniteur::PortParts &parts, Session *session,
                QObject *parent = nullptr);

  // The device side is closed and opened again with what the boxes hold.
  void openDevice();
  // The virtual side, likewise, on the virtual port box's name.
  void openVirtual();
  // "9600,N,8,1" and the like, from the four line-setting boxes.
  QString settingsString() const;

  void deviceBoxChanged();
  void virtualBoxChanged();
  void fillLineSettingBoxes();
  // The boxes as a load starts: the virtual port COM1, both sides opened
  // anew, the line-setting lists filled and 9600,N,8,1 in force.
  void resetBoxes();
  // The ports and line settings given at start, put in as a pick from the
  // boxes' lists would; the line settings reopen the device side.
  void useStartSettings(const StartOptions &options);
  void rebuildList(int side);
  void manualVirtualPort();
  void mirrorBaudRate(int baudRate);
  // Codes outside the known ones (the kernel hides parity and data bits on a
  // pseudo-terminal and reports -1) leave their box as it is.
  void mirrorLineSettings(int stopBits, int parity, int dataBits);
  // The boxes' texts become the session's settings.
  void takeBoxes();
  // The session's settings, as mirrored, go into the boxes without
  // counting as a change of the user's: the session reopened what it needed.
  void showMirrored();

  static QString parityText(int code);
  static QString stopBitsText(int code);

signals:
  // The configuration in force is to be written: the device box lost the
  // focus, or the application's settings were mirrored.
  void saveRequested();

private:
  void onBoxChanged(QComboBox *box);
  void onBoxPicked(QComboBox *box);

  Moniteur *m_monitor;
  Moniteur::PortParts m_parts;
  Session *m_session;
  Relay *m_relay;
};
