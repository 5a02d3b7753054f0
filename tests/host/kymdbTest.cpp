// The host stand-in's configuration database: items, properties,
// enumeration in chunks, the blob view, cache notifications, client searches,
// seed files and the failure switches.
#include "host/hostFixture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

// Splits a chunk of NUL-terminated keys into strings. It stops at the first empty key, the chunk's
// final NUL, or at length. Each step skips a key and its NUL, so "a\0bc\0\0" gives "a" and "bc".
Keys chunkKeys(const char* chunk, uint16_t length)
{
    Keys keys;
    // keys.back() is read only after the first key is added, because the increment runs after the
    // body.
    for (size_t at = 0; at < length && chunk[at]; at += keys.back().size() + 1)
        keys.emplace_back(chunk + at);
    return keys;
}

// Walks a database the way the serializer does: each call continues after
// the last key of the previous chunk while the host says more follow.
Keys enumerateAll(const char* database, uint16_t capacity, int* calls = nullptr)
{
    Keys all;
    std::vector<char> buffer(capacity + 1u);
    std::string cursor;
    uint16_t more = 1;
    // count is the number of host calls made: the first call passes a null cursor, and each later
    // call passes the last key seen.
    int count = 0;
    while (more) {
        uint16_t length = capacity;
        uint16_t status = jixlib_kymEnumerate(database, nullptr, nullptr, count ? cursor.c_str() : nullptr,
                                              buffer.data(), &length, &more);
        EXPECT_EQ(status, JIXLIB_KYM_OK);
        // The limit of 10000 calls ends the walk if the host keeps reporting more, so a walk that
        // never finishes fails instead of looping.
        if (status != JIXLIB_KYM_OK || ++count > 10000)
            break;
        EXPECT_LE(length, capacity);
        // A chunk ends in the NUL after its last key, or is that NUL alone when no key is left.
        EXPECT_EQ(buffer[length - 1u], '\0');
        Keys keys = chunkKeys(buffer.data(), length);
        all.insert(all.end(), keys.begin(), keys.end());
        // A chunk without keys keeps the old cursor.
        if (!keys.empty())
            cursor = keys.back();
    }
    // calls returns the number of host calls: 34 for 100 seven-byte keys in chunks of 25.
    if (calls)
        *calls = count;
    return all;
}

// One entry of a blob view: the property name, its flag byte, and its value copied out of the
// blob, which is freed after reading.
struct BlobEntry {
    std::string name;
    uint8_t flags;
    std::string data;
};

// The cursor starts at 0, and the host moves it past each entry. The walk stops at the first
// status that is not OK and leaves it in lastStatus, which is JIXLIB_KYM_END when the view was
// read to its end.
std::vector<BlobEntry> blobEntries(const void* blob, uint16_t* lastStatus)
{
    std::vector<BlobEntry> entries;
    uint16_t cursor = 0;
    const char* name;
    uint8_t flags;
    const uint8_t* data;
    uint16_t length;
    while ((*lastStatus = jixlib_dbBlobGetData(&name, &flags, &data, &length, blob, &cursor)) == JIXLIB_KYM_OK)
        entries.push_back({name, flags, std::string(reinterpret_cast<const char*>(data), length)});
    return entries;
}

class HostKymDatabaseTest : public HostDatabaseTest {
protected:
    // The item as the readers see it: "absent", or its value of P and the
    // names of its blob view's entries.
    std::string readerView(const char* item)
    {
        uint16_t flag = 0;
        // The flag comes back 1 when the item exists. A failed call is turned into text, so a
        // mismatch names it.
        if (jixlib_kymExists("Users", item, nullptr, nullptr, &flag) != JIXLIB_KYM_OK)
            return "<exists failed>";
        if (flag != 1)
            return "absent";
        // A missing P shows as "<missing>", as in the expected views "P=<missing> blob:".
        std::string view = "P=" + property("Users", item, "P") + " blob:";
        void* blob = nullptr;
        uint16_t length = 0;
        if (jixlib_kymEnumerateBlob("Users", item, &blob, &length) != JIXLIB_KYM_OK)
            return view + "<failed>";
        uint16_t status = 0;
        for (const BlobEntry& entry : blobEntries(blob, &status))
            view += " " + entry.name;
        // The blob from jixlib_kymEnumerateBlob is freed here, after its entries were copied.
        jixlib_kymFreeBuffer(blob);
        return view;
    }

    // Every item of Users with its readers' view, one a line.
    std::string usersImage()
    {
        std::string image;
        // 65535 is the largest capacity a uint16_t allows, so the walk usually takes one chunk.
        for (const std::string& key : enumerateAll("Users", 65535))
            image += key + ": " + readerView(key.c_str()) + "\n";
        return image;
    }
};

TEST_F(HostKymDatabaseTest, EnumerationListsTheKeysOfOneDatabaseInByteOrder)
{
    // Keys go in out of order. Byte order puts uppercase before lowercase, "a b" (space, 0x20)
    // before "a-" (0x2D) before "aa", and the key starting with byte 0xC3 after "~" (0x7E), with
    // bytes compared as unsigned.
    for (const char* key : {"b", "a", "B", "a b", "\xC3\xA4", "A", "ab", "aa", "~", "a-"})
        addItem("Users", key);
    // An item of another database must not show up when Users is listed.
    addItem("Profiles", "0-other-database");

    EXPECT_EQ(enumerateAll("Users", 65535),
              (Keys{"A", "B", "a", "a b", "a-", "aa", "ab", "b", "~", "\xC3\xA4"}));
    EXPECT_EQ(enumerateAll("Profiles", 65535), (Keys{"0-other-database"}));
    // A database without items gives an empty list, not an error.
    EXPECT_EQ(enumerateAll("Nothing", 65535), Keys{});
}

