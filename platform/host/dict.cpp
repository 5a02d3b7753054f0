// The host's dictionaries: loaded from dictionary files, found by file name,
// and read through the jixlib_dict functions. Records handed out stay valid
// for the life of the process, also after a reload under the same name,
// because callers keep them (the master dictionary is looked up once at start).
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "kymdbInternal.h"
#include "zep/zepPlatformText.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One parsed dictionary file. Its vectors are filled only while parsing, before the dictionary is
// registered, so the pointers into them that the jixlib_dict functions hand out do not move
// afterwards.
struct Dictionary {
    // The record callers receive; jixhostLoadDictionary fills in its file name, first attribute
    // and attribute count only after parsing succeeds.
    DICT_S record{};
    std::vector<DICT_ATTR_S> attributes;
    // values[i] belongs to attributes[i]; parseAttribute pushes to both together, so the indices
    // stay in step.
    std::vector<std::vector<DICT_VALUE_S>> values; // per attribute, in file order
    // Maps an attribute name to its index in attributes, and is also what rejects a second
    // attribute of the same name.
    std::map<std::string, size_t> byName;

    // The index of an attribute record of this dictionary, or -1.
    long indexOf(const DICT_ATTR_S* attribute) const
    {
        if (attributes.empty())
            return -1;
        // std::less gives a total order even for pointers into another dictionary's array, where a
        // plain < comparison would not be defined.
        std::less<const DICT_ATTR_S*> before;
        const DICT_ATTR_S* first = attributes.data();
        const DICT_ATTR_S* end = first + attributes.size();
        // Example: with three attributes, first + 2 gives 2, while end or any pointer before first
        // gives -1.
        if (before(attribute, first) || !before(attribute, end))
            return -1;
        return static_cast<long>(attribute - first);
    }
};

// Pairs a type word of the dictionary file with the type code stored in the attribute record.
struct TypeWord {
    const char* word;
    uint16_t code;
};

const TypeWord kTypeWords[] = {
    {"string", JIXLIB_DICT_TYPE_STRING},
    {"int4", JIXLIB_DICT_TYPE_INT4},
    {"ipAddress", JIXLIB_DICT_TYPE_IPADDRESS},
    {"hexadecimal", JIXLIB_DICT_TYPE_HEXADECIMAL},
    {"hex4", JIXLIB_DICT_TYPE_HEX4},
    {"int1", JIXLIB_DICT_TYPE_INT1},
    {"stringnz", JIXLIB_DICT_TYPE_STRINGNZ},
    {"constant", JIXLIB_DICT_TYPE_CONSTANT},
    {"ipAddressPool", JIXLIB_DICT_TYPE_IPADDRESSPOOL},
    {"time", JIXLIB_DICT_TYPE_TIME},
    {"ipxAddressPool", JIXLIB_DICT_TYPE_IPXADDRESSPOOL},
    {"ipV6Address", JIXLIB_DICT_TYPE_IPV6ADDRESS},
    {"ipV6Prefix", JIXLIB_DICT_TYPE_IPV6PREFIX},
    {"ipV6Interface", JIXLIB_DICT_TYPE_IPV6INTERFACE},
};

struct FlagWord {
    const char* word;
    uint32_t usage;
};

// The words allowed after an attribute's type; each ORs its usage bit into the attribute, so
// repeating one changes nothing. The word "unlisted" is handled separately in parseAttribute.
const FlagWord kFlagWords[] = {
    {"check", JIXLIB_DICT_USAGE_CHECK},
    {"multicheck", JIXLIB_DICT_USAGE_MULTI_CHECK},
    {"reply", JIXLIB_DICT_USAGE_REPLY},
    {"multireply", JIXLIB_DICT_USAGE_MULTI_REPLY},
    {"orderable", JIXLIB_DICT_USAGE_ORDERABLE},
    {"tunnel", JIXLIB_DICT_USAGE_TUNNEL},
    {"multitunnel", JIXLIB_DICT_USAGE_MULTI_TUNNEL},
};

