#pragma once

#include "displaytable.h"
#include "presets.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What a configuration file held, as far as it went.
struct ConfigData {
  TableEntries entries; // entries read; the rest stay empty
  int entriesRead = 0;  // how many of lines 1..256 were present
  QStringList fields;   // lines 257..262 as the fields receive them, only those present (0..6)
};

// The configuration file: 256 escaped table entries, then the baud rate,
// parity, data bits, stop bits, device port and virtual port, one per line,
// each line ended by CR LF.
class ConfigFile {
public:
  static constexpr int EntryLines = 256;
  static constexpr int FieldLines = 6;
  // Where the device port stands among the fields.
  static constexpr int DeviceField = 4;

  // The longest line read, line end not counted; a longer one ends the
  // reading. Every table the editor builds must load again, so the bound is
  // the longest entry with the longest escape ("//254//") for each byte.
  static constexpr qsizetype MaxLineLength = 7 * DisplayTable::MaxEntryBytes;

  // Byte by byte: CR -> byte 254, LF -> "//10//", SUB -> "//26//", and a byte
  // 254 of the entry itself -> "//254//", so that every byte comes back.
  static QByteArray escapeEntry(const QByteArray &entry);
  // From the start of the line: "//10//" -> LF, "//26//" -> SUB, "//254//" ->
  // byte 254, and any other byte 254 -> CR. A line holding no "//254//" (any
  // file written before that escape) reads as it always did.
  static QByteArray unescapeEntry(const QByteArray &line);

  // The whole file: 262 lines. Fields beyond six are left out, missing ones
  // written empty; a CR or LF in a field is dropped so the lines stay in place.
  static QByteArray serialize(const TableEntries &entries, const QStringList &sixFields);

  // Reads whatever lines the content has; never fails. A line ends at LF, and
  // one CR just before it (or at the very end of the content) belongs to the
  // line end. A last line without a line end still counts. The baud rate and
  // data bits become the shortest decimal form of their leading number ("0"
  // without one, and for a value beyond a double's range); the other fields
  // are taken unchanged. Lines after the 262nd are ignored; a line longer than
  // MaxLineLength, or an entry line that stands for more than
  // DisplayTable::MaxEntryBytes, is refused, and so is everything after it.
  static ConfigData parse(const QByteArray &content);

  // Replaces the file as a whole; on failure the old file stays as it was.
  static bool save(const QString &path, const TableEntries &entries, const QStringList &sixFields);
  // nullopt when the path names no regular file. A file that exists but
  // cannot be read gives what could be read (possibly nothing). Reads the
  // file as parse() reads content, holding no more than the lines it keeps
  // and one line's bound.
  static std::optional<ConfigData> load(const QString &path);

  // Names of the "*.CFG" files in the directory (extension in upper case, as
  // the program writes it), sorted, each without its last four characters;
  // a file named only ".CFG" is left out.
  static QStringList listNames(const QString &directory);
  // directory + name + ".CFG" (a "/" is added to a directory without one);
  // empty for a name that would not stay in the folder, and an empty path
  // never saves or loads.
  static QString pathFor(const QString &directory, const QString &name);

  // Makes later saves fail after this many bytes; negative turns it off.
  static void setFailAfterBytesForTest(qint64 bytes);

private:
  static ConfigData parseLines(const QList<QByteArray> &lines);
};
