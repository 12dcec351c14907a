/*
 * Temporary folders and small file helpers for the tests. A TempFolder makes a unique folder under
 * the system temporary folder when built and deletes it with everything inside when destroyed;
 * joining a name with / gives the path as a string. namesIn lists a folder's entries, so a test
 * can check that nothing was left behind.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace shrinkle::test {

/// The names in a folder, to see that nothing was left behind.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        result.insert(entry.path().filename().string());
    return result;
}

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "shrinkle-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer with a unique suffix and creates the folder.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // Errors are swallowed through the error_code so that the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted, so exactly one object owns the folder and removes it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    std::set<std::string> names() const { return namesIn(path_); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, carriage returns included.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace shrinkle::test
