#pragma once

#include <QList>
#include <QObject>

class QHeaderView;
class QTimer;

// The widths of the timeline's columns: at first wide enough for a time of
// day, a gap, a side, a kind and 16 bytes in hexadecimal, the text taking
// the rest; once the user has dragged one, as the user left them, at every
// start. They are kept in the user's configuration folder
// ($XDG_CONFIG_HOME/ostrel-monitor/ostrel-monitor.conf), not in the folder
// the monitor runs in, which holds the session's own files only.
class TimelineColumns : public QObject {
  Q_OBJECT
public:
  static constexpr const char *kOrganization = "ostrel-monitor";
  static constexpr const char *kApplication = "ostrel-monitor";
  static constexpr const char *kKey = "timeline/columnWidths";
  // A width kept that is out of these bounds is taken for damage.
  static constexpr int kMaxWidth = 4000;
  // A drag resizes a column many times; the file is written once it rests.
  static constexpr int kSaveDelayMs = 500;

  // Sets the widths of all columns but the last, which stretches.
  explicit TimelineColumns(QHeaderView *header);
  // What a drag left unsaved is saved now.
  ~TimelineColumns() override;

  // The widths at first, for the header's font and the table's.
  static QList<int> defaultWidths(const QHeaderView *header);
  // The widths kept, if any are and they are sound.
  static QList<int> keptWidths(int count);

private:
  void userResized(int column, int width);
  void save();

  QList<int> m_widths;
  QTimer *m_saveTimer;
  bool m_applying = false;
};
