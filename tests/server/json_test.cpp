/*
 * Exercises the json module from outside, one behaviour per test: compacting and escaping text,
 * writing strings and numbers, strict validation and parsing under nesting limits, indented
 * layout, Unicode trimming, splitting objects and arrays into raw texts, and case-folded name
 * comparison. The helpers at the top wrap the append-style writers, which add to a caller's
 * string, into functions that return a fresh string, so each case compares one value. Most tests
 * are tables run in a loop, with SCOPED_TRACE naming the input that failed. Deep-nesting calls run
 * inside onSmallStack and their results are copied out and checked afterwards; some parsed values
 * are handed back through json::release.
 */
#include "json.h"

#include <gtest/gtest.h>

#include "small_stack.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <pthread.h>
#endif

namespace {

// Wraps inner in depth bracket pairs: nested(2, "1") is "[[1]]" and nested(0) is empty.
std::string nested(int depth, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

std::string compacted(std::string_view text) { return json::compact(text); }

std::string stringOut(std::string_view text) {
    std::string out;
    json::appendString(out, text);
    return out;
}

std::string numberOut(double value) {
    std::string out;
    json::appendNumber(out, value);
    return out;
}

// depth is the level the text starts at, two spaces per level: at depth 1, members sit at four
// spaces and the closing bracket at two.
std::string indented(std::string_view compactText, int depth) {
    std::string out;
    json::appendIndented(out, compactText, depth);
    return out;
}

std::string written(const json::Value& value) {
    std::string out;
    json::write(out, value);
    return out;
}

// ---------------------------------------------------------------------------

TEST(JsonCompact, DropsSpaceEscapesMarkupAndLineSeparatorsKeepsEverythingElse) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {" { \"b\" : [ 1 , 2.50 ,\ttrue ] ,\r\n \"a\":null } ", R"({"b":[1,2.50,true],"a":null})"},
        {R"(" keep  inner  blanks ")", R"(" keep  inner  blanks ")"},
        {R"("<a href='x'>&amp;</a>")", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
        // Existing escapes stay exactly as they were written.
        {R"("\u003C\n\/\u00e9\"<")", R"("\u003C\n\/\u00e9\"\u003c")"},
        {R"("\\<")", R"("\\\u003c")"},
        {R"("\\\"&")", R"("\\\"\u0026")"},
        {"\"a\xE2\x80\xA8"
         "b\xE2\x80\xA9\"",
         R"("a\u2028b\u2029")"},
        // Other three-byte characters starting with the same byte are kept.
        {"\"\xE2\x80\xA6\xE2\x82\xAC\"", "\"\xE2\x80\xA6\xE2\x82\xAC\""},
        // Bytes that are not UTF-8 are kept as received.
        {"\"\xFF\xC3\"", "\"\xFF\xC3\""},
        // Markup characters outside strings cannot occur; numbers and names keep their spelling.
        {"[1E+2,-0.0e-0,{\"<\":\">\"}]", R"([1E+2,-0.0e-0,{"\u003c":"\u003e"}])"},
        {"{}", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        const std::string once = compacted(c.in);
        EXPECT_EQ(once, c.out);
        // Compacting the output again must change nothing, so compact's output is a fixed point.
        EXPECT_EQ(compacted(once), once) << "compacting twice changes nothing";
    }
}

TEST(JsonCompact, AppendsAfterExistingTextAndGrowsPastTheInputSize) {
    std::string out = "prefix:";
    json::appendCompact(out, " [ \"<\" ] ");
    EXPECT_EQ(out, R"(prefix:["\u003c"])");

    std::string escapes = "\"";
    std::string expected = "\"";
    // Each round adds 5 input bytes that become 18 output bytes, so 25002 input bytes grow to
    // 90002, which checks the output is not bounded by the input's size.
    for (int i = 0; i < 5000; ++i) {
        escapes += "<&\xE2\x80\xA8";
        expected += "\\u003c\\u0026\\u2028";
    }
    escapes += '"';
    expected += '"';
    out = "x";
    json::appendCompact(out, escapes);
    EXPECT_EQ(out, "x" + expected);
}

TEST(JsonString, EscapesByTheWriterRules) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Quote, backslash and control bytes are escaped, 0x7F and "/" are kept raw, markup is
    // escaped, and each byte of invalid UTF-8 becomes its own replacement character.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"<&>", R"("\u003c\u0026\u003e")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Every byte that is not part of valid UTF-8 becomes U+FFFD.
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // encoded surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // cut off
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(stringOut(c.in), c.out);
    }
}

