#pragma once

#include "moniteur.h"

#include <QObject>

class ClickLabel;
class QLabel;
class URLLink;

// The pictures that open the vendor's pages by pressing the windows' hidden
// link controls, and the pointing hand over those that take it on hover.
class LinkPictures : public QObject {
  Q_OBJECT
public:
  // The top window's pictures, the link they press and the pointing hand.
  struct TopParts {
    ClickLabel *PIC_MANUAL;
    ClickLabel *Picture5;
    URLLink *LNK_MANUAL;
    QLabel *ICO_URL;
  };

  // `monitor`: the monitor window's pictures and links.
  LinkPictures(const TopParts &top, const Moniteur::LinkParts &monitor, QObject *parent);

private:
  void handOnHover(ClickLabel *picture, QLabel *cursorStore);
};
