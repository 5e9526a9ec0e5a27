/*
 * Creates the directory before each test and drops it afterwards; the helpers take full paths,
 * such as PathOf gives.
 */
#include "tests/support/StorageTestDir.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

void StorageTestDir::SetUp()
{
    dir = std::make_unique<TempDirectory>("velmora-storage");
    ASSERT_TRUE(dir->Exists());
    fDir = dir->Path();
}

void StorageTestDir::TearDown()
{
    dir.reset();  // fails the test when something is left
}

void StorageTestDir::WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string StorageTestDir::ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat does not follow a link, so a dangling one counts.
bool StorageTestDir::LinkExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
