// The host stand-in's dictionaries: the master dictionary file, lookups of
// attributes and named values, the attribute list, the usage mask and the
// refusals of malformed dictionary files.
#include "host/hostFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// SetUp fails unless loading the dictionary file under jixhostMasterDictionaryName registers a
// dictionary that dictFindDict finds as dictiona.dcm; master_ keeps that record for the lookups.
class HostDictionaryTest : public HostDatabaseTest {
protected:
    void SetUp() override
    {
        HostDatabaseTest::SetUp();
        std::string error;
        ASSERT_TRUE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(),
                                          jixhostMasterDictionaryName, &error))
            << error;
        master_ = jixlib_dictFindDict("dictiona.dcm");
        ASSERT_NE(master_, nullptr);
    }

    // Looks names up in the master dictionary only.
    DICT_ATTR_S* attribute(const char* name) { return jixlib_dict2GetAttrByName(master_, name); }

    // Lists an attribute's named values as name=number, e.g. "PPP=1", in the order the lookup call
    // fills them.
    std::vector<std::string> valueNames(const char* name)
    {
        DICT_ATTR_S* found = attribute(name);
        int32_t count = jixlib_dict2GetNumValuesByNam(master_, found);
        // The array has one spare null slot beyond the count passed to the call.
        std::vector<DICT_VALUE_S*> values(static_cast<size_t>(count) + 1, nullptr);
        // The call answers how many slots it filled, which must match the count asked for just
        // before.
        EXPECT_EQ(jixlib_dict2GetAllValuesByNam(master_, found, values.data(), count), count);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i)
            names.push_back(values[static_cast<size_t>(i)]->name + std::string("=") +
                            std::to_string(values[static_cast<size_t>(i)]->number));
        return names;
    }

    DICT_S* master_ = nullptr;
};

// Each row fixes an attribute's type, number, usage bits, listed flag and whether it is a
// constant; State has no usage bits and is not listed.
TEST_F(HostDictionaryTest, AttributesAreFoundByTheirExactName)
{
    const struct {
        const char* name;
        uint16_t type;
        uint32_t number;
        uint32_t usage;
        int32_t listed;
        bool constant;
    } rows[] = {
        {"User-Name", JIXLIB_DICT_TYPE_STRING, 1, JIXLIB_DICT_USAGE_CHECK, 1, false},
        {"NAS-IP-Address", JIXLIB_DICT_TYPE_IPADDRESS, 4, JIXLIB_DICT_USAGE_CHECK | JIXLIB_DICT_USAGE_MULTI_CHECK, 1,
         false},
        {"Service-Type", JIXLIB_DICT_TYPE_INT4, 6, JIXLIB_DICT_USAGE_CHECK | JIXLIB_DICT_USAGE_REPLY, 1, false},
        {"Framed-IP-Address", JIXLIB_DICT_TYPE_IPADDRESSPOOL, 8, JIXLIB_DICT_USAGE_REPLY, 1, false},
        {"Reply-Message", JIXLIB_DICT_TYPE_STRING, 18,
         JIXLIB_DICT_USAGE_REPLY | JIXLIB_DICT_USAGE_MULTI_REPLY | JIXLIB_DICT_USAGE_ORDERABLE, 1, false},
        {"Class", JIXLIB_DICT_TYPE_HEXADECIMAL, 25, JIXLIB_DICT_USAGE_REPLY | JIXLIB_DICT_USAGE_MULTI_REPLY, 1, false},
        {"State", JIXLIB_DICT_TYPE_HEXADECIMAL, 24, 0, 0, false},
        {"Tunnel-Server-Endpoint", JIXLIB_DICT_TYPE_STRING, 67,
         JIXLIB_DICT_USAGE_TUNNEL | JIXLIB_DICT_USAGE_MULTI_TUNNEL, 1, false},
        {"Prompt", JIXLIB_DICT_TYPE_INT1, 76, JIXLIB_DICT_USAGE_REPLY, 1, false},
        {"Framed-Interface-Id", JIXLIB_DICT_TYPE_IPV6INTERFACE, 96, JIXLIB_DICT_USAGE_REPLY, 1, false},
        {"Framed-IPv6-Prefix", JIXLIB_DICT_TYPE_IPV6PREFIX, 97,
         JIXLIB_DICT_USAGE_REPLY | JIXLIB_DICT_USAGE_MULTI_REPLY | JIXLIB_DICT_USAGE_ORDERABLE, 1, false},
        {"Expiration", JIXLIB_DICT_TYPE_TIME, 1001, JIXLIB_DICT_USAGE_CHECK, 1, false},
        {"Deny-Access", JIXLIB_DICT_TYPE_CONSTANT, 1003, JIXLIB_DICT_USAGE_CHECK, 1, true},
    };
    for (const auto& row : rows) {
        DICT_ATTR_S* found = attribute(row.name);
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_STREQ(found->name, row.name);
        EXPECT_EQ(found->type, row.type) << row.name;
        EXPECT_EQ(found->number, row.number) << row.name;
        EXPECT_EQ(found->usage, row.usage) << row.name;
        EXPECT_EQ(found->listed, row.listed) << row.name;
        // A constant attribute is told by a negative constant field; for every other row the field
        // must be zero or more.
        EXPECT_EQ(found->constant < 0, row.constant) << row.name;
    }
    // Names match exactly and case-sensitively: the lowercase form, an unknown name and the empty
    // name find nothing, as does a null dictionary.
    EXPECT_EQ(attribute("user-name"), nullptr);
    EXPECT_EQ(attribute("No-Such-Attribute"), nullptr);
    EXPECT_EQ(attribute(""), nullptr);
    EXPECT_EQ(jixlib_dict2GetAttrByName(nullptr, "User-Name"), nullptr);
    // Only the dictionary loaded in SetUp is registered, so any other file name finds nothing.
    EXPECT_EQ(jixlib_dictFindDict("other.dcm"), nullptr);
}

