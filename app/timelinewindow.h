#pragma once

#include "recordentry.h"
#include "relayevent.h"
#include "side.h"

#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class DisplayTable;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class RecordingReader;
class TimelineFilter;
class TimelineModel;
class TimelinePane;

// The conversation as a table, live or from a recording on disk, with a
// search, filters by side and kind, copy and export of the selected rows,
// and a pane that shows the selected rows' bytes in full and their time
// from a row the user marked.
// A recording is read a slice at a time on the event loop, so the window
// stays responsive however large the file.
class TimelineWindow : public QWidget {
  Q_OBJECT
public:
  // How long one slice of loading may hold the event loop.
  static constexpr int kLoadSliceMs = 20;
  // Live chunks and events reach the table together at this interval, so a
  // busy line costs one insertion and one scroll per refresh, not per chunk.
  static constexpr int kLiveRefreshMs = 100;
  // Room for about twenty rows and the pane under them.
  static constexpr int kDefaultHeight = 640;
  // Asks for a file to open (save false) or to export to (save true); an
  // empty answer is a cancel. Tests answer it instead of a file dialog.
  using FileChooser = std::function<QString(QWidget *parent, bool save)>;

  explicit TimelineWindow(QWidget *parent = nullptr);
  ~TimelineWindow() override;

  TimelineModel *model() const { return m_model; }
  TimelineFilter *filter() const { return m_filter; }
  QTableView *table() const { return m_view; }
  TimelinePane *pane() const { return m_pane; }
  // The time of the row marked, if one is.
  std::optional<qint64> markedTime() const { return m_mark; }
  void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
  void setAppColour(const QColor &colour);
  void setTable(const DisplayTable &table);

  // Empties the table and starts loading the file; false (with the reason
  // in the status line) when it cannot be read.
  bool openRecording(const QString &path);
  bool isLoading() const;
  QString status() const;
  // Places the window, not shown yet, wholly on the screen of `other`
  // (shrunk to fit if it must), beside `other` where there is room.
  void placeBeside(const QWidget *other);

public slots:
  void addChunk(Side from, const QByteArray &bytes, qint64 time);
  void addEvent(const RelayEvent &event);

signals:
  // A recording is about to replace what the table shows.
  void openingRecording(const QString &path);
  // A recording has been read to its end.
  void loaded();

private:
  QWidget *buildSearchRow();
  QWidget *buildFilterRow();
  void loadSlice();
  void finishLoading();
  void find(bool forward);
  QSize defaultSize() const;
  void watchSelection();
  QList<int> selectedRows(qsizetype limit = std::numeric_limits<qsizetype>::max(),
                          qsizetype *count = nullptr) const;
  void markCurrentRow();
  void showDetails();
  void copySelection();
  void exportSelection();
  void chooseAndOpen();
  void addLive(RecordEntry entry);
  void flushLive();

  TimelineModel *m_model;
  TimelineFilter *m_filter;
  QTableView *m_view;
  QLineEdit *m_search;
  QComboBox *m_searchMode;
  QLabel *m_status;
  TimelinePane *m_pane;
  QTimer *m_loadTimer;
  QTimer *m_liveTimer;
  QTimer *m_detailsTimer;
  std::optional<qint64> m_mark;
  QList<RecordEntry> m_live;
  std::unique_ptr<RecordingReader> m_reader;
  QString m_loadingPath;
  FileChooser m_chooser;
};
