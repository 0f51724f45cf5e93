// SPDX-License-Identifier: MIT
// Print Screen: the PC's print-screen service, the printer's page as a PNG
// file, the pictures folder it goes into, and files that are never
// overwritten nor left half-written.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "pc/int05.h"
#include "pc/pictures.h"
#include "pc/printer.h"
#include "pc/vga_dac.h"
#include "seam/program.h"
#include "tests/pc_fixture.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, gone with everything in it afterwards.
class Folder {
 public:
  Folder() {
    // Of this process's own: the tests run in several at once.
    static int made = 0;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = getpid();
#endif
    path_ = fs::temp_directory_path() /
            ("attractor-printer-" + std::to_string(pid) + "-" +
             std::to_string(made++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const {
    return path_;
  }
  std::string str() const {
    return path_.string();
  }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(path_))
      n.insert(e.path().filename().string());
    return n;
  }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// A frame with every index in bands, and a palette entry of its own.
monitor::Frame banded_frame() {
  monitor::Frame f;
  for (int i = 0; i < 64000; ++i)
    f.index[i] = std::uint8_t((i % 320) / 3 + (i / 320) * 7);
  f.palette = pc::vga::dac::kDefaultPalette;
  f.palette[200] = {63, 10, 33};
  return f;
}

// The PNG decoded by another library than the one that wrote it, against
// the frame: 1600 x 1200, each pixel a block of 5 x 6 in its colour as a
// monitor shows it. Says what differs, or nothing.
std::string differs(const std::vector<std::uint8_t>& png,
                    const monitor::Frame& frame) {
  int w = 0, h = 0, n = 0;
  stbi_uc* rgb =
      stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
  if (!rgb) return std::string("no PNG: ") + stbi_failure_reason();
  std::string what;
  if (w != 1600 || h != 1200) {
    what = std::to_string(w) + " x " + std::to_string(h);
  } else {
    long wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const monitor::Rgb c = frame.palette[frame.index[y / 6 * 320 + x / 5]];
        const stbi_uc* p = rgb + (std::size_t(y) * w + x) * 3;
        wrong += p[0] != monitor::eight_bit(c.r) ||
                 p[1] != monitor::eight_bit(c.g) ||
                 p[2] != monitor::eight_bit(c.b);
      }
    if (wrong) what = std::to_string(wrong) + " pixels wrong";
  }
  stbi_image_free(rgb);
  return what;
}

TEST(Printer, ThePageIsTheFrameInBlocksOfFiveBySixInItsOwnPalette) {
  const monitor::Frame frame = banded_frame();
  std::string why;
  const std::vector<std::uint8_t> png =
      pc::printer::png(pc::printer::page(frame), why);
  ASSERT_FALSE(png.empty()) << why;
  EXPECT_EQ(differs(png, frame), "");
  // Indexed colour, 8 bits: the frame's own indices, not colours.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 3) << "colour type";
  const std::string text(png.begin(), png.end());
  if (!under_wine()) {  // whose imaging component writes no text chunks
    EXPECT_NE(text.find(std::string("tEXtSoftware") + '\0' + program::kName +
                        " " + program::kVersion),
              std::string::npos);
  }
  EXPECT_LT(png.size(), 100'000u) << "a picture of blocks compresses well";
}

TEST(Printer, NamesEachPrintForItsMomentInLocalTime) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  EXPECT_EQ(pc::printer::name_for(std::mktime(&t)),
            std::string(program::kName) + "-2026-12-05-070809");
}

TEST(PictureFile, NeverReplacesAFileAndLeavesNothingWhereItFails) {
  Folder folder;
  const std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5}, third{6};
  auto in = [&](const char* name) { return (folder.path() / name).string(); };
  EXPECT_EQ(pc::pictures::save(folder.str(), "p", first).path, in("p.png"));
  EXPECT_EQ(pc::pictures::save(folder.str(), "p", second).path, in("p-2.png"));
  std::ofstream(folder.path() / "p-3.png") << "someone else's";
  EXPECT_EQ(pc::pictures::save(folder.str(), "p", third).path, in("p-4.png"));
  EXPECT_EQ(read_file(in("p.png")), first);
  EXPECT_EQ(read_file(in("p-2.png")), second);
  EXPECT_EQ(read_file(in("p-4.png")), third);
  EXPECT_EQ(folder.names(),
            (std::set<std::string>{"p.png", "p-2.png", "p-3.png", "p-4.png"}));

  pc::pictures::Saved none =
      pc::pictures::save((folder.path() / "gone").string(), "p", first);
  EXPECT_EQ(none.path, "");
  EXPECT_FALSE(none.error.empty());
  EXPECT_EQ(folder.names().size(), 4u);
}

