#pragma once

#include <QObject>

class Analyse;

class HelpOverlay : public QObject {
  Q_OBJECT
public:
  explicit HelpOverlay(Analyse *top);

private:
  Analyse *m_top;
};
