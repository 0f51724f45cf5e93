// SPDX-License-Identifier: MIT
// Draws the program's icon and its screenshot from its own picture: runs
// the viewer on a headless monitor until the picture is final, then writes
//
//   --png DIR SIZES       DIR/SIZExSIZE/apps/ID.png, the desktop's icons
//   --source FILE SIZES   a C++ source of the icon's pixels (seam/icon.h)
//   --ico FILE SIZES      a Windows icon file
//   --screenshot FILE WxH the picture full screen on a W x H screen, PNG
//
// where SIZES is a list such as 16,32,48 and ID the application ID.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "package/final_picture.h"
#include "package/ico.h"
#include "package/icon_drawing.h"
#include "package/screenshot.h"
#include "seam/program.h"
#ifndef _WIN32
#include "package/png.h"
#endif

namespace {

const char* tool = "attractor-icon";

[[noreturn]] void fail(const std::string& why, int status = 1) {
  std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
  std::exit(status);
}

std::vector<int> sizes(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string s; std::getline(in, s, ',');) {
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || n < 8 || n > 256)
      fail("not an icon size: " + s, 2);
    out.push_back(int(n));
  }
  return out;
}

void save(const std::filesystem::path& file, const std::string& bytes) {
  if (file.has_parent_path())
    std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out.flush()) fail("cannot write " + file.string());
}

// The pixels as 0xAARRGGBB words, for a window to hand to its display.
std::string source(const art::Picture& p, const std::vector<int>& list) {
  std::string s =
      "// Made by attractor-icon from the program's picture.\n"
      "#include \"seam/icon.h\"\n\nnamespace {\n\n";
  for (int size : list) {
    std::vector<std::uint8_t> rgba = art::draw(p, size);
    s += "constexpr std::uint32_t k" + std::to_string(size) + "[] = {";
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      char word[24];
      std::snprintf(word, sizeof word, "%s0x%02X%02X%02X%02X",
                    i == 0 ? "\n    " : i % 32 ? ", " : ",\n    ",
                    rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]);
      s += word;
    }
    s += "};\n";
  }
  s += "\nconstexpr program::Icon kIcons[] = {";
  for (int size : list)
    s += "{" + std::to_string(size) + ", k" + std::to_string(size) + "}, ";
  s += "};\n\n}  // namespace\n\n"
       "std::span<const program::Icon> program::icons() { return kIcons; }\n";
  return s;
}

}  // namespace

int main(int argc, char* argv[]) {
  // What to write: each option and its two arguments.
  std::map<std::string, std::pair<std::string, std::string>> asked;
  for (int i = 1; i < argc; i += 3) {
    std::string o = argv[i];
    if (i + 2 >= argc ||
        (o != "--png" && o != "--source" && o != "--ico" &&
         o != "--screenshot"))
      fail("usage: attractor-icon [--png DIR SIZES] [--source FILE SIZES] "
           "[--ico FILE SIZES] [--screenshot FILE WxH]",
           2);
    asked[o] = {argv[i + 1], argv[i + 2]};
  }

  std::optional<monitor::Frame> frame =
      art::final_picture(std::chrono::minutes(5));
  if (!frame) {
    std::fprintf(stderr, "%s: the viewer never came to rest\n", tool);
    std::_Exit(1);
  }
  art::Picture p(*frame);
  if (p.empty()) fail("the viewer drew nothing");

  for (const auto& [option, args] : asked) {
    const auto& [path, what] = args;
    if (option == "--source") {
      save(path, source(p, sizes(what)));
    } else if (option == "--ico") {
      std::vector<art::IconImage> images;
      for (int size : sizes(what)) images.push_back({size, art::draw(p, size)});
      save(path, art::ico(images));
#ifndef _WIN32
    } else if (option == "--png") {
      for (int size : sizes(what)) {
        std::string s = std::to_string(size);
        save(path + "/" + s + "x" + s + "/apps/" + program::kAppId + ".png",
             art::png(art::draw(p, size), size, size, 4));
      }
    } else if (option == "--screenshot") {
      int w = 0, h = 0;
      if (std::sscanf(what.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        fail("not a screen size: " + what, 2);
      std::vector<std::uint8_t> rgb = art::screenshot(*frame, w, h);
      if (rgb.empty())
        fail("on " + what + " the picture's pixels are not whole blocks", 2);
      save(path, art::png(rgb, w, h, 3));
#endif
    } else {
      fail(option + " is not built for this system", 2);
    }
  }
  return 0;
}
