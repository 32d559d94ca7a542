/*
 * Builds the top window of a window pair and runs the pair's start-up and shutdown. The
 * constructor makes the Session first and takes its pipeline and relay. It then lays out the
 * controls in twips and creates the parent-less monitor window. Next it creates the controllers
 * that bind each group of controls to the session, and wires the relay, session and converter
 * signals last. load() fills the boxes between the session's beginStart() and finishStart(), shows
 * both windows and starts relay polling. unload() stops the pairing, closes the monitor and asks
 * the session to unload; the session's unloaded signal then hides this window and unloaded() is
 * emitted.
 */
#include "analyse.h"

#include "capturecontrol.h"
#include "clicklabel.h"
#include "configcontrol.h"
#include "controlplace.h"
#include "entrytextbox.h"
#include "f_ascii_val.h"
#include "helpoverlay.h"
#include "linelamps.h"
#include "linkpictures.h"
#include "maximizehints.h"
#include "modemlines.h"
#include "moniteur.h"
#include "pausecontrol.h"
#include "portbox.h"
#include "portselection.h"
#include "porttips.h"
#include "recordingcontrols.h"
#include "relay.h"
#include "sendcontrol.h"
#include "session.h"
#include "startoptions.h"
#include "svgpicture.h"
#include "tableeditor.h"
#include "tablegrid.h"
#include "timeofday.h"
#include "trafficcontrols.h"
#include "trafficview.h"
#include "twips.h"
#include "urllink.h"
#include "vendorlinks.h"
#include "windowpairing.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

// Q_INIT_RESOURCE may not be used inside a namespace, so it is wrapped in a plain static function
// outside the anonymous one below.
static void initResources() {
  Q_INIT_RESOURCE(resources);
}

namespace {

// The window's fixed size in twips; Twips::toPixels turns it into pixels in the constructor, as
// Twips::rect does for every control's place.
constexpr int kDesignWidth = 11535;
constexpr int kDesignHeight = 1785;

// Places a flat push button showing an SVG icon two pixels smaller than the button each way, so a
// 60 by 20 pixel rect gets a 58 by 18 icon; callers may change icon size and flatness afterwards,
// as B_SEARCH_ASCII does.
QPushButton *pictureButton(QWidget *parent, const char *name, QRect r, const QString &svg,
                           const QString &tip) {
  auto *b = placeControl<QPushButton>(parent, name, r);
  b->setIcon(SvgPicture::icon(svg, r.size() - QSize(2, 2)));
  b->setIconSize(r.size() - QSize(2, 2));
  b->setToolTip(tip);
  b->setFlat(true);
  return b;
}

} // namespace

