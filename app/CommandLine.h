// The few arguments Velmora answers. --help and --version are answered on standard output
// before anything else starts, so that they work without a display. --desktop, which the
// desktop entry passes, moves the program into a folder of its own: a desktop start would
// otherwise work in the home folder, and the relative ring file and the grabs would land there.
// Every other argument is ignored.
#pragma once

#include <cstdio>
#include <string>

class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);

    // Writes the help or the version to out when one was asked for (the first one given);
    // true when it did, and the program has nothing more to do.
    bool Answer(std::FILE* out) const;

    // With --desktop, changes into DesktopFolder(), making it when missing; a folder that
    // cannot be made or entered is said on err, and the program stays where it was started.
    // Without --desktop, does nothing.
    void EnterWorkFolder(std::FILE* err) const;

    bool Desktop() const { return desktop; }

    // The folder of a desktop start: Velmora in the user's videos folder, or in ~/Videos when
    // the videos folder is unknown (empty) or the home folder itself. Empty without a home.
    static std::string DesktopFolder(const std::string& videos, const std::string& home);
    // DesktopFolder for this user: the videos folder as xdg-user-dir names it, and $HOME.
    static std::string DesktopFolder();
    // The videos folder that xdg-user-dir names; empty when it cannot be run, fails or names
    // no absolute path.
    static std::string VideosFolder();

    static std::string HelpText();
    static std::string VersionText();

private:
    enum class Request { kRun, kHelp, kVersion };

    Request request = Request::kRun;
    bool desktop = false;
};
