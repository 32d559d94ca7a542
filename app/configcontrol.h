#pragma once

#include "moniteur.h"

#include <QColor>
#include <QObject>

class QComboBox;
class QKeyEvent;
class QPushButton;
class Session;
class TableEditor;
class TableGrid;

// Binds the configuration name box NOM_CFG and its buttons to the session's
// configurations: the display table and the six port and line settings, one
// file per name in the configuration directory. The name box holds the name
// in force, which mirrored settings are saved to; its list shows the saved
// names.
class ConfigControl : public QObject {
  Q_OBJECT
public:
  static constexpr int NameLength = 8;

  // `name`, `save` and `defaults` are the top window's NOM_CFG, SAVE_NOM and
  // MODE_DEFAULT; the fields are the monitor window's boxes, the table the
  // session's (shown through the grid), the folder the session's.
  ConfigControl(QComboBox *name, QPushButton *save, QPushButton *defaults, Moniteur *monitor,
                const Moniteur::PortParts &fields, TableGrid *grid, TableEditor *editor,
                Session *session, QObject *parent = nullptr);
  // Writes the table and the six fields to the configuration on screen.
  // Returns whether the file was written.
  bool SAVE_CONFIG();
  // Reads the file of the current name into the table and the fields; with
  // no such file the ASCII2 table is put in place and the fields stay.
  void LOAD_CONFIG();
  // Rebuilds the name list from the directory, keeping the typed name.
  void INI_NOM();

  // The file of the current name, or empty when the name may not be used.
  QString currentPath() const;
  // The box's text names another configuration than the one on screen.
  bool namesAnother() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void applyFields(const QStringList &fields);
  bool refuseNameKey(const QKeyEvent *key);
  void nameActivated();
  void popupClosed();
  void saveClicked();
  void defaultClicked();
  void takeName(const QString &name);
  void showNameState();

  QComboBox *m_name;
  Moniteur *m_monitor;
  Moniteur::PortParts m_parts;
  TableGrid *m_grid;
  TableEditor *m_editor;
  Session *m_session;
  // The frame of the name box's popup list, and whether it has just closed.
  QObject *m_popup = nullptr;
  bool m_popupJustClosed = false;
  QString m_plainTip;
  QColor m_plainBase;
};
