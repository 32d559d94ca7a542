#pragma once

#include <QObject>

class Analyse;
class QComboBox;

// The port boxes and line-setting boxes of the monitor window: every change
// reopens the side concerned, the port lists show the ports that exist, and
// the application's own settings on the virtual port are copied onto the
// device side.
class PortSelection : public QObject {
  Q_OBJECT
public:
  explicit PortSelection(Analyse *top);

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

private:
  void onBoxChanged(QComboBox *box);
  void onBoxPicked(QComboBox *box);

  Analyse *m_top;
};
