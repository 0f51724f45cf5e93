// SPDX-License-Identifier: MIT
#include "monitor/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace monitor::terminal {
namespace {

// A colour as a sixel register has it: percentages, rounded.
struct Percent {
  int r, g, b;
  auto operator<=>(const Percent&) const = default;
};
int percent(std::uint8_t v) {
  return (v * 100 + 127) / 255;
}
Percent percent(Rgb8 c) {
  return {percent(c.r), percent(c.g), percent(c.b)};
}
// How finely the sides' shares of a mix are told apart, the finest first
// (0: as they are); a half still tells an edge from either side.
constexpr int kLevels[] = {0, 64, 32, 16, 8, 4, 2};

class Sixel final : public Source {
 public:
  Sixel(Image img, int registers) : img_(std::move(img)) { assign(registers); }

  bool more(std::string& out) override {
    if (!head_) {
      head(out);
      head_ = true;
      return true;
    }
    if (band_ >= img_.h()) {
      if (done_) return false;
      out += "\x1b\\";
      done_ = true;
      return true;
    }
    encode_band(out);
    band_ += 6;
    return true;
  }

 private:
  void assign(int registers) {
    const int kinds = img_.kinds();
    reg_.assign(std::size_t(kinds), 0);
    // Every entry that some device pixel shows or mostly shows, and black
    // for the padding (entry 256).
    std::array<int, 257> entry_reg;
    entry_reg.fill(-1);
    for (int k = 0; k < kinds; ++k) {
      if (!img_.shown(k)) continue;
      const int e = img_.entry(k) >= 0 ? img_.entry(k) : img_.main_entry(k);
      entry_reg[std::size_t(e < 0 ? 256 : e)] = 0;
    }
    for (int e = 0; e < 257; ++e) {
      if (entry_reg[std::size_t(e)] < 0) continue;
      entry_reg[std::size_t(e)] = int(colours_.size());
      colours_.push_back(e == 256 ? Percent{0, 0, 0}
                                  : percent(rgb8(img_.palette()[e])));
    }
    // The mixes, as fine as the registers left allow: each side's share
    // rounded to fewer levels until they fit, or else none, each edge the
    // entry that covers most of it.
    std::map<Percent, int> known;
    for (std::size_t r = 0; r < colours_.size(); ++r)
      known.emplace(colours_[r], int(r));
    const int spare = registers - int(colours_.size());
    int levels = -1;
    for (int l : kLevels) {
      std::set<Percent> added;
      for (int k = 0; k < kinds && int(added.size()) <= spare; ++k)
        if (is_mix(k)) {
          const Percent p = percent(img_.mix(k, l));
          if (!known.count(p)) added.insert(p);
        }
      if (int(added.size()) <= spare) {
        levels = l;
        break;
      }
    }
    for (int k = 0; k < kinds; ++k) {
      if (!img_.shown(k)) continue;
      const int e = img_.entry(k), m = img_.main_entry(k);
      if (!is_mix(k) || levels < 0) {
        reg_[std::size_t(k)] =
            std::uint16_t(entry_reg[std::size_t(e >= 0  ? e
                                                : m < 0 ? 256
                                                        : m)]);
        continue;
      }
      const Percent p = percent(img_.mix(k, levels));
      auto [it, added] = known.emplace(p, int(colours_.size()));
      if (added) colours_.push_back(p);
      reg_[std::size_t(k)] = std::uint16_t(it->second);
    }
    marks_.resize(colours_.size());
  }

  bool is_mix(int k) const {
    return img_.shown(k) && img_.entry(k) < 0 && img_.main_entry(k) >= 0;
  }

  void head(std::string& out) {
    char buf[64];
    // P2 = 1: pixels not drawn stay as they are; every pixel is drawn.
    std::snprintf(buf, sizeof buf, "\x1bP0;1q\"1;1;%d;%d", img_.w(), img_.h());
    out += buf;
    for (std::size_t r = 0; r < colours_.size(); ++r) {
      const Percent& p = colours_[r];
      std::snprintf(buf, sizeof buf, "#%zu;2;%d;%d;%d", r, p.r, p.g, p.b);
      out += buf;
    }
  }

  // One band: for each register in it, the columns where it is set and
  // which of the six rows, as runs.
  void encode_band(std::string& out) {
    const int w = img_.w(), rows = std::min(6, img_.h() - band_);
    for (int x = 0; x < w; ++x)
      for (int dy = 0; dy < rows; ++dy) {
        const std::uint16_t r = reg_[std::size_t(img_.kind(x, band_ + dy))];
        auto& m = marks_[r];
        if (m.empty()) touched_.push_back(r);
        if (!m.empty() && m.back().first == x)
          m.back().second |= std::uint8_t(1 << dy);
        else
          m.push_back({x, std::uint8_t(1 << dy)});
      }
    std::sort(touched_.begin(), touched_.end());
    char buf[32];
    bool first = true;
    for (std::uint16_t r : touched_) {
      if (!first) out += '$';  // back to the band's start for the next one
      first = false;
      std::snprintf(buf, sizeof buf, "#%u", unsigned(r));
      out += buf;
      int x = 0;
      auto run = [&](int n, std::uint8_t bits) {
        const char c = char(63 + bits);
        if (n > 3) {
          std::snprintf(buf, sizeof buf, "!%d%c", n, c);
          out += buf;
        } else {
          out.append(std::size_t(n), c);
        }
      };
      auto& m = marks_[r];
      for (std::size_t i = 0; i < m.size();) {
        if (m[i].first > x) run(m[i].first - x, 0);
        std::size_t j = i + 1;
        while (j < m.size() && m[j].first == m[j - 1].first + 1 &&
               m[j].second == m[i].second)
          ++j;
        run(int(j - i), m[i].second);
        x = m[j - 1].first + 1;
        i = j;
      }
      m.clear();
    }
    touched_.clear();
    out += '-';
  }

  Image img_;
  std::vector<std::uint16_t> reg_;  // of each kind
  std::vector<Percent> colours_;    // of each register
  std::vector<std::vector<std::pair<int, std::uint8_t>>> marks_;
  std::vector<std::uint16_t> touched_;
  bool head_ = false, done_ = false;
  int band_ = 0;
};

}  // namespace

std::unique_ptr<Source> sixel(Image img, int registers) {
  return std::make_unique<Sixel>(std::move(img), registers);
}

}  // namespace monitor::terminal
