#include "trafficcontrols.h"

#include "analyse.h"
#include "clicklabel.h"
#include "leadingnumber.h"
#include "moniteur.h"
#include "relay.h"
#include "timeofday.h"
#include "trafficrenderer.h"
#include "trafficview.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr double kMaxLimit = 25000;

} // namespace

TrafficControls::TrafficControls(Analyse *top) : QObject(top), m_top(top) {
  Moniteur *m = top->moniteur();
  connect(m->NB_LIGNE, &QLineEdit::textChanged, this, &TrafficControls::limitChanged);
  m->NB_LIGNE->installEventFilter(this);
  connect(m->SW_TIMESTAMP, &QCheckBox::toggled, this, &TrafficControls::timestampToggled);
  for (ClickLabel *pic : m->PIC_TIMESTAMP)
    connect(pic, &ClickLabel::clicked, this, &TrafficControls::timestampPictureClicked);
  for (int i = 0; i < 6; ++i)
    connect(m->B_VSP_COLOR[i], &QPushButton::clicked, this, [this, i] { colourClicked(i); });
  connect(m->FLUSH_ALL, &QPushButton::clicked, this, &TrafficControls::flushAll);
  connect(m->ECRALL, &TrafficView::doubleClicked, m->ECRALL, &TrafficView::clearView);
}

QByteArray TrafficControls::render(int NO_ECR, const QByteArray &LIGNE_CARAC) {
  const qint64 now = m_stampOn ? TimeOfDay::now() : 0;
  const QByteArray text = TrafficRenderer::displayText(NO_ECR, LIGNE_CARAC, m_top->table(),
                                                       m_stampOn, now, m_top->stamp());
  TrafficView *view = m_top->moniteur()->ECRALL;
  if (TrafficRenderer::mustEmpty(view->characterCount(), text.size(), m_limit))
    view->clearView();
  view->appendText(text, NO_ECR == 0 ? QColor(Qt::black) : m_virtualColour);
  return text;
}

void TrafficControls::limitChanged() {
  QLineEdit *box = m_top->moniteur()->NB_LIGNE;
  m_limit = LeadingNumber::read(box->text());
  if (m_limit > kMaxLimit)
    box->setText("25000");
}

void TrafficControls::limitLeft() {
  if (m_limit < 1)
    m_top->moniteur()->NB_LIGNE->setText("25000");
}

void TrafficControls::timestampToggled(bool checked) {
  Moniteur *m = m_top->moniteur();
  m_stampOn = checked;
  m->PIC_TIMESTAMP[1]->move(m->PIC_TIMESTAMP[0]->pos());
  m->PIC_TIMESTAMP[0]->setVisible(!checked);
  m->PIC_TIMESTAMP[1]->setVisible(checked);
}

void TrafficControls::timestampPictureClicked() {
  QCheckBox *sw = m_top->moniteur()->SW_TIMESTAMP;
  sw->setChecked(!sw->isChecked());
}

void TrafficControls::colourClicked(int index) {
  m_virtualColour = Moniteur::virtualColours()[size_t(index)];
  QFrame *bar = m_top->moniteur()->FR_VSP;
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, m_virtualColour);
  bar->setPalette(pal);
}

void TrafficControls::flushAll() {
  if (m_top->moniteur()->status(Side::Device).isRed())
    return;
  m_top->relay()->flushInputs();
  m_top->moniteur()->ECRALL->clearView();
}

bool TrafficControls::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusOut)
    limitLeft();
  return QObject::eventFilter(watched, event);
}