TEST_F(HostKymDatabaseTest, AChunkHoldsWholeKeysAndTheWalkContinuesAfterItsLastKey)
{
    Keys expected;
    for (int i = 0; i < 100; ++i) {
        char key[16];
        // Keys "key000" to "key099" are six characters, seven bytes with their NUL, and sort in
        // number order.
        std::snprintf(key, sizeof key, "key%03d", i);
        addItem("Clients", key);
        expected.push_back(key);
    }

    // 25 bytes hold three 7-byte keys and the final NUL, not a fourth key.
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    uint16_t length = 25;
    uint16_t more = 0;
    ASSERT_EQ(jixlib_kymEnumerate("Clients", nullptr, nullptr, nullptr, buffer, &length, &more), JIXLIB_KYM_OK);
    // 3 × 7 = 21 bytes of keys plus the final NUL give 22; a fourth key would need 29.
    EXPECT_EQ(std::string(buffer, length), std::string("key000\0key001\0key002\0\0", 22));
    EXPECT_EQ(more, 1);
    EXPECT_EQ(buffer[22], 'x') << "nothing written past the reported length";

    length = 25;
    // With "key002" as cursor, the next chunk starts right after it.
    ASSERT_EQ(jixlib_kymEnumerate("Clients", nullptr, nullptr, "key002", buffer, &length, &more), JIXLIB_KYM_OK);
    EXPECT_EQ(std::string(buffer, length), std::string("key003\0key004\0key005\0\0", 22));

    int calls = 0;
    EXPECT_EQ(enumerateAll("Clients", 25, &calls), expected);
    // At three keys a chunk, 33 full chunks hold 99 keys, and a 34th holds key099 and reports no
    // more.
    EXPECT_EQ(calls, 34);
    EXPECT_EQ(enumerateAll("Clients", 4096), expected);
}

TEST_F(HostKymDatabaseTest, AChunkThatTakesTheLastKeyReportsNoMore)
{
    for (const char* key : {"key000", "key001", "key002"})
        addItem("Clients", key);
    char buffer[22];
    uint16_t length = sizeof buffer;
    uint16_t more = 1;
    // 22 bytes hold all three keys and the final NUL exactly. Nothing follows, so more drops to 0
    // in the same call.
    ASSERT_EQ(jixlib_kymEnumerate("Clients", nullptr, nullptr, nullptr, buffer, &length, &more), JIXLIB_KYM_OK);
    EXPECT_EQ(length, 22);
    EXPECT_EQ(more, 0);

    length = sizeof buffer;
    more = 1;
    // After the last key, the chunk is the final NUL alone, length 1.
    ASSERT_EQ(jixlib_kymEnumerate("Clients", nullptr, nullptr, "key002", buffer, &length, &more), JIXLIB_KYM_OK);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(more, 0);
}

TEST_F(HostKymDatabaseTest, ACursorWhoseItemWasDeletedStillContinuesAfterIt)
{
    for (const char* key : {"a", "b", "c", "d"})
        addItem("Users", key);
    ASSERT_EQ(jixlib_kymDelete("Users", "b", nullptr, nullptr), JIXLIB_KYM_OK);
    char buffer[64];
    uint16_t length = sizeof buffer;
    uint16_t more = 1;
    // "b" no longer exists but still serves as cursor: the walk goes on with the keys above it in
    // byte order.
    ASSERT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, "b", buffer, &length, &more), JIXLIB_KYM_OK);
    EXPECT_EQ(chunkKeys(buffer, length), (Keys{"c", "d"}));
    EXPECT_EQ(more, 0);
}

TEST_F(HostKymDatabaseTest, EnumerationRefusesABufferThatCannotHoldTheNextKey)
{
    addItem("Users", "a-long-key");
    char buffer[16];
    uint16_t more = 7;
    // "a-long-key" is 10 bytes, so the key needs 11 with its NUL and 12 with the chunk's final
    // NUL. Capacities 0, 1 and 11 are refused with BUFFER_TOO_SMALL, and length is left at the
    // capacity.
    for (uint16_t capacity : {0, 1, 11}) {
        uint16_t length = capacity;
        EXPECT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, buffer, &length, &more),
                  JIXLIB_KYM_BUFFER_TOO_SMALL)
            << capacity;
        EXPECT_EQ(length, capacity);
    }
    uint16_t length = 12;
    // 12 bytes fit exactly, and the whole buffer is used.
    EXPECT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, buffer, &length, &more), JIXLIB_KYM_OK);
    EXPECT_EQ(length, 12);
}

TEST_F(HostKymDatabaseTest, AddExistsAndDelete)
{
    EXPECT_FALSE(exists("Users", "alice"));
    addItem("Users", "alice");
    EXPECT_TRUE(exists("Users", "alice"));
    EXPECT_FALSE(exists("Profiles", "alice"));
    // A second add of an existing item is refused with JIXLIB_KYM_EXISTS.
    EXPECT_EQ(jixlib_kymAdd("Users", "alice", nullptr, nullptr), JIXLIB_KYM_EXISTS);

    setProperty("Users", "alice", "Password", "secret");
    // A property with an empty value still counts as existing.
    setProperty("Users", "alice", "Empty", "");
    EXPECT_TRUE(exists("Users", "alice", "Password"));
    EXPECT_TRUE(exists("Users", "alice", "Empty"));
    EXPECT_FALSE(exists("Users", "alice", "Other"));
    EXPECT_FALSE(exists("Users", "bob", "Password"));

    EXPECT_EQ(jixlib_kymDelete("Users", "alice", nullptr, nullptr), JIXLIB_KYM_OK);
    EXPECT_FALSE(exists("Users", "alice"));
    // Deleting an item that is already gone gives NOT_FOUND.
    EXPECT_EQ(jixlib_kymDelete("Users", "alice", nullptr, nullptr), JIXLIB_KYM_NOT_FOUND);

    // A new item of the same name starts without the old properties.
    addItem("Users", "alice");
    EXPECT_EQ(property("Users", "alice", "Password"), "<missing>");
}

TEST_F(HostKymDatabaseTest, PropertiesKeepTheirRawBytes)
{
    // Setting a property of a missing item is refused and does not create the item.
    EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "nobody", "P", "x", 1), JIXLIB_KYM_NOT_FOUND);
    EXPECT_FALSE(exists("Users", "nobody"));

    addItem("Users", "alice");
    // The value holds NUL and 0xFF bytes, which must come back unchanged.
    const std::string bytes("\x00\x01\xFF\x00z", 5);
    setProperty("Users", "alice", "Raw", bytes);
    EXPECT_EQ(property("Users", "alice", "Raw"), bytes);
    setProperty("Users", "alice", "Raw", "replaced");
    EXPECT_EQ(property("Users", "alice", "Raw"), "replaced");
    setProperty("Users", "alice", "Empty", "");
    EXPECT_EQ(property("Users", "alice", "Empty"), "");
    // 65535 bytes is the largest length a uint16_t can give.
    const std::string longest(65535, 'q');
    setProperty("Users", "alice", "Longest", longest);
    EXPECT_EQ(property("Users", "alice", "Longest"), longest);

    char buffer[8];
    uint16_t length = sizeof buffer;
    // A missing property or a missing item gives NOT_FOUND and sets length to 0.
    EXPECT_EQ(jixlib_kymGetPropertyRaw("Users", "alice", "Missing", buffer, &length), JIXLIB_KYM_NOT_FOUND);
    EXPECT_EQ(length, 0);
    length = sizeof buffer;
    EXPECT_EQ(jixlib_kymGetPropertyRaw("Users", "bob", "Raw", buffer, &length), JIXLIB_KYM_NOT_FOUND);
    EXPECT_EQ(length, 0);
}