TEST_F(HostDictionaryTest, NamedValuesComeInFileOrder)
{
    // Values come in the order of the dictionary file, not sorted by name or by number.
    EXPECT_EQ(valueNames("Framed-Protocol"), (std::vector<std::string>{"PPP=1", "SLIP=2", "ARAP=3", "Gandalf-SLML=4",
                                                                        "Xylogics-IPX-SLIP=5",
                                                                        "X.75-Synchronous=6"}));
    // Service-Type has 11 named values, the array size SwitchedLookupsFindNothing uses; an
    // attribute without named values counts 0.
    EXPECT_EQ(jixlib_dict2GetNumValuesByNam(master_, attribute("Service-Type")), 11);
    EXPECT_EQ(jixlib_dict2GetNumValuesByNam(master_, attribute("User-Name")), 0);

    // A shorter array takes the first values only.
    DICT_VALUE_S* two[3] = {};
    EXPECT_EQ(jixlib_dict2GetAllValuesByNam(master_, attribute("Service-Type"), two, 2), 2);
    // The second value of Service-Type is Framed-User, the same value the next test finds by name
    // with number 2.
    EXPECT_STREQ(two[1]->name, "Framed-User");
    EXPECT_EQ(two[2], nullptr);
}

TEST_F(HostDictionaryTest, NamedValuesAreFoundByNumberAndByName)
{
    DICT_ATTR_S* portType = attribute("NAS-Port-Type");
    DICT_VALUE_S* byNumber = jixlib_dict2GetValueByNamNum(master_, portType, 15);
    ASSERT_NE(byNumber, nullptr);
    // Expects the text Ethernet to start 64 bytes into the value record, so this line also fixes
    // where that text sits in DICT_VALUE_S.
    EXPECT_STREQ(reinterpret_cast<const char*>(byNumber) + 64, "Ethernet");
    // A value record carries the name of the attribute it belongs to.
    EXPECT_STREQ(byNumber->attributeName, "NAS-Port-Type");
    // A number with no named value gives null.
    EXPECT_EQ(jixlib_dict2GetValueByNamNum(master_, portType, 99), nullptr);

    DICT_VALUE_S* byName = jixlib_dict2GetValueByNamNam(master_, attribute("Service-Type"), "Framed-User");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->number, 2u);
    // Value names match exactly too: another case or an empty name finds nothing, and so does a
    // null attribute.
    EXPECT_EQ(jixlib_dict2GetValueByNamNam(master_, attribute("Service-Type"), "framed-user"), nullptr);
    EXPECT_EQ(jixlib_dict2GetValueByNamNam(master_, attribute("Service-Type"), ""), nullptr);
    EXPECT_EQ(jixlib_dict2GetValueByNamNam(master_, nullptr, "Framed-User"), nullptr);

    // Zero is an ordinary value number: Prompt's value 0 is found, named No-Echo.
    DICT_VALUE_S* prompt = jixlib_dict2GetValueByNamNum(master_, attribute("Prompt"), 0);
    ASSERT_NE(prompt, nullptr);
    EXPECT_STREQ(prompt->name, "No-Echo");
}

