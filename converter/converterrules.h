#pragma once

#include <QString>
#include <Qt>

// The rules of the converter's four boxes, kept apart from the widgets: which typed keys a box
// takes, how a box's text reads as a character code, and how a code is written into each box.
class ConverterRules {
public:
  enum Box { CharBox = 0, DecBox = 1, HexBox = 2, BinBox = 3 };

  // typedCode() results for keys that are not a code-page character.
  static constexpr int kNoCharacter = -1; // navigation, Delete, Tab, bare modifiers
  static constexpr int kOutsidePage = -2; // a character the code page has no byte for

  // The character code (0..255) that a key press types, control codes included: Backspace 8,
  // Enter 13, Escape 27, Ctrl+letter 1..26.
  static int typedCode(int key, Qt::KeyboardModifiers modifiers, const QString &text);

  struct KeyAction {
    enum Kind {
      PassOn,      // the box handles the key itself (Backspace, cursor keys)
      Refuse,      // the key is dropped
      ReplaceAll,  // the box's whole text becomes `text`
      Insert,      // `text` is typed at the cursor
      ClearAndPass // the box is emptied, then handles the key itself (the paste key)
    };
    Kind kind = PassOn;
    QString text;
  };
  static KeyAction keyAction(int box, int code);

  // What a box's text stands for: a code, a decimal value above 255, or nothing to rewrite.
  struct Reading {
    enum Kind { Code, OverRange, Nothing };
    Kind kind = Nothing;
    int code = 0;
  };
  static Reading read(int box, const QString &text);

  // The text that a box shows for a code 0..255.
  static QString form(int box, int code);
};