TEST_F(HostKymDatabaseTest, AReadIntoASmallerBufferGivesTheFirstBytes)
{
    addItem("Users", "alice");
    setProperty("Users", "alice", "Hash", "0123456789abcdefGHIJ");
    char buffer[20] = {};
    // The 20-byte value is read with room for 16. The call succeeds with length 16 and writes no
    // NUL, so the zeroed byte after it stays 0.
    uint16_t length = 16;
    ASSERT_EQ(jixlib_kymGetPropertyRaw("Users", "alice", "Hash", buffer, &length), JIXLIB_KYM_OK);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(buffer, 17), std::string("0123456789abcdef\0", 17));
}

TEST_F(HostKymDatabaseTest, RenameReplacesAnExistingTarget)
{
    addItem("Users", "scratch");
    setProperty("Users", "scratch", "P", "new");
    addItem("Users", "alice");
    setProperty("Users", "alice", "P", "old");
    setProperty("Users", "alice", "Q", "old only");
    addItem("Profiles", "alice");

    // The rename replaces the whole target: alice takes scratch's P and loses Q, while alice in
    // Profiles is untouched.
    EXPECT_EQ(jixlib_kymRename("Users", "scratch", nullptr, "alice"), JIXLIB_KYM_OK);
    EXPECT_EQ(enumerateAll("Users", 65535), Keys{"alice"});
    EXPECT_EQ(property("Users", "alice", "P"), "new");
    EXPECT_EQ(property("Users", "alice", "Q"), "<missing>");
    EXPECT_TRUE(exists("Profiles", "alice"));

    // Renaming an item to its own name succeeds and leaves it as it was.
    EXPECT_EQ(jixlib_kymRename("Users", "alice", nullptr, "alice"), JIXLIB_KYM_OK);
    EXPECT_EQ(property("Users", "alice", "P"), "new");
    EXPECT_EQ(jixlib_kymRename("Users", "alice", nullptr, "bob"), JIXLIB_KYM_OK);
    EXPECT_EQ(enumerateAll("Users", 65535), Keys{"bob"});
    EXPECT_EQ(jixlib_kymRename("Users", "missing", nullptr, "carol"), JIXLIB_KYM_NOT_FOUND);
    // An empty new name is refused, and the item keeps its name.
    EXPECT_EQ(jixlib_kymRename("Users", "bob", nullptr, ""), JIXLIB_KYM_INVALID_ARGUMENT);
    EXPECT_EQ(enumerateAll("Users", 65535), Keys{"bob"});
}

TEST_F(HostKymDatabaseTest, NamesShapedLikeSqlAreStoredLiterally)
{
    // Quotes, % and _ are stored and matched as plain bytes. Deleting "%" removes that item only,
    // and renaming "_" over "' OR '1'='1" replaces that item and brings the property "_" along.
    const char* const names[] = {"x'); DROP TABLE item; --", "' OR '1'='1", "%", "_", "a\"b", "\\", "*"};
    addItem("Users", "bystander");
    for (const char* name : names) {
        addItem("Users", name);
        setProperty("Users", name, name, name);
    }
    // A database name is taken as given, too.
    addItem("'; DELETE FROM property; --", "item");

    EXPECT_EQ(enumerateAll("Users", 65535),
              (Keys{"%", "' OR '1'='1", "*", "\\", "_", "a\"b", "bystander", "x'); DROP TABLE item; --"}));
    for (const char* name : names)
        EXPECT_EQ(property("Users", name, name), name);
    // A prefix of a stored name does not match it.
    EXPECT_FALSE(exists("Users", "x"));
    EXPECT_TRUE(exists("'; DELETE FROM property; --", "item"));

    EXPECT_EQ(jixlib_kymDelete("Users", "%", nullptr, nullptr), JIXLIB_KYM_OK);
    EXPECT_EQ(jixlib_kymRename("Users", "_", nullptr, "' OR '1'='1"), JIXLIB_KYM_OK);
    EXPECT_EQ(enumerateAll("Users", 65535), (Keys{"' OR '1'='1", "*", "\\", "a\"b", "bystander",
                                                  "x'); DROP TABLE item; --"}));
    EXPECT_EQ(property("Users", "' OR '1'='1", "_"), "_");
}