std::mutex gMutex;
// Never shrinks: a reload under the same name adds a new entry, so records from the earlier load
// stay valid and findLoaded still recognises them.
std::vector<std::unique_ptr<Dictionary>> gLoaded; // every dictionary ever loaded
// Points into gLoaded; a reload replaces the pointer, so lookups by name see only the newest load.
std::map<std::string, Dictionary*> gByFileName;   // the current one per name
// Positions reported as not in use through jixhostSetAttributeInUse; a position absent from the
// set counts as used.
std::set<uint32_t> gUnusedPositions;
// Incremented on each use change, overwritten by jixhostSetMaskVersion and returned by
// jixlib_dictMasterMaskGetVersion.
uint32_t gMaskVersion = 0;

// Linear search by record address over every load, old ones included; the caller must hold gMutex.
// A record not handed out by this file yields null.
Dictionary* findLoaded(const DICT_S* record)
{
    for (const auto& dictionary : gLoaded)
        if (&dictionary->record == record)
            return dictionary.get();
    return nullptr;
}

// The values of an attribute of a loaded dictionary, or null.
std::vector<DICT_VALUE_S>* valuesOf(DICT_S* record, DICT_ATTR_S* attribute)
{
    // The lock covers only the lookup; callers read the returned vector after it is released,
    // which relies on values never changing once a dictionary is loaded.
    std::lock_guard<std::mutex> lock(gMutex);
    Dictionary* dictionary = findLoaded(record);
    long index = dictionary && attribute ? dictionary->indexOf(attribute) : -1;
    return index < 0 ? nullptr : &dictionary->values[static_cast<size_t>(index)];
}

// A name must leave room for the terminating zero in a field of JIXLIB_DICT_NAME_SIZE bytes; the
// error messages below state that limit as 63 bytes.
bool fitsName(const std::string& name)
{
    return !name.empty() && name.size() < JIXLIB_DICT_NAME_SIZE;
}

// Copies the name with its terminating zero; callers check fitsName first, which keeps the copy
// within the field.
void copyName(char (&field)[JIXLIB_DICT_NAME_SIZE], const std::string& name)
{
    std::memcpy(field, name.c_str(), name.size() + 1);
}

bool parseAttribute(const std::vector<std::string>& words, Dictionary* dictionary, std::string* problem)
{
    // Tokens are split at blanks, so an attribute name cannot contain blanks.
    if (words.size() < 4)
        return *problem = "expected 'attribute NAME NUMBER TYPE [FLAG...]'", false;
    DICT_ATTR_S attribute{};
    if (!fitsName(words[1]))
        return *problem = "attribute name empty or longer than 63 bytes", false;
    if (dictionary->byName.count(words[1]))
        return *problem = "attribute " + words[1] + " defined twice", false;
    copyName(attribute.name, words[1]);
    // Accepts decimal numbers up to 0xFFFFFFFF; anything zepTextParseDecimal rejects fails the
    // whole file.
    if (!zepTextParseDecimal(words[2], 0xFFFFFFFFu, &attribute.number))
        return *problem = "bad attribute number " + words[2], false;
    const TypeWord* type = nullptr;
    for (const TypeWord& candidate : kTypeWords)
        if (words[3] == candidate.word)
            type = &candidate;
    if (!type)
        return *problem = "unknown value type " + words[3], false;
    attribute.type = type->code;
    // Constant-type attributes are marked with -1, all others with 0.
    attribute.constant = type->code == JIXLIB_DICT_TYPE_CONSTANT ? -1 : 0;
    // Listed by default; an "unlisted" word anywhere among the flags clears it.
    attribute.listed = 1;
    for (size_t i = 4; i < words.size(); ++i) {
        if (words[i] == "unlisted") {
            attribute.listed = 0;
            continue;
        }
        const FlagWord* flag = nullptr;
        for (const FlagWord& candidate : kFlagWords)
            if (words[i] == candidate.word)
                flag = &candidate;
        if (!flag)
            return *problem = "unknown attribute flag " + words[i], false;
        attribute.usage |= flag->usage;
    }
    // The index is stored before the push, so it equals the position of the new element.
    dictionary->byName[words[1]] = dictionary->attributes.size();
    dictionary->attributes.push_back(attribute);
    // An empty value list for the new attribute, filled by later value statements.
    dictionary->values.emplace_back();
    return true;
}

