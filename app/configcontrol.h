#pragma once

#include <QObject>

class Analyse;

// Saves and loads named configurations: the display table and the six port
// and line settings, one file per name in the configuration directory.
class ConfigControl : public QObject {
  Q_OBJECT
public:
  explicit ConfigControl(Analyse *top);
  void SAVE_CONFIG();
  void LOAD_CONFIG();
  void INI_NOM();

private:
  Analyse *m_top;
};