TEST_F(HostKymDatabaseTest, ArgumentsTheHostCannotTakeAreRefused)
{
    addItem("Users", "alice");
    char buffer[8];
    uint16_t length = sizeof buffer;
    uint16_t flag = 0;
    void* blob = nullptr;
    // Each status is taken while the array is built, in order, before any check. Among the refused
    // calls is an add of "bob", so Users still holding alice alone shows none of them changed the
    // database.
    const struct {
        const char* what;
        uint16_t status;
    } rows[] = {
        {"add without a name", jixlib_kymAdd("Users", nullptr, nullptr, nullptr)},
        {"add with an empty name", jixlib_kymAdd("Users", "", nullptr, nullptr)},
        {"add with a property", jixlib_kymAdd("Users", "bob", "P", nullptr)},
        {"delete with a property", jixlib_kymDelete("Users", "alice", "P", nullptr)},
        {"rename with a property", jixlib_kymRename("Users", "alice", "P", "bob")},
        {"rename without a new name", jixlib_kymRename("Users", "alice", nullptr, nullptr)},
        {"exists without a flag", jixlib_kymExists("Users", "alice", nullptr, nullptr, nullptr)},
        {"exists with a buffer", jixlib_kymExists("Users", "alice", nullptr, buffer, &flag)},
        {"get without a length", jixlib_kymGetPropertyRaw("Users", "alice", "P", buffer, nullptr)},
        {"get without a buffer", jixlib_kymGetPropertyRaw("Users", "alice", "P", nullptr, &length)},
        {"set with an empty property", jixlib_kymSetPropertyRaw("Users", "alice", "", "x", 1)},
        {"set without bytes", jixlib_kymSetPropertyRaw("Users", "alice", "P", nullptr, 1)},
        {"enumerate with a second argument",
         jixlib_kymEnumerate("Users", "x", nullptr, nullptr, buffer, &length, &flag)},
        {"blob without an out pointer", jixlib_kymEnumerateBlob("Users", "alice", nullptr, &length)},
        {"blob of no database", jixlib_kymEnumerateBlob(nullptr, "alice", &blob, &length)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.status, JIXLIB_KYM_INVALID_ARGUMENT) << row.what;
    EXPECT_EQ(enumerateAll("Users", 65535), Keys{"alice"});
}

TEST_F(HostKymDatabaseTest, TheBlobViewHoldsEveryPropertyInNameOrder)
{
    addItem("++Users", "alice");
    setProperty("++Users", "alice", "User-Name", std::string("al\0ce", 5));
    setProperty("++Users", "alice", "--password", "pw");
    setProperty("++Users", "alice", "Empty", "");

    void* blob = nullptr;
    uint16_t length = 0;
    // For these three properties the view takes 4 + 16 + 9 + 18 = 47 bytes.
    ASSERT_EQ(jixlib_kymEnumerateBlob("++Users", "alice", &blob, &length), JIXLIB_KYM_OK);
    // Header 4, then per entry its name and NUL, a flag byte, 2 length bytes.
    EXPECT_EQ(length, 4 + (10 + 4 + 2) + (5 + 4 + 0) + (9 + 4 + 5));
    uint16_t last = 0;
    // Entries come in byte order of their names: '-' (0x2D) before 'E' before 'U'.
    std::vector<BlobEntry> entries = blobEntries(blob, &last);
    EXPECT_EQ(last, JIXLIB_KYM_END);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "--password");
    EXPECT_EQ(entries[0].data, "pw");
    EXPECT_EQ(entries[1].name, "Empty");
    EXPECT_EQ(entries[1].data, "");
    EXPECT_EQ(entries[2].name, "User-Name");
    EXPECT_EQ(entries[2].data, std::string("al\0ce", 5));
    // Each property set through setProperty here carries flag 0.
    for (const BlobEntry& entry : entries)
        EXPECT_EQ(entry.flags, 0);
    jixlib_kymFreeBuffer(blob);

    addItem("++Users", "bare");
    ASSERT_EQ(jixlib_kymEnumerateBlob("++Users", "bare", &blob, &length), JIXLIB_KYM_OK);
    // An item without properties gives the 4-byte header alone, and the walk ends at once.
    EXPECT_EQ(length, 4);
    EXPECT_TRUE(blobEntries(blob, &last).empty());
    EXPECT_EQ(last, JIXLIB_KYM_END);
    jixlib_kymFreeBuffer(blob);

    // A missing item gives NOT_FOUND.
    EXPECT_EQ(jixlib_kymEnumerateBlob("++Users", "nobody", &blob, &length), JIXLIB_KYM_NOT_FOUND);
}

TEST_F(HostKymDatabaseTest, ABlobLargerThanSixteenBitsIsRefused)
{
    addItem("++Users", "big");
    // One 40000-byte property makes 4 + (1 + 4 + 40000) = 40009 bytes, within 16 bits.
    setProperty("++Users", "big", "a", std::string(40000, 'a'));
    void* blob = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(jixlib_kymEnumerateBlob("++Users", "big", &blob, &length), JIXLIB_KYM_OK);
    jixlib_kymFreeBuffer(blob);
    // A second property of 25600 bytes adds 1 + 4 + 25600 = 25605, for 65614 in all. That is over
    // 65535, so the view is refused and blob stays null.
    setProperty("++Users", "big", "b", std::string(25600, 'b'));
    blob = nullptr;
    EXPECT_EQ(jixlib_kymEnumerateBlob("++Users", "big", &blob, &length), JIXLIB_KYM_TOO_LARGE);
    EXPECT_EQ(blob, nullptr);
}

TEST_F(HostKymDatabaseTest, ABlobWalkRefusesForeignBuffersAndCursors)
{
    addItem("++Users", "alice");
    setProperty("++Users", "alice", "P", "v");
    void* blob = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(jixlib_kymEnumerateBlob("++Users", "alice", &blob, &length), JIXLIB_KYM_OK);
    const char* name;
    uint8_t flags;
    const uint8_t* data;
    uint16_t size;
    // Cursor 1 lies inside the 4-byte header and length + 1 lies past the end, so both are
    // refused.
    for (uint16_t cursor : {uint16_t(1), uint16_t(length + 1)})
        EXPECT_EQ(jixlib_dbBlobGetData(&name, &flags, &data, &size, blob, &cursor), JIXLIB_KYM_INVALID_ARGUMENT)
            << cursor;
    jixlib_kymFreeBuffer(blob);
    // A buffer that jixlib_kymEnumerateBlob did not return is refused as well.
    const char notABlob[8] = "abcdefg";
    uint16_t cursor = 0;
    EXPECT_EQ(jixlib_dbBlobGetData(&name, &flags, &data, &size, notABlob, &cursor), JIXLIB_KYM_INVALID_ARGUMENT);
    // The test runs a call that frees a null pointer and expects it to return.
    jixlib_kymFreeBuffer(nullptr);
}

