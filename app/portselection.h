#pragma once

#include <QObject>

class Moniteur;
class QComboBox;
class Relay;

// The port boxes and line-setting boxes of the monitor window: every change
// reopens the side concerned, the port lists show the ports that exist, and
// the application's own settings on the virtual port are copied onto the
// device side.
class PortSelection : public QObject {
  Q_OBJECT
public:
  PortSelection(Moniteur *monitor, Relay *relay, QObject *parent = nullptr);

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
  Relay *m_relay;
};
