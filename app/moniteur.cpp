#include "moniteur.h"

#include "clicklabel.h"
#include "controlplace.h"
#include "linelamps.h"
#include "portbox.h"
#include "svgpicture.h"
#include "trafficview.h"
#include "twips.h"
#include "typedtextdelay.h"
#include "urllink.h"
#include "vendorlinks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kDesignWidth = 11535;
constexpr int kDesignHeight = 6705;
const QColor kNavy(15, 27, 51);

// Besides Tab, the keys that open the list: there the arrows and Return pick
// an item as a click does, and the pick goes out as one. Up and Down on the
// closed box stay refused (Alt+Up steps as Up does): they step from the last
// item picked, not from the text shown after a load or a mirrored setting,
// and each step would reopen the device.
bool keyKept(const QKeyEvent *key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  switch (key->key()) {
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return true;
  case Qt::Key_Down:
    return modifiers == Qt::AltModifier;
  case Qt::Key_F4:
    return modifiers == Qt::NoModifier;
  default:
    return false;
  }
}

void fill(QWidget *w, const QColor &colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, colour);
  pal.setColor(QPalette::Button, colour);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// The coloured bar under a status label covers its lower part: the caption
// sits at the top, with none of the indent that a framed label adds on its
// aligned side, in a bold font small enough for its capitals to end above
// the bar whatever font the desktop gives.
void fitCaptionAbove(QLabel *label, int visibleHeight) {
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setIndent(0);
  QFont f = label->font();
  f.setBold(true);
  const int room = visibleHeight - label->frameWidth() - 1;
  for (int px = QFontInfo(f).pixelSize(); px > 6 && QFontMetrics(f).ascent() > room; --px)
    f.setPixelSize(px - 1);
  label->setFont(f);
}

} // namespace

Moniteur::Moniteur(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("Moniteur");
  setWindowTitle(VendorLinks::monitorCaption());
  fill(this, Qt::white);
  resize(Twips::toPixels(kDesignWidth), Twips::toPixels(kDesignHeight));
  buildPortStrip();
  buildPauseControls();
  buildLineSettings();
  buildMonitorFrame();
  buildSendRow();
  buildFooterAndHidden();
  // On the device panel of the background, under the status bar and clear of
  // the cable drawn into the panel.
  m_lineLamps = placeControl<LineLamps>(this, "LAMPS_COM", Twips::rect(7470, 795, 2340, 390));
  // The maximize button overlaps the frame's upper edge and must stay clickable;
  // the "Serial Monitor" picture sits on that edge too and is made before it.
  B_MAX_MIN->raise();
  Picture2_0->raise();
}

const std::array<QColor, 6> &Moniteur::virtualColours() {
  static const std::array<QColor, 6> colours = {QColor(0, 0, 255),   QColor(255, 0, 0),
                                                QColor(255, 128, 0), QColor(128, 128, 128),
                                                QColor(255, 0, 255), QColor(0, 192, 0)};
  return colours;
}

void Moniteur::buildPortStrip() {
  LST_VSP_NO = placeControl<PortBox>(this, "LST_VSP_NO", Twips::rect(1860, 420, 1095, 315));
  INP_COMM = placeControl<PortBox>(this, "INP_COMM", Twips::rect(6810, 435, 1095, 315));
  for (PortBox *box : {LST_VSP_NO, INP_COMM}) {
    box->setToolTip("Serial Port Number");
    for (int n = 1; n <= 10; ++n)
      box->addItem("COM" + QString::number(n));
    watchBox(box);
  }
  LST_VSP_NO->setEditText("COM1");
  INP_COMM->setEditText("COM2");
  B_MAN_VIRT_PORT =
      placeControl<QPushButton>(this, "B_MAN_VIRT_PORT", Twips::rect(2970, 420, 135, 315));
  B_MAN_VIRT_PORT->setStyleSheet("background-color: black; border: none;");
  PORT_MSG[1] = placeControl<QLabel>(this, "PORT_MSG_1", Twips::rect(3120, 420, 1635, 315));
  PORT_MSG[0] = placeControl<QLabel>(this, "PORT_MSG_0", Twips::rect(7950, 420, 1875, 315));
  for (QLabel *label : PORT_MSG) {
    label->setFrameShape(QFrame::Box);
    label->setToolTip("Serial Port Status");
  }
  showState(Side::Device, PortState{});
  showState(Side::Virtual, PortState{});
  FR_VSP = placeControl<QFrame>(this, "FR_VSP", Twips::rect(3135, 630, 1605, 105));
  Shape1 = placeControl<QFrame>(this, "Shape1", Twips::rect(7965, 630, 1845, 105));
  fill(FR_VSP, Qt::blue);
  fill(Shape1, Qt::black);
  fitCaptionAbove(PORT_MSG[0], Shape1->y() - PORT_MSG[0]->y());
  fitCaptionAbove(PORT_MSG[1], FR_VSP->y() - PORT_MSG[1]->y());
  const int lefts[6] = {3870, 4005, 4140, 4260, 4380, 4515};
  for (int i = 0; i < 6; ++i) {
    const QByteArray name = "B_VSP_COLOR_" + QByteArray::number(i);
    B_VSP_COLOR[i] =
        placeControl<QPushButton>(this, name.constData(), Twips::rect(lefts[i], 810, 120, 195));
    B_VSP_COLOR[i]->setStyleSheet(
        QString("background-color: %1; border: 1px solid #444;").arg(virtualColours()[i].name()));
    B_VSP_COLOR[i]->setToolTip("Color display for the first serial port");
  }
  Picture1 = placeControl<ClickLabel>(this, "Picture1", Twips::rect(10380, 195, 855, 705));
  Picture1->setSvg(":/img/update.svg", {57, 47});
  Picture1->setToolTip("Update the software");
  Picture3 = placeControl<ClickLabel>(this, "Picture3", Twips::rect(75, 1410, 3330, 450));
  Picture3->setSvg(":/img/webaddress.svg", {222, 30});
  Picture3->setToolTip("Visite our website !");
}