// Inside a request the host keeps the item that it read last: every change,
// whether or not it touches that item, must be seen by the next read.
TEST_F(HostKymDatabaseTest, InsideARequestEachReadSeesEveryChangeBeforeIt)
{
    // Each step applies a change, names the item to read, and gives the view expected after it.
    // After the rename, bob must carry alice's P and Q and alice must be gone.
    const struct {
        const char* change;
        std::function<void()> apply;
        const char* item;
        const char* expected;
    } steps[] = {
        {"nothing yet", [] {}, "alice", "absent"},
        {"add alice", [] { addItem("Users", "alice"); }, "alice", "P=<missing> blob:"},
        {"set P", [] { setProperty("Users", "alice", "P", "1"); }, "alice", "P=1 blob: P"},
        {"set P again", [] { setProperty("Users", "alice", "P", "2"); }, "alice", "P=2 blob: P"},
        {"set Q", [] { setProperty("Users", "alice", "Q", ""); }, "alice", "P=2 blob: P Q"},
        {"add alice once more (refused)", [] { jixlib_kymAdd("Users", "alice", nullptr, nullptr); }, "alice",
         "P=2 blob: P Q"},
        {"add bob", [] { addItem("Users", "bob"); }, "bob", "P=<missing> blob:"},
        {"rename alice to bob", [] { jixlib_kymRename("Users", "alice", nullptr, "bob"); }, "bob", "P=2 blob: P Q"},
        {"(alice after the rename)", [] {}, "alice", "absent"},
        {"delete bob", [] { jixlib_kymDelete("Users", "bob", nullptr, nullptr); }, "bob", "absent"},
        {"add bob again", [] { addItem("Users", "bob"); }, "bob", "P=<missing> blob:"},
        {"seed P of bob",
         [this] {
             // Loading a seed inside the request is a change as well, and the next read must see
             // it.
             std::string error;
             EXPECT_TRUE(jixhostLoadSeed(tempFile("prop Users bob P string seeded\n").c_str(), &error)) << error;
         },
         "bob", "P=seeded blob: P"},
    };
    // All steps run inside one request, opened here and committed after the last step.
    ASSERT_TRUE(jixhostBeginChanges());
    for (const auto& step : steps) {
        step.apply();
        // The first read fetches the item, the second is answered from what
        // the host kept of it.
        EXPECT_EQ(readerView(step.item), step.expected) << "after: " << step.change;
        EXPECT_EQ(readerView(step.item), step.expected) << "after: " << step.change << " (read again)";
    }
    ASSERT_TRUE(jixhostCommitChanges());

    // A change between two requests is seen by the next one, as is one made
    // outside any request.
    ASSERT_TRUE(jixhostBeginReading());
    EXPECT_EQ(readerView("bob"), "P=seeded blob: P");
    ASSERT_TRUE(jixhostCommitChanges());
    setProperty("Users", "bob", "P", "outside");
    EXPECT_EQ(readerView("bob"), "P=outside blob: P");
    ASSERT_TRUE(jixhostBeginReading());
    EXPECT_EQ(readerView("bob"), "P=outside blob: P");
    ASSERT_TRUE(jixhostCommitChanges());
}

TEST_F(HostKymDatabaseTest, CacheNotificationsAreKeptInOrder)
{
    const char newName[] = "bob";
    const char value[] = "v";
    // The five calls use SET, ADD, RENAME, DELETE and an operation number without a name. The
    // record keeps all of them in call order, the unknown operation included.
    jixlib_dbCacheProcessChangedItem("Users", "abc", "P", value, JIXLIB_KYM_CHANGE_SET);
    jixlib_dbCacheProcessChangedItem("Users", "abc", nullptr, nullptr, JIXLIB_KYM_CHANGE_ADD);
    jixlib_dbCacheProcessChangedItem("Users", "abc", nullptr, newName, JIXLIB_KYM_CHANGE_RENAME);
    jixlib_dbCacheProcessChangedItem("Users", "bob", nullptr, nullptr, JIXLIB_KYM_CHANGE_DELETE);
    jixlib_dbCacheProcessChangedItem("Users", "bob", "", nullptr, 9);

    std::vector<jixhostCacheNotification> seen = jixhostCacheNotifications();
    ASSERT_EQ(seen.size(), 5u);
    // The expected table gives SET as 0, ADD 1, DELETE 2 and RENAME 3. A null property gives
    // hasProperty false, while an empty one gives true.
    const struct {
        int32_t operation;
        const char* item;
        bool hasProperty;
        const char* property;
        const void* value;
        const char* newName;
    } expected[] = {
        {0, "abc", true, "P", value, ""},   {1, "abc", false, "", nullptr, ""},
        {3, "abc", false, "", newName, "bob"}, {2, "bob", false, "", nullptr, ""},
        {9, "bob", true, "", nullptr, ""},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].operation, expected[i].operation) << i;
        EXPECT_EQ(seen[i].database, "Users") << i;
        EXPECT_EQ(seen[i].item, expected[i].item) << i;
        EXPECT_EQ(seen[i].hasProperty, expected[i].hasProperty) << i;
        EXPECT_EQ(seen[i].property, expected[i].property) << i;
        // value is compared as the pointer passed in, and newName holds text only for the rename.
        EXPECT_EQ(seen[i].value, expected[i].value) << i;
        EXPECT_EQ(seen[i].newName, expected[i].newName) << i;
    }
    // jixhostResetTesting clears the record of notifications.
    jixhostResetTesting();
    EXPECT_TRUE(jixhostCacheNotifications().empty());
}

class HostClientSearchTest : public HostDatabaseTest {
protected:
    void SetUp() override
    {
        HostDatabaseTest::SetUp();
        addClient("nas-a", "\x0A\x00\x00\x01", 4);   // 10.0.0.1 .. 10.0.0.4
        addClient("nas-b", "\x0A\x00\x00\x10", 0);   // 10.0.0.16
        addClient("nas-c", "\x0A\x00\x00\x20", 1);   // 10.0.0.32
        addClient("v6-only", "\x00\x00\x00\x00", 8); // no IPv4 address
        // "<ANY>" has no IP-Address property. The item in Other lies outside the client table
        // until Other is named as the table.
        addItem("Clients", "<ANY>");
        addItem("Other", "elsewhere");
        setProperty("Other", "elsewhere", "IP-Address", std::string("\x0A\x00\x00\x40", 4));
    }

    // The address is stored as four bytes in the order written, and Range as the count's own four
    // bytes in host byte order. A range of 0 stores no Range property.
    void addClient(const char* name, const char* address, uint32_t range)
    {
        addItem("Clients", name);
        setProperty("Clients", name, "IP-Address", std::string(address, 4));
        if (range)
            setProperty("Clients", name, "Range", std::string(reinterpret_cast<const char*>(&range), 4));
    }
};