// Order matters: the session comes first because the pipeline and relay pointers come from it, the
// build steps precede the controllers because each controller is handed control pointers, and the
// signal wiring comes last so every object it names exists.
Analyse::Analyse(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  initResources();
  setObjectName("ANALYSE");
  setWindowTitle(VendorLinks::topCaption());
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setFixedSize(Twips::toPixels(kDesignWidth), Twips::toPixels(kDesignHeight));
  move(Twips::toPixels(1905), Twips::toPixels(690));
  m_session = new Session(this);
  m_pipeline = m_session->pipeline();
  m_relay = m_session->relay();
  buildGridAndEditor();
  buildPresetButtons();
  buildRightColumn();
  buildHiddenControls();
  // The monitor and the converter get no parent, so Qt deletes neither with this window; the
  // destructor deletes them.
  m_moniteur = new Moniteur(nullptr);
  m_converter = new F_ASCII_VAL(nullptr);
  // The editor needs m_grid, which buildGridAndEditor() created above.
  m_editor = new TableEditor(ASCII, TEXTE, TABLEAU, m_grid.get(), this);
  m_capture = new CaptureControl(m_moniteur, m_moniteur->captureParts(), m_session, this);
  m_portSelection = new PortSelection(m_moniteur, m_moniteur->portParts(), m_session, this);
  connect(m_portSelection, &PortSelection::saveRequested, this, &Analyse::SAVE_CONFIG);
  m_portTips = new PortTips(m_moniteur->portParts(), m_relay, this);
  m_trafficControls =
      new TrafficControls(m_moniteur, m_moniteur->trafficParts(), m_pipeline, m_relay, this);
  // MODE_DEFAULT goes to ConfigControl, whose click sets the name to the default one and loads it,
  // which is why buildPresetButtons() connects no preset to it.
  m_configs = new ConfigControl(NOM_CFG, SAVE_NOM, MODE_DEFAULT, m_moniteur,
                                m_moniteur->portParts(), m_grid.get(), m_editor, m_session, this);
  m_pauses = new PauseControl(m_moniteur, m_moniteur->pauseParts(), m_relay, this);
  m_send = new SendControl(m_moniteur, m_moniteur->sendParts(), m_relay, m_pipeline, this);
  m_pairing = new WindowPairing(this, m_moniteur, m_moniteur->layoutParts(), SW_LOCK_WIN, this);
  // TIM_CHK_LOCK_WIN is not created here; it points at the timer the pairing returns as its
  // follower.
  TIM_CHK_LOCK_WIN = m_pairing->follower();
  m_help = new HelpOverlay(this, {Picture2, TABLEAU, ASCII, TEXTE, NOM_CFG, SAVE_NOM, FR_HLP});
  m_modemLines = new ModemLines(m_moniteur->modemParts(), m_relay, this);
  m_links =
      new LinkPictures({PIC_MANUAL, Picture5, LNK_MANUAL, ICO_URL}, m_moniteur->linkParts(), this);
  m_recording = new RecordingControls(this, m_session, m_trafficControls, this);
  connectRelay();
  connectConverter();
}

// A window ended only by destruction still runs the unload sequence first, while the monitor it
// closes is alive; the two parent-less objects are deleted after it.
Analyse::~Analyse() {
  if (!m_unloaded)
    unload();
  delete m_moniteur;
  delete m_converter;
}

// m_pipeline must already be set, since the grid binds TABLEAU to the pipeline's table.
void Analyse::buildGridAndEditor() {
  Picture3 = placeControl<ClickLabel>(this, "Picture3", Twips::rect(15, 45, 585, 270));
  Picture3->setSvg(":/img/label_ascii.svg", {39, 18});
  Picture4 = placeControl<ClickLabel>(this, "Picture4", Twips::rect(15, 300, 585, 270));
  Picture4->setSvg(":/img/label_text.svg", {39, 18});
  TABLEAU = TableGrid::createGrid(this);
  TABLEAU->setGeometry(Twips::rect(585, 15, 7845, 915));
  m_grid = std::make_unique<TableGrid>(TABLEAU, &m_pipeline->table());
  B_SEARCH_ASCII = pictureButton(this, "B_SEARCH_ASCII", Twips::rect(15, 1005, 1095, 405),
                                 ":/img/search_ascii.svg", "ASCII Converter");
  // Overrides the icon size pictureButton derived from the rect and makes this one button raised
  // instead of flat.
  B_SEARCH_ASCII->setIconSize({68, 22});
  B_SEARCH_ASCII->setFlat(false);
  ASCII = placeControl<QLineEdit>(this, "ASCII", Twips::rect(1140, 1020, 855, 405));
  ASCII->setToolTip("ASCII Code from 0 to  255");
  // The same bold font is reused for TEXTE below at a smaller point size.
  QFont bold = ASCII->font();
  bold.setPointSizeF(9.75);
  bold.setBold(true);
  ASCII->setFont(bold);
  Label2_3 = placeControl<QLabel>(this, "Label2_3", Twips::rect(2070, 1020, 210, 435));
  Label2_3->setText("=");
  QFont big = Label2_3->font();
  big.setPointSize(18);
  Label2_3->setFont(big);
  TEXTE = placeControl<EntryTextBox>(this, "TEXTE", Twips::rect(2355, 915, 2535, 855));
  TEXTE->setToolTip("Enter the TEXT that you want display for this ASCII character");
  TEXTE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TEXTE->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TEXTE->setLineWrapMode(QPlainTextEdit::NoWrap);
  bold.setPointSizeF(8.25);
  TEXTE->setFont(bold);
  Picture5 = placeControl<ClickLabel>(this, "Picture5", Twips::rect(4920, 945, 3495, 855));
  Picture5->setSvg(":/img/logo.svg", {233, 57});
  Picture5->setToolTip("Click to see our solutions");
}

