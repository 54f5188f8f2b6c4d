#pragma once
// Byte-level JSON passes that keep stored values as they were received, and the
// writer rules for every JSON text the server makes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"

namespace json {

// The deepest nesting any reader here takes. It bounds the work and memory one
// hostile text can ask for, and stays above the deepest data.json the store has
// ever written: values were once kept up to 10000 levels deep, and the file
// holds a count record two levels down.
inline constexpr int maxDepth = 10002;

// True when text is exactly one JSON text (RFC 8259; JSON white space around it)
// nested at most depthLimit levels deep.
bool isValid(std::string_view text, int depthLimit = maxDepth);

// Compact form of a valid JSON text: white space between tokens dropped; inside
// strings <, >, & become \u003c, \u003e, \u0026 and U+2028, U+2029 become
// \u2028, \u2029; everything else (member order, existing escapes) kept.
void appendCompact(std::string& out, std::string_view validText);
std::string compact(std::string_view validText);

// The data.json layout of a compact value nested `depth` levels deep: two blanks
// per level, each member/element on its own line, ": " after names, [] and {}
// for empty containers. The first line is not indented (the caller has placed it).
void appendIndented(std::string& out, std::string_view compactText, int depth);

// Writer rules for values the server builds.
void appendString(std::string& out, std::string_view utf8);  // quoted, escaped
void appendNumber(std::string& out, double value);           // shortest round trip, JS form
void appendInteger(std::string& out, std::int64_t value);

// Trims Unicode white space from both ends of UTF-8 bytes.
std::string_view trimSpace(std::string_view bytes);

// A generic value (count records). Every number parsed is a double; an
// std::int64_t is only ever put in by the server itself (a record's "ts") and is
// written as an integer.
struct Value;
using Object = std::map<std::string, Value>;  // byte order of names; last duplicate wins
using Array = std::vector<Value>;
struct Value {
    std::variant<std::nullptr_t, bool, double, std::int64_t, std::string, Array, Object> v;
};

// Parses one JSON text nested at most depthLimit levels deep. Numbers become
// doubles read from their own text; a number out of a double's range is an error.
Result<Value> parse(std::string_view text, int depthLimit = maxDepth);
// Writes a value compactly by the writer rules (sorted members).
void write(std::string& out, const Value& value);
// Lets go of a value of any depth without deep recursion. A parsed value may be
// nested up to maxDepth levels, deeper than a thread's stack can unwind by plain
// destruction; callers that parse untrusted text hand the value here when done
// with it.
void release(Value&& value);

// Decodes the first JSON value in bytes (anything after it is ignored). Gives the
// length of that value's text (from the start of bytes) or nullopt when there is
// no complete value.
std::optional<std::size_t> firstValueLength(std::string_view bytes);

// Splits a valid JSON object text into its members, in order: the decoded name
// and the raw text of the value. nullopt when the text is not an object.
using Member = std::pair<std::string, std::string_view>;
std::optional<std::vector<Member>> objectMembers(std::string_view validText);
// The raw texts of a valid JSON array's elements; nullopt when not an array.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view validText);

// ASCII-and-Unicode-simple-fold comparison of member names, as used when a
// stored member is matched without regard to letter case.
bool nameEqualFold(std::string_view a, std::string_view b);

}  // namespace json