TEST_F(HostClientSearchTest, AnAddressConflictsOnlyWithAnotherClientsAddress)
{
    const struct {
        uint32_t address;
        const char* except;
        int32_t conflict;
    } rows[] = {
        {0x0A000001, nullptr, 1}, {0x0A000010, nullptr, 1}, {0x0A000002, nullptr, 0},
        {0x0A000001, "nas-a", 0}, {0x0A000001, "nas-b", 1}, {0x0A000040, nullptr, 0},
        {0, nullptr, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(jixlib_dbFindIPAddressConflict(static_cast<int32_t>(row.address), row.except), row.conflict)
            << std::hex << row.address << " except " << (row.except ? row.except : "none");
}

TEST_F(HostClientSearchTest, ABlockOverlapsTheBlocksOfOtherClients)
{
    // A block runs from start over count addresses and overlaps when it shares one with a client's
    // block of IP-Address plus Range. 0x09FFFF00 + 256 ends at 0x09FFFFFF, one short of nas-a.
    const struct {
        uint32_t start;
        int32_t count;
        const char* except;
        int32_t overlap;
    } rows[] = {
        {0x0A000005, 11, nullptr, 0},  // 10.0.0.5 .. 10.0.0.15
        {0x0A000005, 12, nullptr, 1},  // reaches nas-b
        {0x0A000004, 2, nullptr, 1},   // the last address of nas-a
        {0x09FFFFFF, 3, nullptr, 1},   // the first address of nas-a
        {0x09FFFF00, 256, nullptr, 0}, // ends just before nas-a
        {0x0A000001, 4, "nas-a", 0},
        {0x0A000020, 1, nullptr, 1},
        {0x0A000021, 100, "nas-c", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(jixlib_dbFindRangeOverlap(static_cast<int32_t>(row.start), row.count, row.except), row.overlap)
            << std::hex << row.start << " + " << std::dec << row.count;
}

TEST_F(HostClientSearchTest, SearchesAreRecordedAndFailClosed)
{
    // The except name "a&b" is recorded as given.
    jixlib_dbFindIPAddressConflict(0x0A000002, "a&b");
    jixlib_dbFindRangeOverlap(0x0A000002, 3, nullptr);
    std::vector<jixhostClientSearch> searches = jixhostClientSearches();
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_FALSE(searches[0].overlap);
    EXPECT_EQ(searches[0].address, 0x0A000002u);
    EXPECT_TRUE(searches[0].hasExceptItem);
    EXPECT_EQ(searches[0].exceptItem, "a&b");
    EXPECT_TRUE(searches[1].overlap);
    EXPECT_EQ(searches[1].count, 3);
    EXPECT_FALSE(searches[1].hasExceptItem);

    jixhostFailCall(jixhostCall::dbFindIPAddressConflict, 0, 1);
    // A switched search fails closed, reporting a conflict, 1, where the answer would be 0. The
    // next call answers normally again.
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000002, nullptr), 1);
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000002, nullptr), 0);

    // Without a database the host cannot rule a conflict out.
    jixhostCloseDatabase();
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000002, nullptr), 1);
    EXPECT_EQ(jixlib_dbFindRangeOverlap(0x0A000002, 2, nullptr), 1);
}

TEST_F(HostClientSearchTest, TheClientTableCanBeNamed)
{
    // With Other named as client table along with its property names, only its item is searched.
    // Its address now conflicts, and nas-a's no longer does.
    jixhostSetClientTable("Other", "IP-Address", "Range");
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000040, nullptr), 1);
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000001, nullptr), 0);
}

// Seed tests need nothing beyond the database fixture.
class HostSeedTest : public HostDatabaseTest {};

TEST_F(HostSeedTest, TheExampleSeedLoads)
{
    std::string error;
    ASSERT_TRUE(jixhostLoadSeed(sourcePath("platform/host/data/example-kym.txt").c_str(), &error)) << error;
    // uint32 values are stored in host byte order, so the expected port bytes are taken from a
    // uint32_t.
    uint32_t port = 8080;
    EXPECT_EQ(property("Policy", "CRL-Web-Proxy-Settings", "CRL-HTTP-Port"),
              std::string(reinterpret_cast<const char*>(&port), 4));
    // The proxy text is stored with a trailing NUL.
    EXPECT_EQ(property("Policy", "CRL-Web-Proxy-Settings", "CRL-HTTP-Proxy"), std::string("proxy.example.net\0", 18));
    EXPECT_EQ(property("Messages", "Lists-Mismatch-Msg", "Message-Text"),
              "Access denied:\r\ncheck list mismatch.\r\n");
    EXPECT_EQ(property("Clients", "nas-1", "IP-Address"), std::string("\xC0\x00\x02\x0A", 4));
    EXPECT_TRUE(exists("Policy", "Auth-Info-New"));
    // The conflict search finds the seeded client address, so seeded clients join the client
    // table.
    EXPECT_EQ(jixlib_dbFindIPAddressConflict(static_cast<int32_t>(0xC000020A), nullptr), 1);
}

TEST_F(HostSeedTest, EveryValueTypeIsEncoded)
{
    // Statements take the forms item DB ITEM and prop DB ITEM PROPERTY TYPE VALUE. A prop line
    // also creates its item, as "with blank" and x show.
    std::string path = tempFile("# comment\n"
                                "\n"
                                "item Db only-item\n"
                                "prop Db \"with blank\" s string \"a b\\\"\\\\\\r\\n\\t\\x01\"\n"
                                "prop Db x z stringz abc\n"
                                "prop Db x u32 uint32 4294967295\n"
                                "prop Db x i32 int32 -5\n"
                                "prop Db x u16 uint16 65535\n"
                                "prop Db x ip ipaddr 10.1.2.3\n"
                                "prop Db x hex hex \"0a0b0c0d 0e\"\n"
                                "prop Db x empty string \"\"\r\n");
    std::string error;
    ASSERT_TRUE(jixhostLoadSeed(path.c_str(), &error)) << error;
    EXPECT_TRUE(exists("Db", "only-item"));
    EXPECT_EQ(property("Db", "with blank", "s"), "a b\"\\\r\n\t\x01");
    // stringz adds a NUL to the text: four bytes for "abc".
    EXPECT_EQ(property("Db", "x", "z"), std::string("abc\0", 4));
    EXPECT_EQ(property("Db", "x", "u32"), "\xFF\xFF\xFF\xFF");
    int32_t minusFive = -5;
    // int32 is stored in host byte order, so it is compared with the bytes of -5.
    EXPECT_EQ(property("Db", "x", "i32"), std::string(reinterpret_cast<const char*>(&minusFive), 4));
    EXPECT_EQ(property("Db", "x", "u16"), "\xFF\xFF");
    // ipaddr stores the four parts from first to last.
    EXPECT_EQ(property("Db", "x", "ip"), "\x0A\x01\x02\x03");
    // The blank between hex groups is skipped.
    EXPECT_EQ(property("Db", "x", "hex"), "\x0A\x0B\x0C\x0D\x0E");
    EXPECT_EQ(property("Db", "x", "empty"), "");
}

