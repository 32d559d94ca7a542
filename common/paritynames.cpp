#include "paritynames.h"

namespace {

struct Parity {
  int code;
  const char *name;
};

// In the box's order; the codes follow the order of the serial settings.
constexpr Parity kParities[] = {{0, "None"}, {2, "Even"}, {3, "Mark"}, {1, "Odd"}, {4, "Space"}};

} // namespace

QStringList ParityNames::boxOrder() {
  QStringList names;
  for (const Parity &p : kParities)
    names.append(QString::fromLatin1(p.name));
  return names;
}

QString ParityNames::forCode(int code) {
  for (const Parity &p : kParities) {
    if (p.code == code)
      return QString::fromLatin1(p.name);
  }
  return {};
}