void Moniteur::buildPauseControls() {
  PIC_PAUSE[1] = placeControl<ClickLabel>(this, "PIC_PAUSE_1", Twips::rect(4785, 450, 375, 360));
  PIC_PAUSE[0] = placeControl<ClickLabel>(this, "PIC_PAUSE_0", Twips::rect(6360, 450, 375, 360));
  for (ClickLabel *pic : PIC_PAUSE) {
    pic->setSvg(":/img/power_green.svg", {25, 24});
    pic->setToolTip("Enable or Disable Serial Port");
    pic->setMouseTracking(true);
  }
  PIC_PAUSE_ALL = placeControl<ClickLabel>(this, "PIC_PAUSE_ALL", Twips::rect(5490, -15, 540, 585));
  PIC_PAUSE_ALL->setToolTip("Enable or Disable communication");
  PIC_PAUSE_ALL->setMouseTracking(true);
  // Unplugged connectors laid over the background's plugged ones while a side is paused.
  PIC_DB9[1] = placeControl<QLabel>(this, "PIC_DB9_1", QRect(310, 58, 40, 24));
  PIC_DB9[0] = placeControl<QLabel>(this, "PIC_DB9_0", QRect(418, 58, 40, 24));
  for (QLabel *pic : PIC_DB9) {
    pic->setPixmap(SvgPicture::pixmap(":/img/db9_unplugged.svg", {40, 24}));
    pic->hide();
  }
  PAUSE[0] = placeControl<QCheckBox>(this, "PAUSE_0", QRect(0, 0, 20, 20));
  PAUSE[0]->setToolTip("Pause device COMx");
  PAUSE[1] = placeControl<QCheckBox>(this, "PAUSE_1", QRect(0, 0, 20, 20));
  PAUSE[1]->setToolTip("Pause Virtual Serial Port");
  PAUSE_ALL = placeControl<QPushButton>(this, "PAUSE_ALL", QRect(0, 0, 20, 20));
  PAUSE_ALL->setText("II");
  PAUSE_ALL->setToolTip("Pause All communication");
  for (QWidget *w : std::initializer_list<QWidget *>{PAUSE[0], PAUSE[1], PAUSE_ALL})
    w->hide();
}