TEST_F(HostSeedTest, ABadLineNamesItselfAndNothingIsStored)
{
    // Each row pairs a bad statement with the start of its message. uint16 65536 and int32
    // 2147483648 are one past their ranges, and an item name holding a NUL byte is refused as
    // invalid.
    const struct {
        const char* line;
        const char* problem;
    } rows[] = {
        {"prop Db x p uint32 -1", "not an unsigned 32-bit number"},
        {"prop Db x p uint16 65536", "not an unsigned 16-bit number"},
        {"prop Db x p int32 2147483648", "not a signed 32-bit number"},
        {"prop Db x p ipaddr 10.1.2", "not an IPv4 address"},
        {"prop Db x p hex 0g", "not hexadecimal"},
        {"prop Db x p float 1.5", "unknown value type float"},
        {"prop Db x p string", "expected"},
        {"drop Db x", "expected"},
        {"item Db \"\"", "empty or invalid"},
        {"item Db \"a\\x00b\"", "empty or invalid"},
        {"item Db \"open", "unterminated quoted token"},
        {"item Db \"a\"b", "text directly after a quoted token"},
        {"item Db \"\\q\"", "unknown escape"},
    };
    for (const auto& row : rows) {
        std::string path = tempFile(std::string("item Db first\n") + row.line + "\n");
        std::string error;
        EXPECT_FALSE(jixhostLoadSeed(path.c_str(), &error)) << row.line;
        EXPECT_NE(error.find(path + ":2: " + row.problem), std::string::npos) << error;
        EXPECT_FALSE(exists("Db", "first")) << row.line;
    }
    std::string error;
    EXPECT_FALSE(jixhostLoadSeed("/nonexistent/seed.txt", &error));
    // A file that cannot be opened gives "cannot open" followed by its path.
    EXPECT_NE(error.find("cannot open /nonexistent/seed.txt"), std::string::npos) << error;
}

TEST_F(HostKymDatabaseTest, WithoutADatabaseEveryCallSaysSo)
{
    // After the database is closed, every call answers NO_DATABASE and a seed cannot be loaded.
    jixhostCloseDatabase();
    char buffer[8];
    uint16_t length = sizeof buffer;
    uint16_t flag = 0;
    void* blob = nullptr;
    EXPECT_EQ(jixlib_kymAdd("Users", "a", nullptr, nullptr), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymDelete("Users", "a", nullptr, nullptr), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymRename("Users", "a", nullptr, "b"), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymExists("Users", "a", nullptr, nullptr, &flag), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymGetPropertyRaw("Users", "a", "P", buffer, &length), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "a", "P", "x", 1), JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, buffer, &length, &flag),
              JIXLIB_KYM_NO_DATABASE);
    EXPECT_EQ(jixlib_kymEnumerateBlob("Users", "a", &blob, &length), JIXLIB_KYM_NO_DATABASE);
    std::string error;
    EXPECT_FALSE(jixhostLoadSeed(sourcePath("platform/host/data/example-kym.txt").c_str(), &error));
}

