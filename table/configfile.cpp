#include "configfile.h"

#include "atomicfile.h"
#include "codepage.h"
#include "leadingnumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>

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

// Splits at most kTotalLines lines off the content, in one pass.
QList<QByteArray> splitLines(const QByteArray &content) {
  QList<QByteArray> lines;
  qsizetype pos = 0;
  while (pos < content.size() && lines.size() < kTotalLines) {
    qsizetype end = content.indexOf('\n', pos);
    const qsizetype next = end < 0 ? content.size() : end + 1;
    if (end < 0)
      end = content.size();
    if (end > pos && content[end - 1] == '\r')
      --end;
    lines.append(content.mid(pos, end - pos));
    pos = next;
  }
  return lines;
}

// Reads whole lines until the file ends or holds enough of them, so junk
// after the last line that counts is never loaded into memory.
QByteArray readHead(QFile &file) {
  QByteArray content;
  qsizetype lineEnds = 0;
  while (lineEnds < kTotalLines) {
    const QByteArray chunk = file.read(1 << 20);
    if (chunk.isEmpty())
      break;
    lineEnds += chunk.count('\n');
    content += chunk;
  }
  return content;
}

} // namespace

QByteArray ConfigFile::escapeEntry(const QByteArray &entry) {
  QByteArray line = entry;
  line.replace('\r', kCrSubstitute);
  line.replace("\n", "//10//");
  line.replace("\x1a", "//26//");
  return line;
}

QByteArray ConfigFile::unescapeEntry(const QByteArray &line) {
  QByteArray entry = line;
  entry.replace(kCrSubstitute, '\r');
  entry.replace("//10//", "\n");
  entry.replace("//26//", "\x1a");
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
  ConfigData data;
  const QList<QByteArray> lines = splitLines(content);
  for (int n = 0; n < lines.size(); ++n) {
    if (n < EntryLines) {
      data.entries[size_t(n)] = unescapeEntry(lines[n]);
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
  return parse(readHead(file));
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

bool ConfigFile::isSafeName(const QString &name) {
  return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString ConfigFile::pathFor(const QString &directory, const QString &name) {
  if (!isSafeName(name))
    return {};
  QString path = directory;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  return path + name + QStringLiteral(".CFG");
}

void ConfigFile::setFailAfterBytesForTest(qint64 bytes) {
  AtomicFile::setFailAfterBytesForTest(bytes);
}
