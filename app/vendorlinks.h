#pragma once

#include <QString>

// The vendor's addresses and the captions that name them, kept in one place.
// The program has no public site: the documentation pages are the manual
// installed with it, and its index stands for the home page.
class VendorLinks {
public:
  static QString webAddress();
  static QString documentationPage();
  static QString homePage();
  static QString topCaption();
  static QString monitorCaption();
};
