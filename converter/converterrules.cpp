/*
 * Turns key presses and box texts into one character code and back, with no widgets involved. The
 * converter window calls typedCode() and keyAction() on each key press, and read() and form()
 * whenever a box's text changes.
 */
#include "converterrules.h"

#include "codepage.h"
#include "leadingnumber.h"
#include "module1.h"

namespace {

constexpr int kBackspace = 8;
constexpr int kPasteKey = 22; // Ctrl+V

int controlCode(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return key - Qt::Key_A + 1;
  switch (key) {
  case Qt::Key_BracketLeft:
    return 27;
  case Qt::Key_Backslash:
    return 28;
  case Qt::Key_BracketRight:
    return 29;
  default:
    return ConverterRules::kNoCharacter;
  }
}

bool isHexDigit(int code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'F');
}

// Negative values (a pasted "-5") name no character; a pasted fraction is rounded the way the
// byte box rounds it, so both windows agree on the byte.
ConverterRules::Reading codeFrom(double value) {
  // The negated test also turns away NaN, which fails every comparison.
  if (!(value >= 0 && value <= 255))
    return {};
  return {ConverterRules::Reading::Code, int(Module1::roundHalfEven(value))};
}

} // namespace

int ConverterRules::typedCode(int key, Qt::KeyboardModifiers modifiers, const QString &text) {
  switch (key) {
  case Qt::Key_Backspace:
    return kBackspace;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 13;
  case Qt::Key_Escape:
    return 27;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
  case Qt::Key_Delete:
    return kNoCharacter;
  default:
    break;
  }
  // The key's text does not carry the control code on every platform, so Ctrl+letter is
  // mapped from the key itself. AltGr arrives as Ctrl+Alt on some keyboards and types text.
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
    return controlCode(key);
  if (text.isEmpty())
    return kNoCharacter;
  // Only the first character of the text counts.
  const int byte = CodePage::toByte(text.front());
  return byte >= 0 ? byte : kOutsidePage;
}

ConverterRules::KeyAction ConverterRules::keyAction(int box, int code) {
  if (code == kNoCharacter)
    return {KeyAction::PassOn, {}};
  // The character box holds one character, so every code replaces its whole text. Backspace (8)
  // and Enter (13) become those characters, not edits.
  if (box == CharBox) {
    if (code == kPasteKey)
      return {KeyAction::ClearAndPass, {}};
    if (code == kOutsidePage)
      return {KeyAction::Refuse, {}};
    return {KeyAction::ReplaceAll, form(CharBox, code)};
  }
  // In the number boxes Backspace keeps its editing meaning, and only digits of the box's base are
  // let in.
  if (code == kBackspace)
    return {KeyAction::PassOn, {}};
  // Lower-case hex digits are upper-cased: 'c' (99) minus 32 is 'C' (67).
  if (box == HexBox && code >= 'a' && code <= 'f')
    code -= 'a' - 'A';
  const bool admitted = box == DecBox   ? (code >= '0' && code <= '9')
                        : box == HexBox ? isHexDigit(code)
                                        : (code == '0' || code == '1');
  if (!admitted)
    return {KeyAction::Refuse, {}};
  return {KeyAction::Insert, QString(QChar(char16_t(code)))};
}

ConverterRules::Reading ConverterRules::read(int box, const QString &text) {
  switch (box) {
  case CharBox: {
    const int byte = text.isEmpty() ? -1 : CodePage::toByte(text.front());
    if (byte < 0)
      return {};
    return {Reading::Code, byte};
  }
  case DecBox: {
    const double value = LeadingNumber::read(text);
    // A decimal value above 255 is told apart so the window can mark it. Other unreadable texts
    // give Nothing and leave the other boxes alone.
    if (value > 255)
      return {Reading::OverRange, 0};
    return codeFrom(value);
  }
  case HexBox:
    return codeFrom(Module1::BASE_TO_NUMBER(text.toLatin1(), 16));
  case BinBox:
    return codeFrom(Module1::BASE_TO_NUMBER(text.toLatin1(), 2));
  default:
    return {};
  }
}

QString ConverterRules::form(int box, int code) {
  switch (box) {
  case CharBox:
    return QString(CodePage::toChar(static_cast<unsigned char>(code)));
  case DecBox:
    return QString::number(code);
  case HexBox:
    // Hex is padded to 2 digits and binary to 8, the boxes' maximum lengths.
    return QString::fromLatin1(Module1::NUMBER_TO_BASE(code, 16)).rightJustified(2, u'0');
  case BinBox:
    return QString::fromLatin1(Module1::NUMBER_TO_BASE(code, 2)).rightJustified(8, u'0');
  default:
    return {};
  }
}
