// Shared fixtures of the host stand-in tests: a fresh in-memory
// configuration database with the test switches reset, and temporary files.
#ifndef RADKYM_TESTS_HOST_HOSTFIXTURE_H
#define RADKYM_TESTS_HOST_HOSTFIXTURE_H

#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/jixlibTesting.h"
#include "testSupport/scratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Each test starts from reset test switches, a client table Clients with columns IP-Address and
// Range, and an open database, and ends by closing it and deleting its temporary files.
class HostDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        jixhostResetTesting();
        jixhostSetClientTable("Clients", "IP-Address", "Range");
        std::string error;
        ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    }

    void TearDown() override
    {
        // The database is closed before the switches are reset, so the close still runs under the
        // test's switches.
        jixhostCloseDatabase();
        jixhostResetTesting();
        for (const std::string& path : files_)
            ::unlink(path.c_str());
    }

    // A file holding `content`, removed when the test ends.
    std::string tempFile(const std::string& content)
    {
        std::string path = testSupport::TemporaryFolder() + "/radkym-host-XXXXXX";
        // mkstemp creates the file under a unique name in place of XXXXXX; the descriptor is only
        // closed, and a new stream writes the content.
        int fd = ::mkstemp(&path[0]);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }

    static std::string sourcePath(const char* relative) { return std::string(RADKYM_SOURCE_DIR) + "/" + relative; }

    static void addItem(const char* database, const char* item)
    {
        // An ASSERT in a void helper returns only from the helper; the test goes on after a
        // failure.
        ASSERT_EQ(jixlib_kymAdd(database, item, nullptr, nullptr), JIXLIB_KYM_OK) << item;
    }

    static void setProperty(const char* database, const char* item, const char* property, const std::string& value)
    {
        // The length is passed as uint16_t, so one stored value is taken as at most 65535 bytes.
        ASSERT_EQ(jixlib_kymSetPropertyRaw(database, item, property, value.data(),
                                           static_cast<uint16_t>(value.size())),
                  JIXLIB_KYM_OK);
    }

    // The whole stored value, or "<missing>".
    static std::string property(const char* database, const char* item, const char* name)
    {
        std::vector<char> buffer(65535);
        // length goes in as the buffer size and comes back as the stored size, at most 65535, the
        // largest 16-bit length.
        uint16_t length = 65535;
        if (jixlib_kymGetPropertyRaw(database, item, name, buffer.data(), &length) != JIXLIB_KYM_OK)
            return "<missing>";
        return std::string(buffer.data(), length);
    }

    static bool exists(const char* database, const char* item, const char* property = nullptr)
    {
        // Preset to neither 0 nor 1, so only a flag the call set to 1 answers true.
        uint16_t flag = 0xAAAA;
        EXPECT_EQ(jixlib_kymExists(database, item, property, nullptr, &flag), JIXLIB_KYM_OK);
        return flag == 1;
    }

private:
    std::vector<std::string> files_;
};

#endif
