#pragma once

#include "trafficview.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

// A view on screen with the focus, as the user meets it.
struct ShownView {
  explicit ShownView(QSize size = QSize(400, 200)) {
    view.resize(size);
    view.show();
    QApplication::setActiveWindow(&view);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
  }
  ~ShownView() { QApplication::clipboard()->clear(); }

  qreal cellWidth() const { return QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0')); }
  int rowHeight() const { return int(std::ceil(QFontMetricsF(view.font()).lineSpacing())); }
  int columns() const { return int(view.viewport()->width() / cellWidth()); }
  int visibleRows() const { return view.viewport()->height() / rowHeight(); }
  // The left edge of a cell, a little inside it, in the middle of its row.
  QPoint cell(int row, int column) const {
    return QPoint(int(std::lround(column * cellWidth())) + 1, row * rowHeight() + rowHeight() / 2);
  }
  void drag(QPoint from, QPoint to) {
    QWidget *port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
  }
  // Ctrl+C where the keyboard goes; returns what the clipboard then holds.
  QString copyWithKeys() {
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  }

  TrafficView view;
};