void Moniteur::buildLineSettings() {
  AFF_BAUDS = placeControl<QComboBox>(this, "AFF_BAUDS", Twips::rect(3690, 1455, 1080, 315));
  AFF_PARITY = placeControl<QComboBox>(this, "AFF_PARITY", Twips::rect(4845, 1455, 960, 315));
  AFF_BIT_LENG = placeControl<QComboBox>(this, "AFF_BIT_LENG", Twips::rect(5940, 1455, 855, 315));
  AFF_STOP_BIT = placeControl<QComboBox>(this, "AFF_STOP_BIT", Twips::rect(7035, 1455, 840, 315));
  const QStringList designTexts = {"9600", "None", "8", "1"};
  int i = 0;
  for (QComboBox *box : {AFF_BAUDS, AFF_PARITY, AFF_BIT_LENG, AFF_STOP_BIT}) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setEditText(designTexts[i++]);
    watchBox(box);
  }
  for (QComboBox *box : {AFF_PARITY, AFF_BIT_LENG, AFF_STOP_BIT})
    discardKeys(box);
  Picture2_0 = placeControl<ClickLabel>(this, "Picture2_0", Twips::rect(4890, 1980, 1800, 390));
  Picture2_0->setSvg(":/img/serial_monitor.svg", {120, 26});
  B_MAX_MIN = placeControl<QPushButton>(this, "B_MAX_MIN", Twips::rect(11265, 1920, 240, 255));
  B_MAX_MIN->setToolTip("Maximize window");
  ICO_MAX = placeControl<QPushButton>(this, "ICO_MAX", QRect(0, 0, 16, 17));
  ICO_MIN = placeControl<QPushButton>(this, "ICO_MIN", QRect(0, 0, 16, 17));
  ICO_MAX->setIcon(SvgPicture::icon(":/img/arrow_max.svg", {16, 17}));
  ICO_MIN->setIcon(SvgPicture::icon(":/img/arrow_min.svg", {16, 17}));
  ICO_MAX->hide();
  ICO_MIN->hide();
  B_MAX_MIN->setIcon(ICO_MAX->icon());
}

void Moniteur::buildMonitorFrame() {
  FR_MONITOR = placeControl<QFrame>(this, "FR_MONITOR", Twips::rect(0, 1980, 11490, 3750));
  fill(FR_MONITOR, Qt::white);
  BOUT_CAPTURE =
      placeControl<QPushButton>(FR_MONITOR, "BOUT_CAPTURE", Twips::rect(45, 180, 1545, 330));
  BOUT_CAPTURE->setIcon(SvgPicture::icon(":/img/capture.svg", {103, 22}));
  BOUT_CAPTURE->setIconSize({103, 22});
  CAPTURE = placeControl<QLineEdit>(FR_MONITOR, "CAPTURE", Twips::rect(1605, 195, 1710, 315));
  CAPTURE->setText("Capture_file");
  CAPTURE->setToolTip("Capture communication data to this File Name *If the File Name contain "
                      "[PLAIN] then all tags are removed in the log file");
  SW_TIMESTAMP =
      placeControl<QCheckBox>(FR_MONITOR, "SW_TIMESTAMP", Twips::rect(3360, 255, 1620, 225));
  SW_TIMESTAMP->setText("    TimeStamp");
  SW_TIMESTAMP->setToolTip("Add the Time Stamp");
  PIC_TIMESTAMP[0] =
      placeControl<ClickLabel>(FR_MONITOR, "PIC_TIMESTAMP_0", Twips::rect(3570, 150, 315, 345));
  PIC_TIMESTAMP[1] =
      placeControl<ClickLabel>(FR_MONITOR, "PIC_TIMESTAMP_1", Twips::rect(3570, 150, 315, 345));
  PIC_TIMESTAMP[0]->setSvg(":/img/stopwatch_off.svg", {21, 23});
  PIC_TIMESTAMP[1]->setSvg(":/img/stopwatch_on.svg", {21, 23});
  PIC_TIMESTAMP[1]->hide();
  L = placeControl<QLabel>(FR_MONITOR, "L", Twips::rect(7380, 270, 1530, 285));
  L->setText("Max Buf. Chars:");
  L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  L->setToolTip("Max Buffer Characters");
  NB_LIGNE = placeControl<QLineEdit>(FR_MONITOR, "NB_LIGNE", Twips::rect(8910, 225, 840, 285));
  NB_LIGNE->setText("25000");
  NB_LIGNE->setToolTip("The Maximum Characters before clear the Monitor Screen (1 to 25000)");
  FLUSH_ALL = placeControl<QPushButton>(FR_MONITOR, "FLUSH_ALL", Twips::rect(9975, 180, 1470, 330));
  FLUSH_ALL->setIcon(SvgPicture::icon(":/img/clear_monitor.svg", {98, 22}));
  FLUSH_ALL->setIconSize({98, 22});
  FLUSH_ALL->setToolTip("Clear monitor data");
  ECRALL = placeControl<TrafficView>(FR_MONITOR, "ECRALL", Twips::rect(15, 525, 11430, 3195));
}

