// SPDX-License-Identifier: MIT
// A value rounded to its type where a test says so.
#pragma once

namespace test {

// On a 32-bit x86, g++ keeps doubles and floats in x87 registers at
// extended precision until they are stored, so that one expression can give
// two values: one rounded, passed to a function, the other not, used in
// place. A volatile store rounds it once and for all.
template <class T>
T rounded(T v) {
  volatile T stored = v;
  return stored;
}

}  // namespace test
