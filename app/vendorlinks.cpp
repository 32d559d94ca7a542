#include "vendorlinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const char *const kProductName = "Ostrel Serial Port Monitor";
const char *const kWebAddress = "www.ostrel.example";
const char *const kVersion = "Ver.: 5.0A";

QString manualFile(const QString &page) {
  return VendorLinks::manualPage(QCoreApplication::applicationDirPath(), page);
}

} // namespace

QString VendorLinks::manualPage(const QString &programDir, const QString &page) {
  // The folder is resolved first: "link/.." taken as text would leave a folder
  // reached through a symbolic link, where the kernel goes up from its target.
  const QString real = QFileInfo(programDir).canonicalFilePath();
  const QString base = real.isEmpty() ? QDir::cleanPath(programDir) : real;
  return QDir::cleanPath(base + "/../share/doc/ostrel-monitor/manual/" + page);
}

QString VendorLinks::webAddress() {
  return kWebAddress;
}

QString VendorLinks::documentationPage() {
  return QUrl::fromLocalFile(manualFile("documentation.html")).toString();
}

QString VendorLinks::homePage() {
  return QUrl::fromLocalFile(manualFile("index.html")).toString();
}

QString VendorLinks::topCaption() {
  return QString("%1          %2          %3").arg(kProductName, kWebAddress, kVersion);
}

QString VendorLinks::monitorCaption() {
  return QString("%1          %2").arg(kProductName, kWebAddress);
}
