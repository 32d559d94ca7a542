#pragma once

#include "portstatus.h"
#include "side.h"

#include <QColor>
#include <QWidget>

#include <array>

class ClickLabel;
class LineLamps;
class PortBox;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TrafficView;
class TypedTextDelay;
class URLLink;

// The monitor window: port and line-setting boxes, status labels, pause
// pictures, capture controls and the traffic view. It builds and holds its
// controls and hands each binder the few that binder binds. It cannot be
// closed on its own: only the top window's unload closes it.
class Moniteur : public QWidget {
  Q_OBJECT
public:
  explicit Moniteur(QWidget *parent = nullptr);

  // Puts a text into a box as the program does: a differing text raises the
  // box's change handling exactly as a typed one.
  void setBoxText(QComboBox *box, const QString &text);
  // Shows a text in a box that is no change to act on: whatever was being
  // typed there is dropped, and no boxChanged follows.
  void showBoxText(QComboBox *box, const QString &text);
  void setBackgroundPausedAll(bool pausedAll);
  bool backgroundPausedAll() const { return m_pausedAllBackground; }
  // Shows a side's state on its status label; an error's reason goes to the tooltip.
  void showState(Side side, const PortState &state);
  const PortStatus &status(Side side) const { return m_status[side == Side::Device ? 0 : 1]; }
  void allowClose() { m_closeAllowed = true; }
  // The colours of the six buttons B_VSP_COLOR, blue first.
  static const std::array<QColor, 6> &virtualColours();
  // The device side's modem-line lamps, fed by whoever reads the lines.
  LineLamps *lineLamps() const { return m_lineLamps; }

  // Turns time stamps on or off through the TimeStamp box, as the user does.
  void setTimestamps(bool on);
  // The traffic view shows its last line.
  void scrollTrafficToEnd();
  // The pictures that lead to a page take the pointing hand.
  void showHandOnLinks();

  // The controls that each binder binds, handed to it by whoever builds it.
  struct PortParts {
    PortBox *LST_VSP_NO;
    PortBox *INP_COMM;
    QComboBox *AFF_BAUDS;
    QComboBox *AFF_PARITY;
    QComboBox *AFF_BIT_LENG;
    QComboBox *AFF_STOP_BIT;
    QPushButton *B_MAN_VIRT_PORT;
    std::array<QPushButton *, 2> SEND;
  };
  struct CaptureParts {
    QPushButton *BOUT_CAPTURE;
    QLineEdit *CAPTURE;
  };
  struct PauseParts {
    std::array<ClickLabel *, 2> PIC_PAUSE;
    ClickLabel *PIC_PAUSE_ALL;
    std::array<QLabel *, 2> PIC_DB9;
    std::array<QCheckBox *, 2> PAUSE;
    QPushButton *PAUSE_ALL;
    QFrame *FR_MONITOR;
    QFrame *PIC_FOOTER;
    QLabel *ICO_URL;
  };
  struct SendParts {
    QLineEdit *TXT_SEND;
    std::array<QPushButton *, 2> SEND;
  };
  struct ModemParts {
    QCheckBox *SW_DTR_COM;
    QCheckBox *SW_RTS_COM;
  };
  struct TrafficParts {
    TrafficView *ECRALL;
    QLineEdit *NB_LIGNE;
    QCheckBox *SW_TIMESTAMP;
    std::array<ClickLabel *, 2> PIC_TIMESTAMP;
    std::array<QPushButton *, 6> B_VSP_COLOR;
    QFrame *FR_VSP;
    QPushButton *FLUSH_ALL;
  };
  // What the pairing lays out when the window's size changes.
  struct LayoutParts {
    QFrame *FR_MONITOR;
    TrafficView *ECRALL;
    std::array<QPushButton *, 2> SEND;
    QLineEdit *TXT_SEND;
    QPushButton *B_MAX_MIN;
    QPushButton *ICO_MAX;
    QPushButton *ICO_MIN;
    QFrame *PIC_FOOTER;
  };
  struct LinkParts {
    ClickLabel *Picture1;
    ClickLabel *Picture3;
    ClickLabel *PIC_BAR_PROD;
    std::array<URLLink *, 2> URLLink1;
    QLabel *ICO_URL;
  };
  PortParts portParts() const;
  CaptureParts captureParts() const;
  PauseParts pauseParts() const;
  SendParts sendParts() const;
  ModemParts modemParts() const;
  TrafficParts trafficParts() const;
  LayoutParts layoutParts() const;
  LinkParts linkParts() const;

signals:
  // A typed change once the typing is over (a pause, Return, leaving the
  // box), or a differing text put in by the program at once.
  void boxChanged(QComboBox *box);
  // An item picked from a box's list.
  void boxPicked(QComboBox *box);
  void resized();
  // The device port box lost the focus (not to its own list).
  void deviceBoxLeft();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void buildPortStrip();
  void buildPauseControls();
  void buildLineSettings();
  void buildMonitorFrame();
  void buildFooterAndHidden();
  void buildSendRow();
  void watchBox(QComboBox *box);
  void discardKeys(QComboBox *box);

  QList<QObject *> m_keyDiscarding;
  bool m_closeAllowed = false;
  TypedTextDelay *m_typing = nullptr;
  PortStatus m_status[2] = {PortStatus::initial(), PortStatus::initial()};
  bool m_pausedAllBackground = false;
  LineLamps *m_lineLamps = nullptr;

  // The controls keep the names they are known by; each has it as its object
  // name too (arrays as NAME_0, NAME_1, ...), which tests find them by.
  PortBox *LST_VSP_NO;
  PortBox *INP_COMM;
  QPushButton *B_MAN_VIRT_PORT;
  std::array<QLabel *, 2> PORT_MSG;
  QFrame *FR_VSP;
  QFrame *Shape1;
  std::array<QPushButton *, 6> B_VSP_COLOR;
  std::array<ClickLabel *, 2> PIC_PAUSE;
  ClickLabel *PIC_PAUSE_ALL;
  std::array<QLabel *, 2> PIC_DB9;
  std::array<QCheckBox *, 2> PAUSE;
  QPushButton *PAUSE_ALL;
  ClickLabel *Picture1;
  ClickLabel *Picture3;
  ClickLabel *Picture2_0;
  QComboBox *AFF_BAUDS;
  QComboBox *AFF_PARITY;
  QComboBox *AFF_BIT_LENG;
  QComboBox *AFF_STOP_BIT;
  QPushButton *B_MAX_MIN;
  QPushButton *ICO_MAX;
  QPushButton *ICO_MIN;
  QFrame *FR_MONITOR;
  QPushButton *BOUT_CAPTURE;
  QLineEdit *CAPTURE;
  QCheckBox *SW_TIMESTAMP;
  std::array<ClickLabel *, 2> PIC_TIMESTAMP;
  QLabel *L;
  QLineEdit *NB_LIGNE;
  QPushButton *FLUSH_ALL;
  TrafficView *ECRALL;
  QFrame *PIC_FOOTER;
  ClickLabel *PIC_BAR_PROD;
  QFrame *Frame1;
  QLineEdit *TXT_SEND;
  std::array<QPushButton *, 2> SEND;
  QPushButton *B_MACRO;
  QLabel *LBL_SEND_HINT;
  QCheckBox *SW_DTR_COM;
  QCheckBox *SW_RTS_COM;
  QCheckBox *SW_DSR_VIRT;
  QCheckBox *SW_CTS_VIRT;
  QLabel *ICO_URL;
  std::array<URLLink *, 2> URLLink1;
};
