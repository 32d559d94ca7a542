#include "urllink.h"

#include "twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

#include <optional>

namespace {

const QString kTextKey = QStringLiteral("Text");
const QString kUrlKey = QStringLiteral("URL");
const QString kShowToolTipKey = QStringLiteral("ShowToolTip");
const QString kFallbackTitle = QStringLiteral("Ostrel Serial Port Monitor");
constexpr qint16 kLeftButton = 1;
constexpr qint16 kRightButton = 2;
constexpr qint16 kMiddleButton = 4;

bool openWithDesktop(const QString &address, QString *, int *) {
  // Bare names such as "www.example.com" or a file in the current folder open
  // the way a shell would open them. What the handler then makes of the
  // address is its own business, so its answer is deliberately not examined.
  QDesktopServices::openUrl(QUrl::fromUserInput(address, QDir::currentPath()));
  return true;
}

void showMessage(const QString &title, const QString &text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

URLLink::Opener &currentOpener() {
  static URLLink::Opener opener = openWithDesktop;
  return opener;
}

URLLink::MessageBox &currentMessageBox() {
  static URLLink::MessageBox box = showMessage;
  return box;
}

QString messageTitle() {
  const QString name = QApplication::applicationName();
  return name.isEmpty() ? kFallbackTitle : name;
}

// nullopt when the key is absent; the first match in key order wins when the
// map holds the same name in several spellings.
std::optional<QVariant> findStored(const QVariantMap &stored, const QString &key) {
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
    if (it.key().compare(key, Qt::CaseInsensitive) == 0)
      return it.value();
  }
  return std::nullopt;
}

bool isNumber(const QVariant &value) {
  switch (value.typeId()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
  case QMetaType::Double:
  case QMetaType::Float:
    return true;
  default:
    return false;
  }
}

// Text and numbers read as text; anything else (lists, maps, pictures, an
// invalid value) means the store is damaged.
std::optional<QString> readText(const std::optional<QVariant> &stored) {
  if (!stored)
    return QString();
  if (stored->typeId() == QMetaType::QString || isNumber(*stored))
    return stored->toString();
  return std::nullopt;
}

// QVariant::toBool would call any odd text true; a stored flag must say
// "true" or "false" or be a number, non-zero meaning true.
std::optional<bool> readFlag(const std::optional<QVariant> &stored) {
  if (!stored)
    return false;
  if (stored->typeId() == QMetaType::Bool)
    return stored->toBool();
  if (isNumber(*stored))
    return stored->toDouble() != 0.0;
  if (stored->typeId() != QMetaType::QString)
    return std::nullopt;
  const QString text = stored->toString().trimmed();
  if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
    return true;
  if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
    return false;
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (!ok)
    return std::nullopt;
  return number != 0.0;
}

// Width of the widest line and the height of all lines; an empty text is
// still one line high.
QSize textSize(const QFontMetrics &metrics, const QString &text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  int width = 0;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    width = qMax(width, metrics.horizontalAdvance(line));
  }
  const int height = metrics.height() + (lines.size() - 1) * metrics.lineSpacing();
  return {width, height};
}

qint16 buttonMask(Qt::MouseButton button) {
  switch (button) {
  case Qt::LeftButton:
    return kLeftButton;
  case Qt::RightButton:
    return kRightButton;
  case Qt::MiddleButton:
    return kMiddleButton;
  default:
    return 0;
  }
}

qint16 shiftMask(Qt::KeyboardModifiers modifiers) {
  qint16 mask = 0;
  if (modifiers & Qt::ShiftModifier)
    mask |= 1;
  if (modifiers & Qt::ControlModifier)
    mask |= 2;
  if (modifiers & Qt::AltModifier)
    mask |= 4;
  return mask;
}

QFont linkFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(8.25);
  font.setUnderline(true);
  // Hosts without the old bitmap face get the system sans instead.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

} // namespace

URLLink::URLLink(QWidget *parent) : QWidget(parent), m_label(new QLabel(this)) {
  QPalette surface = palette();
  surface.setColor(QPalette::Window, Qt::white);
  setPalette(surface);
  setAutoFillBackground(true);
  // The label inherits this font, and the label is measured with it.
  setFont(linkFont());

  m_label->setObjectName(QStringLiteral("lblURL"));
  m_label->setTextFormat(Qt::PlainText);
  m_label->setMargin(0);
  m_label->setIndent(0);
  QPalette link = m_label->palette();
  link.setColor(QPalette::WindowText, link.color(QPalette::Active, QPalette::Highlight));
  link.setColor(QPalette::Window, Qt::white);
  m_label->setPalette(link);
  m_label->setAutoFillBackground(true);
  m_label->setCursor(Qt::PointingHandCursor);
  m_label->installEventFilter(this);

  applyDefaults();
}