bool parseValue(const std::vector<std::string>& words, Dictionary* dictionary, std::string* problem)
{
    // Exactly four tokens, so value names cannot contain blanks and trailing words are rejected.
    if (words.size() != 4)
        return *problem = "expected 'value ATTRIBUTE VALUE-NAME NUMBER'", false;
    // The attribute must be defined on an earlier line; a value that comes before its attribute
    // fails the file.
    auto attribute = dictionary->byName.find(words[1]);
    if (attribute == dictionary->byName.end())
        return *problem = "value of undefined attribute " + words[1], false;
    std::vector<DICT_VALUE_S>& values = dictionary->values[attribute->second];
    DICT_VALUE_S value{};
    if (!fitsName(words[2]))
        return *problem = "value name empty or longer than 63 bytes", false;
    // Only names must be unique within an attribute; two values may share a number, and
    // jixlib_dict2GetValueByNamNum then returns the one defined first.
    for (const DICT_VALUE_S& known : values)
        if (words[2] == known.name)
            return *problem = "value " + words[2] + " of " + words[1] + " defined twice", false;
    if (!zepTextParseDecimal(words[3], 0xFFFFFFFFu, &value.number))
        return *problem = "bad value number " + words[3], false;
    copyName(value.attributeName, words[1]);
    copyName(value.name, words[2]);
    values.push_back(value);
    return true;
}

bool parseDictionary(std::istream& in, const std::string& path, Dictionary* dictionary, std::string* error)
{
    std::string line;
    // Line numbers start at 1 and count blank and comment lines too, so error positions match the
    // file.
    for (unsigned lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        // A line is a comment when its first token starts with '#'; a '#' later on the line is an
        // ordinary word.
        if (tokens.empty() || tokens[0][0] == '#')
            continue;
        std::string problem;
        bool ok;
        if (tokens[0] == "attribute")
            ok = parseAttribute(tokens, dictionary, &problem);
        else if (tokens[0] == "value")
            ok = parseValue(tokens, dictionary, &problem);
        else
            ok = (problem = "unknown statement " + tokens[0], false);
        // The first bad line ends the parse; the caller then discards the partly filled
        // dictionary.
        if (!ok) {
            if (error)
                *error = path + ":" + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
    }
    return true;
}

} // namespace

// Marks every position as used again and restarts the version at zero.
void jixhostResetAttributeUse()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gUnusedPositions.clear();
    gMaskVersion = 0;
}

void jixhostSetAttributeInUse(uint32_t position, bool inUse)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (inUse)
        gUnusedPositions.erase(position);
    else
        gUnusedPositions.insert(position);
    // Bumped even when the position was already in the requested state.
    ++gMaskVersion;
}

void jixhostSetMaskVersion(uint32_t version)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gMaskVersion = version;
}

bool jixhostLoadDictionary(const char* path, const char* name, std::string* error)
{
    const std::string fileName = name ? name : "";
    // The name must fit the record's fileName field together with its terminating zero.
    if (fileName.empty() || fileName.size() >= sizeof(DICT_S::fileName)) {
        if (error)
            *error = "dictionary name empty or too long";
        return false;
    }
    std::ifstream in(path ? path : "");
    if (!in) {
        if (error)
            *error = std::string("cannot open ") + (path ? path : "(null)") + ": " + std::strerror(errno);
        return false;
    }
    auto dictionary = std::make_unique<Dictionary>();
    // On failure the unique_ptr frees the dictionary and nothing is registered, so an earlier load
    // under the same name stays current.
    if (!parseDictionary(in, path, dictionary.get(), error))
        return false;
    std::memcpy(dictionary->record.fileName, fileName.c_str(), fileName.size() + 1);
    std::vector<DICT_ATTR_S>& attributes = dictionary->attributes;
    // Links are made only after parsing, because push_back may move the array while attributes are
    // still being added. Example: three attributes link 0 to 1 and 1 to 2, and the last keeps the
    // null next from value initialisation.
    for (size_t i = 0; i + 1 < attributes.size(); ++i)
        attributes[i].next = &attributes[i + 1];
    dictionary->record.firstAttribute = attributes.empty() ? nullptr : attributes.data();
    dictionary->record.attributeCount = static_cast<uint32_t>(attributes.size());

    // Parsing ran without the lock; only registering needs it.
    std::lock_guard<std::mutex> lock(gMutex);
    gByFileName[fileName] = dictionary.get();
    gLoaded.push_back(std::move(dictionary));
    return true;
}

