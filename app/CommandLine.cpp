/*
 * Turns the program's arguments into two independent facts, one request for text and a desktop
 * flag, and acts on each through its own method. Answer comes first, as a true result means the
 * program is finished; EnterWorkFolder then changes the process's current directory, so it has to
 * run before a relative file name is used. The folder is worked out from two strings, which a
 * child process and the platform's directory lookup supply. A lookup that fails yields an empty
 * string, and the code falls back to another folder instead of stopping.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"
#include "platform/support/Errors.h"

// Handed to the child in VideosFolder, so that xdg-user-dir sees the same HOME and XDG variables
// as this process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The path without a trailing separator, so that "/home/u/" and "/home/u" compare equal.
fs::path Normal(const std::string& path)
{
    fs::path normal = fs::path(path).lexically_normal();
    // "/home/u/" normalizes to itself and has no file name, so its parent "/home/u" is taken. "/"
    // has no relative part and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();
    return normal;
}

bool SameFolder(const fs::path& a, const fs::path& b)
{
    if (a == b)
        return true;
    std::error_code error;
    // Follows symbolic links, which comparing the text cannot do. With the error argument nothing
    // is thrown: a folder that does not exist counts as a different one.
    return fs::equivalent(a, b, error);
}

std::string HomeFolder()
{
    BPath home;
    return find_directory(B_USER_DIRECTORY, &home) == B_OK ? home.Path() : "";
}

}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (strcmp(argument, "--desktop") == 0) {
            // Kept apart from request, so it takes effect wherever it stands among the arguments.
            // The kRun test in the other branches lets the first request win: "--version --help"
            // gives the version.
            desktop = true;
        } else if (request == Request::kRun && strcmp(argument, "--help") == 0) {
            request = Request::kHelp;
        } else if (request == Request::kRun && strcmp(argument, "--version") == 0) {
            request = Request::kVersion;
        }
    }
}

bool CommandLine::Answer(std::FILE* out) const
{
    if (request == Request::kRun)
        return false;
    const std::string text = request == Request::kHelp ? HelpText() : VersionText();
    fputs(text.c_str(), out);
    fflush(out);
    return true;
}

void CommandLine::EnterWorkFolder(std::FILE* err) const
{
    if (!desktop)
        return;
    const std::string folder = DesktopFolder();
    if (folder.empty()) {
        fprintf(err, "velmora: no home folder; working in the current directory\n");
        return;
    }
    status_t status = create_directory(folder.c_str(), 0777);
    // Entered only once the folder is known to be there; errno is turned into a status at once,
    // before another call can change it.
    if (status == B_OK && chdir(folder.c_str()) != 0)
        status = status_for_errno(errno);
    if (status != B_OK) {
        fprintf(err, "velmora: cannot work in %s: %s; working in the current directory\n",
                folder.c_str(), strerror_status(status));
    }
}

std::string CommandLine::DesktopFolder(const std::string& videos, const std::string& home)
{
    if (home.empty())
        return "";
    const fs::path homeFolder = Normal(home);
    fs::path videosFolder = videos.empty() ? fs::path() : Normal(videos);
    // An empty or relative videos folder is not absolute, so SameFolder is not asked about it.
    // With home "/home/u", videos "/home/u/" gives "/home/u/Videos/Velmora", while "/data/films"
    // gives "/data/films/Velmora".
    if (!videosFolder.is_absolute() || SameFolder(videosFolder, homeFolder))
        videosFolder = homeFolder / "Videos";
    return (videosFolder / "Velmora").string();
}

std::string CommandLine::DesktopFolder()
{
    return DesktopFolder(VideosFolder(), HomeFolder());
}

std::string CommandLine::VideosFolder()
{
    int pipeEnds[2];
    // Both ends close on exec; the copy that dup2 makes on standard output does not, so it is the
    // child's one way to write into the pipe.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    char program[] = "xdg-user-dir";
    char name[] = "VIDEOS";
    char* arguments[] = {program, name, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading, or read would never report the end of the
    // output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return "";
    }

    // A path is short: what goes past this is no answer, and the program's next write fails.
    std::string output;
    char chunk[512];
    while (output.size() < 8192) {
        const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(chunk, static_cast<size_t>(got));
    }
    // Closed before waiting: a child with more to write gets an error instead of blocking on a
    // full pipe, which would keep waitpid from returning.
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.size() >= 8192)
        return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // Once the line ends at the back are gone, a newline still inside means more than one line,
    // which is not taken as a path.
    if (output.empty() || output.front() != '/' || output.find('\n') != std::string::npos)
        return "";
    return output;
}

std::string CommandLine::HelpText()
{
    return "Usage: velmora [--desktop]\n"
           "       velmora --help | --version\n"
           "\n"
           "Shows the live picture of a video input and records every frame into a ring\n"
           "buffer file, so that the last frames can be paused, scrubbed, played back and\n"
           "grabbed as a still or a clip.\n"
           "\n"
           "Options:\n"
           "  --desktop   work in the folder Velmora of the videos folder (xdg-user-dir\n"
           "              VIDEOS, or ~/Videos), made when missing, as the desktop menu\n"
           "              starts it; otherwise Velmora works in the current directory\n"
           "  --help      show this help and exit\n"
           "  --version   show the version and exit\n"
           "Other arguments are ignored.\n"
           "\n"
           "Environment:\n"
           "  MEDIA_VIDEO_INPUT   the video input: test-pattern, v4l2:/dev/videoN,\n"
           "                      file:PATH or dv:PATH\n"
           "\n"
           "The shortcuts, the files and the exit codes are in velmora(1).\n";
}

std::string CommandLine::VersionText()
{
    // The literals are joined by the compiler, so VELMORA_VERSION has to be defined as a quoted
    // string.
    return "velmora " VELMORA_VERSION "\n";
}
