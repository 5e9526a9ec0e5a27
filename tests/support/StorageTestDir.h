// A fixture giving each storage test its own TempDirectory (fDir is its path), removed when
// the test ends, and small helpers for the files in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/TempDirectory.h"

class StorageTestDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const { return fDir + "/" + name; }

    static void WriteText(const std::string& path, const std::string& text);
    static std::string ReadText(const std::string& path);
    static bool LinkExists(const std::string& path);

    std::string fDir;

private:
    std::unique_ptr<TempDirectory> dir;
};
