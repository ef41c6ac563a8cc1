/*
 * Creates uniquely named temporary folders, optionally with a link to the game data, and deletes
 * them again; a failed creation comes back as an empty string.
 */
#include "scratch.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string MakeScratchDir(const std::string &purpose)
{
    std::string tmpl = (fs::temp_directory_path() / ("harkwin-" + purpose + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? buf.data() : "";
}

std::string MakeGameDir(const std::string &purpose)
{
    std::string dir = MakeScratchDir(purpose);
    if (dir.empty())
        return "";
    std::error_code ec;
    fs::create_directory_symlink(fs::path(HARKWIN_SOURCE_DIR) / "data", fs::path(dir) / "data", ec);
    if (ec) {
        RemoveScratchDir(dir);
        return "";
    }
    return dir;
}

void RemoveScratchDir(const std::string &dir)
{
    std::error_code ec;
    // Deleting entries needs write permission on the folder that holds them.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}
