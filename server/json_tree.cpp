// The value tree: parse, write and release, all without recursion.
#include "json.h"

#include <utility>

#include "json_internal.h"

namespace json {

using namespace detail;

namespace {

// True only for a non-empty Array or Object. Scalars and empty containers can be destroyed
// directly without any nested destructor calls, so release never pushes them.
inline bool hasChildren(const Value& v) {
    if (const auto* a = std::get_if<Array>(&v.v)) return !a->empty();
    if (const auto* o = std::get_if<Object>(&v.v)) return !o->empty();
    return false;
}

}  // namespace

// Tears a tree down level by level with an explicit stack rather than through nested destructors,
// so the depth of the value never reaches the call stack. Each popped node moves its non-leaf
// children onto pending before it is destroyed. Example: for [[[1]]] the outer array gives up the
// middle one, the middle gives up the inner one, and each is destroyed holding only leaves or
// moved-from values.
void release(Value&& value) {
    // With nothing nested, the caller's object keeps its value and its own destructor stays
    // shallow.
    if (!hasChildren(value)) return;
    std::vector<Value> pending;
    pending.push_back(std::move(value));
    while (!pending.empty()) {
        Value current = std::move(pending.back());
        pending.pop_back();
        if (auto* a = std::get_if<Array>(&current.v)) {
            for (Value& child : *a) {
                if (hasChildren(child)) pending.push_back(std::move(child));
            }
        } else if (auto* o = std::get_if<Object>(&current.v)) {
            for (auto& entry : *o) {
                if (hasChildren(entry.second)) pending.push_back(std::move(entry.second));
            }
        }
        // current goes here with no grandchildren left in it.
    }
}

// Walks the grammar as scanValue (json_scan.cpp) does, building the value as
// it goes; a change to what is valid goes to both.
Result<Value> parse(std::string_view text, int depthLimit) {
    // Compared with stack.size() whenever a container opens, so it counts open containers, not
    // characters.
    const std::size_t limit = static_cast<std::size_t>(boundedDepth(depthLimit));
    // One frame per open container. `name` is reused for every member of that object.
    struct Frame {
        Value container;   // an Array or an Object being filled
        std::string name;  // an Object's member waiting for its value
    };
    std::vector<Frame> stack;
    // Whatever is left on the stack when parsing stops early is let go without
    // deep recursion.
    struct Cleanup {
        // Declared after `stack`, so it runs before the vector destroys its frames. On any early
        // return, each leftover container is flattened first. On success the stack is already
        // empty.
        std::vector<Frame>& frames;
        ~Cleanup() {
            for (Frame& f : frames) release(std::move(f.container));
        }
    } cleanup{stack};

    const char* p = text.data();
    const char* end = p + text.size();
    // Every syntax error ends here with the same message; no position is reported.
    auto fail = [] { return Result<Value>::fail(Error("invalid JSON")); };
    // The value just completed, handed to emit; containers are assigned into it when they close.
    Value v;

    // White space is skipped once here; from then on it is skipped after each token.
    p = skipSpace(p, end);
value:
    if (p == end) return fail();
    switch (*p) {
        case '{':
        case '[': {
            // With a limit of 2, "[[[]]]" fails at the third '[' because two frames are already
            // open.
            if (stack.size() == limit) return fail();
            const bool isObject = *p == '{';
            if (stack.empty()) stack.reserve(16);
            // The frame is pushed before the contents are read. An empty container is popped at
            // once and emitted like any scalar.
            stack.push_back(Frame{isObject ? Value{Object{}} : Value{Array{}}, {}});
            p = skipSpace(p + 1, end);
            if (p < end && *p == (isObject ? '}' : ']')) {
                ++p;
                v = std::move(stack.back().container);
                stack.pop_back();
                goto emit;
            }
            if (isObject) goto member;
            goto value;
        }
        case '"': {
            std::string s;
            p = decodeString(p + 1, end, s);
            if (p == nullptr) return fail();
            v.v = std::move(s);
            goto emit;
        }
        case 't':
            p = scanLiteral(p, end, "true");
            if (p == nullptr) return fail();
            v.v = true;
            goto emit;
        case 'f':
            p = scanLiteral(p, end, "false");
            if (p == nullptr) return fail();
            v.v = false;
            goto emit;
        case 'n':
            p = scanLiteral(p, end, "null");
            if (p == nullptr) return fail();
            v.v = nullptr;
            goto emit;
        // Any other first byte, including one that cannot start a value, is tried as a number. A
        // grammar failure in scanNumber or a conversion failure in readNumber both count as
        // invalid.
        default: {
            const char* start = p;
            p = scanNumber(p, end);
            double d;
            if (p == nullptr || !readNumber(start, p, d)) return fail();
            v.v = d;
            goto emit;
        }
    }

member:
    if (p == end || *p != '"') return fail();
    // Cleared because the previous name is left here whenever try_emplace found a duplicate and
    // did not move it.
    stack.back().name.clear();
    p = decodeString(p + 1, end, stack.back().name);
    if (p == nullptr) return fail();
    p = skipSpace(p, end);
    if (p == end || *p != ':') return fail();
    p = skipSpace(p + 1, end);
    goto value;

// Closing a container makes it v and jumps back here, so closing several levels is a chain of
// jumps rather than recursion.
emit:  // v is a complete value
    if (stack.empty()) {
        if (skipSpace(p, end) != end) {
            // v is not on the stack, so Cleanup would not flatten it; trailing bytes after the
            // value make the text invalid.
            release(std::move(v));
            return fail();
        }
        Result<Value> done;
        done.value = std::move(v);
        return done;
    }
    {
        Frame& top = stack.back();
        if (auto* a = std::get_if<Array>(&top.container.v)) {
            a->push_back(std::move(v));
        } else {
            // Only Arrays and Objects are ever pushed as frames, so a non-array frame holds an
            // Object.
            Object& o = std::get<Object>(top.container.v);
            auto [it, inserted] = o.try_emplace(std::move(top.name));  // moved only when inserted
            if (!inserted) release(std::move(it->second));             // the last occurrence counts
            it->second = std::move(v);
        }
    }
    // after a value inside a container
    p = skipSpace(p, end);
    // The text ended while a container was still open.
    if (p == end) return fail();
    {
        const bool inObject = std::holds_alternative<Object>(stack.back().container.v);
        if (*p == ',') {
            p = skipSpace(p + 1, end);
            if (inObject) goto member;
            goto value;
        }
        if (*p != (inObject ? '}' : ']')) return fail();
        ++p;
        v = std::move(stack.back().container);
        stack.pop_back();
        goto emit;
    }
}

// Writes compact text with no white space and appends to out without clearing it. Opening a
// non-empty container pushes a frame and descends to its first child. After a scalar or an empty
// container, the inner loop steps to the next sibling or closes finished containers. Example:
// {"a":[1,2]} writes '{', "a":, '[', 1; then ',' and 2; then ']' pops the array, '}' pops the
// object, and the empty stack returns.
void write(std::string& out, const Value& root) {
    // Exactly one of array and object is non-null; index serves arrays and it serves objects.
    struct Frame {
        const Array* array;
        const Object* object;
        std::size_t index;
        Object::const_iterator it;
    };
    std::vector<Frame> stack;
    const Value* v = &root;
    for (;;) {
        if (const auto* a = std::get_if<Array>(&v->v)) {
            out += '[';
            if (!a->empty()) {
                stack.push_back(Frame{a, nullptr, 0, {}});
                v = &a->front();
                continue;
            }
            out += ']';
        } else if (const auto* o = std::get_if<Object>(&v->v)) {
            out += '{';
            if (!o->empty()) {
                stack.push_back(Frame{nullptr, o, 0, o->begin()});
                appendString(out, o->begin()->first);
                out += ':';
                v = &o->begin()->second;
                continue;
            }
            out += '}';
        } else if (const auto* s = std::get_if<std::string>(&v->v)) {
            appendString(out, *s);
        } else if (const auto* d = std::get_if<double>(&v->v)) {
            appendNumber(out, *d);
        } else if (const auto* i = std::get_if<std::int64_t>(&v->v)) {
            appendInteger(out, *i);
        } else if (const auto* b = std::get_if<bool>(&v->v)) {
            out += *b ? "true" : "false";
        } else {
            // Every alternative not matched above is written as null.
            out += "null";
        }
        // Move on to the next sibling, closing finished containers.
        for (;;) {
            if (stack.empty()) return;
            Frame& f = stack.back();
            if (f.array != nullptr) {
                if (++f.index < f.array->size()) {
                    out += ',';
                    v = &(*f.array)[f.index];
                    break;
                }
                out += ']';
            } else {
                if (++f.it != f.object->end()) {
                    out += ',';
                    appendString(out, f.it->first);
                    out += ':';
                    v = &f.it->second;
                    break;
                }
                out += '}';
            }
            stack.pop_back();
        }
    }
}

}  // namespace json
