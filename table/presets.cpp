/*
 * Builds the 256-entry preset tables from three per-byte forms, applied over byte ranges:
 * bracketed decimal, bracketed hexadecimal and the raw byte. The names preset then overwrites
 * chosen control codes with names. named() and names() read one name-to-builder table, so a preset
 * added there can be found by name and is listed.
 */
#include "presets.h"

#include "module1.h"

#include <utility>

namespace {

enum class Form { Dec, Hex, Byte };

QByteArray bracketed(const QByteArray &digits) {
  return '[' + digits + ']';
}

void fill(TableEntries &entries, int first, int last, Form form) {
  // Both bounds are inclusive: fill(entries, 0, 31, ...) writes 32 entries.
  for (int b = first; b <= last; ++b) {
    QByteArray &entry = entries[size_t(b)];
    switch (form) {
    case Form::Dec:
      entry = bracketed(Presets::decText(b));
      break;
    case Form::Hex:
      entry = bracketed(Presets::hexText(b));
      break;
    case Form::Byte:
      // One byte equal to b: 65 becomes "A".
      entry = QByteArray(1, char(b));
      break;
    }
  }
}

// Bytes 0..31 and 127..160 cannot be shown as themselves in the mixed tables.
TableEntries mixed(Form nonPrintable) {
  TableEntries entries;
  // The four ranges cover 0..255 without gaps, so every entry is set.
  fill(entries, 0, 31, nonPrintable);
  fill(entries, 32, 126, Form::Byte);
  fill(entries, 127, 160, nonPrintable);
  fill(entries, 161, 255, Form::Byte);
  return entries;
}

TableEntries uniform(Form form) {
  TableEntries entries;
  fill(entries, 0, 255, form);
  return entries;
}

const std::pair<int, const char *> kControlNames[] = {
    {0, "[NUL]"}, {1, "[SOH]"}, {2, "[STX]"},       {3, "[ETX]"},  {4, "[EOT]"}, {5, "[ENQ]"},
    {6, "[ACK]"}, {7, "[BEL]"}, {8, "[BackSpace]"}, {9, "[HTAB]"}, {10, "[LF]"}, {11, "[VTAB]"},
    {12, "[FF]"}, {13, "[CR]"}, {21, "[NAK]"},      {27, "[ESC]"}};

} // namespace

TableEntries Presets::hex() {
  return uniform(Form::Hex);
}

TableEntries Presets::dec() {
  return uniform(Form::Dec);
}

// Filled directly because fill() has no binary form.
TableEntries Presets::bin() {
  TableEntries entries;
  for (int b = 0; b < 256; ++b)
    entries[size_t(b)] = bracketed(binText(b));
  return entries;
}

TableEntries Presets::ascii() {
  return uniform(Form::Byte);
}

TableEntries Presets::ascii2() {
  return mixed(Form::Dec);
}

TableEntries Presets::ascii3() {
  return mixed(Form::Hex);
}

TableEntries Presets::clear() {
  return TableEntries{};
}

TableEntries Presets::command1() {
  TableEntries entries;
  fill(entries, 0, 31, Form::Dec);
  fill(entries, 32, 126, Form::Byte);
  fill(entries, 127, 255, Form::Dec);
  // These names are applied after the decimal fill, so these 16 bytes show names while other
  // control codes keep their decimal form: 14 stays "[14]".
  for (const auto &[byte, name] : kControlNames)
    entries[size_t(byte)] = name;
  return entries;
}

QByteArray Presets::decText(int b) {
  return QByteArray::number(b);
}

QByteArray Presets::hexText(int b) {
  // 10 gives "a", upper-cased to "A", then padded to "0A"; 255 gives "FF" unchanged.
  return QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
}

QByteArray Presets::binText(int b) {
  // Left-padded with '0' to eight characters; rightJustified does not cut a longer result.
  return Module1::NUMBER_TO_BASE(b, 2).rightJustified(8, '0');
}

namespace {

struct NamedPreset {
  const char *name;
  TableEntries (*entries)();
};

constexpr NamedPreset kNamed[] = {{"hex", Presets::hex},       {"dec", Presets::dec},
                                  {"bin", Presets::bin},       {"ascii", Presets::ascii},
                                  {"ascii2", Presets::ascii2}, {"ascii3", Presets::ascii3},
                                  {"clear", Presets::clear},   {"names", Presets::command1}};

} // namespace

std::optional<TableEntries> Presets::named(const QString &name) {
  for (const NamedPreset &p : kNamed) {
    // The comparison is case-sensitive, so "HEX" finds nothing; the first matching name wins.
    if (name == QLatin1String(p.name))
      return p.entries();
  }
  return std::nullopt;
}

QStringList Presets::names() {
  QStringList all;
  for (const NamedPreset &p : kNamed)
    all.append(QString::fromLatin1(p.name));
  return all;
}
