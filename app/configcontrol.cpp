#include "configcontrol.h"

#include "configfile.h"
#include "portbox.h"
#include "session.h"
#include "tableeditor.h"
#include "tablegrid.h"
#include "trafficpipeline.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QColor kAnotherNameBase(255, 250, 205);

} // namespace

ConfigControl::ConfigControl(QComboBox *name, QPushButton *save, QPushButton *defaults,
                             Moniteur *monitor, const Moniteur::PortParts &fields, TableGrid *grid,
                             TableEditor *editor, Session *session, QObject *parent)
    : QObject(parent), m_name(name), m_monitor(monitor), m_parts(fields), m_grid(grid),
      m_editor(editor), m_session(session) {
  // Automatic saves go to the configuration whose table is on screen, not to
  // whatever name is typed: a typed name loads nothing, so saving the table
  // on screen into it would overwrite another table without a word.
  m_session->setConfigName(m_name->currentText());
  m_plainTip = m_name->toolTip();
  m_plainBase = m_name->palette().color(QPalette::Base);
  connect(m_name, &QComboBox::currentTextChanged, this, &ConfigControl::showNameState);
  // A name is typed whole: no completion may put a listed name in its place.
  m_name->setCompleter(nullptr);
  // Keys reach the combo box itself, which hands them to its line edit directly.
  m_name->installEventFilter(this);
  // The combo box also reports `activated` when its line edit finishes with a
  // listed name (Return, Tab, a click elsewhere): typing a name loads nothing,
  // so only an activation that closes the popup list counts as a pick.
  m_popup = m_name->view()->parentWidget();
  m_popup->installEventFilter(this);
  connect(m_name, &QComboBox::activated, this, &ConfigControl::nameActivated);
  connect(save, &QPushButton::clicked, this, &ConfigControl::saveClicked);
  connect(defaults, &QPushButton::clicked, this, &ConfigControl::defaultClicked);
}

QString ConfigControl::currentPath() const {
  return m_session->configPath(m_name->currentText());
}

bool ConfigControl::SAVE_CONFIG() {
  return m_session->saveConfig();
}

void ConfigControl::LOAD_CONFIG() {
  m_editor->dropSelection();
  if (currentPath().isEmpty())
    return;
  const std::optional<ConfigData> data = m_session->loadTable(m_name->currentText());
  takeName(m_name->currentText());
  // The session's table is the grid's: the grid shows what was loaded.
  const TableEntries entries = m_session->pipeline()->table().entries();
  m_grid->apply(entries);
  if (data)
    applyFields(data->fields);
}

// Fields go in in file order; a port or baud text that changes reopens its
// side at once, the other three wait for the next opening.
void ConfigControl::applyFields(const QStringList &fields) {
  Moniteur *m = m_monitor;
  QComboBox *const boxes[ConfigFile::FieldLines] = {m_parts.AFF_BAUDS,    m_parts.AFF_PARITY,
                                                    m_parts.AFF_BIT_LENG, m_parts.AFF_STOP_BIT,
                                                    m_parts.INP_COMM,     m_parts.LST_VSP_NO};
  for (int i = 0; i < fields.size() && i < ConfigFile::FieldLines; ++i) {
    QComboBox *box = boxes[i];
    // An empty device field names no device: the one held stays.
    if (box == m_parts.INP_COMM && fields[i].isEmpty())
      continue;
    if (box == m_parts.AFF_PARITY || box == m_parts.AFF_BIT_LENG || box == m_parts.AFF_STOP_BIT)
      m->showBoxText(box, fields[i]);
    else
      m->setBoxText(box, fields[i]);
  }
}

void ConfigControl::INI_NOM() {
  const QString typed = m_name->currentText();
  m_name->clear();
  const QString directory = m_session->directory();
  if (QDir::isAbsolutePath(directory))
    m_name->addItems(ConfigFile::listNames(directory));
  m_name->setCurrentIndex(-1);
  m_name->setEditText(typed);
}

void ConfigControl::nameActivated() {
  if (!m_popupJustClosed)
    return;
  m_popupJustClosed = false;
  LOAD_CONFIG();
}

// The list hides itself just before it reports the pick, in the same call;
// a close without a pick (Escape, a click outside) is forgotten once the
// event loop turns.
void ConfigControl::popupClosed() {
  m_popupJustClosed = true;
  QTimer::singleShot(0, this, [this] { m_popupJustClosed = false; });
}

// A click on Save writes the table on screen under the typed name, which
// from then on is the configuration on screen.
void ConfigControl::saveClicked() {
  const QString typed = m_name->currentText();
  if (m_session->saveConfig(typed))
    takeName(typed);
  INI_NOM();
}

void ConfigControl::takeName(const QString &name) {
  m_session->setConfigName(name);
  showNameState();
}

bool ConfigControl::namesAnother() const {
  return m_name->currentText() != m_session->configName();
}

// A name that is not the configuration on screen looks apart, and its
// tooltip says what a pick and a save would do with it.
void ConfigControl::showNameState() {
  const bool another = namesAnother();
  QFont font = m_name->font();
  font.setItalic(another);
  m_name->setFont(font);
  QPalette palette = m_name->palette();
  palette.setColor(QPalette::Base, another ? kAnotherNameBase : m_plainBase);
  m_name->setPalette(palette);
  m_name->setToolTip(another ? QStringLiteral("\"%1\" is not the configuration on screen (\"%2\"): "
                                              "a pick from the list loads it, and Save writes "
                                              "the table on screen into it.")
                                   .arg(m_name->currentText(), m_session->configName())
                             : m_plainTip);
}

void ConfigControl::defaultClicked() {
  m_name->setEditText(Session::kDefaultName);
  LOAD_CONFIG();
}

bool ConfigControl::refuseNameKey(const QKeyEvent *key) {
  QLineEdit *edit = m_name->lineEdit();
  if (edit->text().size() > NameLength) {
    edit->setText(edit->text().left(NameLength));
    edit->end(false);
  }
  const QString text = key->text();
  if (text.isEmpty() || !text[0].isPrint())
    return false;
  if (text == QLatin1String(" ") || text == QLatin1String("."))
    return true;
  const qsizetype after = edit->text().size() - edit->selectedText().size() + text.size();
  return after > NameLength;
}

bool ConfigControl::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && watched == m_name)
    return refuseNameKey(static_cast<QKeyEvent *>(event));
  if (event->type() == QEvent::Hide && watched == m_popup)
    popupClosed();
  return QObject::eventFilter(watched, event);
}
