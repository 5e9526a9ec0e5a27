// What the whole-run benchmarks print about the machine and the process, and the scratch
// directory they record into: made in the working directory, so on its disk and not on a
// tmpfs /tmp, and removed with everything in it at the end.
#pragma once

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

inline std::string FileSystemOf(const std::string& path)
{
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs";
    case 0x794c7630:
        return "overlayfs";
    default: {
        char text[32];
        snprintf(text, sizeof(text), "f_type 0x%lx", static_cast<unsigned long>(info.f_type));
        return text;
    }
    }
}

inline std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            return colon != std::string::npos ? line.substr(colon + 2) : line;
        }
    }
    return "unknown";
}

// A field of /proc/meminfo in kB (MemTotal, MemAvailable, ...); -1 when there is none.
inline long MemInfoKilobytes(const char* field)
{
    std::ifstream info("/proc/meminfo");
    std::string name;
    long value = 0;
    const std::string wanted = std::string(field) + ":";
    while (info >> name >> value) {
        if (name == wanted)
            return value;
        info.ignore(256, '\n');
    }
    return -1;
}

inline long MemTotalKilobytes()
{
    return MemInfoKilobytes("MemTotal");
}

// A field of /proc/self/status in kB (VmRSS, VmHWM, ...); -1 when there is none.
inline long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return atol(line.c_str() + length + 1);
    }
    return -1;
}

inline void PrintMachine()
{
    printf("machine: %ld CPUs online (%s), %.1f GiB RAM\n", sysconf(_SC_NPROCESSORS_ONLN),
           CpuModel().c_str(), static_cast<double>(MemTotalKilobytes()) / (1024.0 * 1024.0));
}

// prefix-XXXXXX in the working directory; Path() is empty when it could not be made or is on
// a tmpfs (see Problem()).
class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* prefix)
    {
        std::string pattern = (std::filesystem::current_path() / prefix).string() + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            problem = "no scratch directory could be made in the working directory";
            return;
        }
        path = pattern;
        fileSystem = FileSystemOf(path);
        if (fileSystem == "tmpfs")
            problem = "the working directory is on tmpfs: run from a disk";
    }
    ~ScratchDirectory()
    {
        if (path.empty() || keep)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Leaves the directory and its files in place at the end, to look at them.
    void Keep() { keep = true; }
    // Null when the directory can be used.
    const char* Problem() const { return problem.empty() ? nullptr : problem.c_str(); }
    const std::string& Path() const { return path; }
    const std::string& FileSystem() const { return fileSystem; }

private:
    std::string path;
    std::string fileSystem;
    std::string problem;
    bool keep = false;
};

}  // namespace bench
