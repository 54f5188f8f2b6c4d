#include "record.h"

#include <gtest/gtest.h>

#include "json.h"
#include "small_stack.h"
#include "store.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#if defined(__unix__)
#include <pthread.h>
#endif

namespace {

const std::string kId = "0123456789abcdef";
constexpr long long kNow = 1700000000123;

TEST(EncodeRecord, SetsIdAddsMissingTsAndSortsEverything) {
    struct Case {
        std::string_view body;
        std::string_view stored;
    };
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1,"id":"0123456789abcdef","ts":1700000000123})"},
        {" \n{}\n ", R"({"id":"0123456789abcdef","ts":1700000000123})"},
        // The page's own id is replaced; a present ts is kept whatever it holds.
        {R"({"id":"page-made","ts":null})", R"({"id":"0123456789abcdef","ts":null})"},
        {R"({"id":{"deep":[1]},"ts":"yesterday"})", R"({"id":"0123456789abcdef","ts":"yesterday"})"},
        {R"({"ts":1.50})", R"({"id":"0123456789abcdef","ts":1.5})"},
        // Only the exact names count here.
        {R"({"ID":"x","TS":1})", R"({"ID":"x","TS":1,"id":"0123456789abcdef","ts":1700000000123})"},
        // Numbers are written back from their double values.
        {R"({"a":1.50,"b":1e21,"c":12345678901234567890,"d":-0,"e":1E-7,"f":1e-400,"g":0.1,"h":100})",
         R"({"a":1.5,"b":1e+21,"c":12345678901234567000,"d":-0,"e":1e-7,"f":0,"g":0.1,"h":100,)"
         R"("id":"0123456789abcdef","ts":1700000000123})"},
        // Members sorted at every level; arrays keep their order; the last duplicate counts.
        {R"({"z":{"b":[{"d":1,"c":2},3],"a":null},"y":true,"y":false})",
         R"({"id":"0123456789abcdef","ts":1700000000123,"y":false,"z":{"a":null,"b":[{"c":2,"d":1},3]}})"},
        // Texts are decoded and written again by the writer rules.
        {R"({"n":"<b>\u00e9\/\ud83d\ude00 \u2028\u0001\u001F"})",
         "{\"id\":\"0123456789abcdef\",\"n\":\"\\u003cb\\u003e\xC3\xA9/\xF0\x9F\x98\x80 "
         "\\u2028\\u0001\\u001f\",\"ts\":1700000000123}"},
        {"{\"n\":\"\xFF\"}", "{\"id\":\"0123456789abcdef\",\"n\":\"\xEF\xBF\xBD\",\"ts\":1700000000123}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body));
        Result<std::string> r = encodeRecord(c.body, kId, kNow);
        ASSERT_TRUE(r) << r.error.text();
        EXPECT_EQ(r.value, c.stored);
        EXPECT_EQ(recordId(r.value), kId);
    }
}

TEST(EncodeRecord, RefusesWhatIsNotAnObjectOfDoubles) {
    for (std::string_view body :
         {R"({"a":1e400})", R"({"a":[-1e400]})", "[1]", "\"x\"", "null", "{", "", R"({"a":1}x)", R"({"a":01})"}) {
        Result<std::string> r = encodeRecord(body, kId, kNow);
        EXPECT_FALSE(r) << body;
        EXPECT_EQ(r.error.text(), "bad record") << body;
    }
}

TEST(EncodeRecord, KeepsRecordsNoDeeperThanAStoredValueMayBe) {
    // The body's own depth is the record's: the id and time stamp go on top.
    auto deep = [](int levels) {
        const auto n = static_cast<std::size_t>(levels - 1);
        return R"({"a":)" + std::string(n, '[') + std::string(n, ']') + "}";
    };
    Result<std::string> atLimit = encodeRecord(deep(storedDepth), kId, kNow);
    ASSERT_TRUE(atLimit);
    const std::size_t inner = static_cast<std::size_t>(storedDepth - 1);
    EXPECT_EQ(atLimit.value, R"({"a":)" + std::string(inner, '[') + std::string(inner, ']') +
                                 R"(,"id":"0123456789abcdef","ts":1700000000123})");
    EXPECT_FALSE(encodeRecord(deep(storedDepth + 1), kId, kNow));

    // A hostile depth is turned away without recursing through it.
    Result<std::string> hostile;
    onSmallStack([&] { hostile = encodeRecord(deep(json::maxDepth), kId, kNow); });
    EXPECT_FALSE(hostile);
    EXPECT_EQ(hostile.error.text(), "bad record");
}

TEST(RecordId, ReadsTheTextIdWithoutRegardToCase) {
    struct Case {
        std::string_view record;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"id":"abc"})", "abc"},
        {R"({"ID":"abc"})", "abc"},
        {R"({"Id":"abc"})", "abc"},
        {R"({"iD":"abc"})", "abc"},
        {R"({"\u0069d":"a\u0062"})", "ab"},
        {" {\"a\":1, \"id\" : \"x\"} ", "x"},
        // The last matching member counts; null leaves the earlier one.
        {R"({"id":"a","ID":"b"})", "b"},
        {R"({"id":"a","Id":null})", "a"},
        {R"({"id":null})", std::nullopt},
        // A matching member of another type makes the read fail.
        {R"({"id":5})", std::nullopt},
        {R"({"id":"a","ID":true})", std::nullopt},
        {R"({"id":{}})", std::nullopt},
        {R"({"ID":[],"id":"a"})", std::nullopt},
        // No id, or not an object at all.
        {R"({})", std::nullopt},
        {R"({"idx":"a","\u0131d":"b"})", std::nullopt},
        {R"([{"id":"a"}])", std::nullopt},
        {R"("id")", std::nullopt},
        {"null", std::nullopt},
        {"5", std::nullopt},
        // Other members are not converted, but the whole text must be valid.
        {R"({"x":1e400,"id":"a"})", "a"},
        {R"({"id":"a"} x)", std::nullopt},
        {R"({"id":"a",)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record));
        EXPECT_EQ(recordId(c.record), c.id);
    }
}

}  // namespace
