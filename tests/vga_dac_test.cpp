// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "pc/vga_dac.h"
#include "tests/pc_fixture.h"

namespace {

using monitor::Rgb;

// One step of a conversation with the DAC: a port written, a port read and
// the byte it must give, or an entry as the monitor must be shown it.
struct Step {
  // Decides how the next field is read: a port number for out and in, an index into the DAC's
  // entries for shown.
  enum Kind { out, in, shown } kind;
  std::uint16_t port_or_entry;
  // The byte to send for out, the byte expected back for in; shown leaves it unused and compares
  // rgb instead.
  std::uint8_t value = 0;
  Rgb rgb{};
};

Step Out(std::uint16_t port, std::uint8_t v) {
  return {Step::out, port, v};
}
Step In(std::uint16_t port, std::uint8_t expected) {
  return {Step::in, port, expected};
}
// The 0 only fills value's place, so that the colour lands in rgb.
Step Shown(std::uint8_t entry, Rgb rgb) {
  return {Step::shown, entry, 0, rgb};
}

// What an entry must still hold when a case has not completed a write to it.
Rgb bios(int n) {
  return pc::vga::dac::kDefaultPalette[n];
}

using Dac = PcTest;

TEST_F(Dac, BehavesAsTheVgasOwn) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  // Steps run in order and build on each other. In the last case 30 written to 0x3C7 leaves the
  // address at 31, so the triple lands in entry 31 and 0x3C8 then reads 32. Components are masked
  // with 63: 64 + 10 gives 10, 255 gives 63, 0x47 (71) gives 7.
  const Case cases[] = {
      {"a colour is stored when its blue arrives, not before",
       {Out(0x3C8, 5), Out(0x3C9, 1), Out(0x3C9, 2), Shown(5, bios(5)),
        In(0x3C8, 5), Out(0x3C9, 3), Shown(5, {1, 2, 3}), In(0x3C8, 6)}},
      {"an unfinished triple is dropped by a new index",
       {Out(0x3C8, 5), Out(0x3C9, 1), Out(0x3C9, 2), Out(0x3C8, 7),
        Out(0x3C9, 10), Out(0x3C9, 11), Out(0x3C9, 12), Shown(5, bios(5)),
        Shown(7, {10, 11, 12}), Shown(8, bios(8)), In(0x3C8, 8)}},
      {"an unfinished triple is dropped by a read index too",
       {Out(0x3C8, 9), Out(0x3C9, 1), Out(0x3C7, 12), In(0x3C9, bios(12).r),
        Shown(9, bios(9)), Shown(13, bios(13))}},
      {"writes stream on through the palette, 255 wrapping to 0",
       {Out(0x3C8, 255), Out(0x3C9, 1), Out(0x3C9, 2), Out(0x3C9, 3),
        Out(0x3C9, 4), Out(0x3C9, 5), Out(0x3C9, 6), In(0x3C8, 1),
        Shown(255, {1, 2, 3}), Shown(0, {4, 5, 6}), Shown(1, bios(1))}},
      {"a component keeps its low 6 bits",
       {Out(0x3C8, 3), Out(0x3C9, 64 + 10), Out(0x3C9, 255), Out(0x3C9, 0x47),
        Shown(3, {10, 63, 7})}},
      {"the state register tells reading from writing",
       {In(0x3C7, 0), Out(0x3C7, 0), In(0x3C7, 3), In(0x3C9, 0), In(0x3C7, 3),
        Out(0x3C8, 9), In(0x3C7, 0), Out(0x3C9, 1), In(0x3C7, 0)}},
      {"reads stream from the read index, the address one ahead",
       {Out(0x3C7, 14), In(0x3C8, 15), In(0x3C9, 63), In(0x3C9, 63),
        In(0x3C9, 21), In(0x3C8, 16), In(0x3C9, bios(15).r),
        In(0x3C9, bios(15).g), In(0x3C9, bios(15).b), In(0x3C8, 17)}},
      {"reading 255 goes on at 0",
       {Out(0x3C8, 255), Out(0x3C9, 7), Out(0x3C9, 8), Out(0x3C9, 9),
        Out(0x3C7, 255), In(0x3C9, 7), In(0x3C9, 8), In(0x3C9, 9), In(0x3C8, 1),
        In(0x3C9, bios(0).r)}},
      {"an unfinished read starts over at a new read index",
       {Out(0x3C7, 1), In(0x3C9, bios(1).r), In(0x3C9, bios(1).g),
        Out(0x3C7, 4), In(0x3C9, bios(4).r), In(0x3C9, bios(4).g),
        In(0x3C9, bios(4).b), In(0x3C9, bios(5).r)}},
      {"a colour reads back once it is whole",
       {Out(0x3C8, 20), Out(0x3C9, 1), Out(0x3C9, 2), Out(0x3C9, 3),
        Out(0x3C7, 20), In(0x3C9, 1), In(0x3C9, 2), In(0x3C9, 3)}},
      {"one address register: data written after a read index goes past it",
       {Out(0x3C7, 30), Out(0x3C9, 1), Out(0x3C9, 2), Out(0x3C9, 3),
        Shown(30, bios(30)), Shown(31, {1, 2, 3}), In(0x3C8, 32)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so each needs the default palette back: the first leaves {1, 2,
    // 3} in entry 5, where the second expects bios(5).
    initg();
    int n = 0;
    for (const Step& s : c.steps) {
      // Steps count from 0 within their case.
      SCOPED_TRACE("step " + std::to_string(n++));
      switch (s.kind) {
        case Step::out:
          outportb(s.port_or_entry, s.value);
          break;
        case Step::in:
          // Reading 0x3C9 also moves the DAC on to the next component, so dropping or adding an In
          // shifts what later steps see. A mismatch doesn't stop the case, and later failures may
          // only follow from the first.
          EXPECT_EQ(inportb(s.port_or_entry), s.value);
          break;
        case Step::shown:
          // Looks at the entries directly, not through a port, so it can stand in the middle of a
          // triple without disturbing it.
          EXPECT_EQ(machine.dac.entries()[s.port_or_entry], s.rgb);
          break;
      }
    }
  }
}

}  // namespace
