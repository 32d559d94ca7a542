/*
 * Joins the traffic view's controls to the pipeline and the relay. Texts the pipeline displays
 * reach showText, which clears the view when the limit would be passed and appends in black for
 * NO_ECR 0, otherwise in the chosen virtual colour. The limit box pushes its leading number to the
 * pipeline on every edit; writing "25000" back into the box fires textChanged again, so the
 * pipeline follows the rewrite. The time-stamp checkbox and its two pictures stay in step: a click
 * on either picture flips the box, and its toggle swaps the visible picture.
 */
#include "trafficcontrols.h"

#include "clicklabel.h"
#include "leadingnumber.h"
#include "relay.h"
#include "trafficpipeline.h"
#include "trafficrenderer.h"
#include "trafficview.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Largest limit the box keeps; anything above it is rewritten to 25000.
constexpr double kMaxLimit = 25000;

} // namespace

TrafficControls::TrafficControls(Moniteur *monitor, const Moniteur::TrafficParts &parts,
                                 TrafficPipeline *pipeline, Relay *relay, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_parts(parts), m_pipeline(pipeline), m_relay(relay) {
  connect(pipeline, &TrafficPipeline::displayed, this, &TrafficControls::showText);
  connect(m_parts.NB_LIGNE, &QLineEdit::textChanged, this, &TrafficControls::limitChanged);
  // Lets eventFilter see the box lose focus, which runs limitLeft.
  m_parts.NB_LIGNE->installEventFilter(this);
  connect(m_parts.SW_TIMESTAMP, &QCheckBox::toggled, this, &TrafficControls::timestampToggled);
  for (ClickLabel *pic : m_parts.PIC_TIMESTAMP)
    connect(pic, &ClickLabel::clicked, this, &TrafficControls::timestampPictureClicked);
  // Button i picks entry i of Moniteur::virtualColours.
  for (int i = 0; i < 6; ++i)
    connect(m_parts.B_VSP_COLOR[i], &QPushButton::clicked, this, [this, i] { colourClicked(i); });
  connect(m_parts.FLUSH_ALL, &QPushButton::clicked, this, &TrafficControls::flushAll);
  connect(m_parts.ECRALL, &TrafficView::doubleClicked, m_parts.ECRALL, &TrafficView::clearView);
}

double TrafficControls::limit() const {
  return m_pipeline->limit();
}

bool TrafficControls::stampOn() const {
  return m_pipeline->stampOn();
}

void TrafficControls::showText(int NO_ECR, const DisplayText &displayText) {
  TrafficView *view = m_parts.ECRALL;
  // mustEmpty weighs the view's current character count and the new text's size against the limit.
  if (TrafficRenderer::mustEmpty(view->characterCount(), displayText.size(), m_pipeline->limit()))
    view->clearView();
  view->appendText(displayText, NO_ECR == 0 ? QColor(Qt::black) : m_virtualColour);
}

void TrafficControls::limitChanged() {
  QLineEdit *box = m_parts.NB_LIGNE;
  m_pipeline->setLimit(LeadingNumber::read(box->text()));
  // Typing "30000" first sets the limit to 30000; the rewrite to "25000" then sets it to 25000.
  if (m_pipeline->limit() > kMaxLimit)
    box->setText("25000");
}

void TrafficControls::limitLeft() {
  if (m_pipeline->limit() < 1)
    m_parts.NB_LIGNE->setText("25000");
}

void TrafficControls::timestampToggled(bool checked) {
  m_pipeline->setStampOn(checked);
  // Picture 1 takes picture 0's place, so the two faces swap in one spot.
  m_parts.PIC_TIMESTAMP[1]->move(m_parts.PIC_TIMESTAMP[0]->pos());
  m_parts.PIC_TIMESTAMP[0]->setVisible(!checked);
  m_parts.PIC_TIMESTAMP[1]->setVisible(checked);
}

void TrafficControls::timestampPictureClicked() {
  QCheckBox *sw = m_parts.SW_TIMESTAMP;
  sw->setChecked(!sw->isChecked());
}

void TrafficControls::colourClicked(int index) {
  m_virtualColour = Moniteur::virtualColours()[size_t(index)];
  QFrame *bar = m_parts.FR_VSP;
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, m_virtualColour);
  bar->setPalette(pal);
}

void TrafficControls::flushAll() {
  // Nothing is flushed, and the view is kept, while the device side's status is red.
  if (m_monitor->status(Side::Device).isRed())
    return;
  m_relay->command(&RelayEngine::flushInputs);
  m_parts.ECRALL->clearView();
}

bool TrafficControls::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusOut)
    limitLeft();
  return QObject::eventFilter(watched, event);
}