QString URLLink::Text() const {
  return m_label->text();
}

void URLLink::setText(const QString &text) {
  m_label->setText(text);
  m_label->setGeometry(QRect(QPoint(0, 0), textSize(fontMetrics(), text)));
  markChanged(kTextKey);
}

QString URLLink::URL() const {
  return m_url;
}

void URLLink::setURL(const QString &url) {
  m_url = url;
  refreshToolTip();
  markChanged(kUrlKey);
}

bool URLLink::ShowToolTip() const {
  return m_showToolTip;
}

void URLLink::setShowToolTip(bool show) {
  m_showToolTip = show;
  refreshToolTip();
  markChanged(kShowToolTipKey);
}

void URLLink::lblURL_MouseDown(qint16 button, qint16 shift, float x, float y) {
  Q_UNUSED(shift);
  Q_UNUSED(x);
  Q_UNUSED(y);
  if ((button & kLeftButton) == 0) {
    resetPointer();
    return;
  }
  // The handler edits a copy, so a replaced address lasts for this press only.
  QString address = m_url;
  bool cancel = false;
  emit GoToURL(address, cancel);
  if (cancel)
    return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  openAddress(address);
  resetPointer();
}

void URLLink::readProperties(const QVariantMap &stored) {
  // Same order and same write paths as a first placement, so the tooltip
  // refresh at the end sees the address just loaded.
  const std::optional<QString> text = readText(findStored(stored, kTextKey));
  if (!text)
    return applyDefaults();
  setText(*text);
  const std::optional<QString> url = readText(findStored(stored, kUrlKey));
  if (!url)
    return applyDefaults();
  m_url = *url;
  const std::optional<bool> show = readFlag(findStored(stored, kShowToolTipKey));
  if (!show)
    return applyDefaults();
  setShowToolTip(*show);
}

QVariantMap URLLink::writeProperties() const {
  QVariantMap stored;
  if (!Text().isEmpty())
    stored.insert(kTextKey, Text());
  if (!m_url.isEmpty())
    stored.insert(kUrlKey, m_url);
  if (m_showToolTip)
    stored.insert(kShowToolTipKey, true);
  return stored;
}

void URLLink::setOpener(Opener opener) {
  currentOpener() = opener ? std::move(opener) : Opener(openWithDesktop);
}

void URLLink::resetOpener() {
  currentOpener() = openWithDesktop;
}

void URLLink::setMessageBox(MessageBox box) {
  currentMessageBox() = box ? std::move(box) : MessageBox(showMessage);
}

void URLLink::resetMessageBox() {
  currentMessageBox() = showMessage;
}

bool URLLink::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_label && event->type() == QEvent::MouseButtonPress) {
    const auto *press = static_cast<QMouseEvent *>(event);
    const QPointF twips = press->position() * Twips::kPerPixel;
    lblURL_MouseDown(buttonMask(press->button()), shiftMask(press->modifiers()),
                     static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void URLLink::applyDefaults() {
  setText(QString());
  m_url.clear();
  setShowToolTip(false);
}

void URLLink::refreshToolTip() {
  m_label->setToolTip(m_showToolTip ? m_url : QString());
}

void URLLink::markChanged(const QString &name) {
  m_changed.removeAll(name);
  m_changed.append(name);
}

void URLLink::openAddress(const QString &address) {
  QString errorText;
  int errorNumber = 0;
  // Copies, so a seam that replaces itself while running stays alive.
  const Opener open = currentOpener();
  if (!open(address, &errorText, &errorNumber)) {
    const MessageBox tell = currentMessageBox();
    tell(messageTitle(), QStringLiteral("Unable to load '") + address + QStringLiteral("' : ") +
                             errorText + QStringLiteral(" (Error ") + QString::number(errorNumber) +
                             QLatin1Char(')'));
  }
}

void URLLink::resetPointer() {
  // The application pointer is one setting, not a stack: back to the default
  // means dropping every override, whoever pushed it.
  while (QGuiApplication::overrideCursor())
    QGuiApplication::restoreOverrideCursor();
}
