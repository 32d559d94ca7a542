#pragma once

#include <QString>

// The vendor's addresses and the captions that name them, kept in one place.
// The program has no public site: the documentation pages are the manual
// installed with it, and its index stands for the home page.
class VendorLinks {
public:
  // Where a page of the manual is for a program in `programDir`: the manual
  // lies at ../share/doc/ostrel-monitor/manual from the program's folder, both
  // where it is installed (bin/) and in a build tree (app/ and tests/ beside
  // the share/ folder the build fills), so no build path is compiled in.
  static QString manualPage(const QString &programDir, const QString &page);
  static QString webAddress();
  static QString documentationPage();
  static QString homePage();
  static QString topCaption();
  static QString monitorCaption();
};