TEST(JsonNumber, ShortestRoundTripInTheBrowserForm) {
    struct Case {
        double in;
        std::string_view out;
    };
    // The expected texts follow the JavaScript number-to-string form: shortest digits, plain
    // decimals from 1e-6 up to 1e20 and exponents outside that range. The literal
    // 9007199254740993.0 already rounds to 9007199254740992 as a double, so that is what gets
    // written.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {100, "100"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {12345678901234567890.0, "12345678901234567000"},
        {9007199254740993.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.2345e22, "1.2345e+22"},
        {1e300, "1e+300"},
        {0.000001, "0.000001"},
        {0.0000012345, "0.0000012345"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out));
        const std::string text = numberOut(c.in);
        EXPECT_EQ(text, c.out);
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed);
        // EXPECT_EQ on doubles is exact, and signbit is checked separately because 0 == -0 would
        // hide a lost sign.
        const double back = std::get<double>(parsed.value.v);
        EXPECT_EQ(back, c.in);
        EXPECT_EQ(std::signbit(back), std::signbit(c.in));
    }
}

TEST(JsonNumber, IntegersArePlainDecimal) {
    std::string out;
    // appendInteger writes an int64 in full, including its minimum, without passing through a
    // double.
    json::appendInteger(out, 1700000000000);
    out += ',';
    json::appendInteger(out, -5);
    out += ',';
    json::appendInteger(out, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(out, "1700000000000,-5,-9223372036854775808");
}

// ---------------------------------------------------------------------------

TEST(JsonValid, AcceptsExactlyOneStrictJsonText) {
    // Any single value is accepted, scalars and bare strings included, with JSON white space
    // around it, every escape form, and raw non-UTF-8 bytes and DEL inside strings.
    const std::string_view accepted[] = {
        "{}",
        "[]",
        "0",
        "-0",
        "-0.5e+10",
        "1E5",
        "\"\"",
        "null",
        " \t\r\n{\"a\":[1,-2.5,true,false,null,\"x\",{}]}\n ",
        R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00\u0000")",
        "\"\xFF\xFE\"",  // bytes that are not UTF-8 are taken as they are
        "\"\x7F\"",
        R"({"a":{"a":{"a":[[]]}}})",
    };
    for (std::string_view text : accepted) {
        EXPECT_TRUE(json::isValid(text)) << text;
    }
}

TEST(JsonValid, RefusesEverythingElse) {
    // Refused: leading zeros, incomplete numbers, trailing or missing commas, non-string keys,
    // unescaped control bytes such as tab, bad escapes, two values, and a trailing NUL kept by the
    // explicit length 4.
    const std::string_view refused[] = {
        "",
        "   ",
        "01",
        "-01",
        "-",
        "+1",
        ".5",
        "1.",
        "1.e5",
        "1e",
        "1e+",
        "0x10",
        "NaN",
        "Infinity",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{\"a\":1,}",
        "{,}",
        "{\"a\"}",
        "{\"a\" 1}",
        "{1:2}",
        "{'a':1}",
        "\"abc",
        "\"a\x01"
        "b\"",
        "\"a\tb\"",
        "\"\\q\"",
        "\"\\u12\"",
        "\"\\u12g4\"",
        "\"\\",
        "tru",
        "True",
        "nul",
        "{} {}",
        "[1]]",
        "[[1]",
        "{\"a\":1}x",
        "\v1",  // vertical tab is not JSON white space
        "\xC2\xA0"
        "1",               // nor is a no-break space
        "\xEF\xBB\xBF{}",  // byte-order mark
        std::string_view("[1]\0", 4),
    };
    for (std::string_view text : refused) {
        EXPECT_FALSE(json::isValid(text)) << text;
    }
}

TEST(JsonValid, NestingLimitHoldsWithoutDeepRecursion) {
    const std::string atLimit = nested(json::maxDepth);
    const std::string overLimit = nested(json::maxDepth + 1);
    // 100000 opening brackets that never close: isValid and firstValueLength must both refuse
    // them.
    const std::string hostile = std::string(100000, '[');
    // Results are written inside the lambda and checked only after onSmallStack returns.
    bool results[4] = {};
    onSmallStack([&] {
        results[0] = json::isValid(atLimit);
        results[1] = json::isValid(overLimit);
        results[2] = json::isValid(hostile);
        results[3] = json::firstValueLength(hostile).has_value();
    });
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);
    EXPECT_FALSE(results[3]);
}

TEST(JsonValid, ACallersOwnLimitCountsEveryKindOfContainer) {
    struct Case {
        std::string text;
        int limit;
        bool valid;
    };
    const std::string mixed = R"({"a":[{"b":[1]},"[[[[{{"]})";  // brackets in strings do not count
    // The limit counts arrays and objects alike: 0 allows only scalars and "{}" needs 1. mixed
    // nests object, array, object, array, so it needs 4. A negative limit refuses any container,
    // and a limit above json::maxDepth still stops at json::maxDepth.
    const Case cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"{}", 1, true},
        {mixed, 4, true},
        {mixed, 3, false},
        {nested(64, "1"), 64, true},
        {nested(65, "1"), 64, false},
        {"[1," + nested(64) + "]", 64, false},  // a deep element after the first
        {nested(5), -1, false},
        {nested(json::maxDepth), json::maxDepth + 1, true},  // never above the readers' own limit
        {nested(json::maxDepth + 1), json::maxDepth + 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(json::isValid(c.text, c.limit), c.valid);
        Result<json::Value> parsed = json::parse(c.text, c.limit);
        // isValid and parse must agree on every case.
        EXPECT_EQ(static_cast<bool>(parsed), c.valid);
        // The value is released whether or not parse succeeded.
        json::release(std::move(parsed.value));
    }
}

// ---------------------------------------------------------------------------

TEST(JsonIndent, LaysOutLikeDataJson) {
    struct Case {
        std::string_view in;
        int depth;
        std::string_view out;
    };
    // Two spaces per level, one space after each colon, empty containers kept as [] or {}, and
    // scalars copied unchanged.
    const Case cases[] = {
        {R"({"a":[1,{}],"b":[]})", 1, "{\n    \"a\": [\n      1,\n      {}\n    ],\n    \"b\": []\n  }"},
        {R"({"a":1})", 0, "{\n  \"a\": 1\n}"},
        {"[]", 2, "[]"},
        {"{}", 0, "{}"},
        {"\"x\"", 3, "\"x\""},
        {"-1.5e+3", 0, "-1.5e+3"},
        {"[[[]],[{}]]", 0, "[\n  [\n    []\n  ],\n  [\n    {}\n  ]\n]"},
        {"[true,false,null]", 0, "[\n  true,\n  false,\n  null\n]"},
        // Punctuation and escaped quotation marks inside strings are left alone.
        {R"({"a\"[,":"x,]:{ }\\","b":"\u003c"})", 0, "{\n  \"a\\\"[,\": \"x,]:{ }\\\\\",\n  \"b\": \"\\u003c\"\n}"},
        // Stray white space between tokens is dropped rather than copied.
        {"{ \"a\" : [ 1 , 2 ] }", 0, "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(indented(c.in, c.depth), c.out);
        // Compacting the layout must give the same text as compacting the input, so layout touches
        // only white space.
        EXPECT_EQ(compacted(c.out), compacted(c.in)) << "layout changes only white space";
    }
}

TEST(JsonIndent, AppendsAfterExistingTextAndGrowsWithDepth) {
    std::string out = "  \"counts\": ";
    // Starting at depth 1 puts the element at four spaces and the closing bracket at two, right
    // after the existing prefix.
    json::appendIndented(out, "[1]", 1);
    EXPECT_EQ(out, "  \"counts\": [\n    1\n  ]");

    // Indentation makes the layout many times longer than the text.
    std::string expected = "x";
    // Starting at depth 3, level n opens with "[\n" and an indent of 2*(n+4) spaces and closes at
    // 2*(n+3), so the 121-byte input grows many times over.
    for (int level = 0; level < 60; ++level) expected += "[\n" + std::string(2 * (level + 4), ' ');
    expected += "0";
    for (int level = 59; level >= 0; --level) expected += "\n" + std::string(2 * (level + 3), ' ') + "]";
    out = "x";
    json::appendIndented(out, nested(60, "0"), 3);
    EXPECT_EQ(out, expected);
}

// ---------------------------------------------------------------------------

TEST(JsonTrim, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Only the ends are trimmed and interior blanks stay; text that is all blank becomes empty. In
    // "{}\xA0 " the lone byte is kept but the space after it is still removed.
    const Case cases[] = {
        {" \t\n\v\f\r{} \r\n", "{}"},
        {"\xC2\x85\xC2\xA0{}\xE1\x9A\x80", "{}"},
        {"\xE2\x80\x80\xE2\x80\x8A{}\xE2\x80\xA8\xE2\x80\xA9", "{}"},
        {"\xE2\x80\xAF\xE2\x81\x9F{}\xE3\x80\x80", "{}"},
        {"{ a  b }", "{ a  b }"},
        {" \xE3\x80\x80 ", ""},
        {"", ""},
        // Not white space: zero-width space, Mongolian vowel separator, a BOM, bytes that are not UTF-8.
        {"\xE2\x80\x8B{}", "\xE2\x80\x8B{}"},
        {"{}\xE1\xA0\x8E", "{}\xE1\xA0\x8E"},
        {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        {"{}\xA0 ", "{}\xA0"},
        {"\x80 {}", "\x80 {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(json::trimSpace(c.in), c.out);
    }
}

// ---------------------------------------------------------------------------

TEST(JsonParse, NumbersAreDoublesAndOverflowIsAnError) {
    struct Case {
        std::string_view in;
        double out;
    };
    // Every number becomes a double: large integers round, and an underflow goes to zero with its
    // sign kept.
    const Case cases[] = {
        {"12345678901234567890", 12345678901234567890.0},
        {"1.50", 1.5},
        {"-0", -0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.000000000000000000000000000000000000001e-300", 0.0},
        {"2.4703282292062328e-324", 5e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0e999999999999999999", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        auto r = json::parse(c.in);
        ASSERT_TRUE(r);
        EXPECT_EQ(std::get<double>(r.value.v), c.out);
        EXPECT_EQ(std::signbit(std::get<double>(r.value.v)), std::signbit(c.out));
    }
    // A result past the largest double is refused, even deep inside an array.
    for (std::string_view text : {"1e400", "-1e400", "1.7976931348623159e308", "1e999999999999999999999",
                                  "100000000000000000000000000000000000000000e300", "[1,{\"a\":2e308}]"}) {
        EXPECT_FALSE(json::parse(text)) << text;
    }
}

TEST(JsonParse, RefusesInvalidTexts) {
    for (std::string_view text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1}x", "01", "\"\\x\"", "nul"}) {
        EXPECT_FALSE(json::parse(text)) << text;
    }
}

TEST(JsonParse, DecodesStrings) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Escapes decode to UTF-8, valid raw UTF-8 is copied as is, and invalid raw bytes are replaced
    // one by one.
    const Case cases[] = {
        {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string_view("\0", 1)},
        // A lone surrogate becomes U+FFFD; the escape after it is read on its own.
        {R"("\ud800")", "\xEF\xBF\xBD"},
        {R"("\ud800\u0041")",
         "\xEF\xBF\xBD"
         "A"},
        {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // Each byte that is not part of valid UTF-8 becomes U+FFFD.
        {"\"a\xFF"
         "b\xC3\"",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"\"\xC3\xA9\"", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        auto r = json::parse(c.in);
        ASSERT_TRUE(r);
        EXPECT_EQ(std::get<std::string>(r.value.v), c.out);
    }
}

TEST(JsonParseWrite, SortsMembersByBytesAndLastDuplicateWins) {
    // write sorts members by the bytes of their decoded names, so "B", "a" and "b" come in that
    // order with the non-ASCII name last. The duplicate "a" keeps its later value, "last".
    auto r = json::parse(R"({"b":1,"a":[3,{"z":true,"y":null}],"\u00e9":"x","B":2,"a":"last"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(written(r.value), "{\"B\":2,\"a\":\"last\",\"b\":1,\"\xC3\xA9\":\"x\"}");

    // Nested objects are sorted too, 0.10 is rewritten as 0.1, and "<" is escaped.
    auto nestedObject = json::parse(R"([{"d":1,"c":[{"f":0.10,"e":"<"}]}])");
    ASSERT_TRUE(nestedObject);
    EXPECT_EQ(written(nestedObject.value), R"([{"c":[{"e":"\u003c","f":0.1}],"d":1}])");

    // A hand-built Value writes its int64 member as an integer and escapes the newline.
    json::Value built{json::Object{}};
    auto& members = std::get<json::Object>(built.v);
    members["ts"] = json::Value{std::int64_t{1700000000000}};
    members["n"] = json::Value{std::string("a\nb")};
    members["e"] = json::Value{json::Array{}};
    members["f"] = json::Value{false};
    EXPECT_EQ(written(built), R"({"e":[],"f":false,"n":"a\nb","ts":1700000000000})");
}

TEST(JsonParseWrite, DeepValuesNeedNoDeepStack) {
    const std::string atLimit = nested(json::maxDepth, "1");
    const std::string overLimit = nested(json::maxDepth + 1);
    // The text fails only after a prefix more than 9000 levels deep.
    const std::string deepFailure = "[" + nested(9000) + ",x]";
    std::string out;
    bool overOk = true;
    bool failureOk = true;
    onSmallStack([&] {
        auto r = json::parse(atLimit);
        // Writing happens only after a successful parse, so a refused atLimit leaves out empty and
        // the check below fails.
        if (r) json::write(out, r.value);
        json::release(std::move(r.value));
        overOk = static_cast<bool>(json::parse(overLimit));
        failureOk = static_cast<bool>(json::parse(deepFailure));
    });
    // atLimit holds no objects and no white space, so writing it back must reproduce it byte for
    // byte.
    EXPECT_EQ(out, atLimit);
    EXPECT_FALSE(overOk);
    EXPECT_FALSE(failureOk);
}

// ---------------------------------------------------------------------------

TEST(JsonFirstValue, LengthOfTheFirstCompleteValue) {
    struct Case {
        std::string_view in;
        std::optional<std::size_t> length;
    };
    // The length counts leading white space plus the first value and ignores whatever follows: 4
    // blank bytes and a 10-byte object give 14. "0123" gives 1, since a leading zero ends the
    // number. Values that are incomplete or invalid give nullopt.
    const Case cases[] = {
        {R"({"id":"a"})", 10},
        {R"({"id":"a"}garbage)", 10},
        {R"({"id":"a"}{"id":"b"})", 10},
        {" \r\n\t{\"id\":\"a\"} x", 14},
        {"null", 4},
        {"nullx", 4},
        {"123abc", 3},
        {"0123", 1},
        {"[1,2]]", 5},
        {"\"a\"b", 3},
        // No complete value.
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {R"({"id":"a")", std::nullopt},
        {R"({"id":"a)", std::nullopt},
        {R"({"id":)", std::nullopt},
        {"-", std::nullopt},
        {"1.", std::nullopt},
        {"tr", std::nullopt},
        // An invalid value is no value.
        {R"({"id":01})", std::nullopt},
        {R"({"id" "a"})", std::nullopt},
        {"x{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(json::firstValueLength(c.in), c.length);
    }
}

TEST(JsonSplit, ObjectMembersDecodeNamesAndKeepRawValues) {
    // Members come back in order as name and raw-value pairs: names are decoded from their
    // escapes, while values keep their own white space and escapes.
    auto members = json::objectMembers(" { \"a\" : [1, 2] ,\n\"b\":\"x\\u003c\", \"\\u0069d\" : {\"c\" : null} } ");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].first, "a");
    EXPECT_EQ((*members)[0].second, "[1, 2]");
    EXPECT_EQ((*members)[1].first, "b");
    EXPECT_EQ((*members)[1].second, "\"x\\u003c\"");
    EXPECT_EQ((*members)[2].first, "id");
    EXPECT_EQ((*members)[2].second, "{\"c\" : null}");

    auto same = json::objectMembers(R"({"a":1,"a":2})");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), 2u) << "duplicates are all given, in order";

    auto empty = json::objectMembers(" {} ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Anything but one complete object, with nothing but white space around it, is refused.
    for (std::string_view text : {"[]", "null", "\"{}\"", "{", R"({"a":1}x)", R"({"a":1,})", ""}) {
        EXPECT_FALSE(json::objectMembers(text)) << text;
    }
}

TEST(JsonSplit, ArrayElementsAreRawTexts) {
    // Elements come back as raw texts with the white space around them removed; commas and
    // brackets inside strings do not split them.
    auto elements = json::arrayElements("[ 1 ,\n {\"a\" : []} , \"x,]\" ,null]");
    ASSERT_TRUE(elements);
    const std::vector<std::string_view> expected = {"1", "{\"a\" : []}", "\"x,]\"", "null"};
    EXPECT_EQ(*elements, expected);

    auto empty = json::arrayElements("[ ]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    for (std::string_view text : {"{}", "1", "[", "[1,]", "[1]]"}) {
        EXPECT_FALSE(json::arrayElements(text)) << text;
    }
}

TEST(JsonFold, NamesMatchUnderSimpleCaseFolding) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // Names compare equal under simple case folding only, so one character never matches two.
    const Case cases[] = {
        {"id", "id", true},
        {"id", "ID", true},
        {"Id", "iD", true},
        {"settings", "SETTINGS", true},
        {"settings",
         "\xC5\xBF"
         "ettings",
         true},  // U+017F long s
        {"kelvin",
         "\xE2\x84\xAA"
         "elvin",
         true},  // U+212A Kelvin sign
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},
        {"\xC3\x9F", "\xE1\xBA\x9E", true},  // ß and capital sharp s
        {"\xCF\x83", "\xCF\x82", true},      // σ and final ς
        {"\xCE\xA3", "\xCF\x82", true},      // Σ and ς
        {"", "", true},
        {"id", "", false},
        {"id", "idx", false},
        {"id", "i d", false},
        {"id",
         "\xC4\xB1"
         "d",
         false},  // dotless ı is not i
        {"id",
         "\xC4\xB0"
         "d",
         false},                    // nor is dotted İ
        {"ss", "\xC3\x9F", false},  // simple folding only
        {"@", "`", false},
        {"[", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(json::nameEqualFold(c.a, c.b), c.equal);
        // Every case is also checked with its arguments swapped, so the comparison must be
        // symmetric.
        EXPECT_EQ(json::nameEqualFold(c.b, c.a), c.equal);
    }
}

}  // namespace
