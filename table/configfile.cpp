#include "configfile.h"

#include "atomicfile.h"
#include "codepage.h"
#include "foldernames.h"
#include "leadingnumber.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

constexpr int kTotalLines = ConfigFile::EntryLines + ConfigFile::FieldLines;
constexpr char kCrSubstitute = char(254);

// Baud rate and data bits (lines 257 and 259) are read as numbers.
bool isNumericField(int fieldIndex) {
  return fieldIndex == 0 || fieldIndex == 2;
}

QString shortestDecimal(double value) {
  if (!std::isfinite(value))
    return QStringLiteral("0");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString fieldText(int fieldIndex, const QByteArray &line) {
  if (isNumericField(fieldIndex))
    return shortestDecimal(LeadingNumber::read(line));
  return CodePage::toText(line);
}

// Reads the lines that count, each without its line end: a line ends at LF,
// and one CR just before it (or at the very end of the content) belongs to the
// line end. Reading stops at the end, after the last line that counts, or at a
// line longer than ConfigFile::MaxLineLength, which is refused with all that
// follows it, as a file that cannot be read further. No more than one line's
// bound is ever held beyond the lines kept.
QList<QByteArray> readLines(QIODevice &device) {
  QList<QByteArray> lines;
  // One buffer for every line: readLine(maxSize) would allocate the whole
  // bound afresh for each line.
  QByteArray buffer;
  while (lines.size() < kTotalLines && !device.atEnd()) {
    if (buffer.isEmpty())
      buffer.resize(ConfigFile::MaxLineLength + 4);
    // readLine stops a byte short of its limit: room for the line, its CR,
    // its LF and one byte more that tells a longer line.
    const qint64 read = device.readLine(buffer.data(), buffer.size());
    if (read <= 0)
      break;
    QByteArray line(buffer.constData(), qsizetype(read));
    const bool ended = line.endsWith('\n');
    if (ended)
      line.chop(1);
    if (line.endsWith('\r') && (ended || device.atEnd()))
      line.chop(1);
    if (line.size() > ConfigFile::MaxLineLength)
      break;
    lines.append(line);
  }
  return lines;
}

// The escapes of an entry line, each standing for one byte.
struct Escape {
  QByteArrayView text;
  char byte;
};
constexpr Escape kEscapes[] = {{"//10//", '\n'}, {"//26//", '\x1a'}, {"//254//", kCrSubstitute}};

} // namespace

QByteArray ConfigFile::escapeEntry(const QByteArray &entry) {
  QByteArray line;
  line.reserve(entry.size());
  for (const char byte : entry) {
    if (byte == '\r') {
      line += kCrSubstitute;
      continue;
    }
    const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                     [byte](const Escape &e) { return e.byte == byte; });
    if (escape != std::end(kEscapes))
      line += escape->text;
    else
      line += byte;
  }
  return line;
}

QByteArray ConfigFile::unescapeEntry(const QByteArray &line) {
  QByteArray entry;
  entry.reserve(line.size());
  const QByteArrayView rest(line);
  for (qsizetype i = 0; i < rest.size();) {
    const auto escape =
        std::find_if(std::begin(kEscapes), std::end(kEscapes),
                     [&](const Escape &e) { return rest.sliced(i).startsWith(e.text); });
    if (escape != std::end(kEscapes)) {
      entry += escape->byte;
      i += escape->text.size();
    } else {
      entry += rest[i] == kCrSubstitute ? '\r' : rest[i];
      ++i;
    }
  }
  return entry;
}

QByteArray ConfigFile::serialize(const TableEntries &entries, const QStringList &sixFields) {
  QByteArray content;
  for (const QByteArray &entry : entries)
    content += escapeEntry(entry) + "\r\n";
  for (int i = 0; i < FieldLines; ++i) {
    QByteArray field = i < sixFields.size() ? CodePage::toBytes(sixFields[i]) : QByteArray();
    field.replace("\r", "").replace("\n", "");
    content += field + "\r\n";
  }
  return content;
}

ConfigData ConfigFile::parse(const QByteArray &content) {
  QBuffer buffer;
  buffer.setData(content);
  buffer.open(QIODevice::ReadOnly);
  return parseLines(readLines(buffer));
}

ConfigData ConfigFile::parseLines(const QList<QByteArray> &lines) {
  ConfigData data;
  for (int n = 0; n < lines.size() && n < kTotalLines; ++n) {
    if (n < EntryLines) {
      QByteArray entry = unescapeEntry(lines[n]);
      // Not a table this program builds: read no further, as after a line too long.
      if (entry.size() > DisplayTable::MaxEntryBytes)
        break;
      data.entries[size_t(n)] = std::move(entry);
      data.entriesRead = n + 1;
    } else {
      data.fields.append(fieldText(n - EntryLines, lines[n]));
    }
  }
  return data;
}

bool ConfigFile::save(const QString &path, const TableEntries &entries,
                      const QStringList &sixFields) {
  return AtomicFile::write(path, serialize(entries, sixFields));
}

std::optional<ConfigData> ConfigFile::load(const QString &path) {
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return ConfigData{};
  return parseLines(readLines(file));
}

QStringList ConfigFile::listNames(const QString &directory) {
  QDir dir(directory);
  dir.setNameFilters({QStringLiteral("*.CFG")});
  dir.setFilter(QDir::Files | QDir::Hidden | QDir::CaseSensitive);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  QStringList names;
  for (const QString &file : dir.entryList()) {
    if (file.size() > 4)
      names.append(file.left(file.size() - 4));
  }
  return names;
}

QString ConfigFile::pathFor(const QString &directory, const QString &name) {
  if (!FolderNames::staysInFolder(name))
    return {};
  QString path = directory;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  return path + name + QStringLiteral(".CFG");
}

void ConfigFile::setFailAfterBytesForTest(qint64 bytes) {
  AtomicFile::setFailAfterBytesForTest(bytes);
}
