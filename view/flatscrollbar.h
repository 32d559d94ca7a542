#pragma once

#include <QScrollBar>

// A scroll bar painted in plain colours of the palette, with the geometry,
// arrows and behaviour of the style in use. The usual styles fill the groove
// and the slider with gradients or dither patterns, which Qt hands to its
// thread pool once they are tall enough: a view that refreshes a busy line
// many times a second would wake that pool and wait for it at every refresh.
class FlatScrollBar : public QScrollBar {
  Q_OBJECT
public:
  using QScrollBar::QScrollBar;

protected:
  void paintEvent(QPaintEvent *event) override;
};