extern "C" {

DICT_S* jixlib_dictFindDict(const char* fileName)
{
    // A true result from jixhostEnterCall makes the call return null, as does a null name.
    if (jixhostEnterCall(jixhostCall::dictFindDict) || !fileName)
        return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    auto found = gByFileName.find(fileName);
    return found == gByFileName.end() ? nullptr : &found->second->record;
}

DICT_ATTR_S* jixlib_dict2GetAttrByName(DICT_S* record, const char* name)
{
    if (jixhostEnterCall(jixhostCall::dict2GetAttrByName) || !record || !name)
        return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    Dictionary* dictionary = findLoaded(record);
    if (!dictionary)
        return nullptr;
    auto found = dictionary->byName.find(name);
    return found == dictionary->byName.end() ? nullptr : &dictionary->attributes[found->second];
}

DICT_VALUE_S* jixlib_dict2GetValueByNamNum(DICT_S* record, DICT_ATTR_S* attribute, uint32_t number)
{
    if (jixhostEnterCall(jixhostCall::dict2GetValueByNamNum))
        return nullptr;
    std::vector<DICT_VALUE_S>* values = valuesOf(record, attribute);
    // Values are scanned in file order, so the first match wins.
    if (values)
        for (DICT_VALUE_S& value : *values)
            if (value.number == number)
                return &value;
    return nullptr;
}

DICT_VALUE_S* jixlib_dict2GetValueByNamNam(DICT_S* record, DICT_ATTR_S* attribute, const char* name)
{
    if (jixhostEnterCall(jixhostCall::dict2GetValueByNamNam) || !name)
        return nullptr;
    std::vector<DICT_VALUE_S>* values = valuesOf(record, attribute);
    if (values)
        for (DICT_VALUE_S& value : *values)
            if (std::strcmp(value.name, name) == 0)
                return &value;
    return nullptr;
}

int32_t jixlib_dict2GetNumValuesByNam(DICT_S* record, DICT_ATTR_S* attribute)
{
    if (jixhostEnterCall(jixhostCall::dict2GetNumValuesByNam))
        return 0;
    std::vector<DICT_VALUE_S>* values = valuesOf(record, attribute);
    return values ? static_cast<int32_t>(values->size()) : 0;
}

int32_t jixlib_dict2GetAllValuesByNam(DICT_S* record, DICT_ATTR_S* attribute, DICT_VALUE_S** array, int32_t count)
{
    // Nothing is written when array is null or count is not positive, and 0 is returned.
    if (jixhostEnterCall(jixhostCall::dict2GetAllValuesByNam) || !array || count <= 0)
        return 0;
    std::vector<DICT_VALUE_S>* values = valuesOf(record, attribute);
    if (!values)
        return 0;
    int32_t written = 0;
    // Writes min(count, number of values) pointers in file order. Example: with five values and
    // count 3, array gets the first three and 3 is returned.
    for (; written < count && static_cast<size_t>(written) < values->size(); ++written)
        array[written] = &(*values)[static_cast<size_t>(written)];
    return written;
}

int32_t jixlib_dictMasterMaskUsedAttr(uint32_t position)
{
    if (jixhostEnterCall(jixhostCall::dictMasterMaskUsedAttr))
        return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    // The master is looked up by name on each call, so a reload of it changes the range of valid
    // positions.
    auto master = gByFileName.find(jixhostMasterDictionaryName);
    // A missing master, or a position at or beyond its attribute count, reports 0. Example: with
    // 10 attributes, position 9 can report 1 but 10 reports 0.
    if (master == gByFileName.end() || position >= master->second->attributes.size())
        return 0;
    return gUnusedPositions.count(position) ? 0 : 1;
}

uint32_t jixlib_dictMasterMaskGetVersion(void)
{
    // The result of jixhostEnterCall is ignored here, so the version is returned in every case.
    jixhostEnterCall(jixhostCall::dictMasterMaskGetVersion);
    std::lock_guard<std::mutex> lock(gMutex);
    return gMaskVersion;
}

} // extern "C"
