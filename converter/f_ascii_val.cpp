/*
 * Builds the converter window from four line edits with captions and keeps them in step. Each key
 * press reaches a box through eventFilter(), where ConverterRules decides whether to insert,
 * replace, refuse or pass it on. Every text change then runs onBoxChanged(). Under the m_updating
 * guard, it rewrites the other three boxes from the changed one and sends the decimal text out
 * through writeByteBox().
 */
#include "f_ascii_val.h"

#include "converterrules.h"
#include "twips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

struct BoxPlace {
  int left;
  int width;
  int maxLength;
  const char *caption;
  const char *tooltip;
};

// Places in twips; all boxes sit at top 180 and are 285 high, their captions above them.
constexpr std::array<BoxPlace, 4> kBoxes = {{
    {15, 420, 1, "Char", "ASCII Character"},
    {450, 585, 3, "Dec", "Decimal Value (0 to 255)"},
    {1035, 420, 2, "Hex", "Hexadecimal Value (00 to FF)"},
    {1455, 1140, 8, "Bin", nullptr},
}};
constexpr int kBoxTop = 180;
constexpr int kBoxHeight = 285;
// In pixels the client area is 175 by 31, and the window opens at 129, 136.
constexpr int kClientWidth = 2625;
constexpr int kClientHeight = 465;
constexpr int kOpenLeft = 1935;
constexpr int kOpenTop = 2040;

const QColor kBackground(15, 27, 51);
const QColor kRed(255, 0, 0);

} // namespace

F_ASCII_VAL::F_ASCII_VAL(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("F_ASCII_VAL"));
  setWindowTitle(QStringLiteral("Converter"));
  // Closing only hides the window; the top window keeps this one instance for the whole run
  // and closing it must never end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(Twips::toPixels(kClientWidth), Twips::toPixels(kClientHeight));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  setAutoFillBackground(true);
  // The rows are only 12 and 19 pixels high; a small font keeps captions and digits whole.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  buildCaptions();
  buildBoxes();
}

void F_ASCII_VAL::buildBoxes() {
  QFont bold = font();
  bold.setBold(true);
  for (int i = 0; i < 4; ++i) {
    const BoxPlace &place = kBoxes[size_t(i)];
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("INP_ASCII_%1").arg(i));
    edit->setGeometry(Twips::rect(place.left, kBoxTop, place.width, kBoxHeight));
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(bold);
    edit->setMaxLength(place.maxLength);
    if (place.tooltip)
      edit->setToolTip(QString::fromLatin1(place.tooltip));
    // The "X" is set before textChanged is connected, so building the window starts no rewrite and
    // sends nothing to the byte box.
    edit->setText(QStringLiteral("X"));
    edit->installEventFilter(this);
    // Box i is also ConverterRules::Box number i, so the captured index tells both which box
    // changed and which rules to read it by.
    connect(edit, &QLineEdit::textChanged, this, [this, i] { onBoxChanged(i); });
    m_boxes[size_t(i)] = edit;
  }
}

void F_ASCII_VAL::buildCaptions() {
  QPalette white = palette();
  white.setColor(QPalette::WindowText, Qt::white);
  for (int i = 0; i < 4; ++i) {
    const BoxPlace &place = kBoxes[size_t(i)];
    auto *label = new QLabel(QString::fromLatin1(place.caption), this);
    label->setObjectName(QStringLiteral("Label1_%1").arg(i));
    label->setGeometry(Twips::rect(place.left, 0, place.width, kBoxTop));
    label->setAlignment(Qt::AlignCenter);
    label->setPalette(white);
  }
}

QLineEdit *F_ASCII_VAL::box(int index) const {
  // An index outside 0..3 gives nullptr.
  if (index < 0 || index >= int(m_boxes.size()))
    return nullptr;
  return m_boxes[size_t(index)];
}

void F_ASCII_VAL::receiveByteBoxText(const QString &text) {
  // setText fires textChanged, so outside an update this runs a full rewrite from the decimal box.
  m_boxes[ConverterRules::DecBox]->setText(text);
}

void F_ASCII_VAL::openConverter() {
  move(Twips::toPixels(kOpenLeft), Twips::toPixels(kOpenTop));
  show();
  raise();
  activateWindow();
}

bool F_ASCII_VAL::eventFilter(QObject *watched, QEvent *event) {
  // Only the four boxes' events are taken over. filterKey()'s answer decides whether the box still
  // sees the event.
  for (int i = 0; i < 4; ++i) {
    if (watched == m_boxes[size_t(i)])
      return filterKey(i, event);
  }
  return QWidget::eventFilter(watched, event);
}

bool F_ASCII_VAL::filterKey(int index, QEvent *event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
    return false;
  auto *key = static_cast<QKeyEvent *>(event);
  const int code = ConverterRules::typedCode(key->key(), key->modifiers(), key->text());
  // Accepting a ShortcutOverride makes Qt deliver the key to the box as a KeyPress instead of
  // firing a shortcut. Returning false lets that delivery go ahead.
  if (type == QEvent::ShortcutOverride) {
    // A key that types a character belongs to the box, never to a shortcut elsewhere.
    if (code != ConverterRules::kNoCharacter)
      event->accept();
    return false;
  }
  const ConverterRules::KeyAction action = ConverterRules::keyAction(index, code);
  QLineEdit *edit = m_boxes[size_t(index)];
  switch (action.kind) {
  case ConverterRules::KeyAction::PassOn:
    return false;
  case ConverterRules::KeyAction::ClearAndPass:
    // Emptying first lets the pasted text become the box's only character. The clear itself reads
    // as Nothing and rewrites no other box.
    edit->clear();
    return false;
  case ConverterRules::KeyAction::ReplaceAll:
    edit->setText(action.text);
    // The text was already set here, so the key is eaten.
    return true;
  case ConverterRules::KeyAction::Insert:
    edit->insert(action.text);
    return true;
  case ConverterRules::KeyAction::Refuse:
    return true;
  }
  return true;
}

void F_ASCII_VAL::onBoxChanged(int index) {
  // The guard makes the textChanged signals from rewriteFrom()'s own setText calls return at once.
  // It does the same for text handed back through receiveByteBoxText() during writeByteBox.
  if (m_updating)
    return;
  m_updating = true;
  // Red is cleared first, and is set again only when this text is still over range.
  setRed(false);
  rewriteFrom(index);
  emit writeByteBox(m_boxes[ConverterRules::DecBox]->text());
  m_updating = false;
}

void F_ASCII_VAL::rewriteFrom(int index) {
  const ConverterRules::Reading reading =
      ConverterRules::read(index, m_boxes[size_t(index)]->text());
  if (reading.kind == ConverterRules::Reading::OverRange) {
    // Over range, the other boxes keep the text of their last code.
    setRed(true);
    return;
  }
  if (reading.kind != ConverterRules::Reading::Code)
    return;
  for (int i = 0; i < 4; ++i) {
    // The changed box itself is not rewritten, so a partly typed text and its cursor stay put.
    if (i != index)
      m_boxes[size_t(i)]->setText(ConverterRules::form(i, reading.code));
  }
}

void F_ASCII_VAL::setRed(bool red) {
  // The binary box is never painted.
  for (int i : {ConverterRules::CharBox, ConverterRules::DecBox, ConverterRules::HexBox}) {
    QLineEdit *edit = m_boxes[size_t(i)];
    QPalette pal = edit->palette();
    // Turning red off restores the application's default Base colour for a line edit, not a colour
    // saved from before.
    pal.setColor(QPalette::Base, red ? kRed : QApplication::palette(edit).color(QPalette::Base));
    edit->setPalette(pal);
  }
}