TEST_F(HostDictionaryTest, TheAttributeListRunsInFileOrder)
{
    ASSERT_NE(master_->firstAttribute, nullptr);
    EXPECT_STREQ(master_->fileName, "dictiona.dcm");
    std::vector<std::string> names;
    for (DICT_ATTR_S* at = master_->firstAttribute; at; at = at->next)
        names.push_back(at->name);
    // attributeCount must equal the number of records reached through next, so the list and the
    // count cannot drift apart.
    EXPECT_EQ(names.size(), master_->attributeCount);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "User-Name");
    EXPECT_EQ(names[1], "User-Password");
    EXPECT_EQ(names[3], "NAS-IP-Address");
    EXPECT_EQ(names.back(), "Deny-Access");
    // The last attribute in the file ends the list with a null next.
    EXPECT_EQ(jixlib_dict2GetAttrByName(master_, "Deny-Access")->next, nullptr);
}

TEST_F(HostDictionaryTest, TheUsageMaskCountsItsChanges)
{
    // Indexes run from 0 to attributeCount - 1, so last + 1 is the first index past the dictionary
    // and must answer 0.
    const uint32_t last = master_->attributeCount - 1;
    EXPECT_EQ(jixlib_dictMasterMaskGetVersion(), 0u);
    EXPECT_NE(jixlib_dictMasterMaskUsedAttr(0), 0);
    EXPECT_NE(jixlib_dictMasterMaskUsedAttr(last), 0);
    EXPECT_EQ(jixlib_dictMasterMaskUsedAttr(last + 1), 0);

    // The version goes 0 before any change, 1 after clearing index 3 and 2 after setting it again;
    // index 4 beside it stays in use.
    jixhostSetAttributeInUse(3, false);
    EXPECT_EQ(jixlib_dictMasterMaskGetVersion(), 1u);
    EXPECT_EQ(jixlib_dictMasterMaskUsedAttr(3), 0);
    EXPECT_NE(jixlib_dictMasterMaskUsedAttr(4), 0);
    jixhostSetAttributeInUse(3, true);
    EXPECT_EQ(jixlib_dictMasterMaskGetVersion(), 2u);
    EXPECT_NE(jixlib_dictMasterMaskUsedAttr(3), 0);

    // The switched call answers 0 even for index 0, which is in use; with 0 and 1 only the next
    // call is switched, as the two dictFindDict calls in SwitchedLookupsFindNothing show.
    jixhostFailCall(jixhostCall::dictMasterMaskUsedAttr, 0, 1);
    EXPECT_EQ(jixlib_dictMasterMaskUsedAttr(0), 0);
    // Three version reads were made above; calls are counted per function, so the switched mask
    // call does not add to this count.
    EXPECT_EQ(jixhostCallCount(jixhostCall::dictMasterMaskGetVersion), 3u);
}

TEST_F(HostDictionaryTest, ReloadingKeepsTheRecordsHandedOutBefore)
{
    DICT_ATTR_S* before = attribute("Service-Type");
    DICT_VALUE_S* value = jixlib_dict2GetValueByNamNum(master_, before, 2);
    // One attribute given by name, number, type and usage flag, the form the malformed-file rows
    // vary.
    std::string path = tempFile("attribute Only-One 1 string check\n");
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(path.c_str(), "dictiona.dcm", &error)) << error;

    DICT_S* reloaded = jixlib_dictFindDict("dictiona.dcm");
    // The reload registers a new DICT_S; the old record is left as it was and still answers its
    // own lookups.
    ASSERT_NE(reloaded, master_);
    EXPECT_EQ(reloaded->attributeCount, 1u);
    EXPECT_EQ(jixlib_dict2GetAttrByName(reloaded, "Service-Type"), nullptr);
    EXPECT_STREQ(before->name, "Service-Type");
    EXPECT_STREQ(value->name, "Framed-User");
    EXPECT_EQ(jixlib_dict2GetAttrByName(master_, "Service-Type"), before);

    // An attribute is looked up only in the dictionary it came from.
    EXPECT_EQ(jixlib_dict2GetNumValuesByNam(reloaded, before), 0);
    EXPECT_EQ(jixlib_dict2GetValueByNamNum(reloaded, before, 2), nullptr);
    // The new master has one attribute, at index 0, so index 1 is out of range; the mask follows
    // the latest master.
    EXPECT_EQ(jixlib_dictMasterMaskUsedAttr(1), 0) << "the new master dictionary has one attribute";
}

