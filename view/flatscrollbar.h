#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar painted in plain colours of the palette, with the geometry,
// arrows and behaviour of the style in use. The usual styles fill the groove
// and the slider with gradients or dither patterns, which Qt hands to its
// thread pool once they are tall enough: a view that refreshes a busy line
// many times a second would wake that pool and wait for it at every refresh.
// It covers every pixel of its own, so nothing beneath it (the view's frame,
// the window) is painted again whenever the slider moves; the usual styles
// clear that promise when they polish a widget, so it is made again after.
class FlatScrollBar : public QScrollBar {
  Q_OBJECT
public:
  explicit FlatScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  // A view that follows a long text moves the range and the value at every
  // refresh while the slider stays put, at its smallest at the bottom: the
  // bar is painted again only when the slider's place or size changes.
  void sliderChange(SliderChange change) override;

private:
  // The slider as it would be painted now; empty when none is shown.
  QRect sliderShown() const;

  QRect m_paintedSlider;
  bool m_painted = false;
};