void Moniteur::buildSendRow() {
  Frame1 = placeControl<QFrame>(this, "Frame1", Twips::rect(11700, 7335, 11040, 1260));
  Frame1->hide();
  TXT_SEND = placeControl<QLineEdit>(Frame1, "TXT_SEND", Twips::rect(945, 435, 8520, 285));
  TXT_SEND->setToolTip(
      "String to SEND.  To send special car use this syntax:  ^13^ = Enter (ASCII 13)");
  LBL_SEND_HINT = placeControl<QLabel>(Frame1, "LBL_SEND_HINT", Twips::rect(945, 135, 8520, 285));
  LBL_SEND_HINT->setText(
      "To send for example the ASCII 13 use this syntax:  ^13^ or ^0Dh^ or ^1101b^");
  SEND[0] = placeControl<QPushButton>(Frame1, "SEND_0", Twips::rect(9510, 255, 1725, 240));
  SEND[1] = placeControl<QPushButton>(Frame1, "SEND_1", Twips::rect(9510, 510, 1725, 240));
  SEND[0]->setText("Send to COM2");
  SEND[1]->setText("Send to COM1");
  B_MACRO = placeControl<QPushButton>(Frame1, "B_MACRO", Twips::rect(120, 435, 735, 285));
}

void Moniteur::buildFooterAndHidden() {
  PIC_FOOTER = placeControl<QFrame>(this, "PIC_FOOTER", Twips::rect(0, 5745, 11535, 960));
  fill(PIC_FOOTER, kNavy);
  PIC_BAR_PROD =
      placeControl<ClickLabel>(PIC_FOOTER, "PIC_BAR_PROD", Twips::rect(-30, -15, 11505, 885));
  PIC_BAR_PROD->setFrameShape(QFrame::Box);
  PIC_BAR_PROD->setScaledContents(true);
  PIC_BAR_PROD->setSvg(":/img/banner.svg", {767, 59});
  PIC_BAR_PROD->setToolTip("Visit our solution webpage ...");
  struct Modem {
    QCheckBox *&box;
    const char *name, *caption, *tip;
    QRect rect;
  };
  const Modem modems[] = {
      {SW_DTR_COM, "SW_DTR_COM", "DTR", "Data Terminal Ready", Twips::rect(2685, 8385, 720, 225)},
      {SW_RTS_COM, "SW_RTS_COM", "RTS", "Request to Send", Twips::rect(3465, 8385, 735, 225)},
      {SW_DSR_VIRT, "SW_DSR_VIRT", "DSR", "Data Set Ready", Twips::rect(135, 8370, 750, 225)},
      {SW_CTS_VIRT, "SW_CTS_VIRT", "CTS", "Clear to Send", Twips::rect(930, 8370, 705, 225)}};
  for (const Modem &m : modems) {
    m.box = placeControl<QCheckBox>(this, m.name, m.rect);
    m.box->setText(m.caption);
    m.box->setToolTip(m.tip);
    m.box->setStyleSheet("color: white; background-color: rgb(15,27,51); font-weight: bold;");
    m.box->hide();
  }
  ICO_URL = placeControl<QLabel>(this, "ICO_URL", QRect(0, 0, 1, 1));
  ICO_URL->setText("ICO_POINTER");
  ICO_URL->setCursor(Qt::PointingHandCursor);
  ICO_URL->hide();
  for (int i = 0; i < 2; ++i) {
    URLLink1[i] = new URLLink(this);
    URLLink1[i]->setObjectName(QString("URLLink1_%1").arg(i));
    URLLink1[i]->setText("UPDATE ???");
    URLLink1[i]->setURL(i == 0 ? VendorLinks::documentationPage() : VendorLinks::homePage());
    URLLink1[i]->hide();
  }
}

void Moniteur::watchBox(QComboBox *box) {
  // Qt's inline completion would show a listed name ("COM1", "110") while the
  // typed text ("C", "1") is what opens the port: the box must show what is used.
  box->setCompleter(nullptr);
  if (!m_typing) {
    m_typing = new TypedTextDelay(this);
    connect(m_typing, &TypedTextDelay::typed, this, &Moniteur::boxChanged);
  }
  m_typing->watch(box);
  connect(box, &QComboBox::activated, this, [this, box] { emit boxPicked(box); });
  // The combo box itself is the focus widget: real keys and focus changes reach
  // it first, and it passes them to its line edit by a direct call that no
  // filter on the line edit would see.
  box->installEventFilter(this);
}

void Moniteur::discardKeys(QComboBox *box) {
  m_keyDiscarding.append(box);
  // Pasting (middle button, context menu) or dropping text would change the
  // box as a typed key does; programs still set its text.
  box->lineEdit()->setReadOnly(true);
}

