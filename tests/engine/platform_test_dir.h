// TestDir: a fresh directory under the system's temporary folder for one test, removed with
// everything in it when the test ends. Helpers write and read whole files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace engine::testing {

// Owns its directory on disk, so it cannot be copied: the first copy destroyed would remove the
// directory under the other.
class TestDir {
  public:
    TestDir() {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a
        // temporary string.
        std::string pattern = (std::filesystem::temp_directory_path() / "varn-platform-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        _path = pattern;
    }
    ~TestDir() {
        // The overload with an error code does not throw, which matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

  private:
    std::filesystem::path _path;
};

inline void WriteFile(const std::filesystem::path& file, const std::string& contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline unsigned ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    // No real result can equal this, since modes are masked to 07777 below.
    if (::stat(p.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

}  // namespace engine::testing
