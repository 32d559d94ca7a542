#pragma once

#include "moniteur.h"

#include <QObject>

class Analyse;
class ClickLabel;
class QLabel;

// The pictures that open the vendor's pages by pressing the windows' hidden
// link controls, and the pointing hand over those that take it on hover.
class LinkPictures : public QObject {
  Q_OBJECT
public:
  // `monitor`: the monitor window's pictures and links.
  LinkPictures(Analyse *top, const Moniteur::LinkParts &monitor);

private:
  void handOnHover(ClickLabel *picture, QLabel *cursorStore);

  Analyse *m_top;
};