bool Moniteur::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (m_keyDiscarding.contains(watched)) {
    if (type == QEvent::KeyPress)
      return !keyKept(static_cast<QKeyEvent *>(event));
    if (type == QEvent::InputMethod)
      return true;
  }
  // Leaving a box ends the typing in it, before the device box's own save.
  auto *box = qobject_cast<QComboBox *>(watched);
  if (type == QEvent::FocusOut && box && !isHidden() &&
      static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
    m_typing->finish(box);
  // The box's own list (or a context menu) takes the focus while it is open
  // without the box being left; the window going away (the program closing,
  // already hidden though still on screen) is not the user leaving it either.
  if (type == QEvent::FocusOut && watched == INP_COMM && !isHidden() &&
      static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason &&
      !QApplication::activePopupWidget())
    emit deviceBoxLeft();
  return QWidget::eventFilter(watched, event);
}

void Moniteur::setBoxText(QComboBox *box, const QString &text) {
  m_typing->drop(box);
  if (box->currentText() == text)
    return;
  box->setEditText(text);
  emit boxChanged(box);
}

void Moniteur::showBoxText(QComboBox *box, const QString &text) {
  m_typing->drop(box);
  // The list item of that text becomes the current one, so that the list
  // opens there: Return in it keeps the value shown, not the last pick.
  const int item = box->findText(text);
  if (item >= 0 && box->currentIndex() != item)
    box->setCurrentIndex(item);
  if (box->currentText() != text)
    box->setEditText(text);
}

void Moniteur::showState(Side side, const PortState &state) {
  const int i = side == Side::Device ? 0 : 1;
  m_status[i] = PortStatus::of(state, m_status[i]);
  QLabel *label = PORT_MSG[i];
  fill(label, m_status[i].colour);
  label->setText(m_status[i].caption);
  label->setToolTip(state.isError() ? "Serial Port Status: " + state.reason
                                    : QString("Serial Port Status"));
}

void Moniteur::setTimestamps(bool on) {
  SW_TIMESTAMP->setChecked(on);
}

void Moniteur::scrollTrafficToEnd() {
  ECRALL->scrollToEnd();
}

void Moniteur::showHandOnLinks() {
  for (QWidget *w : std::initializer_list<QWidget *>{Picture3, PIC_BAR_PROD})
    w->setCursor(ICO_URL->cursor());
}

Moniteur::PortParts Moniteur::portParts() const {
  return {LST_VSP_NO,   INP_COMM,     AFF_BAUDS,       AFF_PARITY,
          AFF_BIT_LENG, AFF_STOP_BIT, B_MAN_VIRT_PORT, SEND};
}

Moniteur::CaptureParts Moniteur::captureParts() const {
  return {BOUT_CAPTURE, CAPTURE};
}

Moniteur::PauseParts Moniteur::pauseParts() const {
  return {PIC_PAUSE, PIC_PAUSE_ALL, PIC_DB9, PAUSE, PAUSE_ALL, FR_MONITOR, PIC_FOOTER, ICO_URL};
}

Moniteur::SendParts Moniteur::sendParts() const {
  return {TXT_SEND, SEND};
}

Moniteur::ModemParts Moniteur::modemParts() const {
  return {SW_DTR_COM, SW_RTS_COM};
}

Moniteur::TrafficParts Moniteur::trafficParts() const {
  return {ECRALL, NB_LIGNE, SW_TIMESTAMP, PIC_TIMESTAMP, B_VSP_COLOR, FR_VSP, FLUSH_ALL};
}

Moniteur::LayoutParts Moniteur::layoutParts() const {
  return {FR_MONITOR, ECRALL, SEND, TXT_SEND, B_MAX_MIN, ICO_MAX, ICO_MIN, PIC_FOOTER};
}

Moniteur::LinkParts Moniteur::linkParts() const {
  return {Picture1, Picture3, PIC_BAR_PROD, URLLink1, ICO_URL};
}

void Moniteur::setBackgroundPausedAll(bool pausedAll) {
  m_pausedAllBackground = pausedAll;
  update();
}

void Moniteur::closeEvent(QCloseEvent *event) {
  // The window manager's close request is ignored: the pair closes from the top window.
  if (m_closeAllowed)
    event->accept();
  else
    event->ignore();
}

void Moniteur::paintEvent(QPaintEvent *event) {
  QWidget::paintEvent(event);
  static const QPixmap running = SvgPicture::pixmap(":/img/main_on.svg", {660, 132});
  static const QPixmap paused = SvgPicture::pixmap(":/img/main_off.svg", {660, 132});
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_pausedAllBackground ? paused : running);
}

void Moniteur::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  emit resized();
}
