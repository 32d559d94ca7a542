#pragma once

#include <QRect>

// Window and control places are given in twips; 15 twips make one pixel.
class Twips {
public:
  static constexpr int kPerPixel = 15;
  static constexpr int toPixels(int twips) { return twips / kPerPixel; }
  static constexpr int fromPixels(int pixels) { return pixels * kPerPixel; }
  static QRect rect(int left, int top, int width, int height) {
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
  }
};
