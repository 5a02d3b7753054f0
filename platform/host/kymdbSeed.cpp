// Loads the configuration database's seed file: the items and properties of
// an example configuration or of a test fixture.
#include "host/hostSetup.h"
#include "kymdbInternal.h"
#include "zep/zepPlatformText.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Splits a line into blank-separated tokens; a token in double quotes may
// hold blanks and escapes.
bool tokenize(const std::string& line, std::vector<std::string>* tokens, std::string* problem)
{
    // Walks the line once, with i as the cursor. Each pass skips blanks and then reads one token,
    // so a line of only blanks gives no tokens and returns true.
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            return true;
        std::string token;
        // An unquoted token runs to the next blank or tab. It may hold quote characters after its
        // first one, because only a leading double quote starts quoted reading.
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                token += line[i++];
            tokens->push_back(token);
            continue;
        }
        // zepTextReadQuoted reads from the opening quote and leaves i after the token. A quoted
        // token may be empty: parseStatement later refuses that for names but accepts it as a
        // string value.
        if (!zepTextReadQuoted(line, &i, &token, problem, "token"))
            return false;
        // After a closing quote only a blank, a tab or the end of the line may follow. So "a"b is
        // refused instead of being split into two tokens.
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            *problem = "text directly after a quoted token";
            return false;
        }
        tokens->push_back(token);
    }
}

// Copies the value's bytes as they lie in memory, so numbers are stored in the host's byte order,
// unlike ipaddr below.
template <typename T>
std::string hostBytes(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

bool encodeValue(const std::string& type, const std::string& text, std::string* value, std::string* problem)
{
    uint32_t number = 0;
    if (type == "string") {
        *value = text;
    } else if (type == "stringz") {
        *value = text;
        value->push_back('\0');
    } else if (type == "uint32") {
        if (!zepTextParseDecimal(text, 0xFFFFFFFFu, &number))
            return *problem = "not an unsigned 32-bit number: " + text, false;
        *value = hostBytes(number);
    } else if (type == "uint16") {
        if (!zepTextParseDecimal(text, 0xFFFFu, &number))
            return *problem = "not an unsigned 16-bit number: " + text, false;
        *value = hostBytes(static_cast<uint16_t>(number));
    } else if (type == "int32") {
        // A leading minus is stripped and the magnitude may be one more than the positive limit.
        // So "-2147483648" parses to 2147483648 and is stored as the lowest int32_t, while
        // "2147483648" is refused. Widening to int64_t before negating keeps that magnitude from
        // overflowing.
        bool negative = !text.empty() && text[0] == '-';
        if (!zepTextParseDecimal(negative ? text.substr(1) : text, negative ? 0x80000000u : 0x7FFFFFFFu, &number))
            return *problem = "not a signed 32-bit number: " + text, false;
        *value = hostBytes(static_cast<int32_t>(negative ? -static_cast<int64_t>(number) : number));
    } else if (type == "ipaddr") {
        if (!jixhostParseIPv4(text.c_str(), &number))
            return *problem = "not an IPv4 address: " + text, false;
        const char stored[4] = {char(number >> 24), char(number >> 16), char(number >> 8), char(number)};
        value->assign(stored, sizeof stored);
    } else if (type == "hex") {
        std::vector<uint8_t> bytes;
        if (!jixhostParseHex(text.c_str(), &bytes))
            return *problem = "not hexadecimal: " + text, false;
        value->assign(bytes.begin(), bytes.end());
    } else {
        return *problem = "unknown value type " + type, false;
    }
    // Applies to every type: a value whose size a 16-bit length cannot hold is refused.
    if (value->size() > 0xFFFF)
        return *problem = "value longer than 65535 bytes", false;
    return true;
}

bool validName(const std::string& name)
{
    // A name must be non-empty and hold no NUL byte.
    return !name.empty() && name.find('\0') == std::string::npos;
}

bool parseStatement(const std::vector<std::string>& tokens, kymdbSeedStatement* statement, std::string* problem)
{
    // tokens has at least one entry here, because the caller skips blank and comment lines before
    // tokenizing.
    const std::string& keyword = tokens[0];
    // The token count is part of the match: "item" with extra tokens, or "prop" with five, falls
    // to the error branch. An item statement leaves property and value empty.
    if (keyword == "item" && tokens.size() == 3) {
        statement->isProperty = false;
    } else if (keyword == "prop" && tokens.size() == 6) {
        statement->isProperty = true;
        statement->property = tokens[3];
        if (!validName(statement->property))
            return *problem = "empty or invalid property name", false;
        if (!encodeValue(tokens[4], tokens[5], &statement->value, problem))
            return false;
    } else {
        return *problem = "expected 'item DATABASE ITEM' or 'prop DATABASE ITEM PROPERTY TYPE VALUE'", false;
    }
    // Database and item are taken and checked after either branch, so both kinds of statement
    // share one naming rule.
    statement->database = tokens[1];
    statement->item = tokens[2];
    if (!validName(statement->database) || !validName(statement->item))
        return *problem = "empty or invalid database or item name", false;
    return true;
}

} // namespace

bool jixhostLoadSeed(const char* path, std::string* error)
{
    // The file is opened in binary mode, so Windows line endings reach the loop with their
    // carriage return, which the loop then strips.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        if (error)
            *error = std::string("cannot open ") + (path ? path : "(null)") + ": " + std::strerror(errno);
        return false;
    }
    std::vector<kymdbSeedStatement> statements;
    std::string line;
    // lineNumber counts every line read, blank and comment lines included, so an error names the
    // file's real line.
    for (unsigned lineNumber = 1; std::getline(in, line); ++lineNumber) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // Only a '#' as the first non-blank character makes a comment; a '#' later on the line is
        // an ordinary token.
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<std::string> tokens;
        std::string problem;
        bool ok = tokenize(line, &tokens, &problem);
        kymdbSeedStatement statement;
        if (ok)
            ok = parseStatement(tokens, &statement, &problem);
        // The first bad line stops the load with nothing applied, because statements are only
        // collected until the end of the file.
        if (!ok) {
            if (error)
                *error = std::string(path) + ":" + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
        statements.push_back(std::move(statement));
    }
    // All statements of the file go to kymdbApplySeed together, so the whole file takes effect or
    // none of it does.
    return kymdbApplySeed(statements, error);
}
