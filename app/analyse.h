#pragma once

#include "presets.h"
#include "side.h"
#include "trafficpipeline.h"

#include <QWidget>

#include <array>
#include <memory>

class CaptureControl;
class ClickLabel;
class ConfigControl;
class F_ASCII_VAL;
class HelpOverlay;
class LinkPictures;
class ModemLines;
class Moniteur;
class PauseControl;
class PortSelection;
class PortTips;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class RecordingControls;
class Relay;
class SendControl;
class Session;
struct StartOptions;
class TableEditor;
class TableGrid;
class TrafficControls;
class URLLink;
class WindowPairing;

// The top window. It owns the session (the relay, the display table, the
// stamp state and the capture, with their rules) and binds the pair's
// controls to it: the grid, the configuration name, and through the monitor
// window's binders the ports, line settings and capture. It runs the
// start-up and shutdown sequences of the pair.
class Analyse : public QWidget {
  Q_OBJECT
public:
  explicit Analyse(QWidget *parent = nullptr);
  ~Analyse() override;

  // The load sequence: shows the monitor window, loads "Default", lays the
  // command line's ports, line settings and table over it, then opens each
  // side once. The configuration folder is `directory`, or the current folder.
  void load(const QString &directory = QString());
  void load(const QString &directory, const StartOptions &options);
  // Starts a capture under `name` as a click on the capture button would,
  // once the event loop runs (the button's message box waits for the user).
  void startCapture(const QString &name);
  // The ports, line settings and table a command line gives, put in as a
  // pick from the boxes' lists and a preset button would; and the timeline
  // window, when asked for.
  void useStartSettings(const StartOptions &options);
  // The unload sequence; unloaded() is emitted after the settle wait.
  void unload();
  bool isLoaded() const { return m_loaded; }
  bool isUnloaded() const { return m_unloaded; }

  void INIT_SERIAL_DIRECT();
  void INIT_SERIAL_DIRECT_VSP();
  // A chunk the relay took at `takenAt` (TimeOfDay) and already forwarded.
  void CHECK_NO(int NO_ECR, const QByteArray &LIGNE_CARAC, qint64 takenAt);
  void SHOW_NO(int NO_ECR, const QByteArray &LIGNE_CARAC);
  void SAVE_CONFIG();
  void LOAD_CONFIG();
  void INI_NOM();
  void CLOSE_CAPTURE();
  void VSPort_OnOpenClose(bool Opened);

  QString configDirectory() const;
  QString settingsString() const;
  Moniteur *moniteur() const { return m_moniteur; }
  Relay *relay() const { return m_relay; }
  Session *session() const { return m_session; }
  DisplayTable &table() { return m_pipeline->table(); }
  TrafficPipeline *pipeline() const { return m_pipeline; }
  TableGrid *grid() const { return m_grid.get(); }
  CaptureControl *capture() const { return m_capture; }
  PortSelection *portSelection() const { return m_portSelection; }
  PortTips *portTips() const { return m_portTips; }
  PauseControl *pauses() const { return m_pauses; }
  TrafficControls *trafficControls() const { return m_trafficControls; }
  TableEditor *editor() const { return m_editor; }
  ConfigControl *configs() const { return m_configs; }
  WindowPairing *pairing() const { return m_pairing; }
  HelpOverlay *help() const { return m_help; }
  SendControl *sendControl() const { return m_send; }
  ModemLines *modemLines() const { return m_modemLines; }
  LinkPictures *links() const { return m_links; }
  F_ASCII_VAL *converter() const { return m_converter; }
  StampState &stamp() { return m_pipeline->stamp(); }

signals:
  void unloaded();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void useStartPorts(const StartOptions &options);
  void buildGridAndEditor();
  void buildPresetButtons();
  void buildRightColumn();
  void buildHiddenControls();
  void connectRelay();
  void connectConverter();
  void applyPreset(const TableEntries &entries);
  void showStatus(Side side);
  void loadMonitorWindow();
  void finishUnload();

  Session *m_session = nullptr;
  TrafficPipeline *m_pipeline = nullptr;
  std::unique_ptr<TableGrid> m_grid;
  Moniteur *m_moniteur = nullptr;
  Relay *m_relay = nullptr;
  CaptureControl *m_capture = nullptr;
  PortSelection *m_portSelection = nullptr;
  PortTips *m_portTips = nullptr;
  PauseControl *m_pauses = nullptr;
  TrafficControls *m_trafficControls = nullptr;
  TableEditor *m_editor = nullptr;
  ConfigControl *m_configs = nullptr;
  WindowPairing *m_pairing = nullptr;
  HelpOverlay *m_help = nullptr;
  SendControl *m_send = nullptr;
  ModemLines *m_modemLines = nullptr;
  LinkPictures *m_links = nullptr;
  RecordingControls *m_recording = nullptr;
  F_ASCII_VAL *m_converter = nullptr;
  bool m_loaded = false;
  bool m_unloading = false;
  bool m_unloaded = false;

  // The controls keep the names they are known by; each has it as its object
  // name too (arrays as NAME_0, NAME_1, ...), which tests find them by.
  ClickLabel *Picture3;
  ClickLabel *Picture4;
  QTableWidget *TABLEAU;
  QPushButton *B_SEARCH_ASCII;
  QLineEdit *ASCII;
  QLabel *Label2_3;
  QPlainTextEdit *TEXTE;
  ClickLabel *Picture5;
  QPushButton *MODE_HEX;
  QPushButton *MODE_DEC;
  QPushButton *MODE_ASCII;
  QPushButton *ASCII3;
  QPushButton *MODE_CLEAR;
  QPushButton *MODE_DEFAULT;
  QPushButton *ASCII2;
  QPushButton *MODE_BIN;
  QPushButton *Command1;
  ClickLabel *Picture2;
  QPushButton *SAVE_NOM;
  QComboBox *NOM_CFG;
  ClickLabel *PIC_MANUAL;
  std::array<ClickLabel *, 3> SW_LOCK_WIN;
  std::array<QFrame *, 5> FR_HLP;
  std::array<QLabel *, 5> Label3;
  QLabel *AFF_DIR;
  QLabel *ICO_URL;
  URLLink *LNK_MANUAL;
  QTimer *TIM_CHK_LOCK_WIN;
};