TEST_F(HostKymDatabaseTest, AFileDatabaseKeepsItsItems)
{
    std::string path = tempFile("");
    std::string error;
    // Items added now go to the file.
    ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
    addItem("Users", "alice");
    setProperty("Users", "alice", "P", "kept");
    // A null path opens an empty database in memory in place of the file.
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error));
    EXPECT_FALSE(exists("Users", "alice"));
    ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
    EXPECT_EQ(property("Users", "alice", "P"), "kept");

    // A failed open leaves no database open, so the next add gives NO_DATABASE.
    EXPECT_FALSE(jixhostOpenDatabase("/nonexistent/dir/kym.db", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(jixlib_kymAdd("Users", "a", nullptr, nullptr), JIXLIB_KYM_NO_DATABASE);
}

TEST_F(HostKymDatabaseTest, ANewDatabaseHoldsTheServersFixedRecords)
{
    const struct {
        const char* database;
        const char* item;
    } rows[] = {
        {"Policy", "CRL-Web-Proxy-Settings"}, {"Policy", "Log-Info"},
        {"Policy", "Tunnel-Info"},            {"Policy", "Auth-Info-New"},
        {"Messages", "Unknown-User-Msg"},     {"Messages", "Lists-Mismatch-Msg"},
        {"Messages", "Invalid-List-Msg"},     {"Messages", "Default-Reject-Msg"},
    };
    const std::string path = tempFile("");
    std::string error;
    // A database in memory and one made in an empty file both start with the fixed records, which
    // can be set and deleted.
    for (const char* opened : {"in memory", "a new file"}) {
        ASSERT_TRUE(jixhostOpenDatabase(opened == std::string("in memory") ? nullptr : path.c_str(), &error)) << error;
        for (const auto& row : rows) {
            EXPECT_TRUE(exists(row.database, row.item)) << opened << ": " << row.database << " " << row.item;
            // The settings they hold can be changed, as the providers do.
            EXPECT_EQ(jixlib_kymSetPropertyRaw(row.database, row.item, "P", "v", 1), JIXLIB_KYM_OK)
                << opened << ": " << row.database << " " << row.item;
            EXPECT_EQ(jixlib_kymDelete(row.database, row.item, nullptr, nullptr), JIXLIB_KYM_OK);
        }
    }
    // A database made before is opened as it is.
    ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
    // Only a new database gets the fixed records, so those deleted in the file's pass do not come
    // back.
    for (const auto& row : rows)
        EXPECT_FALSE(exists(row.database, row.item)) << row.database << " " << row.item;
}

TEST_F(HostKymDatabaseTest, ARequestsChangesAreKeptOnlyWhenCommitted)
{
    std::string path = tempFile("");
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
    // A commit without a request is refused, as is a second begin while a request is open.
    EXPECT_FALSE(jixhostCommitChanges(&error));
    ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
    EXPECT_FALSE(jixhostBeginChanges());
    addItem("Users", "kept");
    setProperty("Users", "kept", "P", "v");
    // A refused change inside the request leaves the others standing.
    EXPECT_EQ(jixlib_kymRename("Users", "none", nullptr, "x"), JIXLIB_KYM_NOT_FOUND);
    EXPECT_EQ(jixlib_kymRename("Users", "kept", nullptr, "kept2"), JIXLIB_KYM_OK);
    ASSERT_TRUE(jixhostCommitChanges(&error)) << error;
    ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
    addItem("Users", "dropped");
    // Reopening the file while a request is open drops that request's changes: "dropped" is gone,
    // while the committed rename to kept2 with its P stands.
    ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
    EXPECT_EQ(property("Users", "kept2", "P"), "v");
    EXPECT_FALSE(exists("Users", "dropped"));
    jixhostCloseDatabase();
    // Without a database, no request can begin.
    EXPECT_FALSE(jixhostBeginChanges(&error));
}

TEST_F(HostKymDatabaseTest, ARequestWhoseTransactionTheDatabaseDroppedIsStoppedWhole)
{
    // Values and names that need pages of their own, which a database held
    // to its size cannot have.
    static const std::string large(60000, 'x');
    // Each run starts from a new file holding a, whose P is "before", and b. It takes the readers'
    // image, then holds the database to one page.
    const struct {
        const char* change;
        std::function<uint16_t()> apply;
    } rows[] = {
        {"a large value",
         [] { return jixlib_kymSetPropertyRaw("Users", "b", "P", large.data(), static_cast<uint16_t>(large.size())); }},
        {"an item of a large name", [] { return jixlib_kymAdd("Users", large.c_str(), nullptr, nullptr); }},
        {"a rename to a large name", [] { return jixlib_kymRename("Users", "b", nullptr, large.c_str()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        const std::string path = tempFile("");
        std::string error;
        ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
        addItem("Users", "a");
        setProperty("Users", "a", "P", "before");
        addItem("Users", "b");
        const std::string before = usersImage();
        ASSERT_TRUE(jixhostLimitDatabasePages(1, &error)) << error;

        ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
        // The small change goes through first. The large one then fails and stops the request, so
        // "during" is later gone too.
        ASSERT_EQ(jixlib_kymSetPropertyRaw("Users", "a", "P", "during", 6), JIXLIB_KYM_OK);
        EXPECT_EQ(row.apply(), JIXLIB_KYM_FAILED);
        // Nothing of the request runs any more: each statement would be a
        // transaction of its own, kept whatever became of the request.
        char buffer[64];
        uint16_t length = sizeof buffer;
        uint16_t flag = 0;
        void* blob = nullptr;
        EXPECT_EQ(jixlib_kymAdd("Users", "c", nullptr, nullptr), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "a", "P", "after", 5), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymRename("Users", "a", nullptr, "d"), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymDelete("Users", "b", nullptr, nullptr), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymExists("Users", "a", nullptr, nullptr, &flag), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymGetPropertyRaw("Users", "a", "P", buffer, &length), JIXLIB_KYM_FAILED);
        length = sizeof buffer;
        EXPECT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, buffer, &length, &flag), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymEnumerateBlob("Users", "a", &blob, &length), JIXLIB_KYM_FAILED);
        // The conflict search fails closed here as well and reports 1.
        EXPECT_EQ(jixlib_dbFindIPAddressConflict(0x0A000001, nullptr), 1);
        EXPECT_FALSE(jixhostLoadSeed(tempFile("item Users e\n").c_str(), &error));
        EXPECT_FALSE(jixhostCommitChanges(&error));
        // The commit's message starts with "the database ", 13 characters.
        EXPECT_EQ(error.compare(0, 13, "the database "), 0) << error;

        // The next request runs as usual, and the database is as before.
        ASSERT_TRUE(jixhostOpenDatabase(path.c_str(), &error)) << error;
        // After reopening, the image equals the one taken before the request, so a's P reads
        // "before", not "during".
        EXPECT_EQ(usersImage(), before);
        ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
        EXPECT_EQ(jixlib_kymAdd("Users", "c", nullptr, nullptr), JIXLIB_KYM_OK);
        EXPECT_TRUE(jixhostCommitChanges(&error)) << error;
    }
}

TEST_F(HostKymDatabaseTest, TheRecordOfNotificationsCanBeSwitchedOff)
{
    // While recording is off, the notification for abc is not kept; once it is back on, def is
    // kept.
    jixhostKeepCacheNotifications(false);
    jixlib_dbCacheProcessChangedItem("Users", "abc", nullptr, nullptr, JIXLIB_KYM_CHANGE_ADD);
    jixhostKeepCacheNotifications(true);
    jixlib_dbCacheProcessChangedItem("Users", "def", nullptr, nullptr, JIXLIB_KYM_CHANGE_ADD);
    const std::vector<jixhostCacheNotification> seen = jixhostCacheNotifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].item, "def");
}

TEST_F(HostKymDatabaseTest, ASwitchedCallFailsWithoutAChange)
{
    addItem("Users", "alice");
    // The numbers 1, 1 let the first call through and fail only the second. The failed set keeps
    // the value "1", and the count of 3 includes the failed call.
    jixhostFailCall(jixhostCall::kymSetPropertyRaw, 1, 1);
    EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "alice", "P", "1", 1), JIXLIB_KYM_OK);
    EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "alice", "P", "2", 1), JIXLIB_KYM_FAILED);
    EXPECT_EQ(property("Users", "alice", "P"), "1");
    EXPECT_EQ(jixlib_kymSetPropertyRaw("Users", "alice", "P", "3", 1), JIXLIB_KYM_OK);
    EXPECT_EQ(jixhostCallCount(jixhostCall::kymSetPropertyRaw), 3u);

    // Given no counts, these calls fail every time: nothing is renamed or deleted, and no
    // notification is recorded.
    jixhostFailCall(jixhostCall::kymRename);
    jixhostFailCall(jixhostCall::kymDelete);
    jixhostFailCall(jixhostCall::dbCacheProcessChangedItem);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(jixlib_kymRename("Users", "alice", nullptr, "bob"), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_kymDelete("Users", "alice", nullptr, nullptr), JIXLIB_KYM_FAILED);
        EXPECT_EQ(jixlib_dbCacheProcessChangedItem("Users", "alice", nullptr, nullptr, 2), JIXLIB_KYM_FAILED);
    }
    EXPECT_EQ(enumerateAll("Users", 65535), Keys{"alice"});
    EXPECT_TRUE(jixhostCacheNotifications().empty());

    jixhostFailCall(jixhostCall::kymEnumerate, 0, 1);
    char buffer[16];
    uint16_t length = sizeof buffer;
    uint16_t more = 1;
    EXPECT_EQ(jixlib_kymEnumerate("Users", nullptr, nullptr, nullptr, buffer, &length, &more), JIXLIB_KYM_FAILED);
    // A failed enumerate leaves length and more as they went in.
    EXPECT_EQ(length, sizeof buffer);
    EXPECT_EQ(more, 1);

    // jixhostResetTesting clears the switches and the counts, so the rename succeeds and is
    // counted once.
    jixhostResetTesting();
    EXPECT_EQ(jixlib_kymRename("Users", "alice", nullptr, "bob"), JIXLIB_KYM_OK);
    EXPECT_EQ(jixhostCallCount(jixhostCall::kymRename), 1u);
}

} // namespace
