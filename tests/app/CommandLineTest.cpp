/*
 * Tests how the command line is answered, which folder a desktop start works in, and how that
 * folder is entered. The first two tests are pure tables of inputs and expected results. The tests
 * on DesktopFolderTest change HOME, PATH and the process's current directory, so the fixture
 * records the start directory and returns to it. They steer the folder by choosing which
 * xdg-user-dir the PATH leads to.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/EnvScope.h"
#include "tests/support/StorageTestDir.h"

namespace {

CommandLine Parse(std::vector<const char*> arguments)
{
    // The program name takes index 0 as in a real argv, so {"--help"} is passed as two arguments.
    arguments.insert(arguments.begin(), "velmora");
    return CommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// What Answer wrote, or nullopt when it answered false.
std::optional<std::string> Answered(const CommandLine& commandLine)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    const bool answered = commandLine.Answer(out);
    // A memory stream sets text and size only on a flush or close, so both are read after fclose.
    // The buffer then belongs to the caller, who frees it.
    fclose(out);
    std::string written(text, size);
    free(text);
    if (!answered) {
        // Answering false also means that nothing was written; a caller that starts up normally
        // must not have printed half an answer.
        EXPECT_EQ(written, "");
        return std::nullopt;
    }
    return written;
}

std::string CurrentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST(CommandLineTest, AnswersHelpAndVersionAndIgnoresEveryOtherArgument)
{
    // The first of --help and --version on the line decides the answer, while --desktop is noted
    // on its own: {"--desktop", "--help"} expects the help text and Desktop() true. Near misses
    // such as "--Help" or "--help=1" count as neither.
    enum Answer { kNone, kHelp, kVersion };
    struct Case {
        std::vector<const char*> arguments;
        Answer answer;
        bool desktop;
    } cases[] = {
        {{}, kNone, false},
        {{"--desktop"}, kNone, true},
        {{"--help"}, kHelp, false},
        {{"--version"}, kVersion, false},
        {{"--version", "--help"}, kVersion, false},
        {{"--help", "--version"}, kHelp, false},
        {{"--desktop", "--help"}, kHelp, true},
        {{"-h", "--Help", "--help=1", "-v", "--desktop=no", "clip.mov", ""}, kNone, false},
        {{"-display", ":9", "--desktop", "--"}, kNone, true},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* argument : c.arguments)
            trace += std::string(" [") + argument + "]";
        SCOPED_TRACE(trace);
        const CommandLine commandLine = Parse(c.arguments);
        EXPECT_EQ(commandLine.Desktop(), c.desktop);
        const std::optional<std::string> written = Answered(commandLine);
        switch (c.answer) {
            case kNone:
                EXPECT_FALSE(written.has_value());
                break;
            case kHelp:
                ASSERT_TRUE(written.has_value());
                // Searching backwards from position 0 can match only at the very start, so this is
                // a test for a prefix.
                EXPECT_EQ(written->rfind("Usage: velmora", 0), 0u) << *written;
                for (const char* named : {"--desktop", "--help", "--version", "MEDIA_VIDEO_INPUT"})
                    EXPECT_NE(written->find(named), std::string::npos) << named;
                break;
            case kVersion:
                ASSERT_TRUE(written.has_value());
                // regex_match must cover the whole text: "velmora 1.2" followed by one newline
                // passes, but a missing newline, a trailing dot or a second line fails.
                EXPECT_TRUE(std::regex_match(*written, std::regex("velmora [0-9]+(\\.[0-9]+)*\n")))
                    << *written;
                break;
        }
    }
}

TEST(CommandLineTest, DesktopFolderIsVelmoraInTheVideosFolderUnlessThatIsHome)
{
    // The videos folder is compared with home as a path, not as text: "/home/u/./" and "/home/u/"
    // are the same folder, so the result moves to Videos below home. An empty or relative videos
    // folder falls back in the same way. With home "/" the result has no doubled slash, and
    // without a home there is no folder at all, even if the videos folder is usable.
    struct Case {
        const char* videos;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/home/u/Filme", "/home/u", "/home/u/Filme/Velmora"},
        {"/home/u/Filme/", "/home/u", "/home/u/Filme/Velmora"},
        {"/media/films", "/home/u", "/media/films/Velmora"},
        {"/home/u", "/home/u", "/home/u/Videos/Velmora"},
        {"/home/u/", "/home/u", "/home/u/Videos/Velmora"},
        {"/home/u/./", "/home/u/", "/home/u/Videos/Velmora"},
        {"", "/home/u", "/home/u/Videos/Velmora"},
        {"Videos", "/home/u", "/home/u/Videos/Velmora"},
        {"/", "/", "/Videos/Velmora"},
        {"/home/u/Videos", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.videos) + " | " + c.home);
        EXPECT_EQ(CommandLine::DesktopFolder(c.videos, c.home), c.folder);
    }
}

// A home of the test's own, and a PATH that it chooses, so that the xdg-user-dir found is the
// installed one, a stand-in, or none.
class DesktopFolderTest : public StorageTestDir {
protected:
    void SetUp() override
    {
        StorageTestDir::SetUp();
        home = PathOf("home");
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        fHome.Set(home);
        // xdg-user-dir prefers XDG_CONFIG_HOME to ~/.config, so an inherited value would hide the
        // user-dirs.dirs a test writes below home.
        fConfig.Set(std::nullopt);
        start = CurrentDirectory();
        ASSERT_NE(start, "");
    }
    void TearDown() override
    {
        // A test may end inside a folder it made below home, so the process steps out before the
        // base class tears down.
        EXPECT_EQ(chdir(start.c_str()), 0);
        StorageTestDir::TearDown();
    }

    // A folder holding an xdg-user-dir that runs script, ahead of the system's programs.
    std::string StandIn(const std::string& script)
    {
        const std::string bin = PathOf("bin");
        // The result is ignored because the folder already exists from the second call on.
        mkdir(bin.c_str(), 0755);
        const std::string program = bin + "/xdg-user-dir";
        WriteText(program, "#!/bin/sh\n" + script + "\n");
        chmod(program.c_str(), 0755);
        return bin + ":/usr/bin:/bin";
    }

    EnvScope fHome{"HOME"};
    EnvScope fConfig{"XDG_CONFIG_HOME"};
    EnvScope fPath{"PATH"};
    std::string home;
    std::string start;
};

TEST_F(DesktopFolderTest, FollowsXdgUserDirOrFallsBackToVideosInHome)
{
    // Without this check the home folder case would pass for the wrong reason, since a missing
    // program leads to the same fallback.
    ASSERT_EQ(access("/usr/bin/xdg-user-dir", X_OK), 0) << "xdg-user-dirs is not installed";
    enum Tool { kInstalled, kMissing, kStandIn };
    struct Case {
        const char* what;
        Tool tool;
        const char* script;    // the stand-in's
        const char* userDirs;  // ~/.config/user-dirs.dirs, none when empty
        std::string folder;
    } cases[] = {
        {"xdg-user-dir names a folder", kInstalled, "", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
         home + "/Filme/Velmora"},
        {"xdg-user-dir gives the home folder", kInstalled, "", "", home + "/Videos/Velmora"},
        {"xdg-user-dir is missing", kMissing, "", "", home + "/Videos/Velmora"},
        {"xdg-user-dir fails", kStandIn, "echo /elsewhere; exit 1", "", home + "/Videos/Velmora"},
        {"xdg-user-dir names a relative path", kStandIn, "echo Filme", "",
         home + "/Videos/Velmora"},
        {"xdg-user-dir says nothing", kStandIn, "true", "", home + "/Videos/Velmora"},
        {"xdg-user-dir says two lines", kStandIn, "echo /a; echo /b", "",
         home + "/Videos/Velmora"},
        {"xdg-user-dir says too much", kStandIn, "printf /; head -c 100000 /dev/zero | tr '\\0' a",
         "", home + "/Videos/Velmora"},
    };
    mkdir((home + "/.config").c_str(), 0755);
    const std::string userDirs = home + "/.config/user-dirs.dirs";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the case before wrote; otherwise its Filme entry would still answer in the
        // next case.
        unlink(userDirs.c_str());
        if (c.userDirs[0] != '\0')
            WriteText(userDirs, c.userDirs);
        switch (c.tool) {
            case kInstalled:
                fPath.Set("/usr/bin:/bin");
                break;
            case kMissing:
                // Nothing makes this folder, so no program can be found through the PATH.
                fPath.Set(PathOf("nowhere"));
                break;
            case kStandIn:
                fPath.Set(StandIn(c.script));
                break;
        }
        EXPECT_EQ(CommandLine::DesktopFolder(), c.folder);
    }
}

TEST_F(DesktopFolderTest, DesktopStartMakesTheFolderAndWorksInIt)
{
    // Neither Films nor Mine exists yet, so entering the work folder has to make three levels:
    // Films, Mine and Velmora.
    fPath.Set(StandIn("echo \"$HOME/Films/Mine\""));
    FILE* err = tmpfile();
    Parse({"--desktop"}).EnterWorkFolder(err);
    // The position in a fresh file is still 0 only if nothing was written to it.
    EXPECT_EQ(ftell(err), 0) << "nothing said on stderr";
    fclose(err);
    EXPECT_EQ(CurrentDirectory(), home + "/Films/Mine/Velmora");

    // A second start finds the folder made.
    ASSERT_EQ(chdir(start.c_str()), 0);
    Parse({"--desktop"}).EnterWorkFolder(stderr);
    EXPECT_EQ(CurrentDirectory(), home + "/Films/Mine/Velmora");
}

TEST_F(DesktopFolderTest, TerminalStartStaysInTheCurrentDirectory)
{
    fPath.Set(StandIn("echo \"$HOME/Films\""));
    ASSERT_EQ(chdir(home.c_str()), 0);
    Parse({"--help=no", "clip.mov"}).EnterWorkFolder(stderr);
    EXPECT_EQ(CurrentDirectory(), home);
    EXPECT_FALSE(LinkExists(home + "/Films"));
}

TEST_F(DesktopFolderTest, FolderThatCannotBeMadeIsSaidAndTheStartDirectoryKept)
{
    // A file where the videos folder would be: no permission check, so root fails as well.
    fPath.Set(PathOf("nowhere"));
    // With no xdg-user-dir the choice is Videos/Velmora in home, and a plain file cannot have a
    // folder made below it.
    WriteText(home + "/Videos", "not a folder");
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    Parse({"--desktop"}).EnterWorkFolder(err);
    fclose(err);
    const std::string said(text, size);
    free(text);
    EXPECT_EQ(CurrentDirectory(), start);
    EXPECT_NE(said.find(home + "/Videos/Velmora"), std::string::npos) << said;
}

}  // namespace
