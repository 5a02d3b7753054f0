// The host stand-in's report of the CDP proxy settings: what it reads from
// the fixed record, how it fits the caller's buffers, and its switch.
#include "host/cdpProxyTesting.h"
#include "host/hostFixture.h"
#include "host/jixlibCdpProxy.h"

#include <cstring>
#include <string>

namespace {

class CdpProxyTest : public HostDatabaseTest {
protected:
    void SetUp() override
    {
        HostDatabaseTest::SetUp();
        jixhostResetCdpProxyTesting();
    }
    void TearDown() override
    {
        jixhostResetCdpProxyTesting();
        HostDatabaseTest::TearDown();
    }

    // JIXLIB_KYM_EXISTS is accepted because set is called several times for the same record; the
    // property is stored as the raw bytes given.
    static void set(const char* property, const std::string& value)
    {
        const uint16_t added = jixlib_kymAdd("Policy", "CRL-Web-Proxy-Settings", nullptr, nullptr);
        ASSERT_TRUE(added == JIXLIB_KYM_OK || added == JIXLIB_KYM_EXISTS);
        setProperty("Policy", "CRL-Web-Proxy-Settings", property, value);
    }

    // The four bytes of the value in host order, the stored form of the port and the switch.
    static std::string u32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

    // Buffers one byte larger than the host may use, with a guard byte.
    char host[JIXLIB_CDP_PROXY_HOST_SIZE + 1];
    char list[JIXLIB_CDP_NO_PROXY_SIZE + 1];
    // port and enabled start at values a report would not leave, so a report that writes nothing
    // shows up.
    uint32_t port = 77;
    bool enabled = true;

    // Both buffers, guard byte included, are filled with '#' so that bytes the host never wrote
    // can be checked afterwards.
    int32_t report()
    {
        std::memset(host, '#', sizeof host);
        std::memset(list, '#', sizeof list);
        return jixlib_authGetCDPProxySettings(host, &port, list, &enabled);
    }
};

// Stored texts are read only up to their first NUL. A switch value of 1 reads as enabled and 2 as
// disabled, and each report counts as one call.
TEST_F(CdpProxyTest, ReportsTheStoredRecord)
{
    set("CRL-HTTP-Proxy", std::string("cache\0x", 7));
    set("CRL-HTTP_No-Proxy-For", std::string("a,b\0", 4));
    set("CRL-HTTP-Port", u32(3128));
    set("CRL-Web-Proxy", u32(1));
    ASSERT_EQ(0, report());
    EXPECT_STREQ("cache", host);
    EXPECT_STREQ("a,b", list);
    EXPECT_EQ(3128u, port);
    EXPECT_TRUE(enabled);

    set("CRL-Web-Proxy", u32(2));
    ASSERT_EQ(0, report());
    EXPECT_FALSE(enabled);
    EXPECT_EQ(2u, jixhostCdpProxyCallCount());
}

// Without a record, both texts are empty, the port is 0 and the switch is off. A 300-byte host is
// cut to 256 bytes and a 3000-byte list to 2048, and the guard bytes stay '#'.
TEST_F(CdpProxyTest, MissingValuesReadEmptyAndLongOnesAreCut)
{
    ASSERT_EQ(0, report());
    EXPECT_STREQ("", host);
    EXPECT_STREQ("", list);
    EXPECT_EQ(0u, port);
    EXPECT_FALSE(enabled);

    set("CRL-HTTP-Proxy", std::string(300, 'h'));
    set("CRL-HTTP_No-Proxy-For", std::string(3000, 'n'));
    ASSERT_EQ(0, report());
    EXPECT_EQ(std::string(256, 'h'), host);
    EXPECT_EQ(std::string(2048, 'n'), list);
    EXPECT_EQ('#', host[JIXLIB_CDP_PROXY_HOST_SIZE]);
    EXPECT_EQ('#', list[JIXLIB_CDP_NO_PROXY_SIZE]);
}

// A forced failure or a failed property read leaves the buffers and port untouched. Null outputs
// are refused, yet all four calls are counted.
TEST_F(CdpProxyTest, FailuresWriteNothing)
{
    set("CRL-HTTP-Proxy", std::string("cache\0", 6));
    jixhostCdpProxyFail();
    EXPECT_NE(0, report());
    EXPECT_EQ('#', host[0]);
    EXPECT_EQ(77u, port);
    jixhostCdpProxyFail(false);

    jixhostFailCall(jixhostCall::kymGetPropertyRaw);
    EXPECT_NE(0, report());
    EXPECT_EQ('#', host[0]);
    jixhostResetTesting();

    EXPECT_NE(0, jixlib_authGetCDPProxySettings(nullptr, &port, list, &enabled));
    EXPECT_NE(0, jixlib_authGetCDPProxySettings(host, nullptr, list, &enabled));
    EXPECT_EQ(4u, jixhostCdpProxyCallCount());
}

} // namespace