void Analyse::buildPresetButtons() {
  struct Preset {
    // A reference to the member pointer, so assigning p.button in the loop fills MODE_HEX and the
    // others.
    QPushButton *&button;
    const char *name;
    int left, top;
    const char *svg, *tip;
  };
  const Preset presets[] = {
      {MODE_HEX, "MODE_HEX", 8460, 15, "preset_hex", "Display data in Hexadecimal"},
      {MODE_DEC, "MODE_DEC", 8460, 240, "preset_dec", "DECIMAL VALUE"},
      {MODE_ASCII, "MODE_ASCII", 8460, 465, "preset_ascii1", "Display data in ASCII"},
      {ASCII3, "ASCII3", 8460, 690, "preset_ascii3",
       "Display data in ASCII with Hexadecimal for non-printable characters"},
      {MODE_CLEAR, "MODE_CLEAR", 9210, 15, "preset_clear",
       "Clear all defined codes and define your own text to display"},
      {MODE_DEFAULT, "MODE_DEFAULT", 9210, 240, "preset_default",
       "Load the Default configuration saved."},
      {ASCII2, "ASCII2", 9210, 465, "preset_ascii2",
       "Display data in ASCII with Decimal for non-printable characters"},
      {MODE_BIN, "MODE_BIN", 9210, 690, "preset_bin", "Display data in Binary"}};
  // Every preset button is 765 by 240 twips; only left and top vary, giving two columns of four.
  for (const Preset &p : presets) {
    p.button = pictureButton(this, p.name, Twips::rect(p.left, p.top, 765, 240),
                             QString(":/img/%1.svg").arg(p.svg), p.tip);
  }
  // Kept below the visible area: its preset works all the same.
  Command1 = placeControl<QPushButton>(this, "Command1", Twips::rect(8460, 2200, 1515, 240));
  Command1->setToolTip("ASCII WITH DEC VALUE (Trelvik Protocol)");
  Command1->hide();
  // Each click drops the editor's selection and copies the preset's entries into the grid through
  // applyPreset().
  connect(MODE_HEX, &QPushButton::clicked, this, [this] { applyPreset(Presets::hex()); });
  connect(MODE_DEC, &QPushButton::clicked, this, [this] { applyPreset(Presets::dec()); });
  connect(MODE_BIN, &QPushButton::clicked, this, [this] { applyPreset(Presets::bin()); });
  connect(MODE_ASCII, &QPushButton::clicked, this, [this] { applyPreset(Presets::ascii()); });
  connect(ASCII2, &QPushButton::clicked, this, [this] { applyPreset(Presets::ascii2()); });
  connect(ASCII3, &QPushButton::clicked, this, [this] { applyPreset(Presets::ascii3()); });
  connect(MODE_CLEAR, &QPushButton::clicked, this, [this] { applyPreset(Presets::clear()); });
  connect(Command1, &QPushButton::clicked, this, [this] { applyPreset(Presets::command1()); });
}

