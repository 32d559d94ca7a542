#include "linkpictures.h"

#include "clicklabel.h"
#include "moniteur.h"
#include "urllink.h"

#include <QLabel>

namespace {

// Opens the link's stored address exactly as a left press on it would.
void press(URLLink *link) {
  link->lblURL_MouseDown(1, 1, 1, 1);
}

} // namespace

LinkPictures::LinkPictures(const TopParts &top, const Moniteur::LinkParts &monitor, QObject *parent)
    : QObject(parent) {
  const struct {
    ClickLabel *picture;
    URLLink *link;
  } links[] = {{top.PIC_MANUAL, top.LNK_MANUAL},
               {top.Picture5, top.LNK_MANUAL},
               {monitor.Picture1, monitor.URLLink1[0]},
               {monitor.PIC_BAR_PROD, monitor.URLLink1[0]},
               {monitor.Picture3, monitor.URLLink1[1]}};
  for (const auto &l : links) {
    URLLink *link = l.link;
    connect(l.picture, &ClickLabel::clicked, this, [link] { press(link); });
  }
  handOnHover(top.PIC_MANUAL, top.ICO_URL);
  handOnHover(monitor.Picture1, monitor.ICO_URL);
}

void LinkPictures::handOnHover(ClickLabel *picture, QLabel *cursorStore) {
  // Moves without a pressed button reach the picture only while it tracks the mouse.
  picture->setMouseTracking(true);
  connect(picture, &ClickLabel::mouseMoved, this,
          [picture, cursorStore] { picture->setCursor(cursorStore->cursor()); });
}