#ifndef _WIN32
// A folder the user cannot write: the reason, and not even a temporary
// file left. (As root, a user who cannot: nobody, in a child.)
TEST(PictureFile, AReadOnlyFolderGetsNothing) {
  Folder folder;
  fs::permissions(folder.path(),
                  fs::perms::owner_read | fs::perms::owner_exec |
                      fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    pc::pictures::Saved s = pc::pictures::save(folder.str(), "p", {1, 2, 3});
    ssize_t n = write(out[1], s.error.data(), s.error.size());
    _exit(s.path.empty() && n > 0 ? 0 : 1);
  }
  close(out[1]);
  char buf[256];
  ssize_t n = read(out[0], buf, sizeof buf);
  close(out[0]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(std::string(buf, n > 0 ? std::size_t(n) : 0), "Permission denied");
  EXPECT_TRUE(folder.names().empty());
}

// The environment as a test sets it, put back afterwards.
class Environment {
 public:
  void set(const char* name, const std::string* value) {
    if (!saved_.count(name)) {
      const char* was = std::getenv(name);
      saved_[name] = was ? std::optional<std::string>(was) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    for (auto& [name, was] : saved_)
      if (was)
        setenv(name.c_str(), was->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PicturesFolder, AsTheUserDirectoriesSayElsePicturesElseHome) {
  struct Case {
    const char* name;
    const char* user_dirs;  // in ~/.config/user-dirs.dirs; none where null
    bool config_elsewhere;  // in $XDG_CONFIG_HOME instead
    const char* make;       // folders there are, under the home folder
    const char* expected;   // under the home folder
  };
  const Case cases[] = {
      {"set", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, "Bilder Pictures",
       "/Bilder"},
      {"set among others and comments",
       "# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/Images\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       false, "Desktop Images Music", "/Images"},
      {"quoted characters", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n",
       false, "My_\"Pics\"", "/My \"Pics\""},
      {"in XDG_CONFIG_HOME", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", true,
       "Fotos", "/Fotos"},
      {"the home folder itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", false,
       "Pictures", "/"},
      {"pointing nowhere", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n", false,
       "Pictures", "/Pictures"},
      {"not a path", "XDG_PICTURES_DIR=\"Pictures2\"\n", false,
       "Pictures Pictures2", "/Pictures"},
      {"unset, Pictures there", nullptr, false, "Pictures", "/Pictures"},
      {"unset, no Pictures", nullptr, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder home;
    std::string config = (home.path() / ".config").string();
    if (c.config_elsewhere) config = (home.path() / "elsewhere").string();
    if (c.user_dirs) {
      fs::create_directories(config);
      std::ofstream(fs::path(config) / "user-dirs.dirs") << c.user_dirs;
    }
    std::istringstream folders(c.make);
    for (std::string f; folders >> f;) {
      std::replace(f.begin(), f.end(), '_', ' ');
      fs::create_directories(home.path() / f);
    }
    Environment env;
    const std::string h = home.str();
    env.set("HOME", &h);
    env.set("XDG_CONFIG_HOME", c.config_elsewhere ? &config : nullptr);
    std::string expected = h + c.expected;
    if (expected.back() == '/') expected.pop_back();
    EXPECT_EQ(pc::pictures::folder(), expected);
  }

  // With no HOME, the home folder that the password database gives.
  Environment env;
  env.set("HOME", nullptr);
  env.set("XDG_CONFIG_HOME", nullptr);
  const passwd* p = getpwuid(getuid());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pc::pictures::folder().rfind(p->pw_dir, 0), 0u);
}
#endif

// The keyboard BIOS's Print Screen: the picture as the adapter shows it
// goes to the printer while the program runs on; a mode without a picture
// prints nothing.
using PrintScreen = PcTest;

TEST_F(PrintScreen, PrintsThePictureShownAndTheProgramRunsOn) {
  Folder home;
  fs::create_directory(home.path() / "Pictures");
#ifdef _WIN32
  const std::string pictures = pc::pictures::folder();
#else
  Environment env;
  const std::string h = home.str();
  env.set("HOME", &h);
  env.set("XDG_CONFIG_HOME", nullptr);
  const std::string pictures = (home.path() / "Pictures").string();
#endif
  auto prints = [&] {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(pictures))
      if (e.path().filename().string().rfind(program::kName, 0) == 0 &&
          e.path().extension() == ".png")
        n.insert(e.path().string());
    return n;
  };
  const auto before = prints();

  initg();
  const monitor::Frame frame = banded_frame();
  for (int i = 0; i < 64000; ++i) putpix(i % 320, i / 320, frame.index[i]);
  setpal(200, 63, 10, 33);
  ASSERT_TRUE(
      monitor_shows([&](const monitor::Frame& f) { return f == frame; }));
  screen->print_screen();
  std::set<std::string> now;
  EXPECT_TRUE(test::eventually([&] {
    now = prints();
    return now.size() == before.size() + 1;
  }));
  std::string file;
  for (const auto& p : now)
    if (!before.count(p)) file = p;
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(differs(read_file(file), frame), "");

  // And the one line that says where, printed here and now.
  testing::internal::CaptureStderr();
  pc::printer::print(frame);
  const std::string said = testing::internal::GetCapturedStderr();
  std::string second;
  for (const auto& p : prints())
    if (!now.count(p)) second = p;
  EXPECT_EQ(said, std::string(program::kName) + ": saved the picture as " +
                      second + "\n");
#ifndef _WIN32
  // Or why not, where the folder has gone.
  const std::string gone = h + "/gone";
  env.set("HOME", &gone);
  testing::internal::CaptureStderr();
  pc::printer::print(frame);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(program::kName) +
                ": could not save the picture: No such file or directory\n");
#endif
  EXPECT_FALSE(kbhit()) << "Print Screen is no keystroke";
  EXPECT_TRUE(screen->open());

  doneg();
  pc::bios::int05(machine);
  EXPECT_EQ(prints().size(), before.size() + 2) << "printed in text mode";
#ifdef _WIN32
  fs::remove(file);
  fs::remove(second);
#endif
}

}  // namespace