void Analyse::buildRightColumn() {
  Picture2 = placeControl<ClickLabel>(this, "Picture2", Twips::rect(8520, 960, 2445, 825));
  Picture2->setSvg(":/img/help.svg", {163, 45});
  Picture2->setToolTip("Help");
  SAVE_NOM = pictureButton(this, "SAVE_NOM", Twips::rect(10005, 0, 1515, 495),
                           ":/img/save_config.svg", "Save Configuration");
  NOM_CFG = placeControl<QComboBox>(this, "NOM_CFG", Twips::rect(10005, 495, 1530, 315));
  NOM_CFG->setEditable(true);
  NOM_CFG->setInsertPolicy(QComboBox::NoInsert);
  NOM_CFG->setEditText("Default");
  NOM_CFG->setToolTip("File name configuration");
  PIC_MANUAL = placeControl<ClickLabel>(this, "PIC_MANUAL", Twips::rect(11070, 960, 435, 600));
  PIC_MANUAL->setSvg(":/img/pdf.svg", {29, 40});
  PIC_MANUAL->setToolTip("Manuals");
  PIC_MANUAL->setMouseTracking(true);
  // Left edges of the three padlock labels, which share one row; the last two start hidden, and
  // all three go to WindowPairing.
  const int lefts[3] = {11400, 11235, 11100};
  for (int i = 0; i < 3; ++i) {
    // Names come out as SW_LOCK_WIN_0 to SW_LOCK_WIN_2, the array form the header's naming note
    // describes.
    const QByteArray name = "SW_LOCK_WIN_" + QByteArray::number(i);
    SW_LOCK_WIN[i] =
        placeControl<ClickLabel>(this, name.constData(), Twips::rect(lefts[i], 1605, 120, 150));
    SW_LOCK_WIN[i]->setAlignment(Qt::AlignCenter);
  }
  SW_LOCK_WIN[0]->setSvg(":/img/padlock_closed.svg", {8, 10});
  SW_LOCK_WIN[0]->setToolTip("Moving the two window at the same time");
  SW_LOCK_WIN[1]->setSvg(":/img/padlock_closed.svg", {8, 10});
  SW_LOCK_WIN[2]->setSvg(":/img/padlock_open.svg", {9, 10});
  SW_LOCK_WIN[1]->hide();
  SW_LOCK_WIN[2]->hide();
}

void Analyse::buildHiddenControls() {
  // Help badges: element 1 carries the digit 5, so elements and digits differ in order.
  const int badges[5][3] = {
      {1, 870, 135}, {5, 10080, 60}, {2, 1290, 1080}, {3, 2550, 1005}, {4, 10155, 465}};
  // Each badge is a red 375 by 360 twip frame holding a yellow label with its digit; all start
  // hidden, and the frames go to HelpOverlay in the constructor.
  for (int i = 0; i < 5; ++i) {
    const QByteArray frameName = "FR_HLP_" + QByteArray::number(i);
    FR_HLP[i] = placeControl<QFrame>(this, frameName.constData(),
                                     Twips::rect(badges[i][1], badges[i][2], 375, 360));
    FR_HLP[i]->setStyleSheet("background-color: rgb(255,0,0);");
    Label3[i] = placeControl<QLabel>(FR_HLP[i], ("Label3_" + QByteArray::number(i)).constData(),
                                     Twips::rect(45, 45, 285, 270));
    Label3[i]->setText(QString::number(badges[i][0]));
    Label3[i]->setAlignment(Qt::AlignCenter);
    Label3[i]->setStyleSheet("background-color: rgb(255,255,0); color: rgb(255,0,0); "
                             "border: 1px solid black; font-weight: bold;");
    FR_HLP[i]->hide();
  }
  // AFF_DIR is never shown: it only stores the configuration folder that load() writes and
  // configDirectory() reads.
  AFF_DIR = placeControl<QLabel>(this, "AFF_DIR", QRect(0, 0, 1, 1));
  AFF_DIR->setText("CURDIR");
  AFF_DIR->hide();
  // ICO_URL only supplies its pointing-hand cursor, which load() copies onto the clickable
  // pictures and the converter button.
  ICO_URL = placeControl<QLabel>(this, "ICO_URL", QRect(0, 0, 1, 1));
  ICO_URL->setText("ICO_POINTER");
  ICO_URL->setCursor(Qt::PointingHandCursor);
  ICO_URL->hide();
  // The hidden link holds the documentation page; LinkPictures receives it along with PIC_MANUAL
  // and Picture5.
  LNK_MANUAL = new URLLink(this);
  LNK_MANUAL->setObjectName("LNK_MANUAL");
  LNK_MANUAL->setText("Manual");
  LNK_MANUAL->setURL(VendorLinks::documentationPage());
  LNK_MANUAL->hide();
}

