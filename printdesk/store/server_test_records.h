// Test support: the records a desk process of the concurrency test stores,
// so that the test can check every stored code and picture against the desk
// and the number it was made for.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "library/feature_code.h"

namespace printdesk::testing {

inline QString TestRecordName(int desk, int n) { return QStringLiteral("desk %1 no %2").arg(desk).arg(n); }

// Distinct for every (desk, n).
inline FeatureCode TestRecordCode(int desk, int n) {
  FeatureCode code{};
  for (int i = 0; i < kCodeSize; ++i) code[i] = std::uint8_t(desk * 53 + n * 7 + i * 3);
  code[0] = std::uint8_t(desk);
  code[1] = std::uint8_t(n);
  code[2] = std::uint8_t(n >> 8);
  return code;
}

// A whole bitmap as far as the store checks it: "BM", its size, the rest.
inline QByteArray TestRecordPicture(int desk, int n) {
  QByteArray bytes = "BM" + QByteArray(4, '\0') + TestRecordName(desk, n).toUtf8();
  bytes += QByteArray(200 - bytes.size(), char('a' + desk));
  const quint32 size = quint32(bytes.size());
  for (int i = 0; i < 4; ++i) bytes[2 + i] = char(size >> (8 * i));
  return bytes;
}

}  // namespace printdesk::testing
