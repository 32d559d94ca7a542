#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

using TableEntries = std::array<QByteArray, 256>;

// The full display tables that the preset buttons put in place, and the
// number forms they are made of. The window writes a preset's entries into
// its table and grid itself, in ascending byte order.
class Presets {
public:
  static TableEntries hex();      // every byte as "[00]".."[FF]"
  static TableEntries dec();      // every byte as "[0]".."[255]"
  static TableEntries bin();      // every byte as "[00000000]".."[11111111]"
  static TableEntries ascii();    // every byte as itself
  static TableEntries ascii2();   // decimal for 0..31 and 127..160, the byte itself elsewhere
  static TableEntries ascii3();   // hexadecimal for 0..31 and 127..160, the byte itself elsewhere
  static TableEntries clear();    // every entry empty
  static TableEntries command1(); // decimal for control codes, names for the common ones

  // A preset by the name a command line gives it: hex, dec, bin, ascii,
  // ascii2, ascii3, clear, names (the control-code names); empty for others.
  static std::optional<TableEntries> named(const QString &name);
  static QStringList names();

  // The bare number forms, without brackets, for b in 0..255: "65", "0A", "01000001".
  static QByteArray decText(int b);
  static QByteArray hexText(int b); // upper case, at least two digits
  static QByteArray binText(int b); // at least eight digits
};