// The session shows and captures every chunk and reopens the device side
// when the application opens or closes the port (CHECK_NO and
// VSPort_OnOpenClose stay as their entry points).
void Analyse::connectRelay() {
  // A state change names only the side; showStatus() asks the relay for that side's current state.
  connect(m_relay, &Relay::stateChanged, this, &Analyse::showStatus);
  connect(m_relay, &Relay::modemLinesChanged, m_moniteur->lineLamps(), &LineLamps::setLines);
  // The session reports the end of its unload here, after the settle wait, so this window hides
  // only then.
  connect(m_session, &Session::unloaded, this, &Analyse::finishUnload);
}

void Analyse::connectConverter() {
  connect(B_SEARCH_ASCII, &QPushButton::clicked, m_converter, &F_ASCII_VAL::openConverter);
  connect(m_editor, &TableEditor::byteBoxChanged, m_converter, &F_ASCII_VAL::receiveByteBoxText);
  // With a direct connection the box's text is set within the emit itself, in the emitting thread.
  connect(m_converter, &F_ASCII_VAL::writeByteBox, ASCII, &QLineEdit::setText,
          Qt::DirectConnection);
  // Hands the converter the box's present text, so it starts in step without waiting for a
  // byteBoxChanged.
  m_converter->receiveByteBoxText(ASCII->text());
}

void Analyse::showStatus(Side side) {
  m_moniteur->showState(side, m_relay->state(side));
}

// Before load() this returns the placeholder text CURDIR set in buildHiddenControls().
QString Analyse::configDirectory() const {
  return AFF_DIR->text();
}

QString Analyse::settingsString() const {
  return m_portSelection->settingsString();
}

void Analyse::load(const QString &directory) {
  load(directory, StartOptions{});
}

void Analyse::load(const QString &directory, const StartOptions &options) {
  // The boxes fill from Default.CFG and the command line before anything
  // opens; each side then opens once, with what it ended up with.
  m_session->beginStart();
  m_session->setDirectory(directory);
  // The stored folder is the session's, which may differ from the argument; loadMonitorWindow()
  // reads it back through configDirectory(), so this must come first.
  AFF_DIR->setText(m_session->directory());
  loadMonitorWindow();
  MaximizeHints::keepMaximizeWithoutButton(m_moniteur);
  m_moniteur->show();
  // The default configuration's table and fields go in before INI_NOM() refills the name list and
  // before the command line's settings are laid over them.
  LOAD_CONFIG();
  m_capture->setCaptureOn(false);
  m_moniteur->scrollTrafficToEnd();
  INI_NOM();
  m_grid->fillHeaderRow();
  // Both this opening and useStartPorts() run inside the beginStart() and finishStart() span.
  INIT_SERIAL_DIRECT();
  useStartPorts(options);
  m_session->finishStart();
  m_pairing->placeMonitorUnderTop();
  // The time-stamp reference restarts just as the windows come up.
  m_pipeline->stamp().lastStampTime = TimeOfDay::now();
  for (QWidget *w : std::initializer_list<QWidget *>{Picture5, Picture2, B_SEARCH_ASCII})
    w->setCursor(ICO_URL->cursor());
  m_moniteur->showHandOnLinks();
  show();
  // placeMonitorUnderTop() runs both before and after show(), so the monitor is placed against
  // this window both as it is about to appear and once it is shown.
  m_pairing->placeMonitorUnderTop();
  // Polling starts only after both windows are up and configured.
  m_relay->command(&RelayEngine::startPolling);
  // m_loaded turns true before the pairing starts; the recording options are applied last.
  m_loaded = true;
  m_pairing->start();
  m_recording->useStartOptions(options);
}

