#pragma once

#include <QObject>

class Moniteur;
class QComboBox;
class Relay;
class Session;

// Binds the port boxes and line-setting boxes of the monitor window to the
// session's port settings: what the boxes hold is the session's, every
// change reopens the side concerned, the port lists show the ports that
// exist, and what the session mirrors of the application's own settings
// shows in the boxes.
class PortSelection : public QObject {
  Q_OBJECT
public:
  PortSelection(Moniteur *monitor, Session *session, QObject *parent = nullptr);

  // The device side is closed and opened again with what the boxes hold.
  void openDevice();
  // The virtual side, likewise, on the virtual port box's name.
  void openVirtual();
  // "9600,N,8,1" and the like, from the four line-setting boxes.
  QString settingsString() const;

  void deviceBoxChanged();
  void virtualBoxChanged();
  void fillLineSettingBoxes();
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
  Session *m_session;
  Relay *m_relay;
};