// A file holding only a comment and a blank line loads as a dictionary with no attributes under
// its own name and leaves the master in place.
TEST_F(HostDictionaryTest, AnEmptyDictionaryHasNoAttributes)
{
    std::string path = tempFile("# nothing but a comment\n\n");
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(path.c_str(), "empty.dcm", &error)) << error;
    DICT_S* empty = jixlib_dictFindDict("empty.dcm");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->firstAttribute, nullptr);
    EXPECT_EQ(empty->attributeCount, 0u);
    EXPECT_EQ(jixlib_dictFindDict("dictiona.dcm"), master_);
}

// Every row adds one bad line after two valid ones defining First and its value One, so the
// duplicate rows clash with those; 4294967296 is 2^32, one past the 32-bit range, and the long
// name is A plus 63 digits, 64 bytes.
TEST_F(HostDictionaryTest, MalformedDictionaryFilesAreRefusedByLine)
{
    const struct {
        const char* line;
        const char* problem;
    } rows[] = {
        {"attribute A 1 float", "unknown value type float"},
        {"attribute A 1 string sometimes", "unknown attribute flag sometimes"},
        {"attribute A x string", "bad attribute number x"},
        {"attribute A 4294967296 string", "bad attribute number"},
        {"attribute A 1", "expected 'attribute"},
        {"attribute First 2 int4", "attribute First defined twice"},
        {"attribute A123456789012345678901234567890123456789012345678901234567890123 1 string",
         "attribute name empty or longer than 63 bytes"},
        {"value Missing V 1", "value of undefined attribute Missing"},
        {"value First V", "expected 'value"},
        {"value First V -1", "bad value number -1"},
        {"value First One 2", "value One of First defined twice"},
        {"alias First Other", "unknown statement alias"},
    };
    for (const auto& row : rows) {
        // The row's line is the third of the file, so each error must read path:3: followed by the
        // problem.
        std::string path = tempFile(std::string("attribute First 1 int4\nvalue First One 1\n") + row.line + "\n");
        std::string error;
        EXPECT_FALSE(jixhostLoadDictionary(path.c_str(), "bad.dcm", &error)) << row.line;
        EXPECT_NE(error.find(path + ":3: " + row.problem), std::string::npos) << error;
    }
    // No refused load leaves a dictionary registered under bad.dcm.
    EXPECT_EQ(jixlib_dictFindDict("bad.dcm"), nullptr);

    std::string error;
    // A file that cannot be opened is refused with a cannot open message; an empty dictionary name
    // is refused even for a good file.
    EXPECT_FALSE(jixhostLoadDictionary("/nonexistent/dictionary.txt", "bad.dcm", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    EXPECT_FALSE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(), "", &error));
}

TEST_F(HostDictionaryTest, SwitchedLookupsFindNothing)
{
    jixhostFailCall(jixhostCall::dictFindDict, 0, 1);
    // With 0 and 1 only this call fails; the next one finds the master again.
    EXPECT_EQ(jixlib_dictFindDict("dictiona.dcm"), nullptr);
    EXPECT_EQ(jixlib_dictFindDict("dictiona.dcm"), master_);

    jixhostFailCall(jixhostCall::dict2GetAttrByName);
    EXPECT_EQ(attribute("User-Name"), nullptr);
    // Clears the User-Name switch so Service-Type can be looked up before the value calls are
    // switched.
    jixhostResetTesting();
    DICT_ATTR_S* serviceType = attribute("Service-Type");
    jixhostFailCall(jixhostCall::dict2GetValueByNamNum);
    jixhostFailCall(jixhostCall::dict2GetNumValuesByNam);
    jixhostFailCall(jixhostCall::dict2GetAllValuesByNam);
    EXPECT_EQ(jixlib_dict2GetValueByNamNum(master_, serviceType, 2), nullptr);
    // Switched, each value lookup answers empty: null, a count of 0, and no slot of the caller's
    // array written.
    EXPECT_EQ(jixlib_dict2GetNumValuesByNam(master_, serviceType), 0);
    DICT_VALUE_S* values[11] = {};
    EXPECT_EQ(jixlib_dict2GetAllValuesByNam(master_, serviceType, values, 11), 0);
    EXPECT_EQ(values[0], nullptr);
}

} // namespace