// The relay may already have taken bytes during the load: the capture must
// be on before the event loop hands them to the windows.
void Analyse::startCapture(const QString &name) {
  m_capture->startNow(name);
}

void Analyse::useStartSettings(const StartOptions &options) {
  // Unlike load(), this applies the recording options before the ports and table.
  m_recording->useStartOptions(options);
  useStartPorts(options);
}

void Analyse::useStartPorts(const StartOptions &options) {
  // A device name on the command line makes the session name its device before the port boxes take
  // the settings.
  if (!options.device.isEmpty())
    m_session->nameDevice();
  m_portSelection->useStartSettings(options);
  // If no table is given, or the session cannot use the one given, the grid and the table stay as
  // they were.
  if (options.table.isEmpty() || !m_session->useTable(options.table))
    return;
  // The session's table is the grid's: the grid shows it as a preset would.
  applyPreset(m_pipeline->table().entries());
}

void Analyse::loadMonitorWindow() {
  // The capture button's tooltip shows the folder until the capture name changes.
  m_capture->showFolderTip(configDirectory());
  m_portSelection->resetBoxes();
}

void Analyse::unload() {
  // Runs once: a second call, from the close event or the destructor, returns at once.
  if (m_unloading)
    return;
  m_unloading = true;
  m_pairing->stop();
  m_moniteur->allowClose();
  m_moniteur->close();
  // The capture closes inside, after what the relay took until the ports
  // closed; finishUnload() follows the settle wait.
  m_session->unload();
  // m_unloaded turns true as soon as the session is asked to unload, before finishUnload() runs.
  m_unloaded = true;
}

void Analyse::finishUnload() {
  // The window is hidden, not closed or deleted; whoever listens to unloaded() decides what
  // follows.
  hide();
  emit unloaded();
}

void Analyse::closeEvent(QCloseEvent *event) {
  // The close is refused so the window stays up through the settle wait; finishUnload() hides it
  // later, and further close clicks stop at the unload guard.
  event->ignore();
  unload();
}

void Analyse::INIT_SERIAL_DIRECT() {
  m_portSelection->openDevice();
}

void Analyse::INIT_SERIAL_DIRECT_VSP() {
  m_portSelection->openVirtual();
}

// The relay thread has already forwarded the chunk; here it is shown and captured.
void Analyse::CHECK_NO(int NO_ECR, const QByteArray &LIGNE_CARAC, qint64 takenAt) {
  // Passes the relay's take time to the pipeline; SHOW_NO below shows a chunk without one.
  m_pipeline->show(NO_ECR, LIGNE_CARAC, takenAt);
}

void Analyse::SHOW_NO(int NO_ECR, const QByteArray &LIGNE_CARAC) {
  m_pipeline->show(NO_ECR, LIGNE_CARAC);
}

// The relay already shows the application's open or close on the virtual
// side's label; the device side is opened again either way.
void Analyse::VSPort_OnOpenClose(bool) {
  // The open or close flag is not used.
  INIT_SERIAL_DIRECT();
}

void Analyse::SAVE_CONFIG() {
  m_configs->SAVE_CONFIG();
}

void Analyse::LOAD_CONFIG() {
  m_configs->LOAD_CONFIG();
}

void Analyse::INI_NOM() {
  m_configs->INI_NOM();
}

void Analyse::CLOSE_CAPTURE() {
  m_capture->CLOSE_CAPTURE();
}

void Analyse::applyPreset(const TableEntries &entries) {
  // Any editor selection is dropped before the grid's contents change.
  m_editor->dropSelection();
  // A copy: `entries` may be the table's own, which the grid writes.
  const TableEntries copy = entries;
  m_grid->apply(copy);
}
